#include "CommPeers.h"
#include "PackageFixtures.h"
#include "TestRoot.h"
#include "TestZip.h"
#include "packages/ArchiveHash.h"
#include "packages/CatalogueSignature.h"
#include "packages/WorkstationState.h"
#include "platform/SingleInstanceLock.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <signal.h>
#include <unistd.h>

namespace {

struct Output {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// A package of the update folder. Its setup program, a shell script, notes "<PkgName> start"
// and "<PkgName> end" in the report file and writes the new version beside the test file,
// as a real setup updates the installed program.
struct Package {
    const char* PkgName;
    const char* Version;
    const char* Order;
    const char* TestFile = "";     // SWBinFile; empty for none
    const char* Dependencies = ""; // DependencyList
    int SleepSeconds = 0;          // how long the setup program runs
    const char* Interpreter = "/bin/sh";
    const char* FileName = nullptr; // the archive's name when not "<PkgName>.zip"
};

// A workstation of its own: the real updater in bin/, the suite's main directory, an update
// folder, a saved server catalogue, its own temporary and runtime folders; run without any
// display.
class InstallCommandTest : public ::testing::Test {
protected:
    static constexpr const char* Workstation = "Aula3-PC07";

    void SetUp() override {
        for (const char* folder : {"bin", "main/bin", "updates", "tmp"})
            QDir().mkpath(Path(folder));
        QDir().mkdir(Path("run"),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(QFile::copy(QStringLiteral(VORGO_UPDATER_PROGRAM), Path("bin/vorgo")));
        TestRoot::WriteBytes(Path("registry.ini"),
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QuendraMorlena]\r\nMainDir=" +
                                 Path("main").toLocal8Bit() + "\r\n");
        TestRoot::WriteBytes(Path("etc/vorgo/vorgo.ini"),
                             "[Param]\r\nZipDir=" + Path("updates").toLocal8Bit() +
                                 "/\r\nWorkstationName=" + Workstation + "\r\n");
    }

    QString Path(const char* relative) const {
        return FRoot->filePath(QString::fromUtf8(relative));
    }
    QString Folder(const QString& name) const { return Path("updates") + u'/' + name; }
    static QString ZipName(const Package& p) {
        return p.FileName ? QString::fromUtf8(p.FileName)
                          : QString::fromUtf8(p.PkgName) + QStringLiteral(".zip");
    }

    void AddArchive(const Package& p) {
        const QByteArray info =
            "PkgName=" + QByteArray(p.PkgName) + "\r\nSWVersion=" + p.Version +
            "\r\nZipName=" + ZipName(p).toUtf8() + "\r\nSWName=Programma " + p.PkgName +
            "\r\nSWBinFile=" + p.TestFile + "\r\nDependencyList=" + p.Dependencies +
            "\r\nAreaCode=A\r\nOrder=" + p.Order + "\r\nSetupFileName=setup.sh\r\n";
        const QByteArray report = QFile::encodeName(Path("report"));
        QByteArray script = "#!" + QByteArray(p.Interpreter) + "\necho '" + p.PkgName +
                            " start' >> '" + report + "'\n";
        if (p.SleepSeconds > 0)
            script += "sleep " + QByteArray::number(p.SleepSeconds) + "\n";
        if (*p.TestFile)
            script += "printf '" + QByteArray(p.Version) + "\\n' > '" +
                      QFile::encodeName(Path("main/")) + p.TestFile + ".version'\n";
        script += "echo '" + QByteArray(p.PkgName) + " end' >> '" + report + "'\n";
        TestZip::Write(Folder(ZipName(p)),
                       {TestZip::File("pkginfo.dat", info), TestZip::File("setup.sh", script)});
    }
    void AddArchives(const QList<Package>& packages) {
        for (const Package& p : packages)
            AddArchive(p);
    }
    // An installed program below the main directory in that version.
    void Install(const char* testFile, const QByteArray& version) {
        const QString file = Path("main/") + QString::fromUtf8(testFile);
        TestRoot::WriteBytes(file, "program");
        TestRoot::WriteBytes(file + QStringLiteral(".version"), version + "\n");
    }
    QByteArray InstalledVersion(const char* testFile) const {
        return TestRoot::ReadBytes(Path("main/") + QString::fromUtf8(testFile) +
                                   QStringLiteral(".version"))
            .trimmed();
    }
    // The saved server catalogue vouching for every archive of the folder, except that the
    // hashes given replace theirs (an empty one: the catalogue lists no hash for it).
    void SaveCatalogue(const QHash<QString, QString>& replaced = {}) {
        QList<PackageRecord> rows;
        QHash<QString, QString> hashes;
        for (const QFileInfo& archive : QDir(Path("updates")).entryInfoList(QDir::Files)) {
            rows.append(PackageFixtures::ArchiveRow(archive.baseName(), archive.fileName()));
            hashes.insert(archive.fileName(), ArchiveHash::OfFile(archive.filePath()));
        }
        hashes.insert(replaced);
        PackageFixtures::WriteHashedCatalogue(Path("usr/dati/vorgo/ziplist-inet.cds"), rows,
                                              hashes);
    }
    // What the setup programs noted, in order.
    QStringList Report() const {
        return QString::fromUtf8(TestRoot::ReadBytes(Path("report")))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    // Waits until the report holds line.
    bool WaitForReport(const QString& line) const {
        const QDeadlineTimer deadline(30000);
        while (!Report().contains(line)) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    // runtime: the session's runtime folder, below the root.
    void Start(QProcess& process, const QStringList& arguments, const char* runtime = "run") const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromUtf8(name));
        environment.insert(QStringLiteral("QUENDRA_REGISTRY"), Path("registry.ini"));
        environment.insert(QStringLiteral("TMPDIR"), Path("tmp"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path(runtime));
        process.setProcessEnvironment(environment);
        process.start(Path("bin/vorgo"), arguments);
    }
    static Output Finish(QProcess& process) {
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return {};
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
    Output Vorgo(const QStringList& arguments = {QStringLiteral("--install")}) const {
        QProcess process;
        Start(process, arguments);
        return Finish(process);
    }

    static QString Line(const char* pkgName, const char* result) {
        return QStringLiteral("  \"Programma %1\"%2")
            .arg(QLatin1String(pkgName), QString::fromUtf8(result));
    }
    static QStringList Lines(const QString& out) { return out.split(u'\n'); }
    // The state file the run left for this workstation in the update folder, named after
    // the name the settings give it.
    WorkstationState State() const {
        return WorkstationState::FromBytes(
            TestRoot::ReadBytes(Folder(QStringLiteral("postazioni/aula3-pc07.json"))));
    }

    std::unique_ptr<QTemporaryDir> FRoot = TestRoot::NewScratchDir();
};

// The base package every package needs; without test file, so it is installed every time.
const Package Base{"AGGRAPIDO", "1.0", "0"};

// What the wizard's last page would install: installed programs with a newer archive, the
// packages they need (one not installed is skipped), and nothing else; a second run finds
// nothing left to do.
TEST_F(InstallCommandTest, InstallsTheNewerVersionsOfInstalledProgramsWithTheirDependencies) {
    AddArchives({Base,
                 {"REGISTRO", "2.1", "1", "bin/registro", "ORARIO"},
                 {"ORARIO", "1.0", "2", "bin/orario"},
                 {"ALUNNI", "3.0", "3", "bin/alunni"},
                 {"PAGELLE", "1.1", "4", "bin/pagelle"},
                 {"MENSA", "1.0", "5", "bin/mensa"}});
    Install("bin/registro", "2.0.9");
    Install("bin/alunni", "3.0");
    Install("bin/pagelle", "1.2");
    SaveCatalogue();
    // A release published after the catalogue was saved: nothing vouches for it yet.
    AddArchive(
        {"REGISTRO", "2.2", "1", "bin/registro", "ORARIO", 0, "/bin/sh", "REGISTRO-2.2.zip"});

    const Output run = Vorgo();
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Err, QString());
    const QStringList expected{
        QStringLiteral("L'archivio REGISTRO-2.2.zip non è elencato nell'ultimo catalogo del "
                       "server ricevuto da questa postazione: non viene installato né "
                       "cancellato. Aggiornare da internet, o attendere che il prossimo "
                       "controllo degli aggiornamenti rinnovi il catalogo."),
        QStringLiteral("Verifica di eventuali dipendenze..."),
        QStringLiteral("  \"Programma AGGRAPIDO\" aggiunto alla lista."),
        QStringLiteral("  \"Programma ORARIO\" aggiunto alla lista."),
        QString(),
        QStringLiteral("AGGIORNAMENTO DEI SINGOLI PACCHETTI"),
        Line("AGGRAPIDO", ". OK"),
        Line("REGISTRO", ". OK"),
        Line("ORARIO", ". IGNORATO: software non installato"),
        QString(),
        QStringLiteral("AGGIORNAMENTO TERMINATO."),
        QString(),
    };
    EXPECT_EQ(Lines(run.Out), expected) << run.Out.toStdString();
    EXPECT_EQ(Report(),
              (QStringList{"AGGRAPIDO start", "AGGRAPIDO end", "REGISTRO start", "REGISTRO end"}));
    EXPECT_EQ(InstalledVersion("bin/registro"), "2.1");
    EXPECT_FALSE(QFileInfo::exists(Path("main/bin/orario")));
    const WorkstationState state = State();
    ASSERT_TRUE(state.LastResult.has_value());
    EXPECT_EQ(*state.LastResult, (InstallRunResult{InstallRunResult::Outcome::Ok, 1, {}, {}}));
    EXPECT_TRUE(state.LastInstall.isValid());
    const auto registro =
        std::find_if(state.Packages.cbegin(), state.Packages.cend(),
                     [](const WorkstationPackage& p) { return p.PkgName == "REGISTRO"; });
    ASSERT_NE(registro, state.Packages.cend());
    EXPECT_EQ(registro->InstalledVersion, QStringLiteral("2.1"));
    EXPECT_EQ(state.Host, QLatin1String(Workstation));
    // Every decision is in the install history, under the same name.
    const Output history = Vorgo({QStringLiteral("--history"), QStringLiteral("3")});
    EXPECT_EQ(history.ExitCode, 0) << history.Err.toStdString();
    QStringList packages;
    for (const QString& line : Lines(history.Out).mid(1, 3)) {
        const QStringList columns = line.split(u'\t');
        ASSERT_EQ(columns.size(), 10) << line.toStdString();
        EXPECT_EQ(columns.at(1), QLatin1String(Workstation));
        packages.append(columns.at(3) + u' ' + columns.at(6));
    }
    EXPECT_EQ(packages, (QStringList{"Programma AGGRAPIDO installed",
                                     "Programma REGISTRO installed", "Programma ORARIO skipped"}));

    const Output again = Vorgo();
    EXPECT_EQ(again.ExitCode, 0) << again.Err.toStdString();
    EXPECT_TRUE(again.Out.endsWith(QStringLiteral("\nNessun pacchetto da aggiornare.\n")))
        << again.Out.toStdString();
    EXPECT_EQ(Report().size(), 4);
}

// The run ends at the package that fails, as the wizard's does: those before it stay
// installed, the rest are not examined; the failure ends the package's line and goes to
// standard error.
TEST_F(InstallCommandTest, AFailureEndsTheRunAtItsPackage) {
    const struct {
        const char* Case;
        const char* Interpreter;   // of PAGELLE's setup program
        const char* CatalogueHash; // PAGELLE's hash in the saved catalogue; null: its own
        const char* Error;         // how PAGELLE's line and the error begin
    } cases[] = {
        {"setup program cannot start", "/nonexistent/sh", nullptr, "System Error. Code: 2."},
        {"archive differs from the catalogue", "/bin/sh",
         "0000000000000000000000000000000000000000000000000000000000000000",
         "Il checksum dell'archivio "},
        {"archive the catalogue does not list", "/bin/sh", "", "L'archivio "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        QFile::remove(Path("report"));
        AddArchives({Base,
                     {"REGISTRO", "2.1", "1", "bin/registro", "ORARIO"},
                     {"ORARIO", "1.0", "2", "bin/orario"},
                     {"PAGELLE", "1.1", "3", "bin/pagelle", "", 0, c.Interpreter},
                     {"MENSA", "1.1", "4", "bin/mensa"}});
        for (const char* testFile : {"bin/registro", "bin/pagelle", "bin/mensa"})
            Install(testFile, "1.0");
        QHash<QString, QString> replaced;
        if (c.CatalogueHash)
            replaced.insert(QStringLiteral("PAGELLE.zip"), QString::fromUtf8(c.CatalogueHash));
        SaveCatalogue(replaced);

        const Output run = Vorgo();
        EXPECT_EQ(run.ExitCode, 1) << run.Err.toStdString();
        const QStringList lines = Lines(run.Out);
        ASSERT_GE(lines.size(), 6) << run.Out.toStdString();
        const QStringList end = lines.mid(lines.size() - 6);
        EXPECT_EQ(end.at(0), Line("REGISTRO", ". OK"));
        EXPECT_EQ(end.at(1), Line("ORARIO", ". IGNORATO: software non installato"));
        EXPECT_TRUE(end.at(2).startsWith(Line("PAGELLE", ". ERRORE: ") + c.Error))
            << end.at(2).toStdString();
        EXPECT_EQ(end.mid(3),
                  (QStringList{QString(), QStringLiteral("AGGIORNAMENTO TERMINATO CON ERRORE."),
                               QString()}));
        EXPECT_TRUE(run.Err.startsWith(QStringLiteral("vorgo: ") + c.Error))
            << run.Err.toStdString();
        EXPECT_EQ(run.Err.count(u'\n'), 1) << run.Err.toStdString();
        EXPECT_FALSE(Report().contains(QStringLiteral("PAGELLE start")));
        EXPECT_FALSE(Report().contains(QStringLiteral("MENSA start")));
        EXPECT_EQ(InstalledVersion("bin/mensa"), "1.0");
        const WorkstationState state = State();
        ASSERT_TRUE(state.LastResult.has_value());
        EXPECT_EQ(state.LastResult->Result, InstallRunResult::Outcome::Failed);
        EXPECT_EQ(state.LastResult->Package, QStringLiteral("PAGELLE"));
        EXPECT_TRUE(state.LastResult->Message.simplified().startsWith(QString::fromUtf8(c.Error)))
            << state.LastResult->Message.toStdString();
        // The history's last lines: the skip with its reason, then the failure with its message.
        const Output history = Vorgo({QStringLiteral("--history"), QStringLiteral("2")});
        const QStringList last = Lines(history.Out).mid(1, 2);
        ASSERT_EQ(last.size(), 2) << history.Out.toStdString();
        const QStringList skip = last.at(0).split(u'\t');
        const QStringList failure = last.at(1).split(u'\t');
        ASSERT_EQ(skip.size(), 10);
        ASSERT_EQ(failure.size(), 10);
        EXPECT_EQ(skip.mid(3, 4), (QStringList{"Programma ORARIO", "-", "-", "skipped"}));
        EXPECT_EQ(skip.at(9), QStringLiteral("IGNORATO: software non installato"));
        EXPECT_EQ(failure.mid(3, 4), (QStringList{"Programma PAGELLE", "1.0", "1.0", "failed"}));
        EXPECT_TRUE(failure.at(9).simplified().startsWith(QString::fromUtf8(c.Error)))
            << failure.at(9).toStdString();
    }
}

// A package that a chosen one needs is missing from the update folder: the dependency check
// fails as on the wizard's last page, and nothing is installed.
TEST_F(InstallCommandTest, AMissingDependencyInstallsNothing) {
    AddArchives({Base, {"REGISTRO", "2.1", "1", "bin/registro", "ORARIO"}});
    Install("bin/registro", "2.0");
    SaveCatalogue();
    const Output run = Vorgo();
    EXPECT_EQ(run.ExitCode, 1);
    const QString error = QStringLiteral(
        "ERRORE: il Pacchetto \"ORARIO\" richiesto da \"Programma REGISTRO\" risulta mancante.");
    EXPECT_EQ(Lines(run.Out),
              (QStringList{QStringLiteral("Verifica di eventuali dipendenze..."),
                           QStringLiteral("  \"Programma AGGRAPIDO\" aggiunto alla lista."),
                           QString(), error, QString()}))
        << run.Out.toStdString();
    EXPECT_EQ(run.Err, QStringLiteral("vorgo: ") + error + u'\n');
    EXPECT_EQ(Report(), QStringList());
}

// Nothing is installed, and the exit code is 2, when the command cannot vouch for what it
// would run or has nowhere to take it from.
TEST_F(InstallCommandTest, NothingIsDoneWithoutFolderOrVouchingCatalogue) {
    AddArchives({Base, {"REGISTRO", "2.1", "1", "bin/registro"}});
    Install("bin/registro", "2.0");
    const QString catalogue = Path("usr/dati/vorgo/ziplist-inet.cds");
    const struct {
        const char* Case;
        std::function<void()> Prepare;
        QStringList Arguments;
        QString Error;
    } cases[] = {
        {"no saved catalogue",
         [] {},
         {QStringLiteral("--install")},
         QStringLiteral("no saved server catalogue lists the archives' hashes (%1)")
             .arg(catalogue)},
        {"a catalogue of an older server, without hashes",
         [&] {
             QDir().mkpath(QFileInfo(catalogue).path());
             PackageFixtures::WriteCatalogue(
                 catalogue, {PackageFixtures::ArchiveRow(QStringLiteral("REGISTRO"),
                                                         QStringLiteral("REGISTRO.zip"))});
         },
         {QStringLiteral("--install")},
         QStringLiteral("no saved server catalogue lists the archives' hashes (%1)")
             .arg(catalogue)},
        {"no update folder",
         [this] { SaveCatalogue(); },
         {QStringLiteral("--install"), QStringLiteral("--folder"), Path("nowhere")},
         QStringLiteral("Cannot read the update folder %1. No such file or directory")
             .arg(Path("nowhere"))},
        {"a wrong argument",
         [] {},
         {QStringLiteral("--install"), QStringLiteral("--json")},
         QStringLiteral("--install does not go with --list or --json")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        c.Prepare();
        const Output run = Vorgo(c.Arguments);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(run.Out, QString());
        EXPECT_TRUE(run.Err.startsWith(QStringLiteral("vorgo: ") + c.Error))
            << run.Err.toStdString();
    }
    EXPECT_EQ(Report(), QStringList());
    EXPECT_EQ(InstalledVersion("bin/registro"), "2.0");
}

// One install at a time on a workstation: a second one, or one started while the wizard is
// open (its lock), ends at once with exit code 2 and runs nothing.
TEST_F(InstallCommandTest, ASecondInstallEndsAtOnceWhileAnotherOrTheWizardRuns) {
    AddArchives({Base, {"REGISTRO", "2.1", "1", "bin/registro", "", 3}});
    Install("bin/registro", "2.0");
    SaveCatalogue();
    const QString busy =
        QStringLiteral("vorgo: the update wizard or another install is running: nothing done\n");

    QProcess first;
    Start(first, {QStringLiteral("--install")});
    ASSERT_TRUE(WaitForReport(QStringLiteral("REGISTRO start")));
    const Output second = Vorgo();
    EXPECT_EQ(second.ExitCode, 2);
    EXPECT_EQ(second.Out, QString());
    EXPECT_EQ(second.Err, busy);
    EXPECT_EQ(Finish(first).ExitCode, 0);
    EXPECT_EQ(Report().count(QStringLiteral("REGISTRO start")), 1);

    Install("bin/registro", "2.0");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Path("run")));
    {
        SingleInstanceLock wizard(QStringLiteral("vorgo.exe"));
        ASSERT_TRUE(wizard.TryAcquire());
        const Output run = Vorgo();
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(run.Err, busy);
    }
    qputenv("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(Report().count(QStringLiteral("REGISTRO start")), 1);
}

// Another session's install, such as the system timer's beside a user's, shares no session
// lock with it, yet the workstation runs one install at a time.
TEST_F(InstallCommandTest, AnInstallOfAnotherSessionEndsAtOnceWhileOneRuns) {
    AddArchives({Base, {"REGISTRO", "2.1", "1", "bin/registro", "", 3}});
    Install("bin/registro", "2.0");
    SaveCatalogue();
    QDir().mkdir(Path("run2"),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcess first;
    Start(first, {QStringLiteral("--install")});
    ASSERT_TRUE(WaitForReport(QStringLiteral("REGISTRO start")));
    QProcess second;
    Start(second, {QStringLiteral("--install")}, "run2");
    const Output other = Finish(second);
    EXPECT_EQ(other.ExitCode, 2);
    EXPECT_EQ(other.Out, QString());
    EXPECT_EQ(other.Err, QStringLiteral("vorgo: the update wizard or an install of another user "
                                        "is running on this workstation: nothing done\n"));
    EXPECT_EQ(Finish(first).ExitCode, 0);
    EXPECT_EQ(Report().count(QStringLiteral("REGISTRO start")), 1);
}

// SIGTERM, or a terminal's Ctrl+C (SIGINT to the command's process group), stops the run
// before the next package: the setup program already running never gets the signal and
// finishes, the next one never starts.
TEST_F(InstallCommandTest, ASignalStopsTheRunBetweenPackages) {
    const struct {
        const char* Case;
        int Signal;
        bool ToGroup;
        const char* Name;
    } cases[] = {
        {"SIGTERM to the command", SIGTERM, false, "SIGTERM"},
        {"Ctrl+C in its terminal", SIGINT, true, "SIGINT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        QFile::remove(Path("report"));
        AddArchives(
            {{"AGGRAPIDO", "1.0", "0", "", "", 2}, {"REGISTRO", "2.1", "1", "bin/registro"}});
        Install("bin/registro", "2.0");
        SaveCatalogue();

        QProcess process;
        // Its own group, as a shell gives a command in the foreground.
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        Start(process, {QStringLiteral("--install")});
        ASSERT_TRUE(WaitForReport(QStringLiteral("AGGRAPIDO start")));
        const pid_t pid = pid_t(process.processId());
        ASSERT_EQ(::kill(c.ToGroup ? -pid : pid, c.Signal), 0);
        const Output run = Finish(process);

        EXPECT_EQ(run.ExitCode, 1) << run.Err.toStdString();
        EXPECT_TRUE(Lines(run.Out).mid(Lines(run.Out).size() - 5) ==
                    (QStringList{QStringLiteral("AGGIORNAMENTO DEI SINGOLI PACCHETTI"),
                                 Line("AGGRAPIDO", ". OK"), QString(),
                                 QStringLiteral("AGGIORNAMENTO TERMINATO CON ERRORE."), QString()}))
            << run.Out.toStdString();
        EXPECT_EQ(run.Err, QStringLiteral("vorgo: stopped by %1: the packages that follow are "
                                          "not installed\n")
                               .arg(QLatin1String(c.Name)));
        EXPECT_EQ(Report(), (QStringList{"AGGRAPIDO start", "AGGRAPIDO end"}));
        EXPECT_EQ(InstalledVersion("bin/registro"), "2.0");
        EXPECT_EQ(TestRoot::TempLeftovers(Path("tmp")), QStringList());
    }
}

TEST_F(InstallCommandTest, HelpShowsTheInstall) {
    const Output help = Vorgo({QStringLiteral("--help")});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(help.Out.contains(QStringLiteral("\n       vorgo --install [--folder DIR]\n")))
        << help.Out.toStdString();
    EXPECT_TRUE(help.Out.contains(QStringLiteral("\n--install ")));
}

// The same workstation updating from an update server on loopback, whose catalogue and news
// switch are signed with the maker's key that the workstation's configuration names.
class InternetInstallTest : public InstallCommandTest {
protected:
    void SetUp() override {
        InstallCommandTest::SetUp();
        WriteConfiguration();
    }
    void WriteConfiguration() {
        TestRoot::WriteBytes(
            Path("etc/vorgo/vorgo.ini"),
            "[Param]\r\nZipDir=" + Path("updates").toLocal8Bit() + "/\r\nZipListURL=" +
                Served("ziplist.cds").toLocal8Bit() + "\r\nZipReposURL=" + ReposUrl.toLocal8Bit() +
                "\r\nCataloguePublicKey=" + Keys.PublicKeyLine.toLocal8Bit() +
                "\r\n[News]\r\nNewsSwitchURL=" + Served("news.switch").toLocal8Bit() + "\r\n");
    }

    QString Served(const char* name) const {
        return Server.Url(QStringLiteral("/file/") + QString::fromUtf8(name));
    }
    QString ServerFile(const QString& name) const { return Files->filePath(name); }
    // Publishes the packages: their archives under lower-cased names, and a catalogue listing
    // each with its size and hash, except that the hashes given replace theirs.
    void Publish(const QList<Package>& packages, const QHash<QString, QString>& replaced = {}) {
        QList<PackageRecord> rows;
        QHash<QString, QString> hashes;
        for (const Package& p : packages) {
            AddArchive(p);
            const QString zipName = ZipName(p);
            const QString served = ServerFile(zipName.toLower());
            QFile::remove(served);
            ASSERT_TRUE(QFile::rename(Folder(zipName), served));
            PackageRecord row = PackageFixtures::Record(p.PkgName, p.Version, "A", p.Order);
            row.ZipName = zipName;
            row.SWBinFile = QString::fromUtf8(p.TestFile);
            row.DependencyList = QString::fromUtf8(p.Dependencies);
            row.SetupFileName = QStringLiteral("setup.sh");
            row.ZipByteSize = QString::number(QFileInfo(served).size());
            rows.append(row);
            hashes.insert(zipName, ArchiveHash::OfFile(served));
        }
        hashes.insert(replaced);
        PackageFixtures::WriteHashedCatalogue(ServerFile(QStringLiteral("ziplist.cds")), rows,
                                              hashes);
        Sign(QStringLiteral("ziplist.cds"));
    }
    // Signs a served file as its maker would; extra bytes make a signature of other bytes.
    void Sign(const QString& name, const QByteArray& extra = {}) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        TestRoot::WriteBytes(ServerFile(name + QStringLiteral(".sig")),
                             CatalogueSignature::Sign(Keys.PrivateKeyPem,
                                                      TestRoot::ReadBytes(ServerFile(name)) + extra,
                                                      now, now.addDays(30))
                                 .ToFileBytes());
    }
    QStringList FolderFiles() const {
        return QDir(Path("updates")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // The archives the server was asked for.
    QStringList ArchiveRequests() const {
        QStringList archives;
        for (const HttpTestServer::Request& request : Server.Requests())
            if (request.Line.contains(QStringLiteral(".zip")))
                archives.append(request.Line);
        return archives;
    }
    static QString Downloaded(const char* zipName, const char* result) {
        return QStringLiteral("  Downloading %1 ... %2")
            .arg(QString::fromUtf8(zipName), -25)
            .arg(QString::fromUtf8(result));
    }
    QStringList CatalogueLines() const {
        return {QStringLiteral("Scarico da Internet l'elenco degli aggiornamenti..."),
                QStringLiteral("  ") + Served("ziplist.cds")};
    }
    QStringList FolderLines() const {
        return {QString(), QStringLiteral("Tutti i file scaricati sono disponibili nella cartella"),
                QStringLiteral("  ") + Path("updates") + u'/', QString()};
    }

    std::unique_ptr<QTemporaryDir> Files = TestRoot::NewScratchDir();
    HttpTestServer Server{{nullptr, Files->path()}};
    QString ReposUrl = Server.Url(QStringLiteral("/file/"));
    CatalogueSigningKeys Keys = CatalogueSigningKeys::Generate();
};

// Into an empty update folder come the archives of the programs installed in an older version
// than the server's and of the packages they need, nothing else; then they are installed. The
// next run finds nothing to download or install.
TEST_F(InternetInstallTest, DownloadsTheUpdatesOfInstalledProgramsAndInstallsThem) {
    Publish({Base,
             {"REGISTRO", "2.1", "1", "bin/registro", "ORARIO"},
             {"ORARIO", "1.1", "2", "bin/orario"},
             {"MENSA", "1.0", "3", "bin/mensa"},
             {"PAGELLE", "1.2", "4", "bin/pagelle"}});
    Install("bin/registro", "2.0");
    Install("bin/orario", "1.0");
    Install("bin/pagelle", "1.2");

    const QStringList arguments{QStringLiteral("--install"), QStringLiteral("--from-internet")};
    const Output run = Vorgo(arguments);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Err, QString());
    const QStringList expected =
        CatalogueLines() +
        QStringList{QStringLiteral("Verifica di eventuali dipendenze..."),
                    QStringLiteral("  \"Programma AGGRAPIDO\" aggiunto alla lista."),
                    QStringLiteral("Inizio procedura di download..."),
                    Downloaded("AGGRAPIDO.zip", "OK"),
                    Downloaded("REGISTRO.zip", "OK"),
                    Downloaded("ORARIO.zip", "OK")} +
        FolderLines() +
        QStringList{QStringLiteral("Verifica di eventuali dipendenze..."),
                    QStringLiteral("  \"Programma AGGRAPIDO\" aggiunto alla lista."),
                    QString(),
                    QStringLiteral("AGGIORNAMENTO DEI SINGOLI PACCHETTI"),
                    Line("AGGRAPIDO", ". OK"),
                    Line("REGISTRO", ". OK"),
                    Line("ORARIO", ". OK"),
                    QString(),
                    QStringLiteral("AGGIORNAMENTO TERMINATO."),
                    QString()};
    EXPECT_EQ(Lines(run.Out), expected) << run.Out.toStdString();
    EXPECT_EQ(FolderFiles(),
              (QStringList{"aggrapido.zip", "orario.zip", "registro.zip", "right.txt"}));
    EXPECT_EQ(InstalledVersion("bin/registro"), "2.1");
    EXPECT_EQ(InstalledVersion("bin/orario"), "1.1");
    EXPECT_FALSE(QFileInfo::exists(Path("main/bin/mensa.version")));
    EXPECT_TRUE(QFileInfo::exists(Path("usr/dati/vorgo/ziplist-inet.cds")));

    const Output again = Vorgo(arguments);
    EXPECT_EQ(again.ExitCode, 0) << again.Err.toStdString();
    EXPECT_EQ(Lines(again.Out),
              (CatalogueLines() +
               QStringList{QStringLiteral("Nessun pacchetto da scaricare."), QString(),
                           QStringLiteral("Nessun pacchetto da aggiornare."), QString()}))
        << again.Out.toStdString();
    EXPECT_EQ(ArchiveRequests().size(), 3);
    EXPECT_EQ(Report(), (QStringList{"AGGRAPIDO start", "AGGRAPIDO end", "REGISTRO start",
                                     "REGISTRO end", "ORARIO start", "ORARIO end"}));
}

// A catalogue that cannot be trusted, or a server that says it is closed: nothing is
// downloaded, saved or installed, and the exit code is 2.
TEST_F(InternetInstallTest, NothingIsDoneWithoutATrustedCatalogue) {
    const struct {
        const char* Case;
        std::function<void()> Spoil;
        bool CatalogueLines;
        const char* Error;
    } cases[] = {
        {"signature of other bytes", [this] { Sign(QStringLiteral("ziplist.cds"), "x"); }, true,
         "the server catalogue could not be downloaded: La firma dell'elenco"},
        {"no signature", [this] { QFile::remove(ServerFile(QStringLiteral("ziplist.cds.sig"))); },
         true, "the server catalogue could not be downloaded: Manca la firma dell'elenco"},
        {"no catalogue", [this] { QFile::remove(ServerFile(QStringLiteral("ziplist.cds"))); }, true,
         "the server catalogue could not be downloaded: "},
        {"site locked",
         [this] {
             TestRoot::WriteBytes(ServerFile(QStringLiteral("news.switch")),
                                  "NEWSID=\r\nSIGNAL=sitelock\r\n");
             Sign(QStringLiteral("news.switch"));
         },
         false,
         "the update site is locked: Il sito per gli aggiornamenti non è al momento "
         "disponibile."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        for (const QString& name : QDir(Files->path()).entryList(QDir::Files))
            QFile::remove(ServerFile(name));
        Publish({Base, {"REGISTRO", "2.1", "1", "bin/registro"}});
        Install("bin/registro", "2.0");
        c.Spoil();

        const Output run = Vorgo({QStringLiteral("--install"), QStringLiteral("--from-internet")});
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(run.Out, c.CatalogueLines ? CatalogueLines().join(u'\n') + u'\n' : QString());
        EXPECT_TRUE(run.Err.startsWith(QStringLiteral("vorgo: ") + QString::fromUtf8(c.Error)))
            << run.Err.toStdString();
        EXPECT_EQ(run.Err.count(u'\n'), 1) << run.Err.toStdString();
        EXPECT_EQ(FolderFiles(), QStringList());
        EXPECT_EQ(ArchiveRequests(), QStringList());
        EXPECT_FALSE(QFileInfo::exists(Path("usr/dati/vorgo/ziplist-inet.cds")));
    }
    EXPECT_EQ(Report(), QStringList());
    EXPECT_EQ(InstalledVersion("bin/registro"), "2.0");
}

// An archive whose bytes are not the ones the catalogue lists is discarded and not installed;
// the archives that did arrive are, unless one of them needs it; the exit code is 1.
TEST_F(InternetInstallTest, AnArchiveThatFailsItsHashIsNotInstalled) {
    const struct {
        const char* Case;
        const char* RegistroNeeds;
        QStringList Installed;
    } cases[] = {
        {"independent packages",
         "",
         {"AGGRAPIDO start", "AGGRAPIDO end", "REGISTRO start", "REGISTRO end"}},
        {"a package needs the one that failed", "ORARIO", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        QFile::remove(Path("report"));
        for (const QString& name : FolderFiles())
            QFile::remove(Folder(name));
        Publish({Base,
                 {"REGISTRO", "2.1", "1", "bin/registro", c.RegistroNeeds},
                 {"ORARIO", "1.1", "2", "bin/orario"}},
                {{QStringLiteral("ORARIO.zip"), QString(64, u'0')}});
        Install("bin/registro", "2.0");
        Install("bin/orario", "1.0");

        const Output run = Vorgo({QStringLiteral("--install"), QStringLiteral("--from-internet")});
        EXPECT_EQ(run.ExitCode, 1);
        const QStringList lines = Lines(run.Out);
        EXPECT_TRUE(lines.contains(Downloaded("REGISTRO.zip", "OK"))) << run.Out.toStdString();
        EXPECT_TRUE(lines.contains(Downloaded("ORARIO.zip", "<<< ERRORE >>>")))
            << run.Out.toStdString();
        EXPECT_TRUE(run.Err.startsWith(QStringLiteral("vorgo: Il checksum dell'archivio ")))
            << run.Err.toStdString();
        EXPECT_EQ(FolderFiles(), (QStringList{"aggrapido.zip", "registro.zip", "right.txt"}));
        EXPECT_EQ(Report(), c.Installed);
        EXPECT_EQ(InstalledVersion("bin/orario"), "1.0");
    }
}

// SIGTERM, or Ctrl+C in the terminal, during an archive's transfer: the transfer ends, nothing
// of the archive stays (as when the wizard's download is interrupted), nothing is installed,
// and the exit code is 1.
TEST_F(InternetInstallTest, ASignalStopsTheDownload) {
    // The server sends the first bytes of an archive and then nothing more.
    ReposUrl = Server.Url(QStringLiteral("/file?cut=100&stall=1&name="));
    WriteConfiguration();
    Publish({Base, {"REGISTRO", "2.1", "1", "bin/registro"}});
    Install("bin/registro", "2.0");
    const struct {
        const char* Case;
        int Signal;
        bool ToGroup;
        const char* Name;
    } cases[] = {
        {"SIGTERM to the command", SIGTERM, false, "SIGTERM"},
        {"Ctrl+C in its terminal", SIGINT, true, "SIGINT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const qsizetype before = ArchiveRequests().size();
        QProcess process;
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        Start(process, {QStringLiteral("--install"), QStringLiteral("--from-internet")});
        const QDeadlineTimer deadline(30000);
        while (ArchiveRequests().size() == before && !deadline.hasExpired())
            QThread::msleep(20);
        ASSERT_GT(ArchiveRequests().size(), before);
        const pid_t pid = pid_t(process.processId());
        ASSERT_EQ(::kill(c.ToGroup ? -pid : pid, c.Signal), 0);
        const Output run = Finish(process);

        EXPECT_EQ(run.ExitCode, 1) << run.Err.toStdString();
        EXPECT_EQ(run.Err, QStringLiteral("vorgo: stopped by %1 during the download: nothing is "
                                          "installed\n")
                               .arg(QLatin1String(c.Name)));
        EXPECT_TRUE(Lines(run.Out).contains(Downloaded("AGGRAPIDO.zip", "<<< ERRORE >>>")))
            << run.Out.toStdString();
        EXPECT_FALSE(run.Out.contains(QStringLiteral("REGISTRO"))) << run.Out.toStdString();
        EXPECT_EQ(FolderFiles(), QStringList{"right.txt"});
        EXPECT_EQ(Report(), QStringList());
        EXPECT_EQ(TestRoot::TempLeftovers(Path("tmp")), QStringList());
    }
}

TEST_F(InternetInstallTest, FromInternetGoesOnlyWithTheInstall) {
    const Output help = Vorgo({QStringLiteral("--help")});
    EXPECT_TRUE(help.Out.contains(
        QStringLiteral("\n       vorgo --install --from-internet [--folder DIR]\n")))
        << help.Out.toStdString();
    const Output wrong = Vorgo({QStringLiteral("--from-internet")});
    EXPECT_EQ(wrong.ExitCode, 2);
    EXPECT_TRUE(
        wrong.Err.startsWith(QStringLiteral("vorgo: --from-internet goes only with --install\n")))
        << wrong.Err.toStdString();
    EXPECT_EQ(Server.Requests().size(), 0);
}

} // namespace
