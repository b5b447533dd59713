/*
 * Drives the update wizard through WizardFixture. Start builds the wizard from the configuration
 * set by SetIni, Next, Prior and ToFolderPage move through the stacked pages, and Ini reads back
 * what was stored. The fixture's presenter records each message shown and answers from the answers
 * or folders a test queued. Tests can therefore check both the page reached and what the user was
 * told. The cases cover the mode, notice and folder pages, closing while work runs, the
 * single-instance and install locks, proxy settings, leftover setup folders and accessible names.
 */
#include "TestRoot.h"
#include "WizardFixture.h"
#include "commui/fxcomm.h"
#include "foundation/QnFolders.h"
#include "foundation/QnMessageBox.h"
#include "foundation/QnUtils.h"
#include "platform/FilePaths.h"
#include "platform/IniFile.h"
#include "platform/SharedFile.h"
#include "updater/pages/CataloguePage.h"
#include "updater/pages/ModePage.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using WizUpdateTest = WizardFixture;

} // namespace

TEST_F(WizUpdateTest, StartsOnTheModePageWithItsSettings) {
    // Settings are written before Start, so the wizard finds them when it is built.
    SetIni("WindowsInstaller", "RenameSetup", "1");
    TfmWizUpdate& w = Start();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Aggiornamento rapido TRAMONDA  (2.0.22)"));
    EXPECT_EQ(Page(), 0);
    EXPECT_EQ(w.ActivePath, QStringLiteral("UPDFS"));
    EXPECT_EQ(Find<TfrModePage>("Ts0")->RgUpdModeIndex(), 0);
    EXPECT_EQ(w.Session().RunState, TRunState::rsIdle);
    EXPECT_TRUE(Find<QCheckBox>("cbAO_WindInst")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("cbCleanOldZip")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chkPresaVisione")->isChecked());
    EXPECT_EQ(Find<QAction>("acSetupAdvanced")->text(), QStringLiteral("Opzioni avanzate"));
    EXPECT_TRUE(w.Session().NewsLink.endsWith(QStringLiteral("/_updates/note/news/news.html")));
    // The update folder in effect is written back at once.
    EXPECT_EQ(Ini("Param", "ZipDir"), w.Session().ZipFolder());
    EXPECT_TRUE(w.Session().CatalogueTempFile.endsWith(QStringLiteral(".cds")));
    // The news file name is the catalogue name with its four-character ".cds" replaced by a
    // five-character extension, so both share one stem.
    EXPECT_EQ(w.Session().NewsTempFile.chopped(5), w.Session().CatalogueTempFile.chopped(4));
    EXPECT_TRUE(
        QFileInfo(w.Session().CatalogueTempFile).fileName().startsWith(QStringLiteral("zzz")));
    // At start only the names exist; the files themselves are not created.
    EXPECT_FALSE(QFileInfo::exists(w.Session().CatalogueTempFile));
    EXPECT_FALSE(w.buOk->isEnabled());
    EXPECT_TRUE(presenter.Messages().isEmpty());
}

TEST_F(WizUpdateTest, CaptionTakesThreeVersionParts) {
    EXPECT_EQ(TfmWizUpdate::CaptionForVersion(QStringLiteral("2.0.22.0")),
              QStringLiteral("Aggiornamento rapido TRAMONDA  (2.0.22)"));
    // The parts are not copied as text: 1000 comes out as 100 and 07 as 7. With an empty version
    // the brackets stay empty.
    EXPECT_EQ(TfmWizUpdate::CaptionForVersion(QStringLiteral("3.1000.07")),
              QStringLiteral("Aggiornamento rapido TRAMONDA  (3.100.7)"));
    EXPECT_EQ(TfmWizUpdate::CaptionForVersion(QString()),
              QStringLiteral("Aggiornamento rapido TRAMONDA  ()"));
}

TEST_F(WizUpdateTest, InternetModeFromTheLastRunTakesEffectAfterTheFolderPage) {
    SetIni("Param", "LastMode", "1");
    TfmWizUpdate& w = Start();
    EXPECT_TRUE(Find<QRadioButton>("rbUpdMode1")->isChecked());
    // LastMode 1 ticks the internet button at once, but the active path changes only when the mode
    // page is left with Next.
    EXPECT_EQ(w.ActivePath, QStringLiteral("UPDFS"));
    Next();
    EXPECT_EQ(Page(), 1);
    EXPECT_EQ(w.ActivePath, QStringLiteral("UPWWW"));
    EXPECT_EQ(Ini("Param", "LastMode"), QStringLiteral("1"));
    // Page 1 is the notice page; Next is blocked there until the consent box is ticked.
    Find<QCheckBox>("chkPresaVisione")->click();
    Next();
    EXPECT_EQ(Find<QLabel>("laDirZip")->text(),
              QStringLiteral("Selezionare la cartella in cui depositare "
                             "gli aggiornamenti da scaricare da Internet"));
    EXPECT_FALSE(Find<QLabel>("laShareTip")->isHidden());
    Find<QLineEdit>("edZipDir")->setText(folder->path());
    Next();
    // On the internet path the folder page leads to page 3, while folder mode goes to page 7.
    EXPECT_EQ(Page(), 3);
}

TEST_F(WizUpdateTest, SwitchingBackToFolderModeLeadsFromTheFolderPageToTheLocalCheck) {
    SetIni("Param", "LastMode", "1");
    TfmWizUpdate& w = Start();
    Next(); // internet path now active
    Prior();
    EXPECT_EQ(Page(), 0);
    Find<QRadioButton>("rbUpdMode0")->click();
    EXPECT_EQ(w.ActivePath, QStringLiteral("UPWWW")); // switched only when the page is left
    // Leaving the mode page is what applies the new mode and stores LastMode 0.
    ToFolderPage();
    EXPECT_EQ(w.ActivePath, QStringLiteral("UPDFS"));
    EXPECT_EQ(Ini("Param", "LastMode"), QStringLiteral("0"));
    EXPECT_EQ(
        Find<QLabel>("laDirZip")->text(),
        QStringLiteral(
            "Selezionare la cartella che contiene gli aggiornamenti già scaricati da Internet"));
    EXPECT_TRUE(Find<QLabel>("laShareTip")->isHidden());
    Find<QLineEdit>("edZipDir")->setText(folder->path());
    Next();
    EXPECT_EQ(Page(), 7);
    Prior();
    // From the local check, Prior goes straight back to the folder page, skipping the
    // internet-only pages in between.
    EXPECT_EQ(Page(), 2);
}

TEST_F(WizUpdateTest, AMissingFolderIsRefusedInBothDirections) {
    Start();
    ToFolderPage();
    Find<QLineEdit>("edZipDir")->setText(folder->filePath(QStringLiteral("missing")));
    Next();
    EXPECT_EQ(Page(), 2);
    // Leaving the folder page is checked in both directions. Each attempt shows its own error,
    // hence the two identical texts.
    Prior();
    EXPECT_EQ(Page(), 2);
    EXPECT_EQ(presenter.Texts(),
              (QStringList{QStringLiteral("La directory specificata non esiste"),
                           QStringLiteral("La directory specificata non esiste")}));
    EXPECT_EQ(presenter.Messages().first().flags, MsgBox::IconError);
    // PathPos stays at 2, matching the page the wizard did not leave.
    EXPECT_EQ(wizard->PathPos, 2);
}

TEST_F(WizUpdateTest, AnAcceptedFolderGetsATrailingSeparator) {
    Start();
    ToFolderPage();
    Find<QLineEdit>("edZipDir")->setText(folder->path());
    Next();
    // The separator is added as UpdateSession::SetZipFolder does, and the same text goes to
    // ZipDir.
    const QString expected = folder->path() + QLatin1Char('/');
    EXPECT_EQ(wizard->Session().ZipFolder(), expected);
    EXPECT_EQ(Ini("Param", "ZipDir"), expected);
    // Coming back shows the accepted folder.
    Prior();
    EXPECT_EQ(Find<QLineEdit>("edZipDir")->text(), expected);
}

// The configuration file holds Windows-1252 text: a folder whose name it cannot hold would be
// stored with "?" in its place and be missing at the next start, so it is refused where it
// is entered, typed or chosen; a name the code page holds is taken as it is.
TEST_F(WizUpdateTest, AFolderNameTheConfigurationCannotHoldIsRefused) {
    Start();
    ToFolderPage();
    const QString stored = Ini("Param", "ZipDir");
    // The name holds Ł and ź, which the code page lacks, and ó, which it has.
    const QString polish = folder->filePath(QStringLiteral("Łódź-aggiornamenti"));
    ASSERT_TRUE(QDir().mkpath(polish));
    Find<QLineEdit>("edZipDir")->setText(polish);
    Next();
    EXPECT_EQ(Page(), 2);
    ASSERT_EQ(presenter.Messages().size(), 1);
    const QString message = presenter.Messages()[0].text;
    EXPECT_EQ(presenter.Messages()[0].flags, MsgBox::IconError);
    // The message names only the characters that cannot be stored.
    EXPECT_TRUE(message.contains(QStringLiteral("Ł")) && message.contains(QStringLiteral("ź")))
        << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("ó"))) << "the code page holds ó";
    // A refused folder changes neither the stored ZipDir nor the session's folder.
    EXPECT_EQ(Ini("Param", "ZipDir"), stored);
    EXPECT_NE(wizard->Session().ZipFolder(), polish + QLatin1Char('/'));

    // Chosen in the folder dialog: refused at once, the field keeps its text.
    Find<QLineEdit>("edZipDir")->setText(folder->path());
    // QueueFolder makes the next folder dialog return this path as the user's choice.
    presenter.QueueFolder(polish);
    QTest::mouseClick(Find<QAbstractButton>("bu0_SelZipDir"), Qt::LeftButton);
    EXPECT_EQ(Find<QLineEdit>("edZipDir")->text(), folder->path());
    ASSERT_EQ(presenter.Messages().size(), 2);
    EXPECT_EQ(presenter.Messages()[1].text, message);

    // Both à and € are in the code page, so this name passes, moves on to page 7 and is stored
    // with its separator.
    const QString western = folder->filePath(QStringLiteral("Città-€uro"));
    ASSERT_TRUE(QDir().mkpath(western));
    Find<QLineEdit>("edZipDir")->setText(western);
    Next();
    EXPECT_EQ(Page(), 7);
    EXPECT_EQ(Ini("Param", "ZipDir"), western + QLatin1Char('/'));
    EXPECT_EQ(presenter.Messages().size(), 2);
}

TEST_F(WizUpdateTest, TheFolderPageShowsTheStoredFolderWhenTheCurrentOneIsGone) {
    SetIni("Param", "ZipDir", "/no/such/folder/");
    Start();
    ToFolderPage();
    // The folder in effect cannot be found, so the field shows the text stored in ZipDir.
    EXPECT_EQ(Find<QLineEdit>("edZipDir")->text(), QStringLiteral("/no/such/folder/"));
}

TEST_F(WizUpdateTest, NextOnTheNoticePageFollowsTheConsentBox) {
    TfmWizUpdate& w = Start();
    Next();
    EXPECT_EQ(Page(), 1);
    EXPECT_FALSE(w.buNext->isEnabled());
    Next();
    EXPECT_EQ(Page(), 1);
    Find<QCheckBox>("chkPresaVisione")->click();
    EXPECT_TRUE(w.buNext->isEnabled());
    Next();
    Find<QLineEdit>("edZipDir")->setText(folder->path());
    // Going back from the folder page keeps the box ticked, so Next is enabled on return;
    // unticking disables it again.
    Prior();
    EXPECT_EQ(Page(), 1);
    EXPECT_TRUE(w.buNext->isEnabled());
    Find<QCheckBox>("chkPresaVisione")->click();
    EXPECT_FALSE(w.buNext->isEnabled());
}

TEST_F(WizUpdateTest, FinishStaysDisabledOnEveryPage) {
    TfmWizUpdate& w = Start();
    Next();
    Find<QCheckBox>("chkPresaVisione")->click();
    Next();
    Find<QLineEdit>("edZipDir")->setText(folder->path());
    // Pages 2 and 7 are visited in turn. Next from 7 leads to page 8, where neither Finish nor
    // Next is enabled.
    for (int page : {2, 7}) {
        ASSERT_EQ(Page(), page);
        EXPECT_FALSE(w.buOk->isEnabled()) << page;
        Next();
    }
    EXPECT_EQ(Page(), 8);
    EXPECT_FALSE(w.buOk->isEnabled());
    EXPECT_FALSE(w.buNext->isEnabled());
}

TEST_F(WizUpdateTest, ClosingEmptiesThePreselectionAndRemovesTheTemporaryFiles) {
    // updatedpkg.txt is the preselection list; closing truncates it to zero bytes instead of
    // deleting it.
    const QString list = GetDataDir() + QStringLiteral("updatedpkg.txt");
    TestRoot::WriteBytes(list, "a.zip\r\nb.zip\r\n");
    TfmWizUpdate& w = Start();
    const QString catalogue = w.Session().CatalogueTempFile;
    const QString news = w.Session().NewsTempFile;
    // Files are written under the reserved names so that their removal on close can be seen.
    TestRoot::WriteBytes(catalogue, "x");
    TestRoot::WriteBytes(news, "x");
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(presenter.Messages().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(list));
    EXPECT_EQ(QFileInfo(list).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(catalogue));
    EXPECT_FALSE(QFileInfo::exists(news));
}

TEST_F(WizUpdateTest, EscapeClosesTheWizard) {
    TfmWizUpdate& w = Start();
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(WizUpdateTest, RunningWorkRefusesTheCloseAndAsks) {
    struct Case {
        quint8 runState;
        const char* question;
        int answer;
    };
    // Run states are given as numbers. State 2 asks about stopping the download, while states 4
    // and 5 ask about the unfinished update.
    const Case cases[] = {
        {2, "Interrompere la procedura di scarico files?", MsgBox::IdNo},
        {4, "La procedura di aggiornamento non è conclusa.\nTerminare comunque ?", MsgBox::IdYes},
        {5, "La procedura di aggiornamento non è conclusa.\nTerminare comunque ?", MsgBox::IdNo},
    };
    TfmWizUpdate& w = Start();
    for (const Case& c : cases) {
        w.Session().RunState = static_cast<TRunState>(c.runState);
        // AbortRequested is reset on each round, so only a Yes answer sets it. The close is
        // refused whatever the answer.
        w.Session().AbortRequested = false;
        presenter.QueueAnswer(c.answer);
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(presenter.Messages().last().text, QString::fromUtf8(c.question));
        EXPECT_EQ(presenter.Messages().last().flags, MsgBox::YesNo | MsgBox::IconQuestion);
        EXPECT_EQ(w.Session().AbortRequested, c.answer == MsgBox::IdYes) << int(c.runState);
    }
}

TEST_F(WizUpdateTest, DownloadAndInstallationPagesCannotBeLeftWhileWorking) {
    TfmWizUpdate& w = Start();
    w.pcMain->setCurrentIndex(6);
    w.Session().RunState = TRunState::rsDownloading;
    // GotoPage refuses to leave page 6 while downloading and page 8 in run states 4 and 5. Once
    // idle or finished it moves.
    EXPECT_FALSE(w.GotoPage(7));
    w.Session().RunState = TRunState::rsIdle;
    EXPECT_TRUE(w.GotoPage(7));
    w.pcMain->setCurrentIndex(8);
    for (quint8 state : {4, 5}) {
        w.Session().RunState = static_cast<TRunState>(state);
        EXPECT_FALSE(w.GotoPage(7)) << int(state);
    }
    w.Session().RunState = TRunState::rsInstallFinished;
    EXPECT_TRUE(w.GotoPage(7));
    // LastPageLeft records the page left as a single character.
    EXPECT_EQ(w.LastPageLeft(), QLatin1Char('8'));
}

TEST_F(WizUpdateTest, ABadStoredModeIsReportedAndTheWizardStillOpens) {
    SetIni("Param", "LastMode", "x");
    // A LastMode that is not a number makes the start fail part way, yet it is reported as an
    // error rather than stopping the wizard.
    Start();
    ASSERT_EQ(presenter.Messages().size(), 1);
    EXPECT_EQ(presenter.Messages()[0].flags, MsgBox::IconError);
    // The steps after the failing one were skipped; the news panels are hidden all the same.
    EXPECT_EQ(Ini("Param", "ZipDir"), QStringLiteral("<none>"));
    EXPECT_TRUE(Find<QFrame>("paNews")->isHidden());
    EXPECT_TRUE(Find<QFrame>("paSiteLock")->isHidden());
    EXPECT_TRUE(wizard->isVisible());
    // The temporary names were never made: closing removes nothing and says nothing.
    static QStringList warnings;
    warnings.clear();
    // The handler must be a capture-less lambda to convert to QtMessageHandler, which is why
    // warnings is static. The previous handler is restored right after the close.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings.append(text); });
    wizard->close();
    qInstallMessageHandler(previous);
    // An empty list shows the close tried no files whose names were never made.
    EXPECT_EQ(warnings, QStringList());
}

TEST_F(WizUpdateTest, TheConsentBoxWorksThroughTheAccessibilityInterface) {
    TfmWizUpdate& w = Start();
    Next();
    QAccessibleInterface* box =
        QAccessible::queryAccessibleInterface(Find<QCheckBox>("chkPresaVisione"));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->actionInterface(), nullptr);
    // The toggle goes through the accessibility layer, yet Next still follows, so the box reacts
    // to the state change and not only to clicks.
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(Find<QCheckBox>("chkPresaVisione")->isChecked());
    EXPECT_TRUE(w.buNext->isEnabled());
}

TEST_F(WizUpdateTest, ASecondInstanceIsRefused) {
    Start();
    // The first wizard holds the single-instance claim. A second one built in the same process is
    // told to end with an information message, while the first goes on.
    TfmWizUpdate second;
    EXPECT_TRUE(second.TerminateRequested());
    EXPECT_FALSE(wizard->TerminateRequested());
    ASSERT_EQ(presenter.Messages().size(), 1);
    EXPECT_EQ(presenter.Messages()[0].text, QStringLiteral("Applicazione già attivata"));
    EXPECT_EQ(presenter.Messages()[0].flags, MsgBox::IconInformation);
}

// An install of another session (another user's wizard, the system timer's install) holds
// the workstation's install lock: the wizard says so and ends.
TEST_F(WizUpdateTest, AnInstallOfAnotherSessionIsRefused) {
    // The data folder must exist to hold the lock file. The lock is taken before the wizard is
    // built, so the wizard finds it held.
    ASSERT_TRUE(ForceDirectories(GetDataDir()));
    SharedFile other(FilePaths::Join(GetDataDir(), QStringLiteral("install")));
    ASSERT_TRUE(other.Lock());
    TfmWizUpdate wizard;
    EXPECT_TRUE(wizard.TerminateRequested());
    ASSERT_EQ(presenter.Messages().size(), 1);
    EXPECT_TRUE(presenter.Messages()[0].text.startsWith(
        QStringLiteral("Un aggiornamento è già in corso su questa postazione")))
        << presenter.Messages()[0].text.toStdString();
}

TEST_F(WizUpdateTest, TheFolderButtonStartsAtTheShownFolderAndFillsTheField) {
    const auto stored = TestRoot::NewScratchDir();
    SetIni("Param", "ZipDir", qPrintable(stored->path() + QLatin1Char('/')));
    TfmWizUpdate& w = Start();
    ToFolderPage();
    Find<QLineEdit>("edZipDir")->setText(folder->path());
    presenter.QueueFolder(QStringLiteral("/chosen/folder"));
    QTest::mouseClick(Find<QAbstractButton>("bu0_SelZipDir"), Qt::LeftButton);
    // The dialog starts at the folder typed in the field, not at the stored one, and its caption
    // is the page's label.
    EXPECT_EQ(presenter.FolderStarts().last(), folder->path());
    EXPECT_EQ(presenter.FolderCaptions().last(), Find<QLabel>("laDirZip")->text());
    EXPECT_EQ(Find<QLineEdit>("edZipDir")->text(), QStringLiteral("/chosen/folder"));
    // Not stored until the page is left.
    EXPECT_NE(Ini("Param", "ZipDir"), QStringLiteral("/chosen/folder"));

    Find<QLineEdit>("edZipDir")->setText(folder->filePath(QStringLiteral("gone")));
    // A cancelled dialog leaves the field alone. Because the field names a missing folder, the
    // dialog started at the session's folder instead.
    presenter.QueueFolder(std::nullopt);
    Find<QAction>("acSelectZipDir")->trigger();
    EXPECT_EQ(presenter.FolderStarts().last(), w.Session().ZipFolder());
    EXPECT_EQ(Find<QLineEdit>("edZipDir")->text(), folder->filePath(QStringLiteral("gone")));
}

TEST_F(WizUpdateTest, ProxySettingsAreOfferedOnlyInInternetMode) {
    Start();
    // Idle lets queued updates of the action states run before they are checked.
    Idle();
    EXPECT_FALSE(Find<QAction>("acManageProxyParams")->isEnabled());
    EXPECT_FALSE(Find<QAbstractButton>("buManageProxyParams")->isEnabled());
    Find<QRadioButton>("rbUpdMode1")->click();
    Idle();
    EXPECT_TRUE(Find<QAction>("acManageProxyParams")->isEnabled());
    EXPECT_TRUE(Find<QAbstractButton>("buManageProxyParams")->isEnabled());
}

TEST_F(WizUpdateTest, ProxySettingsOpenTheDialogOnItsProxyPageOnly) {
    Start();
    Find<QRadioButton>("rbUpdMode1")->click();
    Idle();
    QStringList visibleTabs;
    bool sawDialog = false;
    // Looks for the dialog once it runs modally, then closes it.
    QTimer poll;
    poll.setInterval(10);
    // The dialog runs its own event loop inside the click, so a timer is the way to reach it. The
    // timer stops at the first poll that finds the dialog.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TfmxComm*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        sawDialog = true;
        const auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("pcMain"));
        // Only tabs left visible are recorded, so the list shows which pages the proxy dialog
        // offered.
        for (int i = 0; pages && i < pages->count(); ++i) {
            if (pages->isTabVisible(i))
                visibleTabs.append(pages->widget(i)->objectName());
        }
        dialog->close();
    });
    poll.start();
    QTest::mouseClick(Find<QAbstractButton>("buManageProxyParams"), Qt::LeftButton);
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(visibleTabs, QStringList{QStringLiteral("tsProxy")});
}

TEST_F(WizUpdateTest, StartingRemovesTheFoldersOfSetupsThatOutlivedAnEarlierRun) {
    // A process that has already ended gives an id that is no longer running. That id goes into
    // the .running marker beside a leftover setup folder.
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 endedId = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    // The temporary folder an earlier run left for its setup program.
    const QString earlierRun = QDir::temp().filePath(QStringLiteral("vorgo-run-Stale1"));
    QDir().mkdir(earlierRun);
    QFile::setPermissions(earlierRun,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString stale = earlierRun + QStringLiteral("/zzzStale1");
    QDir().mkpath(stale + QStringLiteral("/sub"));
    TestRoot::WriteBytes(stale + QStringLiteral("/sub/setup.exe"), "x");
    TestRoot::WriteBytes(stale + QStringLiteral(".running"), QByteArray::number(endedId));
    Start();
    // Start removes the leftover folder with its contents, then its marker, then the emptied run
    // folder.
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_FALSE(QFileInfo::exists(stale + QStringLiteral(".running")));
    EXPECT_FALSE(QFileInfo::exists(earlierRun));
}

TEST_F(WizUpdateTest, TheRenameBoxIsStoredWhateverChangesIt) {
    Start();
    auto* box = Find<QCheckBox>("cbAO_WindInst");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(accessible, nullptr);
    // The box starts unticked here, so the accessible toggle stores 1 and the click after it
    // stores 0.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(Ini("WindowsInstaller", "RenameSetup"), QStringLiteral("1"));
    box->click();
    EXPECT_EQ(Ini("WindowsInstaller", "RenameSetup"), QStringLiteral("0"));
}

// A screen reader names every control it can reach or that shows a state, not just "table"
// or "progress bar", in words.
TEST_F(WizUpdateTest, EveryShownControlOfEveryPageHasAnAccessibleName) {
    TfmWizUpdate& w = Start();
    int checked = 0;
    for (int page = 0; page < w.pcMain->count(); ++page) {
        QWidget* sheet = w.pcMain->widget(page);
        for (QWidget* control : sheet->findChildren<QWidget*>()) {
            // A control counts if it takes focus by Tab or is a progress bar. Controls hidden
            // within their page are skipped, which lets every page be checked without being shown.
            const bool takesFocus = (control->focusPolicy() & Qt::TabFocus) != 0;
            const bool showsState = qobject_cast<QProgressBar*>(control) != nullptr;
            if (!control->isVisibleTo(sheet) || !(takesFocus || showsState))
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(accessible, nullptr) << control->objectName().toStdString();
            // A name of punctuation alone ("...") tells a listener nothing either.
            const QString name = accessible->text(QAccessible::Name);
            EXPECT_TRUE(
                std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.isLetter(); }))
                << "page " << page << ": " << control->metaObject()->className() << " "
                << control->objectName().toStdString();
            ++checked;
        }
    }
    // At least 20 controls must be checked, so the loop cannot pass by finding none.
    EXPECT_GE(checked, 20);
}
