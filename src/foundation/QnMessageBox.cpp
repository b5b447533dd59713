/*
 * Message boxes go to the presenter installed on AppMessageBox, or, when there is none, to
 * standard error with a fixed answer. AppMessageBox is dereferenced without a check, so it must be
 * set before the first box.
 */
#include "foundation/QnMessageBox.h"

#include "foundation/DialogPresenter.h"

#include <QCoreApplication>

#include <cstdio>

TQnMessageBox* AppMessageBox = nullptr;

int ShowMsgBox(const QString& text, int flags, int helpContext) {
    return ShowMsgBoxCaptioned(QCoreApplication::applicationName(), text, flags, helpContext);
}

int ShowMsgBoxCaptioned(const QString& caption, const QString& text, int flags, int helpContext) {
    AppMessageBox->HelpContext = helpContext;
    if (DialogPresenter* presenter = AppMessageBox->Presenter())
        return presenter->ShowMessage(caption, text, flags);
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    // Only the low four button bits choose the answer. For example, IconWarning|YesNo (48|4) masks
    // to 4 and gives IdNo; every other button set gives IdOk.
    switch (flags & MsgBox::ButtonsMask) {
    case MsgBox::YesNo:
        return MsgBox::IdNo;
    case MsgBox::OkCancel:
        return MsgBox::IdCancel;
    default:
        return MsgBox::IdOk;
    }
}
