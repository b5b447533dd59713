/*
 * Page that downloads the selected archives when entered, acting as the sink of an
 * ArchiveDownloadRun that reports lines, progress and failures back to it. It registers its own
 * bar as the shell's progress bar with target 2. RunState reads rsDownloading for the length of
 * the run, so PageLeave refuses to leave meanwhile, and each way out restores rsIdle. An EAbort
 * raised while AbortRequested is set closes the wizard before it is rethrown.
 */
#include "updater/pages/DownloadPage.h"

#include "ui_DownloadPage.h"

#include "core/DownloadPlan.h"
#include "forms/ProgressBarRange.h"
#include "foundation/QnMessageBox.h"
#include "foundation/Settings.h"
#include "platform/Exceptions.h"
#include "updater/UpdateSession.h"
#include "updater/WizardShell.h"

#include <QCoreApplication>

#include <limits>

TfrDownloadPage::TfrDownloadPage(UpdateSession& session, WizardShell& shell, QWidget* parent)
    : TfrWizardPage(session, shell, parent), ui(std::make_unique<Ui::DownloadPage>()) {
    ui->setupUi(this);
}

TfrDownloadPage::~TfrDownloadPage() = default;

void TfrDownloadPage::PageEnter() {
    // Target 2 is the value TransferProgress checks before it moves the shared bar.
    Shell.SetProgressBar(ui->pbDldPkg, 2);
    ui->meDldPkg->Clear();
    ui->laProgress->setText(QStringLiteral("---"));
    ui->laProgressCompl->setText(QStringLiteral("---"));
    if (!Session.cdsList.Data().Active()) {
        ui->meDldPkg->Add(DownloadLog::GoBackLine());
        return;
    }
    Session.RunState = TRunState::rsDownloading;
    try {
        DownloadPackages();
    } catch (const EAbort&) {
        Session.RunState = TRunState::rsIdle;
        // Only an interruption asked for through the session closes the wizard; an EAbort raised
        // otherwise just ends the entry.
        if (Session.AbortRequested)
            Shell.CloseWizard();
        throw;
    } catch (...) {
        Session.RunState = TRunState::rsIdle;
        throw;
    }
    Session.RunState = TRunState::rsIdle;
}

void TfrDownloadPage::PageLeave(bool& allowChange) {
    allowChange = Session.RunState != TRunState::rsDownloading;
    if (!allowChange)
        return;
    // With the list closed, a later entry to this page or to the dependency page finds it inactive
    // and only logs the line asking to go back.
    Session.cdsList.Close();
}

void TfrDownloadPage::DownloadPackages() {
    ui->meDldPkg->Clear();
    ArchiveDownloadRun run({Settings::ZipReposURL.Read(), Session.ZipFolder(), Session.SkipPresent},
                           *this);
    run.DownloadPackages(SelectedArchives(Session.cdsList.Data(), Session.cdsList.Selection()));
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
    SetProgressMaximum(*ui->pbDldPkgSet, total);
    ui->pbDldPkgSet->setValue(0);
}

void TfrDownloadPage::TransferProgress(qint64 position, qint64 max, TWorkState state) {
    // The transfer bar and its label move only while the shared bar still follows target 2.
    if (Shell.ProgressTarget() == 2) {
        if (state == TWorkState::wsBegin) {
            SetBarRange(max);
            SetBarPosition(0);
            ui->laProgress->clear();
        } else {
            SetBarPosition(position);
        }
        ui->laProgress->setText(DownloadLog::BytesText(position, max, QLocale()));
    }
    // Events are processed on every report, so the window stays responsive and the close question
    // can set AbortRequested, which StopRequested hands to the run.
    QCoreApplication::processEvents();
}

void TfrDownloadPage::PackagesDone(int done, int total) {
    ui->pbDldPkgSet->setValue(done);
    ui->laProgressCompl->setText(DownloadLog::PackageCountText(done, total));
    QCoreApplication::processEvents();
}

bool TfrDownloadPage::StopRequested() {
    return Session.AbortRequested;
}

void TfrDownloadPage::SetBarRange(qint64 max) {
    // For a transfer of 3,000,000,000 bytes, which exceeds the int maximum of 2,147,483,647, the
    // shift is 10: the range becomes 2,929,687 and every position is divided by 1024 alike.
    // Smaller transfers keep a shift of 0.
    FBarShift = max > std::numeric_limits<int>::max() ? 10 : 0;
    SetProgressMaximum(*Shell.ProgressBar(), static_cast<int>(max >> FBarShift));
}

void TfrDownloadPage::SetBarPosition(qint64 position) {
    // Uses the shift set by the last SetBarRange, so the position scales with the range.
    Shell.ProgressBar()->setValue(static_cast<int>(position >> FBarShift));
}
