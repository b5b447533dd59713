/*
 * Drops EAbort and its subclasses, matched by dynamic type, and shows any other exception's
 * message in an error box with only an OK button.
 */
#include "forms/ErrorDisplay.h"

#include "foundation/QnMessageBox.h"
#include "platform/Exceptions.h"

#include <QString>

void ShowHandlerException(const std::exception& error) {
    if (dynamic_cast<const EAbort*>(&error))
        return;
    ShowMsgBox(MessageOf(error), MsgBox::Ok | MsgBox::IconError, 0);
}
