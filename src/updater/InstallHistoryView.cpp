#include "updater/InstallHistoryView.h"

#include "ui_InstallHistoryView.h"

#include "core/InstallHistory.h"
#include "forms/TextTableModel.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

namespace {

// No column but the last grows past this many characters; the whole text of a cell is in its
// tool tip.
constexpr int WidestColumnChars = 40;

} // namespace

TfmInstallHistory::TfmInstallHistory(QWidget* parent)
    : TfmQnDialog(parent), ui(std::make_unique<Ui::InstallHistoryView>()),
      FModel(new TextTableModel(InstallHistory::Columns(), this)) {
    setObjectName(QStringLiteral("fmInstallHistory"));
    auto* content = new QWidget(this);
    ui->setupUi(content);
    ContentLayout()->addWidget(content);
    grHistory = ui->grHistory;
    laHistoryMessage = ui->laHistoryMessage;
    grHistory->setModel(FModel);
    grHistory->verticalHeader()->setDefaultSectionSize(grHistory->fontMetrics().height() + 6);
    SetCancelButton(buOk);
    setWindowTitle(QStringLiteral("Cronologia installazioni"));
    setFixedSize(1080, 480);
    TfmInstallHistory::FormCreate();
}

TfmInstallHistory::~TfmInstallHistory() = default;

void TfmInstallHistory::FormCreate() {
    SetFreeOnClose(false);
}

void TfmInstallHistory::ShowHistory(QWidget* parent) {
    const auto window = std::make_unique<TfmInstallHistory>(parent);
    window->LoadHistory();
    window->exec();
}

void TfmInstallHistory::LoadHistory() {
    InstallHistory history = InstallHistory::OfThisWorkstation();
    const std::optional<QStringList> lines = history.LastLines(-1);
    QList<QStringList> rows;
    for (const QString& line : lines.value_or(QStringList()))
        rows.append(InstallHistory::Fields(line));
    FModel->SetRows(std::move(rows));
    if (!lines)
        ShowMessage(QStringLiteral("Impossibile leggere la cronologia delle installazioni: %1")
                        .arg(history.ErrorString()));
    else if (lines->isEmpty())
        ShowMessage(QStringLiteral("Nessuna installazione registrata."));
    else
        ShowMessage(QString());
}

void TfmInstallHistory::ShowMessage(const QString& text) {
    laHistoryMessage->setText(text);
    laHistoryMessage->setVisible(!text.isEmpty());
}

void TfmInstallHistory::FormShow() {
    TfmQnDialog::FormShow();
    FitColumns();
    ShowLastRow();
}

// The last column takes the width the others leave; a text it cuts short ends in an ellipsis.
void TfmInstallHistory::FitColumns() {
    const int widest = WidestColumnChars * grHistory->fontMetrics().averageCharWidth();
    for (int column = 0; column + 1 < FModel->columnCount(); ++column) {
        grHistory->resizeColumnToContents(column);
        grHistory->setColumnWidth(column, std::min(grHistory->columnWidth(column), widest));
    }
}

// The newest lines are the ones wanted: the view starts on the last row, at its first column.
void TfmInstallHistory::ShowLastRow() {
    const int last = FModel->rowCount() - 1;
    if (last >= 0)
        grHistory->setCurrentIndex(FModel->index(last, 0));
    grHistory->scrollToBottom();
    grHistory->horizontalScrollBar()->setValue(0);
}
