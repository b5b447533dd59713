#pragma once

#include "forms/QnFDialog.h"

#include <memory>

class QPlainTextEdit;
namespace Ui {
class InstallHistoryView;
}

// The workstation's install history, read-only, newest last, in a modal window that opens
// scrolled to its end.
class TfmInstallHistory : public TfmQnDialog {
    Q_OBJECT
public:
    explicit TfmInstallHistory(QWidget* parent = nullptr);
    ~TfmInstallHistory() override;

    QPlainTextEdit* meHistory;

    // Reads the history and shows it until the window is closed.
    static void ShowHistory(QWidget* parent);
    // Fills the window with the history as it stands now, or with why it cannot be read.
    void LoadHistory();

protected:
    void FormCreate() override;
    void FormShow() override;

private:
    std::unique_ptr<Ui::InstallHistoryView> ui;
};
