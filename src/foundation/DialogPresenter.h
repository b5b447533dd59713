#pragma once

#include <QString>

#include <optional>

// How the programs put a question or a folder choice before the operator. The forms layer
// provides the real boxes; tests answer with a scripted presenter.
class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    // Shows a modal box with the Windows message-box flags; returns the button value.
    virtual int ShowMessage(const QString& caption, const QString& text, int flags) = 0;
    // The chosen folder, or nullopt when the operator cancels.
    virtual std::optional<QString> SelectFolder(const QString& caption, const QString& root,
                                                const QString& startFolder) = 0;
};
