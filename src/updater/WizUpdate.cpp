/*
 * The update wizard window. It builds nine pages that share one UpdateSession and defines two page
 * paths: folder mode uses 0, 1, 2, 7 and 8, and internet mode uses all nine. On start it takes a
 * single-instance lock and then the workstation install lock. pcMainChanging lets the shown page
 * veto leaving and records the page left. pcMainChange enters the new page inside a WorkScope, and
 * a work depth counter refuses page changes while such work runs. FormCloseQuery asks before
 * breaking off an install or download and, while work runs, defers the close to EndWork. FormClose
 * empties the pre-selection list and removes the temporary files.
 */
#include "updater/WizUpdate.h"

#include "forms/ErrorDisplay.h"
#include "foundation/QnMessageBox.h"
#include "foundation/QnStrings.h"
#include "foundation/Settings.h"
#include "foundation/WorkstationInstallLock.h"
#include "packages/PackageList.h"
#include "packages/PackageRecord.h"
#include "packages/UtilZip.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/SingleInstanceLock.h"
#include "updater/SelectionActions.h"
#include "updater/pages/CataloguePage.h"
#include "updater/pages/DependencyPage.h"
#include "updater/pages/DownloadPage.h"
#include "updater/pages/LocalPage.h"
#include "updater/pages/ModePage.h"
#include "updater/pages/NoticePage.h"
#include "updater/pages/SelectionPage.h"
#include "updater/pages/SetupPage.h"
#include "updater/pages/ZipFolderPage.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QPushButton>
#include <QStackedWidget>

TfmWizUpdate::TfmWizUpdate(QWidget* parent) : TfmQnWizard(parent) {
    setObjectName(QStringLiteral("fmWizUpdate"));
    // The callback maps pages 4 and 7 to the two package lists, so the selection actions follow
    // the shown page.
    FSelectionActions = new TSelectionActions(this, FSession, [this] { return ShownList(); });
    CreatePages();
    ConnectHandlers();
    resize(640, 460);
    TfmWizUpdate::FormCreate();
}

TfmWizUpdate::~TfmWizUpdate() = default;

void TfmWizUpdate::CreatePages() {
    UpdateSession& session = FSession;
    // The position in FPages is the stack index that the path strings, ShownList and Page rely on.
    // The Ts pointers keep typed access to the pages the wizard calls directly.
    FPages = {Ts0 = new TfrModePage(session, *this, pcMain),
              Ts1 = new TfrNoticePage(session, *this, pcMain),
              new TfrZipFolderPage(session, *this, pcMain),
              Ts3 = new TfrCataloguePage(session, *this, pcMain),
              new TfrSelectionPage(session, *this, pcMain),
              new TfrDependencyPage(session, *this, pcMain),
              new TfrDownloadPage(session, *this, pcMain),
              Ts7 = new TfrLocalPage(session, *this, pcMain),
              Ts8 = new TfrSetupPage(session, *this, pcMain)};
    for (TfrWizardPage* page : FPages)
        pcMain->addWidget(page);
}

void TfmWizUpdate::ConnectHandlers() {
    // The action list's update handler runs whenever the event queue has been worked off.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            [this] { RunHandler([this] { alPlusUpdate(); }); });
}

void TfmWizUpdate::FormCreate() {
    RunHandler([this] {
        // The locks are kept as members, so they are held for the wizard's lifetime.
        FInstanceLock = std::make_unique<SingleInstanceLock>(QStringLiteral("vorgo.exe"));
        FInstallLock = std::make_unique<WorkstationInstallLock>();
        if (!FInstanceLock->TryAcquire()) {
            ShowMsgBox(QStringLiteral("Applicazione già attivata"), MsgBox::IconInformation, 0);
            // The rest of the set-up below still runs after a refused lock.
            FTerminateRequested = true;
        } else if (!FInstallLock->TryAcquire()) {
            ShowMsgBox(QStringLiteral("Un aggiornamento è già in corso su questa postazione, da "
                                      "parte di un altro utente o dell'installazione automatica: "
                                      "riprovare più tardi."),
                       MsgBox::IconInformation, 0);
            FTerminateRequested = true;
        } else {
            // Setup programs of an earlier run that outlived it have ended by now.
            RemoveStaleTempFolders();
        }
        SetCaption();
        Paths.ClearPaths();
        // The path strings list page indexes: folder mode skips the catalogue, selection,
        // dependency and download pages 3 to 6.
        Paths.AddPath(QStringLiteral("UPDFS"), QStringLiteral("0;1;2;7;8"));
        Paths.AddPath(QStringLiteral("UPWWW"), QStringLiteral("0;1;2;3;4;5;6;7;8"));
        SetActivePath(QStringLiteral("UPDFS"));
        pcMain->setCurrentIndex(0);
        Ts0->SetRgUpdModeIndex(Settings::LastMode.ReadInt());
        FProgressTarget = 0;
        FSession.RunState = TRunState::rsIdle;
        Ts8->HideAdvancedOptions();
        Ts3->HidePanels();
        FSession.SetZipFolder(Settings::ZipDir.Read());
        // Writing the value back stores it with the separator that SetZipFolder added.
        Settings::ZipDir.Write(FSession.ZipFolder());
        FSession.NewsLink = Settings::NewsLink.Read();
        CreateTempFileNames();
        Ts8->LoadAdvancedOptions();
    });
}

void TfmWizUpdate::CreateTempFileNames() {
    const QString name = FilePaths::CreateTempFileName(QStringLiteral("zzz"));
    // The base name is used only to derive the two names. The file under it, and any files already
    // under the derived names, are removed, so later steps never find earlier contents.
    QFile::remove(name);
    FSession.CatalogueTempFile = name + QStringLiteral(".cds");
    FSession.NewsTempFile = name + QStringLiteral(".news");
    QFile::remove(FSession.CatalogueTempFile);
    QFile::remove(FSession.NewsTempFile);
}

QString TfmWizUpdate::CaptionForVersion(const QString& fileVersion) {
    const QString version = MakeDisplayVersion(CopyFrom(MakeVersionKey(fileVersion), 1, 9));
    return QStringLiteral("Aggiornamento rapido TRAMONDA") + QStringLiteral("  (") + version +
           QStringLiteral(")");
}

void TfmWizUpdate::SetCaption() {
    setWindowTitle(CaptionForVersion(QStringLiteral(VORGO_VERSION)));
}

void TfmWizUpdate::SetUpdateMode(TUpdateMode mode) {
    FSession.UpdateMode = mode;
    // Any other mode changes only the session's mode and leaves the active path as it was.
    if (mode == TUpdateMode::umFromFolder)
        SetActivePath(QStringLiteral("UPDFS"));
    else if (mode == TUpdateMode::umFromInternet)
        SetActivePath(QStringLiteral("UPWWW"));
}

int TfmWizUpdate::ShownPage() const {
    return pcMain->currentIndex();
}

TfrWizardPage* TfmWizUpdate::Page(int index) const {
    // An index outside 0 to 8 gives nullptr, which callers test.
    return index >= 0 && index < static_cast<int>(FPages.size()) ? FPages.at(index) : nullptr;
}

bool TfmWizUpdate::ForwardArrival() const {
    // The digits compare as characters in index order because there are only nine pages: arriving
    // on 4 after leaving 3 gives '4' > '3', a forward arrival.
    return QChar(QLatin1Char('0' + ShownPage())) > FLastPageLeft;
}

SelectableList* TfmWizUpdate::ShownList() {
    if (ShownPage() == 4)
        return &FSession.cdsList;
    if (ShownPage() == 7)
        return &FSession.cdsZipInfo;
    return nullptr;
}

void TfmWizUpdate::EnableNext(bool enabled) {
    buNext->setEnabled(enabled);
}

void TfmWizUpdate::EnableOk(bool enabled) {
    buOk->setEnabled(enabled);
}

void TfmWizUpdate::CloseWizard() {
    close();
}

void TfmWizUpdate::SetProgressBar(QProgressBar* bar, quint8 target) {
    FProgressBar = bar;
    FProgressTarget = target;
}

void TfmWizUpdate::UpdateNavigator() {
    TfmQnWizard::UpdateNavigator();
    // Ok stays off whatever the base class decided. Next on page 1 needs consent, and on page 3 it
    // is off while the site is locked.
    buOk->setEnabled(false);
    if (ShownPage() == 1)
        buNext->setEnabled(Ts1->Consented());
    if (ShownPage() == 3 && Ts3->SiteLocked())
        buNext->setEnabled(false);
}

void TfmWizUpdate::alPlusUpdate() {
    Ts0->alPlusUpdate();
    Ts7->UpdateSetupNews();
}

void TfmWizUpdate::pcMainChanging(bool& allowChange) {
    // A page change asked for while the shown page's work runs (a click that its event
    // processing let through) would leave that work behind on a page no longer shown.
    if (FWorkDepth > 0) {
        allowChange = false;
        return;
    }
    const int page = ShownPage();
    // The shown page can refuse by clearing allowChange, and then the page left is not recorded.
    if (TfrWizardPage* shown = Page(page))
        shown->PageLeave(allowChange);
    if (allowChange)
        FLastPageLeft = QChar(QLatin1Char('0' + page));
}

void TfmWizUpdate::pcMainChange() {
    // The site lock notice is hidden on every page change.
    Ts3->HideSiteLock();
    SetCaption();
    TfrWizardPage* shown = Page(ShownPage());
    if (!shown)
        return;
    const bool forward = ForwardArrival();
    try {
        const WorkScope work(*this);
        shown->PageEnter();
    } catch (...) {
        // After a failed entry reached by going back, the path position is set just before the
        // shown page and the exception goes on. For example, page 7 in "0;1;2;7;8" sits at
        // position 3, so PathPos becomes 2. A page at the start of the path leaves it unchanged.
        if (!forward)
            StandBeforeShownPage();
        throw;
    }
}

void TfmWizUpdate::StandBeforeShownPage() {
    const qsizetype position = PathPages.indexOf(QString::number(ShownPage()));
    if (position > 0)
        PathPos = int(position - 1);
}

bool TfmWizUpdate::FormCloseQuery() {
    const char* question = nullptr;
    const TRunState state = FSession.RunState;
    if (state == TRunState::rsInstallStarted || state == TRunState::rsInstalling)
        question = "La procedura di aggiornamento non è conclusa.\nTerminare comunque ?";
    else if (state == TRunState::rsDownloading)
        question = "Interrompere la procedura di scarico files?";
    // Without an install or download under way, the wizard closes at once when no work runs;
    // otherwise the close waits for EndWork.
    if (!question) {
        if (FWorkDepth == 0)
            return true;
        FCloseWhenWorkEnds = true;
        return false;
    }
    // Answering yes only sets AbortRequested, which other code reads, such as KeepingCurrentRow.
    // The close is refused either way.
    if (ShowMsgBox(QString::fromUtf8(question), MsgBox::YesNo | MsgBox::IconQuestion, 0) ==
        MsgBox::IdYes)
        FSession.AbortRequested = true;
    return false;
}

void TfmWizUpdate::BeginWork() {
    ++FWorkDepth;
}

void TfmWizUpdate::EndWork() noexcept {
    // Only the outermost EndWork, the one that brings the depth to 0, closes, and only when a
    // close was deferred. The flag is cleared first, so the close is queued once.
    if (--FWorkDepth > 0 || !FCloseWhenWorkEnds)
        return;
    FCloseWhenWorkEnds = false;
    // Closed from the handler that ran the work, not from event processing inside it, so the
    // wizard is deleted only once control is back in the event loop.
    RunHandler([this] { close(); });
}

void TfmWizUpdate::FormClose() {
    TfmQnWizard::FormClose();
    try {
        // An empty list is written on every close.
        WritePreselectionList({});
    } catch (const std::exception&) {
        // A list that cannot be emptied does not keep the wizard open.
    }
    // Removed whatever happened above, so no temporary file outlives the wizard; a start
    // that stopped early has no names to remove.
    for (const QString& name : {FSession.CatalogueTempFile, FSession.NewsTempFile})
        if (!name.isEmpty())
            QFile::remove(name);
    // Cleared so that a later run does not see the packages added by this one.
    FSession.AddedPackages.clear();
}
