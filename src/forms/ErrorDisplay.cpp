#include "forms/ErrorDisplay.h"

#include "foundation/QnMessageBox.h"
#include "platform/Exceptions.h"

#include <QString>

void ShowHandlerException(const std::exception& error) {
    if (dynamic_cast<const EAbort*>(&error))
        return;
    const auto* known = dynamic_cast<const Exception*>(&error);
    const QString message = known ? known->Message() : QString::fromLocal8Bit(error.what());
    ShowMsgBox(message, MsgBox::Ok | MsgBox::IconError, 0);
}
