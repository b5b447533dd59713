/*
 * Tests PackageInstaller end to end on real zip archives whose setup program is a shell script
 * that logs its name, arguments, working folder and a marker to a report file. Each test writes an
 * archive into the update folder and builds an installer from a listed-hash catalogue and a time
 * limit. It then calls Install and checks the returned Outcome or the thrown Exception message,
 * the report lines, the order of observer steps, and that the private temporary folder ends empty.
 * StepHooks records the Checked, Extracting and Starting callbacks and can act between the check
 * and the extraction. Tests that leave processes running poll TempEntries until the extraction
 * folder is gone.
 */
#include "packages/PackageInstaller.h"
#include "PackageFixtures.h"
#include "QtPrinters.h"
#include "ScratchTempTest.h"
#include "ScriptedPresenter.h"
#include "TestRoot.h"
#include "TestZip.h"
#include "foundation/QnMessageBox.h"
#include "packages/Zip.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>

namespace {

// Calls back at the steps of an install.
class StepHooks : public PackageInstaller::Observer {
public:
    // Runs after "checked" is recorded, with the path of the archive just checked; the swap test
    // uses it to rewrite that file between the check and the extraction.
    std::function<void(const QString&)> OnChecked;
    // Step names in call order; an archive refused at its hash check leaves this empty, as the
    // mismatch test expects.
    QStringList Steps;
    void Checked(const QString& archive) override {
        Steps << QStringLiteral("checked");
        if (OnChecked)
            OnChecked(archive);
    }
    void Extracting() override { Steps << QStringLiteral("extracting"); }
    void Starting() override { Steps << QStringLiteral("starting"); }
};

// Real archives in an update folder whose setup programs are shell scripts that append
// "name|arguments|working folder|marker" to a report file; the temporary folder is private,
// so that the tests see every folder an install leaves behind.
class PackageInstallerTest : public ScratchTempTest {
protected:
    void SetUp() override {
        // The base setup runs first because Folder is built from Path, so the update folder is
        // created inside the scratch area each test gets.
        ScratchTempTest::SetUp();
        QDir().mkpath(Folder());
    }

    QString Folder() const { return Path(QStringLiteral("updates")); }
    QString Report() const { return Path(QStringLiteral("report")); }
    // Each setup run appends one line, so the line count is the number of runs; tests in which no
    // script ran expect an empty list.
    QStringList Runs() const {
        return QString::fromLocal8Bit(TestRoot::ReadBytes(Report()))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The script logs basename of $0, $*, pwd and the marker, separated by '|', and only then runs
    // body. For example, setup.exe run with "/verysilent /norestart" in folder F with marker
    // "genuine" logs "setup.exe|/verysilent /norestart|F|genuine".
    QByteArray Script(const QByteArray& marker, const QByteArray& body = {}) const {
        return "#!/bin/sh\nprintf '%s|%s|%s|%s\\n' \"$(basename \"$0\")\" \"$*\" \"$(pwd)\" '" +
               marker + "' >> '" + QFile::encodeName(Report()) + "'\n" + body;
    }
    // data/readme.txt gives helper scripts a file to read from the extraction folder after the
    // setup program has returned.
    QByteArray ArchiveBytes(const QByteArray& marker, const QByteArray& body = {},
                            const QByteArray& setupName = "setup.exe") const {
        // Stored without the execute bit, as archives made on Windows are.
        return TestZip::Bytes({TestZip::File("pkginfo.dat", "PkgName=PKG\r\n"),
                               TestZip::File(setupName, Script(marker, body)),
                               TestZip::File("data/readme.txt", "notes")});
    }
    // Writing to the same name again overwrites the archive, which the tests rely on when they
    // rebuild pkg.zip case by case.
    QString WriteArchive(const QByteArray& bytes, const QString& name = QStringLiteral("pkg.zip")) {
        const QString path = Folder() + QLatin1Char('/') + name;
        TestRoot::WriteBytes(path, bytes);
        return path;
    }
    static InstallRequest Request(const QString& archive,
                                  const QString& program = QStringLiteral("setup.exe")) {
        // The third field is always "setup.exe" and the fourth is the program; the first test
        // shows that the program given last is the one run, under its own name.
        return {archive, QFileInfo(archive).fileName(), QStringLiteral("setup.exe"), program};
    }
};

TEST_F(PackageInstallerTest, RunsTheSetupProgramInItsExtractionFolderAndRemovesIt) {
    const QString archive = WriteArchive(ArchiveBytes("genuine"));
    // Both names must show up as $0's basename, so the installer runs the program under the name
    // it was given and not a fixed one.
    for (const QString& program : {QStringLiteral("setup.exe"), QStringLiteral("_A1B2C3D.EXE")}) {
        // The report is cleared so each pass can assert exactly one run.
        QFile::remove(Report());
        PackageInstaller installer({}, 60);
        StepHooks hooks;
        installer.SetObserver(&hooks);
        EXPECT_EQ(installer.Install(Request(archive, program)),
                  PackageInstaller::Outcome::Installed);
        const QStringList runs = Runs();
        ASSERT_EQ(runs.size(), 1);
        const QStringList parts = runs[0].split(QLatin1Char('|'));
        EXPECT_EQ(parts[0], program);
        // The silent switches are passed on every run, whatever the program is called.
        EXPECT_EQ(parts[1], QStringLiteral("/verysilent /norestart"));
        // Compared against the canonical path because pwd in the script reports the resolved
        // folder; the extraction folder carries the "zzz" prefix under RunFolder.
        EXPECT_TRUE(parts[2].startsWith(QDir(RunFolder()).canonicalPath() + QStringLiteral("/zzz")))
            << parts[2].toStdString();
        EXPECT_EQ(hooks.Steps, (QStringList{QStringLiteral("checked"), QStringLiteral("extracting"),
                                            QStringLiteral("starting")}));
        // The extraction folder is removed once the setup program has ended within its limit.
        EXPECT_EQ(TempEntries(), QStringList());
        // The script ran in the extraction folder, yet the process's current folder must be back
        // at the application folder when Install returns.
        EXPECT_EQ(QDir::currentPath(), QCoreApplication::applicationDirPath());
    }
}

TEST_F(PackageInstallerTest, ASetupProgramThatOutlivesItsLimitKeepsItsFolderUntilItEnds) {
    const QString archive = WriteArchive(ArchiveBytes("slow", "sleep 1\n"));
    // A limit of 0 against a script that sleeps 1 makes Install return TimedOut while the script
    // still runs.
    PackageInstaller installer({}, 0);
    EXPECT_EQ(installer.Install(Request(archive)), PackageInstaller::Outcome::TimedOut);
    // Straight after the timeout the script is still sleeping inside the folder, so the folder
    // must still exist.
    EXPECT_FALSE(TempEntries().isEmpty());
    // Up to 10000 ms for the script to end and the installer to remove the folder in the
    // background.
    QDeadlineTimer deadline(10000);
    while (!TempEntries().isEmpty() && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(TempEntries(), QStringList());
}

// A setup program that starts a helper keeps its folder until the helper has ended too,
// whether the program itself ended within its time limit or not.
TEST_F(PackageInstallerTest, TheFolderStaysUntilWhatTheSetupStartedHasEnded) {
    // First case: the setup exits at once within a limit of 10, which gives LeftRunning. Second
    // case: the setup sleeps 3 past a limit of 1, which gives TimedOut. Either way the helper
    // starts.
    const struct {
        int timeLimit;
        QByteArray setupEnd; // what the setup program does after starting the helper
        PackageInstaller::Outcome outcome;
    } cases[] = {{10, "exit 0\n", PackageInstaller::Outcome::LeftRunning},
                 {1, "sleep 3\n", PackageInstaller::Outcome::TimedOut}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeLimit);
        const QString copied = Path(QStringLiteral("copied"));
        QFile::remove(copied);
        // The helper waits 2, copies data/readme.txt into a ".part" file, then renames it, so the
        // final file appears only with whole content.
        const QString archive = WriteArchive(
            ArchiveBytes("parent", "(sleep 2; cat data/readme.txt > '" + QFile::encodeName(copied) +
                                       ".part'; mv '" + QFile::encodeName(copied) + ".part' '" +
                                       QFile::encodeName(copied) + "') &\n" + c.setupEnd));
        PackageInstaller installer({}, c.timeLimit);
        EXPECT_EQ(installer.Install(Request(archive)), c.outcome);
        QDeadlineTimer deadline(10000);
        while (!TempEntries().isEmpty() && !deadline.hasExpired())
            QThread::msleep(20);
        // "notes" can only come from the extraction folder, so this shows the folder outlived the
        // setup program until the helper had read it.
        EXPECT_EQ(TestRoot::ReadBytes(copied), "notes");
        EXPECT_EQ(TempEntries(), QStringList());
    }
}

// A setup program that ends in time is done, whatever it leaves running: a service or the
// application it restarts. What it left keeps the extraction folder until it has ended, also
// when it moved to a session of its own.
TEST_F(PackageInstallerTest, WhatTheSetupLeftRunningKeepsItsFolderButDoesNotTimeOut) {
    // setsid moves the helper out of the setup's process group and session, so the installer must
    // track it by more than the group.
    const struct {
        const char* title;
        QByteArray start;
    } cases[] = {
        {"a helper in the setup's process group", ""},
        {"a helper in a session of its own", "setsid "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const QString go = Path(QStringLiteral("go"));
        const QString late = Path(QStringLiteral("late"));
        QFile::remove(go);
        QFile::remove(late);
        QFile::remove(Report());
        // The helper waits to be told, then writes into its working folder, the extraction
        // folder, and says whether it could.
        const QByteArray helper = c.start +
                                  "sh -c 'while [ ! -e \"$0\" ]; do sleep 0.05; done; "
                                  "if echo late > late.txt; then echo written > \"$1\"; "
                                  "else echo failed > \"$1\"; fi' '" +
                                  QFile::encodeName(go) + "' '" + QFile::encodeName(late) +
                                  "' &\nexit 3\n";
        const QString archive = WriteArchive(ArchiveBytes("leaves", helper));
        PackageInstaller installer({}, 5);
        EXPECT_EQ(installer.Install(Request(archive)), PackageInstaller::Outcome::LeftRunning);
        // Only the setup program logs; the helper writes nothing to the report.
        EXPECT_EQ(Runs().size(), 1);
        EXPECT_NE(TempEntries(), QStringList()) << "the folder was removed under the helper";

        // Releases the helper, which then tries to write late.txt in its working folder.
        TestRoot::WriteBytes(go, "go");
        QDeadlineTimer deadline(10000);
        // Waits both for the helper's verdict file and for the folder's removal, since removal
        // must follow the helper's end.
        while ((!QFileInfo::exists(late) || !TempEntries().isEmpty()) && !deadline.hasExpired())
            QThread::msleep(20);
        // "written" means the folder still existed and was writable when the helper ran.
        EXPECT_EQ(TestRoot::ReadBytes(late), "written\n");
        EXPECT_EQ(TempEntries(), QStringList());
    }
}

TEST_F(PackageInstallerTest, AnArchiveThatDiffersFromItsListedHashIsNotExtracted) {
    const QByteArray bytes = ArchiveBytes("genuine");
    const QString archive = WriteArchive(bytes);
    // The hash of the bytes plus one extra "x" cannot match the archive's own hash.
    const QString listed = QString::fromLatin1(
        QCryptographicHash::hash(bytes + "x", QCryptographicHash::Sha256).toHex());
    // The catalogue key is "PKG.ZIP" while the file is pkg.zip; getting the mismatch message and
    // not the "not listed" one shows the name was matched regardless of case.
    PackageInstaller installer(PackageFixtures::ListedHashes({{QStringLiteral("PKG.ZIP"), listed}}),
                               60);
    StepHooks hooks;
    installer.SetObserver(&hooks);
    try {
        installer.Install(Request(archive));
        ADD_FAILURE() << "installed";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Il checksum dell'archivio %1 non corrisponde: "
                                                  "il pacchetto non viene installato.")
                                       .arg(archive));
    }
    // No step is reported, so the observer never hears of an archive that failed its check.
    EXPECT_EQ(hooks.Steps, QStringList());
    EXPECT_EQ(Runs(), QStringList());
    EXPECT_EQ(TempEntries(), QStringList());
}

// Once the workstation has saved a catalogue with archive hashes, an archive it lists no
// hash for (one planted in the update folder) is not installed.
TEST_F(PackageInstallerTest, AnArchiveTheCatalogueGivesNoHashForIsNotInstalled) {
    const QString archive =
        WriteArchive(ArchiveBytes("planted"), QStringLiteral("evil_aggrapido_9_9_9.zip"));
    // 64 hex characters, the length of a SHA-256 hex digest, so the other archive's entry looks
    // like a real hash.
    const QString genuine = QString(64, QLatin1Char('a'));
    const struct {
        const char* title;
        ArchiveHash::ListedHashes hashes;
        bool installs;
    } cases[] = {
        {"catalogue lists other archives",
         PackageFixtures::ListedHashes({{QStringLiteral("aggrapido_1_4_0.zip"), genuine}}), false},
        {"catalogue lists the name without a hash",
         PackageFixtures::ListedHashes({{QStringLiteral("aggrapido_1_4_0.zip"), genuine},
                                        {QStringLiteral("evil_aggrapido_9_9_9.zip"), QString()}}),
         false},
        {"catalogue without hashes",
         PackageFixtures::ListedHashes({{QStringLiteral("x.zip"), QString()}}), true},
        {"no catalogue", {}, true},
    };
    // Cases one and two refuse because the catalogue carries hashes but none for this name; cases
    // three and four install because there is no hashed catalogue to consult.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        QFile::remove(Report());
        PackageInstaller installer(c.hashes, 60);
        try {
            EXPECT_EQ(installer.Install(Request(archive)), PackageInstaller::Outcome::Installed);
            EXPECT_TRUE(c.installs) << "installed";
        } catch (const Exception& error) {
            EXPECT_FALSE(c.installs) << error.Message().toStdString();
            EXPECT_EQ(error.Message(),
                      QStringLiteral("L'archivio %1 non è elencato nel catalogo del server: il "
                                     "pacchetto non viene installato.")
                          .arg(archive));
        }
        // A refused archive never reaches its setup program.
        EXPECT_EQ(Runs().size(), c.installs ? 1 : 0);
        EXPECT_EQ(TempEntries(), QStringList());
    }
}

// Another process that swaps the archive between its check and its extraction gets nothing
// run: the bytes extracted are the bytes hashed.
TEST_F(PackageInstallerTest, WhatIsExtractedIsWhatWasChecked) {
    const QByteArray genuine = ArchiveBytes("genuine");
    const QString archive = WriteArchive(genuine);
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(genuine, QCryptographicHash::Sha256).toHex());
    PackageInstaller installer(PackageFixtures::ListedHashes({{QStringLiteral("pkg.zip"), hash}}),
                               60);
    StepHooks hooks;
    // Replaces the file on disk right after the check; the run still logs "genuine", so extraction
    // reads the bytes that were checked and not the file as it is now.
    hooks.OnChecked = [&](const QString& checked) {
        TestRoot::WriteBytes(checked, ArchiveBytes("swapped"));
    };
    installer.SetObserver(&hooks);
    EXPECT_EQ(installer.Install(Request(archive)), PackageInstaller::Outcome::Installed);
    const QStringList runs = Runs();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs[0].endsWith(QStringLiteral("|genuine"))) << runs[0].toStdString();
    EXPECT_EQ(TempEntries(), QStringList());
}

// The private copy is taken of a plain file only, never through a link, and ends at the
// archive's size: the size the catalogue lists, else where the archive's own end record puts
// its end. Nothing endless fills the temporary folder's file system.
TEST_F(PackageInstallerTest, ThePrivateCopyTakesAPlainFileUpToTheArchivesSize) {
    const QByteArray genuine = ArchiveBytes("genuine");
    // 4096 extra bytes appended after a complete archive push it past both the listed size and the
    // end its end record implies.
    const QByteArray tail(4096, 'x');
    const QString elsewhere = Path(QStringLiteral("elsewhere.zip"));
    TestRoot::WriteBytes(elsewhere, genuine);
    const QString archive = Folder() + QStringLiteral("/pkg.zip");
    const QString notPlain =
        QStringLiteral("L'archivio %1 non è un file regolare: il pacchetto non viene installato.")
            .arg(archive);
    const auto tooLong = [&](qint64 size) {
        return QStringLiteral("L'archivio %1 supera i %2 byte attesi: il pacchetto non viene "
                              "installato.")
            .arg(archive)
            .arg(size);
    };
    // -1 means no size is listed for pkg.zip in the catalogue.
    const qint64 unlisted = -1;
    const struct {
        const char* title;
        std::function<void()> make;
        // Hashing exactly the bytes on disk makes any refusal come from size or file type, not
        // from the hash.
        QByteArray hashed; // the bytes whose hash the catalogue lists
        qint64 listedSize;
        QString error; // empty: installed
    } cases[] = {
        {"a plain archive of the listed size", [&] { TestRoot::WriteBytes(archive, genuine); },
         genuine, genuine.size(), QString()},
        {"a plain archive without listed size", [&] { TestRoot::WriteBytes(archive, genuine); },
         genuine, unlisted, QString()},
        {"a link to a genuine archive", [&] { QFile::link(elsewhere, archive); }, genuine,
         genuine.size(), notPlain},
        {"longer than the listed size", [&] { TestRoot::WriteBytes(archive, genuine + tail); },
         genuine + tail, genuine.size(), tooLong(genuine.size())},
        {"longer than its end record says, no size listed",
         [&] { TestRoot::WriteBytes(archive, genuine + tail); }, genuine + tail, unlisted,
         tooLong(genuine.size())},
        // Last: before the fix these read on without end.
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(archive), 0600), 0); }, genuine,
         genuine.size(), notPlain},
        {"a link to an endless device", [&] { QFile::link(QStringLiteral("/dev/zero"), archive); },
         genuine, unlisted, notPlain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Clears whatever the previous case left at the archive path, whether a file, a link or a
        // pipe.
        QFile::remove(archive);
        QFile::remove(Report());
        c.make();
        const QString hash = QString::fromLatin1(
            QCryptographicHash::hash(c.hashed, QCryptographicHash::Sha256).toHex());
        // Sizes are listed only when the case gives one, so "unlisted" cases fall back to the end
        // record.
        QHash<QString, qint64> sizes;
        if (c.listedSize != unlisted)
            sizes.insert(QStringLiteral("pkg.zip"), c.listedSize);
        PackageInstaller installer(
            PackageFixtures::ListedHashes({{QStringLiteral("pkg.zip"), hash}}, sizes), 60);
        try {
            EXPECT_EQ(installer.Install(Request(archive)), PackageInstaller::Outcome::Installed);
            EXPECT_EQ(c.error, QString()) << "installed";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), c.error);
        }
        // Only accepted archives run their setup program, and every case, refused or not, must
        // leave no extraction folder.
        EXPECT_EQ(Runs().size(), c.error.isEmpty() ? 1 : 0);
        EXPECT_EQ(TempEntries(), QStringList());
    }
}

// The setup program never runs from a folder that lacks part of its archive.
TEST_F(PackageInstallerTest, AnExtractionThatCannotWriteEveryEntryRunsNothing) {
    TestZip::Entry link = TestZip::File("lib.so", "/etc/passwd");
    // 0120777 is the Unix symbolic-link file type with all permissions, so this entry is a link
    // whose target is the text "/etc/passwd".
    link.UnixMode = 0120777;
    const struct {
        const char* title;
        QList<TestZip::Entry> entries;
        QString message; // the start of the error
    } cases[] = {
        {"a link entry",
         {TestZip::File("setup.exe", Script("linked")), link},
         QStringLiteral("The Zip file\n\"")},
        // "data" is a file by then, so no folder of that name can hold the entry.
        {"an entry that cannot be written",
         {TestZip::File("setup.exe", Script("blocked")), TestZip::File("data", "d"),
          TestZip::File("data/more.txt", "m")},
         QStringLiteral("Impossibile decomprimere %1: Unable to create the folder of")},
    };
    // Each case must throw before any run: the link case with a message naming the link, the
    // blocked case with the extraction error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const QString archive = WriteArchive(TestZip::Bytes(c.entries));
        PackageInstaller installer({}, 60);
        try {
            installer.Install(Request(archive));
            ADD_FAILURE() << "installed";
        } catch (const Exception& error) {
            EXPECT_TRUE(error.Message().startsWith(c.message.arg(archive)))
                << error.Message().toStdString();
            // The link case also checks that the message names the offending entry, beyond its
            // common prefix.
            if (c.message.startsWith(QStringLiteral("The Zip"))) {
                EXPECT_TRUE(error.Message().contains(QStringLiteral("holds the link \"lib.so\"")))
                    << error.Message().toStdString();
            }
        }
        EXPECT_EQ(Runs(), QStringList());
        EXPECT_EQ(TempEntries(), QStringList());
    }
}

TEST_F(PackageInstallerTest, AnArchiveLargerThanTheFreeSpaceIsNotExtracted) {
    const QString archive = WriteArchive(ArchiveBytes("roomy"));
    TZip zip;
    zip.OpenExisting(archive);
    // Needed space is the sum of the uncompressed sizes TZip reports for the entries.
    const qint64 needed = qint64(zip.UncompressedSize());
    // One byte short is refused and an exact fit is accepted, so the check is free >= needed.
    for (const qint64 free : {needed - 1, needed}) {
        SCOPED_TRACE(free);
        QFile::remove(Report());
        QStringList asked;
        PackageInstaller installer({}, 60);
        // The query stands in for the file system's free-space call and records which folder was
        // asked about.
        installer.SetFreeSpaceQuery([&](const QString& folder) {
            asked << folder;
            return free;
        });
        try {
            EXPECT_EQ(installer.Install(Request(archive)), PackageInstaller::Outcome::Installed);
            EXPECT_EQ(free, needed);
        } catch (const Exception& error) {
            EXPECT_LT(free, needed);
            EXPECT_EQ(error.Message(),
                      QStringLiteral("Impossibile decomprimere %1: servono %2 byte in %3, ne "
                                     "restano %4.")
                          .arg(archive)
                          .arg(needed)
                          .arg(asked.value(0))
                          .arg(free));
        }
        // Exactly one query per install, made for the extraction folder under RunFolder whether or
        // not the install goes on.
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked[0].startsWith(RunFolder() + QStringLiteral("/zzz")))
            << asked[0].toStdString();
        EXPECT_EQ(Runs().size(), free < needed ? 0 : 1);
        EXPECT_EQ(TempEntries(), QStringList());
    }
}

TEST_F(PackageInstallerTest, AFileThatIsNoZipCannotBeExtracted) {
    ScriptedPresenter presenter;
    // The single question raised about the unreadable archive is answered No, so the file must
    // stay.
    presenter.QueueAnswer(MsgBox::IdNo);
    const QString archive = WriteArchive("no zip at all, but long enough to be looked at");
    PackageInstaller installer({}, 60);
    try {
        installer.Install(Request(archive));
        ADD_FAILURE() << "installed";
    } catch (const Exception& error) {
        // The message names only the archive, with no reason appended.
        EXPECT_EQ(error.Message(), QStringLiteral("Impossibile decomprimere %1").arg(archive));
    }
    EXPECT_EQ(presenter.Messages().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(archive)); // the operator said No
    EXPECT_EQ(Runs(), QStringList());
}

} // namespace
