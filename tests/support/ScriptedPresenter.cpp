/*
 * Stands in for the message box's presenter. The constructor installs the object and keeps the
 * presenter it replaces, and the destructor puts that one back, so nested instances must end in
 * reverse order. Each message and folder dialog is recorded, then answered from the queue filled
 * beforehand.
 */
#include "ScriptedPresenter.h"

#include "foundation/QnMessageBox.h"

ScriptedPresenter::ScriptedPresenter() : FPrevious(AppMessageBox->Presenter()) {
    AppMessageBox->SetPresenter(this);
}

ScriptedPresenter::~ScriptedPresenter() {
    AppMessageBox->SetPresenter(FPrevious);
}

QStringList ScriptedPresenter::Texts() const {
    QStringList texts;
    for (const Shown& shown : FMessages)
        texts.append(shown.text);
    return texts;
}

int ScriptedPresenter::ShowMessage(const QString& caption, const QString& text, int flags) {
    FMessages.append({caption, text, flags});
    // With no queued answer, a Yes/No box gets No and any other box gets Ok, so an unscripted
    // question is declined.
    if (FAnswers.empty())
        return (flags & MsgBox::ButtonsMask) == MsgBox::YesNo ? MsgBox::IdNo : MsgBox::IdOk;
    const int answer = FAnswers.front();
    FAnswers.pop_front();
    return answer;
}

std::optional<QString> ScriptedPresenter::SelectFolder(const QString& caption, const QString&,
                                                       const QString& startFolder) {
    FFolderCaptions.append(caption);
    FFolderStarts.append(startFolder);
    std::optional<QString> folder;
    if (!FFolders.empty()) {
        folder.swap(FFolders.front());
        FFolders.pop_front();
    }
    return folder;
}
