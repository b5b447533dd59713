#include "core/InstallRun.h"

#include "PackageFixtures.h"
#include "QtPrinters.h"
#include "ScratchTempTest.h"
#include "TestRoot.h"
#include "TestZip.h"
#include "foundation/Settings.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"
#include "platform/SharedFile.h"
#include "platform/UserName.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps everything a run reports; stops it when Stop says so.
class RecordingSink : public InstallSink {
public:
    QStringList Lines;
    QStringList Steps;
    QList<std::pair<int, int>> Done;
    std::function<bool()> Stop = [] { return false; };

    void AddLine(const QString& line) override { Lines.append(line); }
    void ReplaceLastLine(const QString& line) override { Lines.last() = line; }
    void ShowStep(InstallStep, const QString& text) override { Steps.append(text); }
    void PackagesDone(int done, int total) override { Done.append({done, total}); }
    bool StopRequested() override { return Stop(); }
};

struct Package {
    const char* pkgName;
    const char* file; // in the update folder; nullptr: none
    int sleepSeconds = 0;
    const char* testFile = ""; // below the main directory
    const char* setupName = "setup.exe";
    const char* more = ""; // more lines of its setup program
};

// Real archives in an update folder whose setup programs are shell scripts that append
// "name|arguments|package" to a report file; the temporary folder is private, so that the
// tests see every folder a run leaves behind.
class InstallRunTest : public ScratchTempTest {
protected:
    void SetUp() override {
        ScratchTempTest::SetUp();
        TestRoot::Clean();
        QDir().mkpath(TestRoot::Path() + QStringLiteral("/etc/vorgo"));
        QDir().mkpath(Folder());
        QDir().mkpath(Path(QStringLiteral("main")));
        TestRoot::SetMainDir(Path(QStringLiteral("main")) + QLatin1Char('/'));
    }
    void TearDown() override {
        TestRoot::Clean();
        ScratchTempTest::TearDown();
    }

    QString Folder() const { return Path(QStringLiteral("updates")); }
    QString Report() const { return Path(QStringLiteral("report")); }
    QStringList Runs() const {
        return QString::fromLocal8Bit(TestRoot::ReadBytes(Report()))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QByteArray ArchiveBytes(const Package& p) const {
        QByteArray script = "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$(basename \"$0\")\" \"$*\" '" +
                            QByteArray(p.pkgName) + "' >> '" + QFile::encodeName(Report()) + "'\n";
        if (p.sleepSeconds > 0)
            script += "sleep " + QByteArray::number(p.sleepSeconds) + "\n";
        script += p.more;
        return TestZip::Bytes(
            {TestZip::File("pkginfo.dat", "PkgName=x\r\n"), TestZip::File(p.setupName, script)});
    }
    PackageRecord Record(const Package& p) {
        if (p.file)
            TestRoot::WriteBytes(Folder() + QLatin1Char('/') + QLatin1String(p.file),
                                 ArchiveBytes(p));
        PackageRecord record;
        record.PkgName = QString::fromLatin1(p.pkgName);
        record.ZipName = record.PkgName + QStringLiteral(".ZIP");
        record.SWName = QStringLiteral("Programma ") + record.PkgName;
        record.SWVersion = QStringLiteral("1.0.0");
        record.SWUpdTestFile = QString::fromLatin1(p.testFile);
        record.SetupFileName = QString::fromLatin1(p.setupName);
        return record;
    }
    QList<PackageRecord> Records(const QList<Package>& packages) {
        QList<PackageRecord> records;
        for (const Package& p : packages)
            records.append(Record(p));
        return records;
    }
    int Install(const QList<PackageRecord>& records, InstallRun::Options options = {}) {
        options.ZipFolder = Folder();
        InstallRun run(options, sink);
        return run.InstallPackages(records);
    }
    static QString Line(const char* pkgName, const char* result) {
        return QStringLiteral("  \"Programma %1\"%2")
            .arg(QLatin1String(pkgName), QString::fromUtf8(result));
    }
    static QString HistoryFile() {
        return TestRoot::Path() + QStringLiteral("/usr/dati/vorgo/install-history.tsv");
    }
    // The history's lines below its header, each split into its columns.
    static QList<QStringList> History() {
        const QStringList lines =
            QString::fromUtf8(TestRoot::ReadBytes(HistoryFile())).split(u'\n', Qt::SkipEmptyParts);
        QList<QStringList> rows;
        for (qsizetype i = 1; i < lines.size(); ++i)
            rows.append(lines.at(i).split(u'\t'));
        return rows;
    }
    // The columns of a history line from PACKAGE to DETAIL, the duration as "s" when there is
    // one (its value is the clock's).
    static QStringList Recorded(QStringList row) {
        static const QRegularExpression seconds(QStringLiteral("^\\d+\\.\\d$"));
        if (row.size() > 8 && seconds.match(row.at(8)).hasMatch())
            row[8] = QStringLiteral("s");
        return row.mid(3);
    }
    void WaitForTheTempFolder() const {
        const QDeadlineTimer deadline(10000);
        while (!TempEntries().isEmpty() && !deadline.hasExpired())
            QThread::msleep(50);
    }
    static QString Sha256(const QByteArray& bytes) {
        return QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    RecordingSink sink;
};

} // namespace

// Packages are handled in the order given; a skipped one runs nothing, one whose setup
// program outlives its limit times out and the run goes on, and its folder goes once the
// program has ended. Archives are found whatever the letter case of their names.
TEST_F(InstallRunTest, InstallsInOrderSkipsAndTimesOut) {
    const QList<PackageRecord> records = Records({{"BASE", "base.zip"},
                                                  {"SKIP", "skip.zip", 0, "bin/skip.exe"},
                                                  {"SLOW", "Slow.Zip", 3},
                                                  {"GOOD", "GOOD.ZIP"}});
    InstallRun::Options options;
    options.TimeLimit = 1;
    EXPECT_EQ(Install(records, options), 1);
    EXPECT_EQ(sink.Lines, (QStringList{Line("BASE", ". OK"),
                                       Line("SKIP", ". IGNORATO: software non installato"),
                                       Line("SLOW", ". TIMEOUT"), Line("GOOD", ". OK")}));
    const QString preparing = QStringLiteral("E' in corso l'installazione dei pacchetti...");
    const auto steps = [](const char* pkgName) {
        return QStringList{
            QStringLiteral("Decompressione  \"Programma %1\" ...").arg(QLatin1String(pkgName)),
            QStringLiteral("Installazione  \"Programma %1\" ...").arg(QLatin1String(pkgName))};
    };
    EXPECT_EQ(sink.Steps, QStringList{preparing} + steps("BASE") + QStringList{preparing} +
                              QStringList{preparing} + steps("SLOW") + QStringList{preparing} +
                              steps("GOOD"));
    EXPECT_EQ(sink.Done, (QList<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    EXPECT_EQ(Runs(), (QStringList{QStringLiteral("setup.exe|/verysilent /norestart|BASE"),
                                   QStringLiteral("setup.exe|/verysilent /norestart|SLOW"),
                                   QStringLiteral("setup.exe|/verysilent /norestart|GOOD")}));
    const QDeadlineTimer deadline(10000);
    while (!TempEntries().isEmpty() && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_EQ(TempEntries(), QStringList());
}

// A setup program that ends in time is done, also when it leaves a helper running (a
// service it restarted): its line says so, and one more line that its folder goes later.
TEST_F(InstallRunTest, ASetupThatLeavesAHelperRunningIsDoneWithANote) {
    const QList<PackageRecord> records = Records(
        {{"LEAVES", "leaves.zip", 0, "", "setup.exe", "sleep 2 &\n"}, {"NEXT", "next.zip"}});
    InstallRun::Options options;
    options.TimeLimit = 10;
    EXPECT_EQ(Install(records, options), 0);
    EXPECT_EQ(sink.Lines,
              (QStringList{Line("LEAVES", ". OK"),
                           QStringLiteral("    (il programma di installazione ha lasciato processi "
                                          "in esecuzione: la sua cartella sarà rimossa quando "
                                          "termineranno)"),
                           Line("NEXT", ". OK")}));
    const QDeadlineTimer deadline(10000);
    while (!TempEntries().isEmpty() && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_EQ(TempEntries(), QStringList());
}

// The update folder as the settings spell it may differ in letter case from the one on disk,
// and so may the archives' names.
TEST_F(InstallRunTest, TheFolderAndItsArchivesAreFoundWhateverTheirLetterCase) {
    const QList<PackageRecord> records = Records({{"ONE", "one.zip"}, {"TWO", "Two.Zip"}});
    InstallRun::Options options;
    options.ZipFolder = Path(QStringLiteral("UPDATES/"));
    InstallRun run(options, sink);
    EXPECT_EQ(run.InstallPackages(records), 0);
    EXPECT_EQ(sink.Lines, (QStringList{Line("ONE", ". OK"), Line("TWO", ". OK")}));
    EXPECT_EQ(Runs(), (QStringList{QStringLiteral("setup.exe|/verysilent /norestart|ONE"),
                                   QStringLiteral("setup.exe|/verysilent /norestart|TWO")}));
}

// A failure ends the run at its package: those before stay installed, the rest are not
// looked at, and the failing package's line keeps its " ...".
TEST_F(InstallRunTest, AFailureEndsTheRunAtItsPackage) {
    const QByteArray listedBytes = ArchiveBytes({"PKG", "pkg.zip"});
    const struct {
        const char* title;
        const char* file; // of PKG; nullptr: missing
        bool listed;      // the catalogue lists another hash for it
        const char* message;
    } cases[] = {
        {"missing archive", nullptr, false, "Il file %1 non esiste"},
        {"archive unlike the catalogue", "pkg.zip", true,
         "Il checksum dell'archivio %1 non corrisponde: il pacchetto non viene installato."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        sink = RecordingSink();
        QFile::remove(Report());
        QDir(Folder()).removeRecursively();
        QDir().mkpath(Folder());
        const QList<PackageRecord> records =
            Records({{"BASE", "base.zip"}, {"PKG", c.file}, {"LAST", "last.zip"}});
        InstallRun::Options options;
        if (c.listed)
            options.Hashes = PackageFixtures::ListedHashes(
                {{QStringLiteral("pkg.zip"), Sha256(listedBytes + "x")},
                 {QStringLiteral("base.zip"),
                  Sha256(TestRoot::ReadBytes(Folder() + "/base.zip"))}});
        const QString archive = Folder() + QStringLiteral("/") +
                                (c.file ? QString::fromLatin1(c.file) : QStringLiteral("PKG.ZIP"));
        try {
            Install(records, options);
            ADD_FAILURE() << "ended normally";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), QString::fromUtf8(c.message).arg(archive));
        }
        EXPECT_EQ(Runs(), QStringList{QStringLiteral("setup.exe|/verysilent /norestart|BASE")});
        QStringList expected{Line("BASE", ". OK")};
        if (c.file)
            expected.append(Line("PKG", " ..."));
        EXPECT_EQ(sink.Lines, expected);
        EXPECT_EQ(sink.Done, (QList<std::pair<int, int>>{{1, 3}}));
        EXPECT_EQ(TempEntries(), QStringList());
    }
}

// A stop asked for takes effect before the next package; the one running ends first.
TEST_F(InstallRunTest, AStopTakesEffectBeforeTheNextPackage) {
    const QList<PackageRecord> records = Records({{"FIRST", "first.zip"}, {"NEXT", "next.zip"}});
    sink.Stop = [&] { return !sink.Done.isEmpty(); };
    EXPECT_THROW(Install(records), EAbort);
    EXPECT_EQ(sink.Lines, QStringList{Line("FIRST", ". OK")});
    EXPECT_EQ(Runs(), QStringList{QStringLiteral("setup.exe|/verysilent /norestart|FIRST")});
    EXPECT_EQ(TempEntries(), QStringList());
}

// The Windows Installer workaround, read from the configuration file at each install,
// renames only a setup program called SETUP.EXE (any letter case).
TEST_F(InstallRunTest, TheRenameSettingRenamesOnlySetupExe) {
    const struct {
        const char* stored; // nullptr: no value
        const char* setupName;
        const char* ran;
    } cases[] = {
        {"1", "Setup.EXE", "_A1B2C3D.EXE"}, {"1", "install.sh", "install.sh"},
        {"0", "setup.exe", "setup.exe"},    {nullptr, "SETUP.EXE", "SETUP.EXE"},
        {"yes", "setup.exe", "setup.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        QFile::remove(Report());
        TestRoot::Clean();
        QDir().mkpath(TestRoot::Path() + QStringLiteral("/etc/vorgo"));
        if (c.stored)
            Settings::RenameSetup.Write(QString::fromLatin1(c.stored));
        Install(Records({{"PKG", "pkg.zip", 0, "", c.setupName}}));
        EXPECT_EQ(
            Runs(),
            QStringList{QStringLiteral("%1|/verysilent /norestart|PKG").arg(QLatin1String(c.ran))});
    }
}

// Every package's decision and result goes into the history with the versions before and
// after, the setup program's exit code and duration; a failure is recorded before it ends
// the run.
TEST_F(InstallRunTest, TheHistoryRecordsEveryDecisionAndResult) {
    TestRoot::WriteBytes(Path(QStringLiteral("main/bin/good")), "program");
    TestRoot::WriteBytes(Path(QStringLiteral("main/bin/good.version")), "0.9\n");
    const QByteArray upgrade = "printf '2.0\\n' > '" +
                               QFile::encodeName(Path(QStringLiteral("main/bin/good.version"))) +
                               "'\nexit 3\n";
    const QList<PackageRecord> records =
        Records({{"GOOD", "good.zip", 0, "bin/good", "setup.exe", upgrade.constData()},
                 {"SKIP", "skip.zip", 0, "bin/skip"},
                 {"SLOW", "slow.zip", 3},
                 {"FAIL", nullptr},
                 {"NEVER", "never.zip"}});
    InstallRun::Options options;
    options.TimeLimit = 1;
    EXPECT_THROW(Install(records, options), Exception);
    WaitForTheTempFolder();

    const QList<QStringList> rows = History();
    ASSERT_EQ(rows.size(), 4) << TestRoot::ReadBytes(HistoryFile()).toStdString();
    const QRegularExpression utc(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    const QString user = LoginUserName().isEmpty() ? QStringLiteral("-") : LoginUserName();
    for (const QStringList& row : rows) {
        ASSERT_EQ(row.size(), 10) << row.join(u'|').toStdString();
        EXPECT_TRUE(utc.match(row.at(0)).hasMatch()) << row.at(0).toStdString();
        EXPECT_EQ(row.at(1), QSysInfo::machineHostName());
        EXPECT_EQ(row.at(2), user);
    }
    EXPECT_EQ(Recorded(rows.at(0)),
              (QStringList{"Programma GOOD", "0.9", "2.0", "installed", "3", "s", "-"}));
    EXPECT_EQ(Recorded(rows.at(1)), (QStringList{"Programma SKIP", "-", "-", "skipped", "-", "-",
                                                 "IGNORATO: software non installato"}));
    EXPECT_EQ(Recorded(rows.at(2)),
              (QStringList{"Programma SLOW", "n/a", "n/a", "timeout", "-", "s", "TIMEOUT"}));
    EXPECT_EQ(Recorded(rows.at(3)),
              (QStringList{"Programma FAIL", "n/a", "n/a", "failed", "-", "-",
                           QStringLiteral("Il file %1/FAIL.ZIP non esiste").arg(Folder())}));
}

// A stop asked for between packages is recorded at the package it kept from running.
TEST_F(InstallRunTest, AStopIsRecordedAtThePackageItKeptFromRunning) {
    const QList<PackageRecord> records = Records({{"FIRST", "first.zip"}, {"NEXT", "next.zip"}});
    sink.Stop = [&] { return !sink.Done.isEmpty(); };
    EXPECT_THROW(Install(records), EAbort);
    const QList<QStringList> rows = History();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(Recorded(rows.at(0)).mid(0, 4),
              (QStringList{"Programma FIRST", "n/a", "n/a", "installed"}));
    EXPECT_EQ(Recorded(rows.at(1)),
              (QStringList{"Programma NEXT", "n/a", "n/a", "stopped", "-", "-", "-"}));
}

// The history keeps to the size the settings give, dropping its oldest lines.
TEST_F(InstallRunTest, TheHistoryKeepsToItsSettingsSize) {
    Settings::HistoryMaxBytes.Write(QStringLiteral("1024"));
    QByteArray earlier = InstallHistory::Header().toUtf8() + '\n';
    for (int i = 0; i < 30; ++i)
        earlier +=
            "2026-01-01T08:00:00Z\tpc\tuser\tProgramma VECCHIO\t1\t2\tinstalled\t0\t1.0\t-\n";
    TestRoot::WriteBytes(HistoryFile(), earlier);
    Install(Records({{"NEW", "new.zip"}}));
    const QByteArray bytes = TestRoot::ReadBytes(HistoryFile());
    EXPECT_LE(bytes.size(), 1024);
    EXPECT_GT(bytes.size(), 1024 - 200);
    const QList<QStringList> rows = History();
    ASSERT_GT(rows.size(), 2);
    EXPECT_EQ(rows.first().at(3), QStringLiteral("Programma VECCHIO"));
    EXPECT_EQ(rows.last().at(3), QStringLiteral("Programma NEW"));
}

// Whatever stands in the history's place, the packages are installed; the run says once why
// the history was not written, and what stands there is neither followed nor changed.
TEST_F(InstallRunTest, AHistoryThatCannotBeWrittenStopsNoInstall) {
    const QString secret = Path(QStringLiteral("secret"));
    const struct {
        const char* Case;
        std::function<void()> Plant;
        std::function<bool()> Unchanged;
    } cases[] = {
        {"a link to another file",
         [&] {
             TestRoot::WriteBytes(secret, "secret\n");
             ASSERT_EQ(symlink(QFile::encodeName(secret).constData(),
                               QFile::encodeName(HistoryFile()).constData()),
                       0);
         },
         [&] {
             return QFileInfo(HistoryFile()).symLinkTarget() == secret &&
                    TestRoot::ReadBytes(secret) == "secret\n";
         }},
        {"a FIFO",
         [&] { ASSERT_EQ(mkfifo(QFile::encodeName(HistoryFile()).constData(), 0664), 0); },
         [&] {
             struct stat info;
             return lstat(QFile::encodeName(HistoryFile()).constData(), &info) == 0 &&
                    S_ISFIFO(info.st_mode);
         }},
        {"a file past the read limit",
         [&] {
             QFile huge(HistoryFile());
             ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
             ASSERT_TRUE(huge.resize(InstallHistory::ReadLimit + 1));
         },
         [&] { return QFileInfo(HistoryFile()).size() == InstallHistory::ReadLimit + 1; }},
        {"a writer that keeps its lock",
         [&] {
             Settings::LockWaitSeconds.Write(QStringLiteral("1"));
             TestRoot::WriteBytes(HistoryFile(), "kept\n");
         },
         [&] { return TestRoot::ReadBytes(HistoryFile()) == "kept\n"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        sink = RecordingSink();
        QFile::remove(Report());
        TestRoot::Clean();
        QDir().mkpath(TestRoot::Path() + QStringLiteral("/etc/vorgo"));
        QDir().mkpath(TestRoot::Path() + QStringLiteral("/usr/dati/vorgo"));
        c.Plant();
        SharedFile writer(HistoryFile());
        if (QLatin1String(c.Case) == QLatin1String("a writer that keeps its lock")) {
            ASSERT_TRUE(writer.Lock());
        }
        EXPECT_EQ(Install(Records({{"ONE", "one.zip"}, {"TWO", "two.zip"}})), 0);
        EXPECT_EQ(Runs(), (QStringList{QStringLiteral("setup.exe|/verysilent /norestart|ONE"),
                                       QStringLiteral("setup.exe|/verysilent /norestart|TWO")}));
        ASSERT_EQ(sink.Lines.size(), 3) << sink.Lines.join(u'\n').toStdString();
        EXPECT_EQ(sink.Lines.at(0), Line("ONE", ". OK"));
        EXPECT_TRUE(sink.Lines.at(1).startsWith(
            QStringLiteral("Cronologia delle installazioni non aggiornata: ")));
        EXPECT_TRUE(sink.Lines.at(1).contains(HistoryFile())) << sink.Lines.at(1).toStdString();
        EXPECT_EQ(sink.Lines.at(2), Line("TWO", ". OK"));
        EXPECT_TRUE(c.Unchanged());
    }
}
