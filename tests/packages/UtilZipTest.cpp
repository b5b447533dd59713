/*
 * Tests UtilZip: extracting package archives into "zzz" temporary folders, removing them, and the
 * helpers around them. UtilZipTest derives from ScratchTempTest, which points the temporary folder
 * at a scratch folder so Temp(), RunFolder() and TempEntries() show every entry left behind.
 * Archive writes a TestZip archive to pkg.zip there. ExtractToTempFolder makes a folder inside the
 * run folder, extracts the entries matching a mask and makes that folder current. RemoveTempFolder
 * deletes it and restores the application folder as current. Further tests cover invalid archives
 * offered for deletion through a ScriptedPresenter, folders handed to programs left running, stale
 * run folders removed at start, file listing and FormatFileSize.
 */
#include "packages/UtilZip.h"
#include "QtPrinters.h"
#include "ScratchTempTest.h"
#include "ScriptedPresenter.h"
#include "TestRoot.h"
#include "TestZip.h"
#include "foundation/QnMessageBox.h"
#include "packages/ProgramLauncher.h"
#include "packages/Zip.h"
#include "platform/ChildProcess.h"
#include "platform/Exceptions.h"
#include "platform/PrivateTempFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <memory>

#include <unistd.h>

namespace {

// Points the temporary folder at a private scratch folder, so that the test sees every
// folder and file the operations leave behind.
class UtilZipTest : public ScratchTempTest {
protected:
    // Every call overwrites the same pkg.zip in the scratch folder.
    QString Archive(const QList<TestZip::Entry>& entries) {
        const QString path = Path(QStringLiteral("pkg.zip"));
        TestZip::Write(path, entries);
        return path;
    }
};

TEST_F(UtilZipTest, ExtractsTheEntryAndTheReleaseNotes) {
    const struct {
        QList<TestZip::Entry> entries;
        QStringList files;
    } cases[] = {
        {{TestZip::File("pkginfo.dat", "i"), TestZip::File("README.TXT", "r"),
          TestZip::File("setup.exe", "s")},
         {QStringLiteral("README.TXT"), QStringLiteral("pkginfo.dat")}},
        {{TestZip::File("pkginfo.dat", "i"), TestZip::File("setup.exe", "s")},
         {QStringLiteral("pkginfo.dat")}},
    };
    // The mask names only pkginfo.dat, yet README.TXT is extracted whenever the archive holds it,
    // and setup.exe never is.
    for (const auto& c : cases) {
        const QString folder =
            ExtractToTempFolder(Archive(c.entries), QStringLiteral("pkginfo.dat"), false);
        EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("zzz")));
        EXPECT_EQ(QFileInfo(folder).absolutePath(), RunFolder());
        EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), c.files);
        // Paths are compared canonically, since the current path and the returned path may be
        // spelled differently.
        EXPECT_EQ(QDir::current().canonicalPath(), QDir(folder).canonicalPath());
        RemoveTempFolder(folder);
        EXPECT_TRUE(TempEntries().isEmpty());
        // After removal the current folder is back at the application folder.
        EXPECT_EQ(QDir::currentPath(), QCoreApplication::applicationDirPath());
    }
}

TEST_F(UtilZipTest, RemoveTempFolderRemovesWhatTheExtractionCreated) {
    TestZip::Entry hidden = TestZip::File(".hidden", "h");
    const QString folder =
        ExtractToTempFolder(Archive({TestZip::File("setup.exe", "s"),
                                     TestZip::File("sub/deeper/data.bin", "d"), hidden}),
                            QStringLiteral("*.*"), false);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/sub/deeper/data.bin")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/.hidden")));
    // A link to a folder outside is removed without touching what it points to.
    const QString outside = Path(QStringLiteral("outside"));
    TestRoot::WriteBytes(outside + QStringLiteral("/keep.txt"), "keep");
    // A link to a folder outside; removal must delete the link without following it, so
    // outside/keep.txt survives.
    QFile::link(outside, folder + QStringLiteral("/link"));
    // A read-only file must still be removed with its folder.
    QFile::setPermissions(folder + QStringLiteral("/setup.exe"), QFileDevice::ReadOwner);

    RemoveTempFolder(folder);
    EXPECT_TRUE(TempEntries().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
    // An empty name must be accepted without throwing.
    RemoveTempFolder(QString());
}

TEST_F(UtilZipTest, AnInvalidArchiveIsOfferedForDeletion) {
    const QString archive = Path(QStringLiteral("broken.zip"));
    // The archive is rewritten for each answer, because a Yes deletes it.
    for (const int answer : {MsgBox::IdNo, MsgBox::IdYes}) {
        TestRoot::WriteBytes(archive, "not a zip at all, only some text");
        ScriptedPresenter presenter;
        presenter.QueueAnswer(answer);
        EXPECT_TRUE(ExtractToTempFolder(archive, QStringLiteral("pkginfo.dat"), false).isEmpty());
        ASSERT_EQ(presenter.Messages().size(), 1);
        EXPECT_EQ(
            presenter.Messages().at(0).text,
            QStringLiteral("Il file %1\nnon risulta essere uno zip valido\n\nSi vuole eliminarlo ?")
                .arg(archive));
        // The flags are compared with the value as recorded.
        EXPECT_EQ(presenter.Messages().at(0).flags, 292);
        // The archive survives only the No answer, and no temporary folder is left either way.
        EXPECT_EQ(QFileInfo::exists(archive), answer == MsgBox::IdNo);
        EXPECT_TRUE(TempEntries().isEmpty());
    }
    TestRoot::WriteBytes(archive, "x");
    // Called directly with false, the archive is removed in this setup.
    AskDeleteInvalidZip(archive, false);
    EXPECT_FALSE(QFileInfo::exists(archive));
}

TEST_F(UtilZipTest, OtherFailuresReachTheCallerAndLeaveNothingBehind) {
    QByteArray damaged = TestZip::Bytes({TestZip::File("pkginfo.dat", "i")});
    // Overwrites the first byte of the first central directory header, so the central header can
    // no longer be read.
    TestZip::PatchU8(damaged, TestZip::CentralHeaderOffset(damaged, 0), 'X');
    const QString damagedArchive = Path(QStringLiteral("damaged.zip"));
    TestRoot::WriteBytes(damagedArchive, damaged);
    const QString hostileArchive =
        Archive({TestZip::File("pkginfo.dat", "i"), TestZip::File("../evil.exe", "e")});
    const struct {
        QString archive;
        QString message;
    } cases[] = {
        {damagedArchive, QStringLiteral("Error reading CentralFileHeader.")},
        {hostileArchive, QStringLiteral("unsafe name \"..\\evil.exe\"")},
    };
    for (const auto& c : cases) {
        ScriptedPresenter presenter;
        try {
            ExtractToTempFolder(c.archive, QStringLiteral("*.*"), false);
            ADD_FAILURE() << "no error for " << qPrintable(c.archive);
        } catch (const ZipException& error) {
            EXPECT_TRUE(error.Message().contains(c.message)) << qPrintable(error.Message());
        }
        // Unlike an invalid archive, these failures ask nothing. They throw ZipException, keep the
        // archive and leave no folder.
        EXPECT_TRUE(presenter.Messages().isEmpty());
        EXPECT_TRUE(QFileInfo::exists(c.archive));
        EXPECT_TRUE(TempEntries().isEmpty());
    }
    // The climbing entry must not have been written beside the run folders either.
    EXPECT_FALSE(QFileInfo::exists(Temp() + QStringLiteral("/evil.exe")));
}

// Reading never creates an archive: an empty one left in the shared update folder would be
// offered for deletion by the next list build and break the next install.
TEST_F(UtilZipTest, AMissingArchiveGivesAnEmptyFolderAndIsNotCreated) {
    const QString archive = Path(QStringLiteral("gone.zip"));
    // A missing archive gives an empty folder instead of an error.
    const QString folder = ExtractToTempFolder(archive, QStringLiteral("Readme.txt"), false);
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(archive));
    RemoveTempFolder(folder);
}

TEST_F(UtilZipTest, TheArchiveIsFoundWithoutRegardToLetterCase) {
    // The archive is written as PKG.ZIP but asked for as pkg.zip; it is found, and no lower-case
    // file appears.
    TestZip::Write(Path(QStringLiteral("PKG.ZIP")), {TestZip::File("pkginfo.dat", "i")});
    const QString folder =
        ExtractToTempFolder(Path(QStringLiteral("pkg.zip")), QStringLiteral("pkginfo.dat"), false);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("pkginfo.dat")});
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("pkg.zip"))));
    RemoveTempFolder(folder);
}

TEST_F(UtilZipTest, TheSetupProgramOfAWindowsArchiveIsMadeExecutable) {
    const QString marker = Path(QStringLiteral("ran"));
    TestZip::Entry setup = TestZip::File("SETUP.EXE", "#!/bin/sh\necho \"$@\" > '" +
                                                          QFile::encodeName(marker) + "'\n");
    TestZip::Entry data = TestZip::File("data.txt", "d");
    // With Host set to 0 on both entries, the extracted SETUP.EXE has no execute bit, as the
    // EACCES on the first run shows.
    setup.Host = data.Host = 0;
    const QString folder =
        ExtractToTempFolder(Archive({setup, data}), QStringLiteral("*.*"), false);
    const auto run = [&] {
        // The lower-case bare name is found in the extraction folder regardless of letter case.
        RunAndWait(QStringLiteral("setup.exe"), QStringLiteral("/verysilent /norestart"), folder,
                   60, QStringLiteral("SETUP TIMEOUT"));
    };
    try {
        run();
        ADD_FAILURE() << "a file without execute bit was started";
    } catch (const EOSError& error) {
        EXPECT_EQ(error.ErrorCode(), EACCES);
    }

    // MakeExecutable changes only the named file; data.txt stays without the execute bit.
    EXPECT_TRUE(ChildProcess::MakeExecutable(folder + QStringLiteral("/SETUP.EXE")));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/SETUP.EXE")).isExecutable());
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/data.txt")).isExecutable());
    run();
    // echo joins the arguments with single spaces, so the split arguments come back as the
    // original string.
    EXPECT_EQ(TestRoot::ReadBytes(marker), QByteArray("/verysilent /norestart\n"));
    RemoveTempFolder(folder);
}

// A setup program that outlives its time limit goes on reading from its extraction folder.
TEST_F(UtilZipTest, AFolderLeftToARunningProgramIsRemovedWhenItEnds) {
    const QString copied = Path(QStringLiteral("copied"));
    TestZip::Entry setup = TestZip::File("setup.sh", "#!/bin/sh\nsleep 1\ncat data.txt > '" +
                                                         QFile::encodeName(copied) + "'\n");
    // The stored mode gives the script execute permission, so it runs without MakeExecutable.
    setup.UnixMode = 0100755;
    const QString folder = ExtractToTempFolder(
        Archive({setup, TestZip::File("data.txt", "read after the time limit")}),
        QStringLiteral("*.*"), false);
    try {
        // A limit of 0 times out at once while the script is still in its one-second sleep.
        RunAndWait(QStringLiteral("setup.sh"), QString(), folder, 0,
                   QStringLiteral("SETUP TIMEOUT"));
        ADD_FAILURE() << "no time-out";
    } catch (const ERunTimeout& timeout) {
        // Hands the folder over to the process, which keeps it until that process ends; a sibling
        // "<folder>.running" file marks the hand-over.
        RemoveTempFolderWhenEnded(folder, timeout.ProcessId());
    }
    // The current folder is restored even though the folder itself stays.
    EXPECT_EQ(QDir::currentPath(), QCoreApplication::applicationDirPath());
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/data.txt")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral(".running")));
    // Polls for up to 15 s until the script has ended and its folder and marker are gone.
    QDeadlineTimer deadline(15000);
    while (!TempEntries().isEmpty() && !deadline.hasExpired())
        QThread::msleep(10);
    // The copied text shows the script could still read data.txt after the time-out.
    EXPECT_EQ(TestRoot::ReadBytes(copied), QByteArray("read after the time limit"));
    EXPECT_TRUE(TempEntries().isEmpty()) << qPrintable(TempEntries().join(' '));
}

TEST_F(UtilZipTest, FoldersOfEndedProgramsAreRemovedAtTheNextStart) {
    QProcess ended;
    // "echo $$" prints the shell's own pid; once the shell has exited, that id names an ended
    // process.
    ended.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    ASSERT_TRUE(ended.waitForFinished(10000));
    const QByteArray endedPid = ended.readAllStandardOutput().trimmed();
    const QString outside = Path(QStringLiteral("outside"));
    TestRoot::WriteBytes(outside + QStringLiteral("/keep.txt"), "keep");
    // The temporary folders of earlier runs, as they made them.
    const auto runFolder = [&](const char* name) {
        const QString path = Temp() + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
        return path;
    };
    // Makes a "zzz" folder holding setup.exe. Unless the marker is a null QByteArray, it also
    // writes a sibling ".running" file holding the marker as the id of the process using the
    // folder.
    const auto folder = [&](const QString& run, const char* name, const QByteArray& marker) {
        const QString path = run + QLatin1Char('/') + QLatin1String(name);
        TestRoot::WriteBytes(path + QStringLiteral("/setup.exe"), "s");
        if (!marker.isNull())
            TestRoot::WriteBytes(path + QStringLiteral(".running"), marker);
    };
    const QString mixed = runFolder("vorgo-run-mixed");
    folder(mixed, "zzzEnded", endedPid);
    folder(mixed, "zzzRunning", QByteArray::number(QCoreApplication::applicationPid()));
    folder(mixed, "zzzUnmarked", QByteArray());
    folder(mixed, "zzzGarbled", "not a process id");
    QFile::link(outside, mixed + QStringLiteral("/zzzLinked"));
    // A link marked with an ended pid; the expected listing keeps the link but not its marker, and
    // keep.txt outside stays.
    TestRoot::WriteBytes(mixed + QStringLiteral("/zzzLinked.running"), endedPid);
    folder(runFolder("vorgo-run-ended"), "zzzEnded", endedPid);
    folder(runFolder("vorgo-run-unmarked"), "zzzUnmarked", QByteArray());
    // A folder open to others is no run folder of this user.
    const QString open = Temp() + QStringLiteral("/vorgo-run-open");
    // Created without the owner-only mode, so it counts as open to others and is left alone.
    folder(open, "zzzEnded", endedPid);
    // The folder of this run is left to this run.
    folder(RunFolder(), "zzzEnded", endedPid);
    const QString thisRun = QFileInfo(RunFolder()).fileName();

    RemoveStaleTempFolders();
    const auto entries = [](const QString& path) {
        QStringList names =
            QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    };
    QStringList runFolders{QStringLiteral("vorgo-run-mixed"), QStringLiteral("vorgo-run-open"),
                           thisRun, QStringLiteral("vorgo-run-unmarked")};
    runFolders.sort();
    // vorgo-run-ended, which held only an ended program's folder, is gone. The run folders that
    // still hold something, the open folder and this run's folder remain.
    EXPECT_EQ(entries(Temp()), runFolders);
    // From the mixed folder only zzzEnded and its marker go. Folders marked with a running pid,
    // unmarked, or marked with text that is no pid stay.
    EXPECT_EQ(entries(mixed),
              (QStringList{QStringLiteral("zzzGarbled"), QStringLiteral("zzzGarbled.running"),
                           QStringLiteral("zzzLinked"), QStringLiteral("zzzRunning"),
                           QStringLiteral("zzzRunning.running"), QStringLiteral("zzzUnmarked")}));
    EXPECT_EQ(entries(open),
              (QStringList{QStringLiteral("zzzEnded"), QStringLiteral("zzzEnded.running")}));
    EXPECT_EQ(entries(RunFolder()),
              (QStringList{QStringLiteral("zzzEnded"), QStringLiteral("zzzEnded.running")}));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
}

// A run that ends without its clean-up (a crash) leaves its folder, named after its process.
// The next start removes the user's own run folders whose process is gone, or whose process
// id now names another process, with what they hold (links removed, never followed); a run
// still going, another user's folder and what a program still running uses stay.
TEST_F(UtilZipTest, FoldersOfRunsWhoseProcessIsGoneAreRemovedAtTheNextStart) {
    // Run folders are named vorgo-run-<pid>-<start>-<suffix>; this test's own run folder must
    // carry this process's id.
    const QString prefix = QStringLiteral("vorgo-run-%1-").arg(QCoreApplication::applicationPid());
    EXPECT_TRUE(QFileInfo(RunFolder()).fileName().startsWith(prefix)) << qPrintable(RunFolder());
    // A run going on in this process: vorgo-run-<pid>-<start>-XXXXXX.
    const PrivateTempFolder going(Temp());
    ASSERT_TRUE(going.IsValid());
    // Splitting at '-' gives vorgo, run, pid, start and suffix, so parts[3] is the start value.
    const QStringList parts = QFileInfo(going.Path()).fileName().split(QLatin1Char('-'));
    ASSERT_EQ(parts.size(), 5) << qPrintable(going.Path());
    const qint64 started = parts[3].toLongLong();
    QProcess ended;
    ended.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    ASSERT_TRUE(ended.waitForFinished(10000));
    const QByteArray endedPid = ended.readAllStandardOutput().trimmed();

    const QString outside = Path(QStringLiteral("outside"));
    TestRoot::WriteBytes(outside + QStringLiteral("/keep.txt"), "keep");
    const auto runFolder = [&](const QString& name) {
        const QString path = Temp() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
        TestRoot::WriteBytes(path + QStringLiteral("/zzzFile"), "f");
        TestRoot::WriteBytes(path + QStringLiteral("/zzzFolder/setup.exe"), "s");
        QFile::link(outside, path + QStringLiteral("/zzzLink"));
        return path;
    };
    const QString crashed = runFolder(
        QStringLiteral("vorgo-run-%1-%2-abcdef").arg(QString::fromLatin1(endedPid)).arg(started));
    const QString reused =
        runFolder(QStringLiteral("vorgo-run-%1-%2-ghijkl").arg(parts[2]).arg(started + 1));
    const QString holding = runFolder(
        QStringLiteral("vorgo-run-%1-%2-mnopqr").arg(QString::fromLatin1(endedPid)).arg(started));
    TestRoot::WriteBytes(holding + QStringLiteral("/zzzRunning/setup.exe"), "s");
    TestRoot::WriteBytes(holding + QStringLiteral("/zzzRunning.running"),
                         QByteArray::number(QCoreApplication::applicationPid()));
    QString others;
    // Only root can give a folder to another owner, so the other-user case runs only as root.
    if (::geteuid() == 0) {
        others = runFolder(QStringLiteral("vorgo-run-%1-%2-stuvwx")
                               .arg(QString::fromLatin1(endedPid))
                               .arg(started));
        ASSERT_EQ(::lchown(QFile::encodeName(others).constData(), 65534, 65534), 0);
    }

    RemoveStaleTempFolders();
    EXPECT_FALSE(QFileInfo::exists(crashed));
    EXPECT_FALSE(QFileInfo::exists(reused));
    EXPECT_TRUE(QFileInfo(going.Path()).isDir());
    EXPECT_TRUE(QFileInfo(RunFolder()).isDir());
    EXPECT_EQ(QDir(holding).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral("zzzRunning"), QStringLiteral("zzzRunning.running")}));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
    if (!others.isEmpty()) {
        EXPECT_TRUE(QFileInfo::exists(others + QStringLiteral("/zzzFile")));
        // Removed by the test, since the clean-up must have left it.
        QDir(others).removeRecursively();
    }
}

TEST_F(UtilZipTest, TemporaryNames) {
    // GetTempFolder ends with a slash; new names start with "zzz" and sit in the run folder
    // directly under Temp().
    EXPECT_EQ(GetTempFolder(), Temp() + QLatin1Char('/'));
    const QString folder = NewTempFolder();
    const QString file = NewTempFileName();
    for (const QString& path : {folder, file}) {
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("zzz")))
            << qPrintable(path);
        EXPECT_EQ(QFileInfo(path).absolutePath(), RunFolder());
    }
    EXPECT_EQ(QFileInfo(RunFolder()).absolutePath(), Temp());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_EQ(QFileInfo(file).size(), 0);
    // Each call gives a new folder.
    EXPECT_NE(NewTempFolder(), folder);

    // When TMPDIR names a missing folder, the application folder is used instead.
    qputenv("TMPDIR", Path(QStringLiteral("missing")).toLocal8Bit());
    EXPECT_EQ(GetTempFolder(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

TEST_F(UtilZipTest, ListFilesFollowsTheAttributes) {
    for (const char* name : {"a.zip", "B.ZIP", ".hidden.zip", "c.txt"})
        TestRoot::WriteBytes(Path(QLatin1String(name)), "x");
    QDir().mkpath(Path(QStringLiteral("folder.zip")));
    const QString mask = Path(QStringLiteral("*.zip"));
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };

    QStringList list{QStringLiteral("kept")};
    // AnyFile with full paths: the hidden file and both letter cases match "*.zip", the folder and
    // c.txt do not, and "kept" shows results are appended.
    ListFiles(mask, FileAttr::AnyFile, list, true);
    EXPECT_EQ(sorted(list),
              (QStringList{Path(QStringLiteral(".hidden.zip")), Path(QStringLiteral("B.ZIP")),
                           Path(QStringLiteral("a.zip")), QStringLiteral("kept")}));
    list.clear();
    // Without full paths only names are added; the Directory bit brings folder.zip in, and the
    // hidden file drops out.
    ListFiles(mask, FileAttr::Archive | FileAttr::Directory, list, false);
    EXPECT_EQ(sorted(list), (QStringList{QStringLiteral("B.ZIP"), QStringLiteral("a.zip"),
                                         QStringLiteral("folder.zip")}));
    list.clear();
    // A mask in a missing folder adds nothing and does not throw.
    ListFiles(Path(QStringLiteral("none/*.zip")), FileAttr::AnyFile, list, true);
    EXPECT_TRUE(list.isEmpty());
}

// Values under 1048576 are shown in Kb and larger ones in Mb, with one decimal, right-aligned to
// six characters. For example, 1536/1024 gives "   1.5 Kb". 1048575/1024 = 1023.999 rounds to
// "1024.0 Kb" but stays in Kb. 256 gives 0.25, shown as 0.3, and 51 gives 0.0498, shown as 0.0.
// Negative sizes always stay in Kb, even at the qint64 minimum.
TEST(UtilZip, FormatFileSize) {
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {1536, "   1.5 Kb"},
        {1048575, "1024.0 Kb"},
        {1048576, "   1.0 Mb"},
        {0, "   0.0 Kb"},
        {256, "   0.3 Kb"},
        {51, "   0.0 Kb"},
        {157286400, " 150.0 Mb"},
        {2147483647, "2048.0 Mb"},
        {-1536, "  -1.5 Kb"},
        {3145728, "   3.0 Mb"},
        // Sizes past the 32-bit range.
        {2147483648, "2048.0 Mb"},
        {4294967296 + 104857, "4096.1 Mb"},
        {5368709120, "5120.0 Mb"},
        {10737418240 - 52428, "10240.0 Mb"},
        {1099511627776, "1048576.0 Mb"},
        {std::numeric_limits<qint64>::max(), "8796093022208.0 Mb"},
        {std::numeric_limits<qint64>::min(), "-9007199254740992.0 Kb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFileSize(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

} // namespace
