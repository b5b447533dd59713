/*
 * Installs itself as the message box's presenter for its lifetime and puts back the previous one
 * in its destructor, so nested objects must be destroyed in reverse order of creation. Each
 * question is answered No, Cancel or Abort according to its button set, a plain OK box with OK.
 * Every folder request is cancelled. The box texts are kept for the caller to read or take.
 */
#include "foundation/DecliningPresenter.h"

#include "foundation/QnMessageBox.h"

namespace {

// The box's text on one line, without the question nobody is there to answer.
QString Statement(QString text, int flags) {
    // The question is what follows the last blank line. Example: "File missing.\n\nDelete it?"
    // with YesNo gives "File missing."; a plain OK box, or text that starts with the blank line,
    // is kept whole.
    const qsizetype question = text.lastIndexOf(QStringLiteral("\n\n"));
    if ((flags & MsgBox::ButtonsMask) != MsgBox::Ok && question > 0)
        text.truncate(question);
    // Collapses line breaks and runs of spaces into single spaces.
    return text.simplified();
}

} // namespace

DecliningPresenter::DecliningPresenter()
    : FPrevious(AppMessageBox ? AppMessageBox->Presenter() : nullptr) {
    if (AppMessageBox)
        AppMessageBox->SetPresenter(this);
}

DecliningPresenter::~DecliningPresenter() {
    if (AppMessageBox)
        AppMessageBox->SetPresenter(FPrevious);
}

int DecliningPresenter::ShowMessage(const QString&, const QString& text, int flags) {
    FTexts.append(Statement(text, flags));
    switch (flags & MsgBox::ButtonsMask) {
    case MsgBox::YesNo:
    case MsgBox::YesNoCancel:
        return MsgBox::IdNo;
    case MsgBox::OkCancel:
    case MsgBox::RetryCancel:
        return MsgBox::IdCancel;
    case MsgBox::AbortRetryIgnore:
        return MsgBox::IdAbort;
    default:
        return MsgBox::IdOk;
    }
}

std::optional<QString> DecliningPresenter::SelectFolder(const QString&, const QString&,
                                                        const QString&) {
    return std::nullopt;
}
