#include "updater/pages/DownloadPage.h"

#include "ui_DownloadPage.h"

#include "core/DownloadPlan.h"
#include "forms/DataSetGrid.h"
#include "foundation/QnMessageBox.h"
#include "foundation/Settings.h"
#include "packages/ArchiveHash.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"
#include "updater/WizUpdate.h"
#include "updater/pages/DependencyPage.h"
#include "updater/pages/SelectionPage.h"

#include <QCoreApplication>

#include <limits>

TfrDownloadPage::TfrDownloadPage(TfmWizUpdate& wizard, QWidget* parent)
    : TfrWizardPage(wizard, parent), ui(std::make_unique<Ui::DownloadPage>()) {
    ui->setupUi(this);
}

TfrDownloadPage::~TfrDownloadPage() = default;

void TfrDownloadPage::PageEnter() {
    Wizard.ProgressBar = ui->pbDldPkg;
    Wizard.CurrentLog = ui->meDldPkg;
    Wizard.ProgressTarget = 2;
    ui->meDldPkg->Clear();
    ui->laProgress->setText(QStringLiteral("---"));
    ui->laProgressCompl->setText(QStringLiteral("---"));
    if (!Wizard.cdsList.Active()) {
        ui->meDldPkg->Add(DownloadLog::GoBackLine());
        return;
    }
    Wizard.RunState = TRunState::rsDownloading;
    try {
        DownloadPackages();
    } catch (const EAbort&) {
        Wizard.RunState = TRunState::rsIdle;
        if (Wizard.AbortRequested)
            Wizard.close();
        throw;
    } catch (...) {
        Wizard.RunState = TRunState::rsIdle;
        throw;
    }
    Wizard.RunState = TRunState::rsIdle;
}

void TfrDownloadPage::PageLeave(bool& allowChange) {
    allowChange = Wizard.RunState != TRunState::rsDownloading;
    if (!allowChange)
        return;
    Wizard.cdsList.Close();
    Wizard.Ts4->Grid()->Reload();
}

void TfrDownloadPage::DownloadPackages() {
    ui->meDldPkg->Clear();
    ArchiveDownloadRun run(
        {Settings::ZipReposURL.Read(), Wizard.ZipFolder, Wizard.Ts5->SkipPresent()}, *this);
    run.DownloadPackages(SelectedArchives());
}

QList<ArchiveToDownload> TfrDownloadPage::SelectedArchives() const {
    const DataSet& list = Wizard.cdsList;
    const int name = list.FieldByName(QStringLiteral("ZipName")).Index();
    const Field* hash = list.FindField(ArchiveHash::FieldName());
    const Field* size = list.FindField(QStringLiteral("ZipByteSize"));
    QList<ArchiveToDownload> archives;
    for (const int row : Wizard.Ts4->Grid()->Selection().Rows())
        archives.append({list.TextAt(row, name), hash ? list.TextAt(row, hash->Index()) : QString(),
                         size ? DownloadPlan::ListedSize(list.TextAt(row, size->Index())) : -1});
    return archives;
}

void TfrDownloadPage::AddLine(const QString& line) {
    ui->meDldPkg->Add(line);
}

void TfrDownloadPage::AppendToLastLine(const QString& text) {
    ui->meDldPkg->AppendToLast(text);
}

void TfrDownloadPage::PackageFailed(const QString& message) {
    // Shown here, since the general error display keeps the abort silent.
    ShowMsgBox(message, MsgBox::IconError, 0);
}

void TfrDownloadPage::RunBegins(int total) {
    ui->pbDldPkgSet->setRange(0, total);
    ui->pbDldPkgSet->setValue(0);
}

void TfrDownloadPage::TransferProgress(qint64 position, qint64 max, TWorkState state) {
    if (Wizard.ProgressTarget == 2) {
        if (state == TWorkState::wsBegin) {
            SetBarRange(max);
            SetBarPosition(0);
            ui->laProgress->clear();
        } else {
            SetBarPosition(position);
        }
        ui->laProgress->setText(DownloadLog::BytesText(position, max, QLocale()));
    }
    QCoreApplication::processEvents();
}

void TfrDownloadPage::PackagesDone(int done, int total) {
    ui->pbDldPkgSet->setValue(done);
    ui->laProgressCompl->setText(DownloadLog::PackageCountText(done, total));
    QCoreApplication::processEvents();
}

bool TfrDownloadPage::StopRequested() {
    return Wizard.AbortRequested;
}

void TfrDownloadPage::SetBarRange(qint64 max) {
    FBarShift = max > std::numeric_limits<int>::max() ? 10 : 0;
    Wizard.ProgressBar->setRange(0, static_cast<int>(max >> FBarShift));
}

void TfrDownloadPage::SetBarPosition(qint64 position) {
    Wizard.ProgressBar->setValue(static_cast<int>(position >> FBarShift));
}
