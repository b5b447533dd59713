/*
 * Completes the selected packages with their dependencies on entry and then installs them through
 * an InstallRun, with the page acting as the sink for log lines, steps, progress and stop checks.
 * The session's RunState moves through idle, ready, started, installing and then finished or
 * failed. It gates the install action and lets PageLeave refuse a change during a run. BusyLook
 * changes the page's look for the run and restores it on scope exit. Each run is followed by
 * recording the workstation state and a closing message, and any failure is rethrown.
 */
#include "updater/pages/SetupPage.h"

#include "ui_SetupPage.h"

#include "core/InstallDecision.h"
#include "core/InstallRun.h"
#include "core/PackageRows.h"
#include "core/WorkstationStateRecorder.h"
#include "forms/ActionBinding.h"
#include "forms/ErrorDisplay.h"
#include "foundation/QnMessageBox.h"
#include "foundation/Settings.h"
#include "packages/ArchiveHash.h"
#include "packages/PackageRecord.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"
#include "updater/InstallHistoryView.h"
#include "updater/SelectionActions.h"
#include "updater/UpdateSession.h"
#include "updater/WizardShell.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>

namespace {

const QString NoSelectionWarning = QStringLiteral(
    "Non è stato selezionato alcun pacchetto.\nAffinché l'operazione abbia effetto è "
    "necessario\nche sia selezionato almeno un pacchetto.\n\nPremere il pulsante \"< Indietro\" "
    "e selezionare nella griglia\ni pacchetti che interessano");
const QString AdvancedWarning = QStringLiteral(
    "Le \"Opzioni avanzate\" sono rivolte solo a personale esperto.\nNon modificare i valori "
    "predefiniti se non si è assolutamente certi dell'effetto");

} // namespace

// The page's look while a run goes on: hourglass, advanced options hidden, busy panel shown.
// Everything returns to how it was when the object goes, whatever ended the run.
class TfrSetupPage::BusyLook {
public:
    // Remembers whether the advanced panel was open, so the destructor reopens it only in that
    // case.
    explicit BusyLook(TfrSetupPage& page)
        : FPage(page), FAdvancedShown(!page.ui->paSetupAdvanced->isHidden()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (FAdvancedShown)
            FPage.HideAdvancedOptions();
        FPage.ui->paAvi->show();
        FPage.ui->aviCopy->setRange(0, 0);
        // The run pumps events; a modal window opened meanwhile would hold it.
        FPage.acSetupHistory->setEnabled(false);
    }
    // The object lives inside the run's try block, so this runs before any exception reaches the
    // catch, and the page is restored before the state is recorded and the message shown.
    ~BusyLook() {
        FPage.acSetupHistory->setEnabled(true);
        FPage.ui->aviCopy->setRange(0, 1);
        FPage.ui->paAvi->hide();
        if (FAdvancedShown)
            FPage.ShowAdvancedOptions();
        QApplication::restoreOverrideCursor();
    }
    BusyLook(const BusyLook&) = delete;
    BusyLook& operator=(const BusyLook&) = delete;

private:
    TfrSetupPage& FPage;
    bool FAdvancedShown;
};

TfrSetupPage::TfrSetupPage(UpdateSession& session, WizardShell& shell, QWidget* parent)
    : TfrWizardPage(session, shell, parent), ui(std::make_unique<Ui::SetupPage>()) {
    ui->setupUi(this);
    ui->paAvi->hide();
    acSetupAdvanced = new QAction(QStringLiteral("Opzioni avanzate"), this);
    acSetupAdvanced->setObjectName(QStringLiteral("acSetupAdvanced"));
    BindButtonToAction(ui->Button10, acSetupAdvanced);
    acSetupExec = new QAction(QStringLiteral("Installa aggiornamenti"), this);
    acSetupExec->setObjectName(QStringLiteral("acSetupExec"));
    // Stays disabled until PageEnter has checked the dependencies and set the session ready.
    acSetupExec->setEnabled(false);
    BindButtonToAction(ui->SpeedButton1, acSetupExec);
    ui->SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    acSetupHistory = new QAction(QStringLiteral("Cronologia installazioni"), this);
    acSetupHistory->setObjectName(QStringLiteral("acSetupHistory"));
    BindButtonToAction(ui->buSetupHistory, acSetupHistory);
    connect(acSetupHistory, &QAction::triggered, this,
            [this] { RunHandler([this] { TfmInstallHistory::ShowHistory(this); }); });
    connect(acSetupAdvanced, &QAction::triggered, this,
            [this] { RunHandler([this] { acSetupAdvancedExecute(); }); });
    connect(acSetupExec, &QAction::triggered, this,
            [this] { RunHandler([this] { acSetupExecExecute(); }); });
    // Every change of the state counts, also one made without the mouse.
    connect(ui->cbAO_WindInst, &QCheckBox::toggled, this,
            [this] { RunHandler([this] { cbAO_WindInstClick(); }); });
}

TfrSetupPage::~TfrSetupPage() = default;

void TfrSetupPage::HideAdvancedOptions() {
    acSetupAdvanced->setText(QStringLiteral("Opzioni avanzate"));
    ui->paSetupAdvanced->hide();
}

void TfrSetupPage::LoadAdvancedOptions() {
    ui->cbAO_WindInst->setChecked(Settings::RenameSetup.ReadBool());
}

void TfrSetupPage::ShowAdvancedOptions() {
    acSetupAdvanced->setText(QStringLiteral("Nascondi avanzate"));
    ui->paSetupAdvanced->show();
}

void TfrSetupPage::acSetupAdvancedExecute() {
    // Hiding the panel is silent; every opening of it also shows the warning.
    if (!ui->paSetupAdvanced->isHidden()) {
        HideAdvancedOptions();
        return;
    }
    ShowAdvancedOptions();
    ShowMsgBox(AdvancedWarning, MsgBox::IconWarning, 0);
}

void TfrSetupPage::cbAO_WindInstClick() {
    // Stored as "1" or "0"; LoadAdvancedOptions reads this setting back with ReadBool.
    Settings::RenameSetup.Write(ui->cbAO_WindInst->isChecked() ? QStringLiteral("1")
                                                               : QStringLiteral("0"));
}

// cbAO_WindInst is not among these options; its state goes to the settings instead.
InstallOptions TfrSetupPage::AdvancedOptions() const {
    InstallOptions options;
    options.SkipSameVersion = ui->cbAO_skipsameversion->isChecked();
    options.ForceNotInstalled = ui->cbAO_forcenotinstalled->isChecked();
    options.IgnoreAdminClient = ui->cbAO_ignorecladmin->isChecked();
    options.IgnoreAdminClientDb = ui->cbAO_ignorecladminDB->isChecked();
    options.IgnoreDependencies = ui->cbAO_ignoredependencies->isChecked();
    return options;
}

// Resets on every entry: install disabled, state idle, log cleared. A forward arrival with nothing
// selected warns and stops with the state idle, so the install action would return at once. A
// backward arrival goes on to the check even with an empty selection.
void TfrSetupPage::PageEnter() {
    acSetupExec->setEnabled(false);
    Session.RunState = TRunState::rsIdle;
    ui->meSetup->Clear();
    setEnabled(true);
    if (Shell.ForwardArrival() && Session.cdsZipInfo.Selection().IsEmpty()) {
        ShowMsgBox(NoSelectionWarning, MsgBox::IconWarning, 0);
        return;
    }
    // Without active package data the state turns failed and the install action stays disabled.
    if (!Session.cdsZipInfo.Data().Active()) {
        ui->meSetup->Add(QStringLiteral("ERRORE: informazioni sui pacchetti non disponibili"));
        Session.RunState = TRunState::rsFailed;
        return;
    }
    ui->meSetup->Add(QStringLiteral("Verifica di eventuali dipendenze..."));
    setEnabled(false);
    CheckSelectionDependencies();
    Session.RunState = TRunState::rsReadyToInstall;
    setEnabled(true);
    ui->meSetup->Add(QString());
    ui->meSetup->Add(QStringLiteral("Per completare premere il pulsante \"") + acSetupExec->text() +
                     QStringLiteral("\""));
    acSetupExec->setEnabled(true);
}

void TfrSetupPage::CheckSelectionDependencies() {
    // The check works on a copy of the selection, which it may extend, and refills AddedPackages
    // starting from empty.
    SelectableList& local = Session.cdsZipInfo;
    const int current = local.CurrentRow();
    Session.AddedPackages.clear();
    RowSelection selection = local.Selection();
    QStringList lines;
    // Writes the possibly extended selection back and shows the check's lines on success and on
    // failure alike; the current row is restored unless an abort was requested.
    const auto showOutcome = [&] {
        local.SetSelection(selection);
        ui->meSetup->AddAll(lines);
        if (!Session.AbortRequested)
            local.GotoRow(current);
    };
    try {
        CheckAllDependencies(PackageRows(local.Data()), selection, Session.AddedPackages, lines);
    } catch (...) {
        showOutcome();
        // A failed check leaves the session failed and passes the exception on, so PageEnter never
        // marks it ready.
        Session.RunState = TRunState::rsFailed;
        throw;
    }
    showOutcome();
}

void TfrSetupPage::PageLeave(bool& allowChange) {
    // Refused only while a run has started or is installing; ready, finished and failed states let
    // the wizard move.
    allowChange = Session.RunState != TRunState::rsInstallStarted &&
                  Session.RunState != TRunState::rsInstalling;
    if (allowChange)
        Shell.SelectionActions().acListSelectInstalled->setEnabled(false);
}

void TfrSetupPage::acSetupExecExecute() {
    const WizardShell::WorkScope work(Shell);
    Session.AbortRequested = false;
    acSetupExec->setEnabled(false);
    // Only a ready session installs; a second trigger after a run finds the state finished or
    // failed and returns.
    if (Session.RunState != TRunState::rsReadyToInstall)
        return;
    Session.RunState = TRunState::rsInstallStarted;
    FRunPackages.clear();
    FPackagesDone = 0;
    LogMemo* log = ui->meSetup;
    log->Add(QString());
    log->Add(QStringLiteral("AGGIORNAMENTO DEI SINGOLI PACCHETTI"));
    const SelectableList& local = Session.cdsZipInfo;
    int skipped = 0;
    // The failure is held back so the state is recorded and the log closed before it is rethrown.
    std::exception_ptr failure;
    try {
        if (!local.Data().Active())
            throw Exception(QStringLiteral("Dataset non attivo: cdsZipInfo"));
        // Created after the dataset check, so an inactive dataset fails without touching the
        // page's look.
        const BusyLook busy(*this);
        Session.RunState = TRunState::rsInstalling;
        skipped = InstallSelected();
        Session.RunState = TRunState::rsInstallFinished;
    } catch (...) {
        failure = std::current_exception();
    }
    // Recorded for every run past the ready check, with skipped still 0 when an exception left
    // InstallSelected without a result.
    RecordWorkstationState(skipped, failure);
    if (!Session.AbortRequested)
        ShowRunEnd(skipped);
    log->Add(QString());
    if (Session.RunState == TRunState::rsInstallFinished) {
        log->Add(QStringLiteral("AGGIORNAMENTO TERMINATO."));
        Shell.EnableOk(true);
        return;
    }
    log->Add(QStringLiteral("AGGIORNAMENTO TERMINATO CON ERRORE."));
    // Reached from started or installing. For example, an inactive dataset throws while the state
    // is still rsInstallStarted, so ShowRunEnd has already shown the anomaly message.
    Session.RunState = TRunState::rsFailed;
    if (failure)
        std::rethrow_exception(failure);
}

// Three outcomes: any state other than finished is an error, finished with no skips is a success,
// and finished with skips is a warning pointing at the log.
void TfrSetupPage::ShowRunEnd(int skipped) {
    if (Session.RunState != TRunState::rsInstallFinished)
        ShowMsgBox(QStringLiteral("La procedura di aggiornamento si è conclusa in maniera anomala"),
                   MsgBox::IconError, 0);
    else if (skipped == 0)
        ShowMsgBox(QStringLiteral("La procedura di aggiornamento si è conclusa correttamente"),
                   MsgBox::IconInformation, 0);
    else
        ShowMsgBox(QStringLiteral("La procedura di aggiornamento si è conclusa.\nAlcuni "
                                  "pacchetti, tuttavia, non sono stati installati.\n\nLe "
                                  "esclusioni e i relativi motivi sono elencati nella finestra "
                                  "sottostante"),
                   MsgBox::IconWarning, 0);
}

int TfrSetupPage::InstallSelected() {
    SelectableList& local = Session.cdsZipInfo;
    const QList<PackageRecord> rows = PackageRows(local.Data());
    QList<PackageRecord> selected;
    // Selected row indexes pick records from the full row list, so the run follows the order the
    // selection gives its rows.
    for (const int row : local.Selection().Rows())
        selected.append(rows.at(row));
    // Kept before the run starts, so RecordWorkstationState has the packages even if the run
    // throws.
    FRunPackages = selected;
    // The run gets the update folder, the advanced options, the packages the dependency check
    // added, the hashes listed in the catalogue snapshot and the time limit, and it reports
    // through this page.
    InstallRun run({Session.ZipFolder(), AdvancedOptions(), Session.AddedPackages,
                    ArchiveHash::ListedHashes::FromCatalogueSnapshot(), FSetupTimeLimit},
                   *this);
    return run.InstallPackages(selected);
}

// The state file in the update folder tells the technician how the run ended; a failure to
// write it is one line of the log, never a question.
void TfrSetupPage::RecordWorkstationState(int skipped, std::exception_ptr failure) {
    const QString problem = WorkstationStateRecorder::RecordInstall(
        Session.ZipFolder(),
        WorkstationStateRecorder::ResultOf(FRunPackages, FPackagesDone, skipped, failure));
    if (!problem.isEmpty())
        ui->meSetup->Add(problem);
}

void TfrSetupPage::AddLine(const QString& line) {
    ui->meSetup->Add(line);
}

void TfrSetupPage::ReplaceLastLine(const QString& line) {
    // Selects from the start of the last line to its end and types over it, so that line is
    // replaced in place and no line is added.
    QTextCursor cursor(ui->meSetup->document()->lastBlock());
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(line);
}

void TfrSetupPage::ShowStep(InstallStep step, const QString& text) {
    ui->laSetupMonitor->setText(text);
    // Preparing processes pending events, Starting only repaints the monitor label at once, and
    // any other step just sets the text.
    if (step == InstallStep::Preparing)
        QApplication::processEvents();
    else if (step == InstallStep::Starting)
        ui->laSetupMonitor->repaint();
}

void TfrSetupPage::PackagesDone(int done, int) {
    // The done count feeds the recorded workstation state; the total is ignored here.
    FPackagesDone = done;
    QApplication::processEvents();
}

bool TfrSetupPage::StopRequested() {
    return Session.AbortRequested;
}
