#include "updater/InstallHistoryView.h"

#include "ui_InstallHistoryView.h"

#include "core/InstallHistory.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

TfmInstallHistory::TfmInstallHistory(QWidget* parent)
    : TfmQnDialog(parent), ui(std::make_unique<Ui::InstallHistoryView>()) {
    setObjectName(QStringLiteral("fmInstallHistory"));
    auto* content = new QWidget(this);
    ui->setupUi(content);
    ContentLayout()->addWidget(content);
    meHistory = ui->meHistory;
    meHistory->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    meHistory->setAccessibleName(QStringLiteral("Cronologia installazioni"));
    SetCancelButton(buOk);
    setWindowTitle(QStringLiteral("Cronologia installazioni"));
    setFixedSize(860, 420);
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
    if (!lines)
        meHistory->setPlainText(
            QStringLiteral("Impossibile leggere la cronologia delle installazioni: %1")
                .arg(history.ErrorString()));
    else if (lines->isEmpty())
        meHistory->setPlainText(QStringLiteral("Nessuna installazione registrata."));
    else
        meHistory->setPlainText(InstallHistory::Aligned(*lines));
}

// The newest lines are the ones wanted: the view starts at the beginning of the last line.
void TfmInstallHistory::FormShow() {
    TfmQnDialog::FormShow();
    meHistory->moveCursor(QTextCursor::End);
    meHistory->moveCursor(QTextCursor::StartOfBlock);
    meHistory->verticalScrollBar()->setValue(meHistory->verticalScrollBar()->maximum());
    meHistory->horizontalScrollBar()->setValue(0);
}
