#include "foundation/QnMessageBox.h"

#include "foundation/DialogPresenter.h"

#include <QCoreApplication>

#include <cstdio>

TQnMessageBox* AppMessageBox = nullptr;

int ShowMsgBox(const QString& text, int flags, int helpContext) {
    AppMessageBox->HelpContext = helpContext;
    const QString caption = QCoreApplication::applicationName();
    if (DialogPresenter* presenter = AppMessageBox->Presenter())
        return presenter->ShowMessage(caption, text, flags);
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    return (flags & MsgBox::ButtonsMask) == MsgBox::YesNo ? MsgBox::IdNo : MsgBox::IdOk;
}
