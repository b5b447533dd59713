#pragma once

#include "foundation/DialogPresenter.h"

#include <QStringList>

#include <utility>

// Answers every question with its harmless choice, so that nothing is deleted or started
// where nobody is there to answer, and keeps the texts: they tell what went wrong. While an
// object lives it is the message box's presenter; the previous one comes back after it.
class DecliningPresenter : public DialogPresenter {
public:
    DecliningPresenter();
    ~DecliningPresenter() override;
    DecliningPresenter(const DecliningPresenter&) = delete;
    DecliningPresenter& operator=(const DecliningPresenter&) = delete;

    int ShowMessage(const QString& caption, const QString& text, int flags) override;
    std::optional<QString> SelectFolder(const QString& caption, const QString& root,
                                        const QString& startFolder) override;
    // Each box's text on one line, without the question.
    const QStringList& Texts() const { return FTexts; }
    // The texts kept since the last call, which forgets them.
    QStringList TakeTexts() { return std::exchange(FTexts, {}); }

private:
    DialogPresenter* FPrevious;
    QStringList FTexts;
};
