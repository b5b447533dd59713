#pragma once

#include "foundation/DialogPresenter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

// Answers message boxes and folder dialogs from a script and records what was shown.
// Installed as the message box's presenter for the lifetime of the object.
class ScriptedPresenter : public DialogPresenter {
public:
    ScriptedPresenter();
    ~ScriptedPresenter() override;

    struct Shown {
        QString caption;
        QString text;
        int flags;
    };

    void QueueAnswer(int button) { FAnswers.push_back(button); }
    void QueueFolder(std::optional<QString> folder) { FFolders.push_back(std::move(folder)); }

    const QList<Shown>& Messages() const { return FMessages; }
    QStringList Texts() const;
    const QStringList& FolderCaptions() const { return FFolderCaptions; }
    const QStringList& FolderStarts() const { return FFolderStarts; }

    int ShowMessage(const QString& caption, const QString& text, int flags) override;
    std::optional<QString> SelectFolder(const QString& caption, const QString& root,
                                        const QString& startFolder) override;

private:
    DialogPresenter* FPrevious;
    std::deque<int> FAnswers;
    std::deque<std::optional<QString>> FFolders;
    QList<Shown> FMessages;
    QStringList FFolderCaptions;
    QStringList FFolderStarts;
};
