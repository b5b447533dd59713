/*
 * Drives the updater wizard along the update-folder path. Real zip archives, whose setup programs
 * are shell scripts, are written into the update folder, then the wizard is led to the local list
 * (page 7) and the setup page (page 8), and a run is started with a click. Each script appends
 * "name|arguments|folder" to a record file that Runs parses, and may write a test file and a
 * version file below a scratch main directory. A test can thus see which packages ran, under what
 * name, where, and at what version. TMPDIR points at a folder of the test's own, so leftover
 * extraction folders can be counted. The presenter answers and records every message box.
 */
#include "PackageFixtures.h"
#include "QtPrinters.h"
#include "TestZip.h"
#include "WizardFixture.h"
#include "core/InstallHistory.h"
#include "forms/DataSetGrid.h"
#include "forms/LogMemo.h"
#include "foundation/QnMessageBox.h"
#include "packages/PackageList.h"
#include "packages/PackageSnapshot.h"
#include "packages/WorkstationState.h"
#include "platform/DataSet.h"
#include "updater/InstallHistoryView.h"
#include "updater/WhatsNew.h"
#include "updater/pages/SetupPage.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSysInfo>
#include <QTableView>

#include <functional>

namespace {

// Runs action on the next modal window once it is shown.
void WhenModalShown(std::function<void(QWidget*)> action) {
    // The timer lives on the heap and removes itself, because the code that opens the window
    // blocks in the window's own event loop. Only a timer polling every 20 ms from inside that
    // loop can reach the window. If no modal window ever appears, the timer keeps polling.
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        if (QWidget* window = QApplication::activeModalWidget()) {
            // The timer stops before action runs, because action may spin events itself, for
            // example when a key press closes the dialog, and a further tick would then call
            // action again. deleteLater is used because this lambda belongs to the timer's
            // connection and is still running.
            poll->stop();
            poll->deleteLater();
            action(window);
        }
    });
    poll->start();
}

// Header texts come from the model rather than the view, so columns the view hides are included
// too.
QStringList HeaderLabels(const QTableView* table) {
    QStringList labels;
    for (int column = 0; column < table->model()->columnCount(); ++column)
        labels.append(table->model()->headerData(column, Qt::Horizontal).toString());
    return labels;
}

// The texts of a table's cells, row by row.
QList<QStringList> ShownRows(const QTableView* table) {
    // Display texts of every cell, read from the model, so rows scrolled out of sight are included
    // as well.
    const QAbstractItemModel* model = table->model();
    QList<QStringList> rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells.append(model->index(row, column).data().toString());
        rows.append(cells);
    }
    return rows;
}

// The history window's columns in order; HeaderLabels must match this list as a whole.
const QStringList HistoryColumns{QStringLiteral("TIME"),    QStringLiteral("WORKSTATION"),
                                 QStringLiteral("USER"),    QStringLiteral("PACKAGE"),
                                 QStringLiteral("BEFORE"),  QStringLiteral("AFTER"),
                                 QStringLiteral("RESULT"),  QStringLiteral("EXIT"),
                                 QStringLiteral("SECONDS"), QStringLiteral("DETAIL")};

// The tests fill this struct positionally: file, package name, version, area, order, test file,
// setup name, sleep, notes, dependencies, comment. For example, {"pkga.zip", "PKGA", "1.0.0",
// "10", "1"} keeps the defaults for everything after the order.
struct Archive {
    const char* file;
    const char* pkgName;
    const char* version = "1.0.0";
    const char* area = "10";
    const char* order = "1";
    const char* testFile = ""; // below the main directory; empty: none
    const char* setupName = "setup.exe";
    int sleepSeconds = 0;             // how long the setup program takes
    const char* readmeName = nullptr; // e.g. "readme.txt"
    const char* dependencies = "";
    const char* comment = ""; // of the archive
};

// An update folder of real archives whose setup programs are shell scripts: each records
// "name|arguments|working folder" in a file and writes its test file and version file.
class FolderPathTest : public WizardFixture {
protected:
    void SetUp() override {
        WizardFixture::SetUp();
        // Handed over with a trailing slash as the main directory; the scripts' test files and
        // Install both write below it.
        mainDir = TestRoot::NewScratchDir();
        TestRoot::SetMainDir(mainDir->path() + QLatin1Char('/'));
        scratch = TestRoot::NewScratchDir();
        tempDir = TestRoot::NewScratchDir();
        // TMPDIR is saved and pointed at tempDir, so the wizard's extraction folders land where
        // TempFolders looks; TearDown restores the saved value.
        previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tempDir->path().toLocal8Bit());
        // The record lives in its own scratch folder, apart from tempDir, so it never counts as a
        // leftover folder.
        record = scratch->filePath(QStringLiteral("runs.txt"));
    }
    void TearDown() override {
        WizardFixture::TearDown();
        qputenv("TMPDIR", previousTemp);
    }

    // The script logs the base name of $0, so a setup program renamed before it runs shows its new
    // name. It also logs $* (all arguments joined by spaces) and pwd (the folder it ran in). Lines
    // are appended, so the runs of one test accumulate in order.
    QByteArray SetupScript(const Archive& a) const {
        QByteArray script = "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$(basename \"$0\")\" \"$*\" "
                            "\"$(pwd)\" >> '" +
                            record.toLocal8Bit() + "'\n";
        // The sleep lets a setup program outlast a time limit. For example, 3 seconds against the
        // 1-second limit makes SLOW time out.
        if (a.sleepSeconds > 0)
            script += "sleep " + QByteArray::number(a.sleepSeconds) + "\n";
        // Only with a test file: the script creates the test file's folder, an empty test file,
        // and the test file's name plus ".version" holding the archive's version and CRLF. For
        // example, bin/a.exe.version gets "1.1.0\r\n", the same layout Install writes.
        if (*a.testFile) {
            const QByteArray target =
                mainDir->filePath(QString::fromLatin1(a.testFile)).toLocal8Bit();
            script += "mkdir -p \"$(dirname '" + target + "')\"\n: > '" + target + "'\nprintf '" +
                      a.version + "\\r\\n' > '" + target + ".version'\n";
        }
        return script;
    }
    void WriteArchive(const Archive& a) {
        // The package description uses CRLF key=value lines. SWName is always "Programma " plus
        // the package name, which is the text Line expects in the run log.
        const QByteArray info =
            "PkgInfoVersion=1\r\nPkgName=" + QByteArray(a.pkgName) + "\r\nAreaCode=" + a.area +
            "\r\nAreaName=Area " + a.area + "\r\nOrder=" + a.order + "\r\nZipName=" + a.file +
            "\r\nSWName=Programma " + a.pkgName + "\r\nSWUpdTestFile=" + a.testFile +
            "\r\nSWVersion=" + a.version + "\r\nSetupFileName=" + a.setupName +
            "\r\nDependencyList=" + a.dependencies + "\r\nDepDate=01/02/2026\r\n";
        // Stored without the execute bit, as archives made on Windows are.
        QList<TestZip::Entry> entries{TestZip::File("pkginfo.dat", info),
                                      TestZip::File(a.setupName, SetupScript(a))};
        // The notes start with the text the notes window test looks for, followed by 300 filler
        // characters.
        if (a.readmeName)
            entries.append(TestZip::File(a.readmeName, QByteArray("Novit\xE0 di ") + a.pkgName +
                                                           "\r\n" + QByteArray(300, 'x')));
        // The archive is written straight into the update folder and replaces any archive of that
        // name. The tests that rewrite an archive after the list was built rely on this.
        TestZip::Write(folder->filePath(QString::fromLatin1(a.file)), entries, a.comment);
    }
    void WriteArchives(const QList<Archive>& archives) {
        for (const Archive& a : archives)
            WriteArchive(a);
    }
    // Makes a package count as installed at the given version: an empty test file plus its version
    // file, in the same format the setup scripts write.
    void Install(const char* testFile, const char* version) {
        const QString target = mainDir->filePath(QString::fromLatin1(testFile));
        QDir().mkpath(QFileInfo(target).path());
        TestRoot::WriteBytes(target, {});
        TestRoot::WriteBytes(target + QStringLiteral(".version"), QByteArray(version) + "\r\n");
    }

    void ToLocalPage() {
        Start();
        ToFolderPage();
        Find<QLineEdit>("edZipDir")->setText(folder->path());
        Next();
        // ASSERT inside a void helper only leaves the helper, so a caller goes on after a failed
        // check unless it checks Page() itself.
        ASSERT_EQ(Page(), 7);
    }
    // From the folder page to the local list of three archives, with request asked for in the
    // middle of the list build; the list must come out whole all the same.
    void BuildListWith(const Request& request) {
        // Three archives: AGGRAPIDO in area 00, and PKGA and PKGB in area 10 with orders 1 and 2.
        WriteArchives({{"aggrapido.zip", "AGGRAPIDO", "1.0.0", "00"},
                       {"pkga.zip", "PKGA", "1.0.0", "10", "1"},
                       {"pkgb.zip", "PKGB", "1.0.0", "10", "2"}});
        // Only PKGB is preselected, so any other selection at the end shows that the request
        // disturbed the build.
        TestRoot::WriteBytes(PreselectionListFileName(), "pkgb.zip\r\n");
        Start();
        ToFolderPage();
        Find<QLineEdit>("edZipDir")->setText(folder->path());
        bool duringBuild = false;
        // A zero timer fires the first time the build lets events through, so the request lands in
        // the middle of the build. The disabled page recorded here proves the build was still
        // running at that point.
        QTimer::singleShot(0, wizard, [&] {
            duringBuild = !Find<QWidget>("Ts7")->isEnabled();
            request.Ask(*wizard);
        });
        Next();
        EXPECT_TRUE(duringBuild) << request.Name;
        EXPECT_EQ(Column("PkgName"), (QStringList{QStringLiteral("AGGRAPIDO"),
                                                  QStringLiteral("PKGA"), QStringLiteral("PKGB")}))
            << request.Name;
        EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("PKGB")}) << request.Name;
    }
    DataSetGrid* LocalGrid() const { return Find<DataSetGrid>("grListLocal"); }
    // Values of one field for each record, in data-set order. SelectedNames and Select rely on
    // grid row i being record i.
    QStringList Column(const char* field) const {
        const DataSet& list = wizard->Session().cdsZipInfo.Data();
        QStringList values;
        for (int row = 0; row < list.RecordCount(); ++row)
            values.append(list.TextAt(row, list.FieldByName(QString::fromLatin1(field)).Index()));
        return values;
    }
    QStringList SelectedNames() const {
        const QStringList names = Column("PkgName");
        QStringList selected;
        // A selected row with no matching record gives an empty name through value().
        for (int row : LocalGrid()->Selection().Rows())
            selected.append(names.value(row));
        return selected;
    }
    void Select(const QStringList& pkgNames) {
        const QStringList names = Column("PkgName");
        RowSelection selection;
        for (const QString& name : pkgNames)
            selection.Select(int(names.indexOf(name)));
        LocalGrid()->SetSelection(selection);
    }
    void ToSetupPage(const QStringList& pkgNames) {
        ToLocalPage();
        Select(pkgNames);
        Next();
        ASSERT_EQ(Page(), 8);
    }
    // The click returns only after the whole run has finished, so the checks can follow it
    // directly.
    void RunSetup() { QTest::mouseClick(Find<QPushButton>("SpeedButton1"), Qt::LeftButton); }
    QStringList SetupLog() const { return Find<LogMemo>("meSetup")->Lines(); }
    // The lines after "AGGIORNAMENTO DEI SINGOLI PACCHETTI".
    QStringList RunLog() const {
        const QStringList lines = SetupLog();
        // If the heading is missing, indexOf gives -1, and -1 + 1 returns the whole log.
        return lines.mid(lines.indexOf(QStringLiteral("AGGIORNAMENTO DEI SINGOLI PACCHETTI")) + 1);
    }
    struct Run {
        QString program, arguments, folder;
    };
    // A missing record reads as empty and gives no runs. Each line splits at '|' into program,
    // arguments and folder, and any missing part comes out empty.
    QList<Run> Runs() const {
        QList<Run> runs;
        const QString text = QString::fromLocal8Bit(TestRoot::ReadBytes(record));
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList parts = line.split(QLatin1Char('|'));
            runs.append({parts.value(0), parts.value(1), parts.value(2)});
        }
        return runs;
    }
    QStringList RunPrograms() const {
        QStringList programs;
        for (const Run& run : Runs())
            programs.append(run.program);
        return programs;
    }
    // The extraction folders left in the temporary folder.
    // Folders left in the temporary folder, or in the private temporary folder of a run.
    QStringList TempFolders() const {
        // Only folders count. A run's private folder is replaced by the folders inside it, so the
        // private folder itself never shows as a leftover.
        QStringList folders;
        const QDir temp(tempDir->path());
        for (const QString& name : temp.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (name.startsWith(QStringLiteral("vorgo-run-")))
                folders += QDir(temp.filePath(name)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            else
                folders += name;
        }
        return folders;
    }
    // The state file lies in postazioni below the update folder, named from this machine's host
    // name; FileNameFor must yield a name, since its result is dereferenced.
    QString StateFile() const {
        return folder->filePath(QStringLiteral("postazioni/") +
                                *WorkstationState::FileNameFor(QSysInfo::machineHostName()));
    }
    WorkstationState State() const {
        return WorkstationState::FromBytes(TestRoot::ReadBytes(StateFile()));
    }
    // For example, Line("PKGA", ". OK") gives two spaces, "Programma PKGA" in double quotes, then
    // ". OK".
    static QString Line(const char* pkgName, const char* result) {
        return QStringLiteral("  \"Programma %1\"%2")
            .arg(QString::fromLatin1(pkgName), QString::fromUtf8(result));
    }

    std::unique_ptr<QTemporaryDir> mainDir;
    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<QTemporaryDir> tempDir;
    QByteArray previousTemp;
    QString record;
};

// The closing messages expected from the presenter after a clean run, a failed run, and a run that
// left packages out.
const QString Success = QStringLiteral("La procedura di aggiornamento si è conclusa correttamente");
const QString Abnormal =
    QStringLiteral("La procedura di aggiornamento si è conclusa in maniera anomala");
const QString SomeSkipped = QStringLiteral(
    "La procedura di aggiornamento si è conclusa.\nAlcuni pacchetti, tuttavia, non sono stati "
    "installati.\n\nLe esclusioni e i relativi motivi sono elencati nella finestra sottostante");

} // namespace

TEST_F(FolderPathTest, TheFolderPathRunsFromTheFirstPageToTheEnd) {
    // PKGA is installed at 1.0.0, so the archive of version 1.1.0 counts as an update.
    Install("bin/a.exe", "1.0.0");
    WriteArchives({{"aggrapido.zip", "AGGRAPIDO", "2.0.0", "00"},
                   {"pkga10.zip", "PKGA", "1.0.0", "10", "1", "bin/a.exe"},
                   {"pkga11.zip", "PKGA", "1.1.0", "10", "1", "bin/a.exe"},
                   {"pkgb.zip", "PKGB", "1.0.0", "10", "2", "bin/b.exe"}});
    // The preselection names PKGA's newer archive in upper case and a file that does not exist;
    // only PKGA ends up selected.
    TestRoot::WriteBytes(PreselectionListFileName(), "PKGA11.ZIP\r\ngone.zip\r\n");
    ToLocalPage();

    // The two PKGA archives collapse into one row holding 1.1.0, and the older archive is removed
    // from the folder.
    EXPECT_EQ(Column("PkgName"), (QStringList{QStringLiteral("AGGRAPIDO"), QStringLiteral("PKGA"),
                                              QStringLiteral("PKGB")}));
    EXPECT_EQ(Column("SWVersion").at(1), QStringLiteral("1.1.0"));
    EXPECT_FALSE(QFileInfo::exists(folder->filePath(QStringLiteral("pkga10.zip"))));
    EXPECT_TRUE(QFileInfo::exists(PackageSnapshotFileName(SnapshotKind::Local)));
    EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("PKGA")});
    EXPECT_EQ(Find<QLabel>("laLocAutoSelected")->text(),
              QStringLiteral("Sono già stati selezionati automaticamente 1 pacchetti"));
    EXPECT_EQ(LocalGrid()->CurrentRow(), 0);
    EXPECT_TRUE(Find<QWidget>("Ts7")->isEnabled());

    // AGGRAPIDO was not selected, so the dependency check adds it, as the log's second line says.
    Next();
    ASSERT_EQ(Page(), 8);
    EXPECT_EQ(
        SetupLog(),
        (QStringList{QStringLiteral("Verifica di eventuali dipendenze..."),
                     QStringLiteral("  \"Programma AGGRAPIDO\" aggiunto alla lista."), QString(),
                     QStringLiteral("Per completare premere il pulsante \"Installa "
                                    "aggiornamenti\"")}));
    EXPECT_EQ(wizard->Session().RunState, TRunState::rsReadyToInstall);
    EXPECT_EQ(wizard->Session().AddedPackages, QStringList{QStringLiteral("AGGRAPIDO")});
    EXPECT_TRUE(Find<QAction>("acSetupExec")->isEnabled());
    EXPECT_FALSE(wizard->buOk->isEnabled());

    // AGGRAPIDO runs before PKGA, each from its own extraction folder, with the silent arguments.
    RunSetup();
    EXPECT_EQ(RunLog(), (QStringList{Line("AGGRAPIDO", ". OK"), Line("PKGA", ". OK"), QString(),
                                     QStringLiteral("AGGIORNAMENTO TERMINATO.")}));
    const QList<Run> runs = Runs();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_NE(runs[0].folder, runs[1].folder);
    for (const Run& run : runs) {
        EXPECT_EQ(run.program, QStringLiteral("setup.exe"));
        EXPECT_EQ(run.arguments, QStringLiteral("/verysilent /norestart"));
        // canonicalPath is needed because pwd in the script reports the resolved folder, while
        // tempDir's own path may pass through a link.
        EXPECT_TRUE(run.folder.startsWith(QDir(tempDir->path()).canonicalPath()))
            << run.folder.toStdString();
    }
    // No extraction folder is left after the run.
    EXPECT_EQ(TempFolders(), QStringList());
    EXPECT_EQ(TestRoot::ReadBytes(mainDir->filePath(QStringLiteral("bin/a.exe.version"))),
              "1.1.0\r\n");
    EXPECT_EQ(presenter.Texts(), QStringList{Success});
    EXPECT_EQ(wizard->Session().RunState, TRunState::rsInstallFinished);
    EXPECT_TRUE(wizard->buOk->isEnabled());
    EXPECT_FALSE(Find<QAction>("acSetupExec")->isEnabled());
    EXPECT_TRUE(Find<QWidget>("paAvi")->isHidden());

    // One run per entry into the page.
    Find<QAction>("acSetupExec")->setEnabled(true);
    // Forcing the action on again must not start a second run: the count stays at 2 and the action
    // turns itself off.
    Find<QAction>("acSetupExec")->trigger();
    EXPECT_EQ(Runs().size(), 2);
    EXPECT_FALSE(Find<QAction>("acSetupExec")->isEnabled());
}

TEST_F(FolderPathTest, ARunSkipsTimesOutAndInstalls) {
    // SKIP names a test file that was never installed, and SLOW's setup program sleeps 3 seconds.
    WriteArchives({{"aggrapido.zip", "AGGRAPIDO", "1.0.0", "00"},
                   {"skip.zip", "SKIP", "1.0.0", "10", "1", "bin/skip.exe"},
                   {"slow.zip", "SLOW", "1.0.0", "10", "2", "", "setup.exe", 3},
                   {"good.zip", "GOOD", "1.0.0", "10", "3"}});
    ToSetupPage({QStringLiteral("AGGRAPIDO"), QStringLiteral("SKIP"), QStringLiteral("SLOW"),
                 QStringLiteral("GOOD")});
    // With a one-second limit SLOW times out, and the run still goes on to GOOD.
    Find<TfrSetupPage>("Ts8")->SetSetupTimeLimit(1);
    RunSetup();
    EXPECT_EQ(RunLog(), (QStringList{Line("AGGRAPIDO", ". OK"),
                                     Line("SKIP", ". IGNORATO: software non installato"),
                                     Line("SLOW", ". TIMEOUT"), Line("GOOD", ". OK"), QString(),
                                     QStringLiteral("AGGIORNAMENTO TERMINATO.")}));
    EXPECT_EQ(presenter.Texts(), QStringList{SomeSkipped});
}

// The run's end is recorded in the update folder for the technician, with the packages as
// they are now, keeping the time of the lookup's last look.
TEST_F(FolderPathTest, ARunRecordsItsResultInTheWorkstationState) {
    WriteArchives({{"aggrapido.zip", "AGGRAPIDO", "1.0.0", "00"},
                   {"skip.zip", "SKIP", "1.0.0", "10", "1", "bin/skip.exe"},
                   {"good.zip", "GOOD", "2.0", "10", "3", "bin/good.exe"}});
    // A state with only the host and a last-look time; the run must keep that time while it writes
    // its own result and install time.
    WorkstationState earlier;
    earlier.Host = QSysInfo::machineHostName();
    earlier.LastLook = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    QDir().mkpath(folder->filePath(QStringLiteral("postazioni")));
    TestRoot::WriteBytes(StateFile(), earlier.ToBytes());
    Install("bin/good.exe", "1.0");
    ToSetupPage({QStringLiteral("AGGRAPIDO"), QStringLiteral("SKIP"), QStringLiteral("GOOD")});
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    RunSetup();
    EXPECT_EQ(presenter.Texts(), QStringList{SomeSkipped});
    const WorkstationState state = State();
    EXPECT_EQ(state.LastResult, (InstallRunResult{InstallRunResult::Outcome::Ok, 1, {}, {}}));
    EXPECT_GE(state.LastInstall, before);
    EXPECT_EQ(state.LastLook, earlier.LastLook);
    QStringList installed;
    for (const WorkstationPackage& package : state.Packages)
        installed.append(package.PkgName + u' ' + package.InstalledVersion);
    // Every package of the run is listed in order. Only GOOD carries a version, because AGGRAPIDO
    // and SKIP have no version file below the main directory after the run.
    EXPECT_EQ(installed, (QStringList{"AGGRAPIDO ", "SKIP ", "GOOD 2.0"}));
}

// After a run, the page shows the history on demand: the run's packages newest last, the view
// at its end with the focus in it, and Esc closes it through its default button.
TEST_F(FolderPathTest, TheHistoryButtonShowsTheRunNewestLast) {
    WriteArchives({{"aggrapido.zip", "AGGRAPIDO", "1.0.0", "00"},
                   {"skip.zip", "SKIP", "1.0.0", "10", "1", "bin/skip.exe"},
                   {"good.zip", "GOOD", "1.0.0", "10", "3"}});
    // Earlier runs, more than the window shows at once.
    QByteArray earlier = InstallHistory::Header().toUtf8() + '\n';
    // Sixty earlier rows in the history's tab-separated format, so the table has to scroll to
    // reach the run's rows.
    for (int i = 0; i < 60; ++i)
        earlier +=
            "2026-01-01T08:00:00Z\tpc\tuser\tProgramma VECCHIO\t1\t2\tinstalled\t0\t1.0\t-\n";
    TestRoot::WriteBytes(InstallHistory::DefaultFileName(), earlier);
    ToSetupPage({QStringLiteral("AGGRAPIDO"), QStringLiteral("SKIP"), QStringLiteral("GOOD")});
    RunSetup();
    auto* button = Find<QPushButton>("buSetupHistory");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible() && button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Cronologia installazioni"));

    QStringList header;
    QList<QStringList> rows;
    bool headersAsWanted = false, focused = false, atEnd = false, onLastRow = false;
    bool closeIsDefault = false, escClosed = false;
    // The checks run inside the dialog's modal loop and only store their results; the EXPECTs come
    // after the click returns, once that loop has ended.
    WhenModalShown([&](QWidget* window) {
        auto* dialog = qobject_cast<TfmInstallHistory*>(window);
        // Any other modal window is reported and closed, so the click can return.
        if (!dialog) {
            ADD_FAILURE() << "another window: " << window->objectName().toStdString();
            window->close();
            return;
        }
        QTableView* table = dialog->grHistory;
        header = HeaderLabels(table);
        rows = ShownRows(table);
        headersAsWanted = table->horizontalHeader()->isVisible() &&
                          !table->verticalHeader()->isVisible() &&
                          !dialog->laHistoryMessage->isVisible();
        focused = dialog->focusWidget() == table;
        const QScrollBar* bar = table->verticalScrollBar();
        // A maximum above zero proves there was something to scroll, so a value equal to the
        // maximum means the view really sits at its end.
        atEnd = bar->maximum() > 0 && bar->value() == bar->maximum();
        onLastRow = table->currentIndex().row() == int(rows.size()) - 1 &&
                    table->selectionModel()->isRowSelected(int(rows.size()) - 1);
        closeIsDefault =
            dialog->buOk->isDefault() && dialog->buOk->text() == QStringLiteral("Chiudi");
        // Escape goes to the table, so the default button must close the dialog from there. If it
        // does not, the dialog is closed by hand so the test cannot hang.
        QTest::keyClick(table, Qt::Key_Escape);
        escClosed = !dialog->isVisible();
        if (!escClosed)
            dialog->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(escClosed);
    EXPECT_TRUE(headersAsWanted);
    EXPECT_TRUE(focused);
    EXPECT_TRUE(atEnd);
    EXPECT_TRUE(onLastRow);
    EXPECT_TRUE(closeIsDefault);
    EXPECT_EQ(header, HistoryColumns);
    // 60 earlier rows plus this run's three, AGGRAPIDO, SKIP and GOOD, at rows 60 to 62.
    ASSERT_EQ(rows.size(), 63) << rows.last().join(u'|').toStdString();
    EXPECT_EQ(rows.at(59).at(3), QStringLiteral("Programma VECCHIO"));
    const struct {
        const char* Package;
        const char* Result;
    } expected[] = {{"Programma AGGRAPIDO", "installed"},
                    {"Programma SKIP", "skipped"},
                    {"Programma GOOD", "installed"}};
    for (int i = 0; i < 3; ++i) {
        const QStringList& row = rows.at(60 + i);
        ASSERT_EQ(row.size(), HistoryColumns.size());
        EXPECT_TRUE(row.at(3).contains(QString::fromLatin1(expected[i].Package)))
            << row.join(u'|').toStdString();
        EXPECT_EQ(row.at(6), QString::fromLatin1(expected[i].Result))
            << row.join(u'|').toStdString();
    }
    // SKIP's detail ends with the same reason the run log shows.
    EXPECT_TRUE(rows.at(61).at(9).endsWith(QStringLiteral("IGNORATO: software non installato")))
        << rows.at(61).at(9).toStdString();
}

// A line of an older or damaged file still gets its row: the fields it lacks stay empty, the
// ones past DETAIL end up in DETAIL, and a long text does not push the other columns away.
TEST_F(FolderPathTest, TheHistoryWindowShowsLinesWithTheWrongNumberOfFields) {
    const QByteArray longText(400, 'x');
    // After the header come four lines: one with four fields, one made of a single 400-character
    // field, an empty one, and one with 13 fields. In the last line, the four fields past DETAIL
    // are joined with spaces, and its empty field gives the double space in "prima dopo  fine".
    TestRoot::WriteBytes(InstallHistory::DefaultFileName(),
                         InstallHistory::Header().toUtf8() +
                             "\n2025-12-01T08:00:00Z\tpc\tuser\tProgramma CORTO\n" + longText +
                             "\n\n2025-12-02T08:00:00Z\tpc\tuser\tProgramma LUNGO\t1\t2\t"
                             "failed\t3\t4.0\tprima\tdopo\t\tfine\n");
    TfmInstallHistory window;
    window.LoadHistory();
    window.show();
    const QString none;
    const QList<QStringList> expected{
        {QStringLiteral("2025-12-01T08:00:00Z"), QStringLiteral("pc"), QStringLiteral("user"),
         QStringLiteral("Programma CORTO"), none, none, none, none, none, none},
        {QString::fromLatin1(longText), none, none, none, none, none, none, none, none, none},
        {none, none, none, none, none, none, none, none, none, none},
        {QStringLiteral("2025-12-02T08:00:00Z"), QStringLiteral("pc"), QStringLiteral("user"),
         QStringLiteral("Programma LUNGO"), QStringLiteral("1"), QStringLiteral("2"),
         QStringLiteral("failed"), QStringLiteral("3"), QStringLiteral("4.0"),
         QStringLiteral("prima dopo  fine")}};
    EXPECT_EQ(ShownRows(window.grHistory), expected);
    EXPECT_EQ(HeaderLabels(window.grHistory), HistoryColumns);
    EXPECT_FALSE(window.laHistoryMessage->isVisible());
    // The long text must not widen the first column past half the view.
    EXPECT_LT(window.grHistory->columnWidth(0), window.grHistory->viewport()->width() / 2);
    // The full long text stays reachable as the cell's tool tip.
    EXPECT_EQ(window.grHistory->model()->index(1, 0).data(Qt::ToolTipRole).toString(),
              QString::fromLatin1(longText));
    window.close();
}

// With nothing to show the window says why above an empty table that keeps its column names.
TEST_F(FolderPathTest, TheHistoryWindowSaysWhyItShowsNothing) {
    const QString fileName = InstallHistory::DefaultFileName();
    const QString elsewhere = scratch->filePath(QStringLiteral("elsewhere.tsv"));
    TestRoot::WriteBytes(elsewhere, InstallHistory::Header().toUtf8() +
                                        "\n2026-01-01T08:00:00Z\tpc\tuser\tProgramma "
                                        "ALTROVE\t1\t2\tinstalled\t0\t1.0\t-\n");
    // No file at all, a file with only its header, or a symbolic link to a readable history
    // elsewhere.
    enum class History { Missing, HeaderOnly, Link };
    const struct {
        const char* title;
        History history;
        QString message;
    } cases[] = {
        {"no history file yet", History::Missing,
         QStringLiteral("Nessuna installazione registrata.")},
        {"only the header", History::HeaderOnly,
         QStringLiteral("Nessuna installazione registrata.")},
        {"a link, never followed", History::Link,
         QStringLiteral("Impossibile leggere la cronologia delle installazioni: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case starts with no file, so the previous case's header or link does not carry
        // over.
        QFile::remove(fileName);
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        if (c.history == History::HeaderOnly) {
            TestRoot::WriteBytes(fileName, InstallHistory::Header().toUtf8() + '\n');
        } else if (c.history == History::Link) {
            // The link points at a readable history holding ALTROVE; the window must show the
            // error instead of that row.
            ASSERT_TRUE(QFile::link(elsewhere, fileName));
        }
        TfmInstallHistory window;
        window.LoadHistory();
        window.show();
        EXPECT_TRUE(window.laHistoryMessage->isVisible());
        const QString message = window.laHistoryMessage->text();
        // For a link only the start of the message is fixed; the reason after the colon comes from
        // the failed read.
        if (c.history == History::Link) {
            EXPECT_TRUE(message.startsWith(c.message) && message.size() > c.message.size())
                << message.toStdString();
        } else {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_EQ(window.grHistory->model()->rowCount(), 0);
        EXPECT_EQ(HeaderLabels(window.grHistory), HistoryColumns);
        EXPECT_EQ(window.focusWidget(), window.grHistory);
        // Both Return and Escape must close the window; it is shown again before each key.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            window.show();
            QTest::keyClick(window.grHistory, key);
            EXPECT_FALSE(window.isVisible()) << "key " << key;
        }
    }
}

// The box's setting reaches the run: with it, a setup program called SETUP.EXE (any letter
// case) runs under the workaround's name.
TEST_F(FolderPathTest, TheWindowsInstallerWorkaroundRenamesSetupExe) {
    // AGGRAPIDO's setup program has another name, so only PKG's Setup.EXE, matched whatever its
    // letter case, gets the workaround's name.
    WriteArchives({{"aggrapido.zip", "AGGRAPIDO", "1.0.0", "00", "1", "", "install.sh"},
                   {"pkg.zip", "PKG", "1.0.0", "10", "1", "", "Setup.EXE"}});
    ToSetupPage({QStringLiteral("PKG")});
    // The box is ticked only on the setup page, so the setting must travel from the box to the
    // run.
    Find<QCheckBox>("cbAO_WindInst")->click();
    RunSetup();
    EXPECT_EQ(RunPrograms(),
              (QStringList{QStringLiteral("install.sh"), QStringLiteral("_A1B2C3D.EXE")}));
}

TEST_F(FolderPathTest, AnArchiveThatDiffersFromTheServerCatalogueIsNotInstalled) {
    // None writes no snapshot. WithoutField writes a catalogue with no hash field. Listed gives
    // both archives their hashes. ListedEmpty gives PKG an empty hash, which counts as not listed.
    enum class Snapshot { None, WithoutField, Listed, ListedEmpty };
    const struct {
        const char* title;
        Snapshot snapshot;
        PacketFormat format; // the updater writes XML, the lookup binary
        bool tampered;
        bool runs;
    } cases[] = {
        {"listed and whole", Snapshot::Listed, PacketFormat::Binary, false, true},
        {"listed and changed", Snapshot::Listed, PacketFormat::Xml, true, false},
        {"listed and changed, binary", Snapshot::Listed, PacketFormat::Binary, true, false},
        {"snapshot of an older server", Snapshot::WithoutField, PacketFormat::Xml, true, true},
        // The catalogue lists hashes, but none for this archive: it was not published.
        {"row without hash", Snapshot::ListedEmpty, PacketFormat::Xml, false, false},
        {"no snapshot", Snapshot::None, PacketFormat::Xml, true, true},
    };
    const QString changed = QStringLiteral("Il checksum dell'archivio %1 non corrisponde: il "
                                           "pacchetto non viene installato.");
    const QString unlisted = QStringLiteral("L'archivio %1 non è elencato nel catalogo del "
                                            "server: il pacchetto non viene installato.");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case starts from a clean installation root and an empty record, so snapshots and
        // runs of earlier cases do not leak in.
        TestRoot::Clean();
        QDir().mkpath(TestRoot::Path() + QStringLiteral("/etc/vorgo"));
        QFile::remove(record);
        WriteArchives(
            {{"aggrapido.zip", "AGGRAPIDO", "1.0.0", "00"},
             {"pkg.zip", "PKG", "1.0.0", "10", "1", "", "setup.exe", 0, nullptr, "", "published"}});
        const QString archive = folder->filePath(QStringLiteral("pkg.zip"));
        // A changed letter of the archive's comment leaves a valid zip behind, so only the
        // checksum tells.
        QByteArray bytes = TestRoot::ReadBytes(archive);
        // Hashes are taken from the untouched bytes, so a tampered archive no longer matches.
        // PKG's key is in upper case while the file is pkg.zip.
        const QHash<QString, QString> hashes{
            {QStringLiteral("aggrapido.zip"),
             Sha256(TestRoot::ReadBytes(folder->filePath(QStringLiteral("aggrapido.zip"))))},
            {QStringLiteral("PKG.ZIP"),
             c.snapshot == Snapshot::ListedEmpty ? QString() : Sha256(bytes)}};
        if (c.tampered) {
            // The last byte is the last letter of the "published" comment, which ends the file;
            // XOR with 1 flips its lowest bit.
            bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 1);
            TestRoot::WriteBytes(archive, bytes);
        }
        const PackageRecord base = PackageFixtures::ArchiveRow(QStringLiteral("AGGRAPIDO"),
                                                               QStringLiteral("aggrapido.zip"));
        // Letter case does not count.
        const PackageRecord pkg =
            PackageFixtures::ArchiveRow(QStringLiteral("PKG"), QStringLiteral("PKG.ZIP"));
        const QString snapshot = PackageSnapshotFileName(SnapshotKind::Catalogue);
        if (c.snapshot == Snapshot::WithoutField) {
            QDir().mkpath(QFileInfo(snapshot).path());
            PackageFixtures::WriteCatalogue(snapshot, {base, pkg}, c.format);
        } else if (c.snapshot != Snapshot::None) {
            PackageFixtures::WriteHashedCatalogue(snapshot, {base, pkg}, hashes, c.format);
        }
        ToSetupPage({QStringLiteral("PKG")});
        // Messages shown on the way to the page are counted, so that only the run's own messages
        // are compared.
        const qsizetype shown = presenter.Messages().size();
        RunSetup();
        // When PKG runs there are two setup.exe lines, AGGRAPIDO and PKG. When it is refused,
        // PKG's log line stays at " ..." and the run ends with an error.
        if (c.runs) {
            EXPECT_EQ(RunPrograms(),
                      (QStringList{QStringLiteral("setup.exe"), QStringLiteral("setup.exe")}));
            EXPECT_EQ(presenter.Texts().mid(shown), QStringList{Success});
        } else {
            EXPECT_EQ(RunPrograms(), QStringList{QStringLiteral("setup.exe")}); // AGGRAPIDO only
            EXPECT_EQ(RunLog(),
                      (QStringList{Line("AGGRAPIDO", ". OK"), Line("PKG", " ..."), QString(),
                                   QStringLiteral("AGGIORNAMENTO TERMINATO CON ERRORE.")}));
            EXPECT_EQ(
                presenter.Texts().mid(shown),
                (QStringList{
                    Abnormal,
                    (c.snapshot == Snapshot::ListedEmpty ? unlisted : changed).arg(archive)}));
            EXPECT_EQ(wizard->Session().RunState, TRunState::rsFailed);
        }
        EXPECT_EQ(TempFolders(), QStringList());
        // This case's wizard is deleted before the next case starts over.
        delete wizard.data();
    }
}

// A file planted in the update folder under a higher version of the base package, which
// every install pulls in: it neither pushes out the published archive nor runs.
TEST_F(FolderPathTest, APlantedArchiveOfTheBasePackageNeverRuns) {
    // The planted archive claims version 9.9.9 of AGGRAPIDO, above the listed 1.4.0, and has its
    // own setup name, so a run of it would show up as evil.exe in the record.
    WriteArchives({{"aggrapido_1_4_0.zip", "AGGRAPIDO", "1.4.0", "00"},
                   {"evil_aggrapido_9_9_9.zip", "AGGRAPIDO", "9.9.9", "00", "1", "", "evil.exe"},
                   {"pkg.zip", "PKG", "1.0.0", "10"}});
    const auto hashOf = [&](const char* name) {
        return Sha256(TestRoot::ReadBytes(folder->filePath(QString::fromLatin1(name))));
    };
    const PackageRecord base = PackageFixtures::ArchiveRow(QStringLiteral("AGGRAPIDO"),
                                                           QStringLiteral("aggrapido_1_4_0.zip"));
    const PackageRecord pkg =
        PackageFixtures::ArchiveRow(QStringLiteral("PKG"), QStringLiteral("pkg.zip"));
    // The catalogue lists only the published base archive and PKG, each with its hash.
    PackageFixtures::WriteHashedCatalogue(
        PackageSnapshotFileName(SnapshotKind::Catalogue), {base, pkg},
        {{base.ZipName, hashOf("aggrapido_1_4_0.zip")}, {pkg.ZipName, hashOf("pkg.zip")}},
        PacketFormat::Xml);
    ToSetupPage({QStringLiteral("PKG")});
    // Row 0 keeps the listed 1.4.0 and its archive stays in the folder, although a higher version
    // lies beside it.
    EXPECT_EQ(Column("SWVersion").at(0), QStringLiteral("1.4.0"));
    EXPECT_TRUE(QFileInfo::exists(folder->filePath(QStringLiteral("aggrapido_1_4_0.zip"))));
    RunSetup();
    // Exactly two runs, both named setup.exe; evil.exe never appears.
    EXPECT_EQ(RunPrograms(),
              (QStringList{QStringLiteral("setup.exe"), QStringLiteral("setup.exe")}));
    EXPECT_EQ(RunLog(), (QStringList{Line("AGGRAPIDO", ". OK"), Line("PKG", ". OK"), QString(),
                                     QStringLiteral("AGGIORNAMENTO TERMINATO.")}));
}

// Another workstation downloaded a release into the shared folder after this one last saw
// the server. With a saved catalogue that vouches for archives, the page keeps the release
// it knows, leaves the new archive in the folder and says why; without one, the newer
// release takes the older one's place as always.
TEST_F(FolderPathTest, AReleaseTheLastServerCatalogueDoesNotListIsLeftAlone) {
    const QString notListed = QStringLiteral(
        "L'archivio registro-2.1.zip non è elencato nell'ultimo catalogo del server ricevuto da "
        "questa postazione: non viene installato né cancellato. Aggiornare da internet, o "
        "attendere che il prossimo controllo degli aggiornamenti rinnovi il catalogo.");
    const struct {
        const char* title;
        bool snapshot;
        const char* installed; // the version the setup program installs
        bool olderKept;
        QStringList log;
    } cases[] = {
        {"catalogue with hashes", true, "2.0", true, {notListed}},
        {"no catalogue saved", false, "2.1", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TestRoot::Clean();
        QDir().mkpath(TestRoot::Path() + QStringLiteral("/etc/vorgo"));
        // The update folder is emptied and made again for each case, so the first case's leftovers
        // do not reach the second.
        QDir(folder->path()).removeRecursively();
        QDir().mkpath(folder->path());
        QFile::remove(record);
        // REGISTRO is installed at 1.0, below both of its archives.
        Install("bin/registro", "1.0");
        WriteArchives({{"aggrapido.zip", "AGGRAPIDO", "1.0.0", "00"},
                       {"registro.zip", "REGISTRO", "2.0", "10", "1", "bin/registro"},
                       {"registro-2.1.zip", "REGISTRO", "2.1", "10", "1", "bin/registro"}});
        // Only registro.zip is listed, so registro-2.1.zip has no catalogue entry that vouches for
        // it.
        if (c.snapshot) {
            const auto row = [&](const char* pkgName, const char* file) {
                return PackageFixtures::ArchiveRow(QString::fromLatin1(pkgName),
                                                   QString::fromLatin1(file));
            };
            const auto hashOf = [&](const char* file) {
                return Sha256(TestRoot::ReadBytes(folder->filePath(QString::fromLatin1(file))));
            };
            PackageFixtures::WriteHashedCatalogue(
                PackageSnapshotFileName(SnapshotKind::Catalogue),
                {row("AGGRAPIDO", "aggrapido.zip"), row("REGISTRO", "registro.zip")},
                {{QStringLiteral("aggrapido.zip"), hashOf("aggrapido.zip")},
                 {QStringLiteral("registro.zip"), hashOf("registro.zip")}},
                PacketFormat::Xml);
        }
        ToLocalPage();
        // With a catalogue the list keeps 2.0 and registro.zip stays. Without one, 2.1 takes its
        // place and the older archive is removed.
        EXPECT_EQ(Column("SWVersion"),
                  (QStringList{QStringLiteral("1.0.0"), QString::fromLatin1(c.installed)}));
        EXPECT_TRUE(QFileInfo::exists(folder->filePath(QStringLiteral("registro-2.1.zip"))));
        EXPECT_EQ(QFileInfo::exists(folder->filePath(QStringLiteral("registro.zip"))), c.olderKept);
        const LogMemo* log = wizard->findChild<LogMemo*>(QStringLiteral("meLocal"));
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->Lines(), c.log);
        // The log shows only when it has a line to show.
        EXPECT_EQ(log->isVisible(), !c.log.isEmpty());
        if (c.snapshot)
            Screenshot(QStringLiteral("local-page-archive-not-listed"));

        Select({QStringLiteral("REGISTRO")});
        Next();
        ASSERT_EQ(Page(), 8);
        RunSetup();
        EXPECT_EQ(RunLog(), (QStringList{Line("AGGRAPIDO", ". OK"), Line("REGISTRO", ". OK"),
                                         QString(), QStringLiteral("AGGIORNAMENTO TERMINATO.")}));
        // The version file shows which archive actually ran: 2.0 with a catalogue, 2.1 without
        // one.
        EXPECT_EQ(TestRoot::ReadBytes(mainDir->filePath(QStringLiteral("bin/registro.version"))),
                  QByteArray(c.installed) + "\r\n");
        delete wizard.data();
    }
}

TEST_F(FolderPathTest, AConfirmedCloseStopsTheRunBeforeTheNextPackage) {
    WriteArchives(
        {{"aggrapido.zip", "AGGRAPIDO", "1.0.0", "00"}, {"pkga.zip", "PKGA", "1.0.0", "10", "1"}});
    ToSetupPage({QStringLiteral("PKGA")});
    // Yes to the confirmation asked when the wizard is closed during the run.
    presenter.QueueAnswer(MsgBox::IdYes);
    bool closed = true;
    // The close is asked the first time the run lets events through, after AGGRAPIDO. The close
    // itself is refused, but it sets AbortRequested, so PKGA never starts.
    QTimer::singleShot(0, wizard, [&] { closed = wizard->close(); });
    RunSetup();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(wizard->Session().AbortRequested);
    EXPECT_EQ(RunPrograms(), QStringList{QStringLiteral("setup.exe")}); // only AGGRAPIDO
    EXPECT_EQ(RunLog(), (QStringList{Line("AGGRAPIDO", ". OK"), QString(),
                                     QStringLiteral("AGGIORNAMENTO TERMINATO CON ERRORE.")}));
    EXPECT_EQ(presenter.Texts(),
              QStringList{QStringLiteral(
                  "La procedura di aggiornamento non è conclusa.\nTerminare comunque ?")});
    EXPECT_EQ(wizard->Session().RunState, TRunState::rsFailed);
    EXPECT_EQ(State().LastResult,
              (InstallRunResult{InstallRunResult::Outcome::Stopped, 0, {}, {}}));
    // With the run over, a close goes through without asking again.
    EXPECT_TRUE(wizard->close()); // nothing runs any more
}

TEST_F(FolderPathTest, AnArchiveGoneBeforeItsTurnEndsTheRunWithAnError) {
    WriteArchives({{"aggrapido.zip", "AGGRAPIDO", "1.0.0", "00"},
                   {"pkga.zip", "PKGA", "1.0.0", "10", "1"},
                   {"pkgb.zip", "PKGB", "1.0.0", "10", "2"}});
    ToSetupPage({QStringLiteral("PKGA"), QStringLiteral("PKGB")});
    const QString gone = folder->filePath(QStringLiteral("pkga.zip"));
    // The archive is removed after the list was built, so the run meets the missing file at PKGA's
    // turn and PKGB never starts.
    QFile::remove(gone);
    RunSetup();
    EXPECT_EQ(RunLog(), (QStringList{Line("AGGRAPIDO", ". OK"), QString(),
                                     QStringLiteral("AGGIORNAMENTO TERMINATO CON ERRORE.")}));
    EXPECT_EQ(presenter.Texts(),
              (QStringList{Abnormal, QStringLiteral("Il file %1 non esiste").arg(gone)}));
    EXPECT_EQ(State().LastResult,
              (InstallRunResult{InstallRunResult::Outcome::Failed, 0, QStringLiteral("PKGA"),
                                QStringLiteral("Il file %1 non esiste").arg(gone)}));
    EXPECT_EQ(wizard->Session().RunState, TRunState::rsFailed);
    EXPECT_FALSE(wizard->buOk->isEnabled());
    EXPECT_EQ(TempFolders(), QStringList());
}

TEST_F(FolderPathTest, AMissingBasePackageFailsTheDependencyCheck) {
    // There is no AGGRAPIDO archive at all, although PKGA and PKGB need it.
    WriteArchives(
        {{"pkga.zip", "PKGA", "1.0.0", "10", "1"}, {"pkgb.zip", "PKGB", "1.0.0", "10", "2"}});
    ToSetupPage({QStringLiteral("PKGA"), QStringLiteral("PKGB")});
    const QString error = QStringLiteral(
        "ERRORE: il Pacchetto \"AGGRAPIDO\" richiesto da \"Programma PKGA\" risulta mancante.");
    EXPECT_EQ(SetupLog(), (QStringList{QStringLiteral("Verifica di eventuali dipendenze..."),
                                       QString(), error}));
    EXPECT_EQ(presenter.Texts(), QStringList{error});
    EXPECT_EQ(wizard->Session().RunState, TRunState::rsFailed);
    EXPECT_FALSE(Find<QAction>("acSetupExec")->isEnabled());
    // The whole page is disabled, so nothing can be started from it.
    EXPECT_FALSE(Find<QWidget>("Ts8")->isEnabled());
}

TEST_F(FolderPathTest, ComingBackFromTheSetupPageKeepsTheListWithoutReadingTheFolder) {
    WriteArchives(
        {{"aggrapido.zip", "AGGRAPIDO", "1.0.0", "00"}, {"pkga.zip", "PKGA", "1.0.0", "10", "1"}});
    ToSetupPage({QStringLiteral("PKGA")});
    // A new archive appears after the list was built; going back must not pick it up.
    WriteArchive({"pkgc.zip", "PKGC", "1.0.0", "10", "3"});
    Prior();
    ASSERT_EQ(Page(), 7);
    EXPECT_EQ(Column("PkgName"),
              (QStringList{QStringLiteral("AGGRAPIDO"), QStringLiteral("PKGA")}));
    // AGGRAPIDO, added by the dependency check, stays selected after going back.
    EXPECT_EQ(SelectedNames(), (QStringList{QStringLiteral("AGGRAPIDO"), QStringLiteral("PKGA")}));
    EXPECT_TRUE(Find<QWidget>("Ts7")->isEnabled());
}

TEST_F(FolderPathTest, AnEmptyFolderGivesAnEmptyPage) {
    ToLocalPage();
    EXPECT_EQ(wizard->Session().cdsZipInfo.Data().RecordCount(), 0);
    EXPECT_EQ(Find<QLabel>("laLocAutoSelected")->text(), QString());
    // Idle lets pending events run, so the notes action reflects the current row before it is
    // checked.
    Idle();
    EXPECT_FALSE(Find<QAction>("acSetupNews")->isEnabled());
    Next();
    // Next with nothing selected shows one warning and leaves the install action off.
    EXPECT_EQ(presenter.Texts().size(), 1); // the no-selection warning
    EXPECT_FALSE(Find<QAction>("acSetupExec")->isEnabled());
}

TEST_F(FolderPathTest, ReleaseNotesAreShownFromAFreshFolderEachTime) {
    WriteArchives({{"aggrapido.zip", "AGGRAPIDO", "1.0.0", "00"},
                   {"pkga.zip", "PKGA", "1.0.0", "10", "1", "", "setup.exe", 0, "README.TXT"}});
    ToLocalPage();
    Idle();
    EXPECT_FALSE(Find<QAction>("acSetupNews")->isEnabled()); // AGGRAPIDO has no notes
    // Row 1 is PKGA, whose archive holds notes named in upper case.
    LocalGrid()->GotoRow(1);
    Idle();
    ASSERT_TRUE(Find<QAction>("acSetupNews")->isEnabled());

    QStringList shownFrom;
    // The notes are shown twice: each showing must extract into a new folder and remove it once
    // the window closes.
    for (int time = 0; time < 2; ++time) {
        WhenModalShown([&](QWidget* shown) {
            auto* window = qobject_cast<TfmWhatsNew*>(shown);
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(window->windowTitle(), QStringLiteral("Cosa c'è di nuovo..."));
            EXPECT_EQ(window->size(), QSize(632, 437));
            EXPECT_TRUE(window->meTxt->isReadOnly());
            EXPECT_TRUE(window->meTxt->toPlainText().startsWith(QStringLiteral("Novità di PKGA")));
            EXPECT_EQ(window->meTxt->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            EXPECT_EQ(window->meTxt->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            EXPECT_TRUE(QFontInfo(window->meTxt->font()).fixedPitch());
            // The extraction folder exists while the window is open, so its name is captured here.
            shownFrom += TempFolders();
            QTest::keyClick(window, Qt::Key_Return);
        });
        QTest::mouseClick(Find<QPushButton>("Button9"), Qt::LeftButton);
        EXPECT_EQ(TempFolders(), QStringList());
    }
    ASSERT_EQ(shownFrom.size(), 2);
    // Two different names prove that each showing used a fresh folder.
    EXPECT_NE(shownFrom[0], shownFrom[1]);
    EXPECT_EQ(presenter.Texts(), QStringList());
}

TEST_F(FolderPathTest, NotesGoneFromTheArchiveGiveTheFileOpenError) {
    WriteArchives({{"aggrapido.zip", "AGGRAPIDO", "1.0.0", "00"},
                   {"pkga.zip", "PKGA", "1.0.0", "10", "1", "", "setup.exe", 0, "readme.txt"}});
    ToLocalPage();
    // The archive is rewritten without notes after the list recorded that it had some.
    WriteArchive({"pkga.zip", "PKGA", "1.0.0", "10", "1"}); // now without notes
    LocalGrid()->GotoRow(1);
    Idle();
    ASSERT_TRUE(Find<QAction>("acSetupNews")->isEnabled());
    bool shown = false;
    // This timer would close any modal window that opens; shown stays false because the notes
    // window must not open.
    QTimer::singleShot(0, [&] {
        if (QWidget* window = QApplication::activeModalWidget()) {
            shown = true;
            window->close();
        }
    });
    Find<QAction>("acSetupNews")->trigger();
    Idle();
    EXPECT_FALSE(shown);
    ASSERT_EQ(presenter.Texts().size(), 1);
    // The single message is the error from opening the notes file.
    EXPECT_TRUE(presenter.Texts()[0].startsWith(QStringLiteral("Cannot open file")))
        << presenter.Texts()[0].toStdString();
    EXPECT_EQ(TempFolders(), QStringList());
}

// The notes of an archive removed since the list was built: the file-open error, and no
// empty archive left behind, so that the install then names the missing file.
TEST_F(FolderPathTest, NotesOfAVanishedArchiveCreateNothing) {
    WriteArchives({{"aggrapido.zip", "AGGRAPIDO", "1.0.0", "00"},
                   {"pkga.zip", "PKGA", "1.0.0", "10", "1", "", "setup.exe", 0, "readme.txt"}});
    ToLocalPage();
    const QString gone = folder->filePath(QStringLiteral("pkga.zip"));
    QFile::remove(gone);
    LocalGrid()->GotoRow(1);
    Idle();
    Find<QAction>("acSetupNews")->trigger();
    Idle();
    ASSERT_EQ(presenter.Texts().size(), 1);
    EXPECT_TRUE(presenter.Texts()[0].startsWith(QStringLiteral("Cannot open file")))
        << presenter.Texts()[0].toStdString();
    // Asking for the notes must not create an empty archive at the vanished path.
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_EQ(TempFolders(), QStringList());

    Select({QStringLiteral("PKGA")});
    Next();
    ASSERT_EQ(Page(), 8);
    RunSetup();
    // mid(1) skips the notes error; the install then names the missing file by its path.
    EXPECT_EQ(presenter.Texts().mid(1),
              (QStringList{Abnormal, QStringLiteral("Il file %1 non esiste").arg(gone)}));
}

TEST_F(FolderPathTest, TheAdvancedOptionsWarnWhenShown) {
    WriteArchives({{"aggrapido.zip", "AGGRAPIDO", "1.0.0", "00"}});
    ToSetupPage({QStringLiteral("AGGRAPIDO")});
    QPushButton* button = Find<QPushButton>("Button10");
    EXPECT_EQ(button->text(), QStringLiteral("Opzioni avanzate"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(Find<QWidget>("paSetupAdvanced")->isHidden());
    EXPECT_EQ(button->text(), QStringLiteral("Nascondi avanzate"));
    EXPECT_EQ(presenter.Texts(),
              QStringList{QStringLiteral(
                  "Le \"Opzioni avanzate\" sono rivolte solo a personale esperto.\nNon "
                  "modificare i valori predefiniti se non si è assolutamente certi dell'effetto")});
    // Hidden during a run and shown again after it, without a second warning.
    RunSetup();
    // The panel, hidden during the run, is visible again afterwards.
    EXPECT_FALSE(Find<QWidget>("paSetupAdvanced")->isHidden());
    EXPECT_EQ(presenter.Texts().size(), 2); // the warning and the success message
    // A second click hides the panel and restores the button's first label.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(Find<QWidget>("paSetupAdvanced")->isHidden());
    EXPECT_EQ(button->text(), QStringLiteral("Opzioni avanzate"));
}

TEST_F(FolderPathTest, BrowsingTheLocalListKeepsTheSelectionThatIsInstalled) {
    WriteArchives({{"aggrapido.zip", "AGGRAPIDO", "1.0.0", "00"},
                   {"pkga.zip", "PKGA", "1.0.0", "10", "1"},
                   {"pkgb.zip", "PKGB", "1.0.0", "10", "2"},
                   {"pkgc.zip", "PKGC", "1.0.0", "10", "3"},
                   {"pkgd.zip", "PKGD", "1.0.0", "20", "1"}});
    // Three of the five archives are preselected, across areas 10 and 20.
    TestRoot::WriteBytes(PreselectionListFileName(), "pkga.zip\r\npkgc.zip\r\npkgd.zip\r\n");
    ToLocalPage();
    const QStringList preselected{QStringLiteral("PKGA"), QStringLiteral("PKGC"),
                                  QStringLiteral("PKGD")};
    ASSERT_EQ(SelectedNames(), preselected);
    // Each key with the current row expected after it. For example, Page Down from row 0 lands on
    // row 4, the last of the five rows.
    const struct {
        const char* Name;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        int Current;
    } keys[] = {
        {"Down", Qt::Key_Down, {}, 1},
        {"Up", Qt::Key_Up, {}, 0},
        {"Page Down", Qt::Key_PageDown, {}, 4},
        {"Page Up", Qt::Key_PageUp, {}, 0},
        {"End", Qt::Key_End, {}, 4},
        {"Home", Qt::Key_Home, {}, 0},
        {"Shift+Down", Qt::Key_Down, Qt::ShiftModifier, 1},
        {"Shift+End", Qt::Key_End, Qt::ShiftModifier, 4},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, 4},
        {"Space", Qt::Key_Space, {}, 4},
        {"Up again", Qt::Key_Up, {}, 3},
        {"Enter", Qt::Key_Return, {}, 3},
    };
    // No key here may change the selection, not even Space, Ctrl+A, the Shift moves or Enter, and
    // Enter must not leave the page.
    for (const auto& k : keys) {
        QTest::keyClick(LocalGrid(), k.Key, k.Modifiers);
        EXPECT_EQ(SelectedNames(), preselected) << k.Name;
        EXPECT_EQ(LocalGrid()->CurrentRow(), k.Current) << k.Name;
    }
    ASSERT_EQ(Page(), 7);

    Next();
    ASSERT_EQ(Page(), 8);
    RunSetup();
    // AGGRAPIDO, added by the dependency check, runs first, then the three preselected packages.
    EXPECT_EQ(RunLog(), (QStringList{Line("AGGRAPIDO", ". OK"), Line("PKGA", ". OK"),
                                     Line("PKGC", ". OK"), Line("PKGD", ". OK"), QString(),
                                     QStringLiteral("AGGIORNAMENTO TERMINATO.")}));
    EXPECT_EQ(Runs().size(), 4);
}

// The list build lets window events through after each archive: a close asked for meanwhile
// waits for the list, a page change is refused, so the build never works on a wizard that is
// gone or on a page no longer shown.
TEST_F(FolderPathTest, ACloseDuringTheListBuildWaitsForTheList) {
    // Each close request in turn, then checked against page 7 once the work is done.
    for (const Request& request : CloseRequests()) {
        BuildListWith(request);
        ExpectRequestHandledAfterWork(request, 7);
    }
}

TEST_F(FolderPathTest, BackDuringTheListBuildIsRefused) {
    BuildListWith(BackRequest());
    // Back now: to the folder page, whose check runs again on the way forward.
    Prior();
    EXPECT_EQ(Page(), 2);
    // A folder that no longer exists must be refused, which shows that the folder check runs again
    // on Next.
    Find<QLineEdit>("edZipDir")->setText(folder->filePath(QStringLiteral("gone")));
    Next();
    EXPECT_EQ(Page(), 2);
    EXPECT_EQ(presenter.Texts(),
              QStringList{QStringLiteral("La directory specificata non esiste")});
    Find<QLineEdit>("edZipDir")->setText(folder->path());
    Next();
    // The back request that was refused during the build is then checked once the new build has
    // finished.
    ExpectRequestHandledAfterWork(BackRequest(), 7);
}

// Extracting the release notes lets window events through as well.
TEST_F(FolderPathTest, RequestsWhileTheReleaseNotesAreReadWaitOrAreRefused) {
    WriteArchives({{"aggrapido.zip", "AGGRAPIDO", "1.0.0", "00"},
                   {"pkga.zip", "PKGA", "1.0.0", "10", "1", "", "setup.exe", 0, "readme.txt"}});
    // The close requests plus Back, each in a fresh wizard started by ToLocalPage.
    for (const Request& request : CloseRequests() + QList<Request>{BackRequest()}) {
        ToLocalPage();
        LocalGrid()->GotoRow(1);
        Idle();
        ASSERT_TRUE(Find<QAction>("acSetupNews")->isEnabled());
        bool duringExtraction = false;
        QTimer::singleShot(0, wizard, [&] {
            // An extraction folder present when the timer fires shows that the request arrived
            // during extraction.
            duringExtraction = !TempFolders().isEmpty();
            request.Ask(*wizard);
        });
        bool notesShown = false;
        // The notes window still opens after the request and is closed at once.
        WhenModalShown([&](QWidget* window) {
            notesShown = qobject_cast<TfmWhatsNew*>(window) != nullptr;
            window->close();
        });
        QTest::mouseClick(Find<QPushButton>("Button9"), Qt::LeftButton);
        EXPECT_TRUE(duringExtraction) << request.Name;
        EXPECT_TRUE(notesShown) << request.Name;
        EXPECT_EQ(TempFolders(), QStringList()) << request.Name;
        ExpectRequestHandledAfterWork(request, 7);
    }
}

// The install's own guard: "< Indietro" during the run is refused.
TEST_F(FolderPathTest, BackDuringTheInstallIsRefused) {
    WriteArchives(
        {{"aggrapido.zip", "AGGRAPIDO", "1.0.0", "00"}, {"pkga.zip", "PKGA", "1.0.0", "10", "1"}});
    ToSetupPage({QStringLiteral("PKGA")});
    bool duringRun = false;
    QTimer::singleShot(0, wizard, [&] {
        // Fired from inside the run's event processing; the run state confirms the install was in
        // progress.
        duringRun = wizard->Session().RunState == TRunState::rsInstalling;
        BackRequest().Ask(*wizard);
    });
    RunSetup();
    EXPECT_TRUE(duringRun);
    // The wizard stays on the setup page, and both setup programs ran.
    EXPECT_EQ(Page(), 8);
    EXPECT_EQ(RunPrograms(),
              (QStringList{QStringLiteral("setup.exe"), QStringLiteral("setup.exe")}));
    EXPECT_EQ(presenter.Texts(), QStringList{Success});
}
