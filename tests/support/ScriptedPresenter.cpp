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
    if (FFolders.empty())
        return std::nullopt;
    // Taken apart so that GCC's release build sees no uninitialised optional.
    const bool confirmed = FFolders.front().has_value();
    const QString folder = FFolders.front().value_or(QString());
    FFolders.pop_front();
    return confirmed ? std::optional<QString>(folder) : std::nullopt;
}
