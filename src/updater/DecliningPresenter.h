#pragma once

#include "foundation/DialogPresenter.h"

#include <QStringList>

#include <utility>

// Answers every question with its harmless choice, for the command line where nobody is there
// to answer, so that nothing is deleted, and keeps the texts: they tell what could not be read.
class DecliningPresenter : public DialogPresenter {
public:
    int ShowMessage(const QString& caption, const QString& text, int flags) override;
    std::optional<QString> SelectFolder(const QString& caption, const QString& root,
                                        const QString& folder) override;
    // Each box's text on one line, without the question.
    const QStringList& Texts() const { return FTexts; }
    // The texts kept since the last call, which forgets them.
    QStringList TakeTexts() { return std::exchange(FTexts, {}); }

private:
    QStringList FTexts;
};
