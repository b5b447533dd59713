#pragma once

#include "forms/QnFDialog.h"

#include <memory>

class QLabel;
class QTableView;
class TextTableModel;
namespace Ui {
class InstallHistoryView;
}

// The workstation's install history, read-only, one row per package handled, newest last, in
// a modal window that opens on its last row.
class TfmInstallHistory : public TfmQnDialog {
    Q_OBJECT
public:
    explicit TfmInstallHistory(QWidget* parent = nullptr);
    ~TfmInstallHistory() override;

    QTableView* grHistory;
    // Why there is nothing to show; hidden while there is.
    QLabel* laHistoryMessage;

    // Reads the history and shows it until the window is closed.
    static void ShowHistory(QWidget* parent);
    // Fills the window with the history as it stands now, or with why it cannot be read.
    void LoadHistory();

protected:
    void FormCreate() override;
    void FormShow() override;

private:
    void ShowMessage(const QString& text);
    void FitColumns();
    void ShowLastRow();

    std::unique_ptr<Ui::InstallHistoryView> ui;
    TextTableModel* FModel;
};
