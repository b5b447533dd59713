#pragma once

#include "foundation/DialogPresenter.h"

// Shows message boxes and the folder dialog with Qt's standard dialogs, modal over the
// program's windows.
class WidgetPresenter : public DialogPresenter {
public:
    int ShowMessage(const QString& caption, const QString& text, int flags) override;
    std::optional<QString> SelectFolder(const QString& caption, const QString& root,
                                        const QString& startFolder) override;
};
