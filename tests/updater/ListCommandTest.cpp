/*
 * Runs the built updater program as a child process against a scratch workstation and checks what
 * its listing, JSON output, history and argument handling print and exit with. The fixture gives
 * each test a fresh root. SetUp copies the program into bin/ and writes a registry file naming the
 * main directory and an ini naming the update folder. Vorgo then starts that copy with the
 * registry path in its environment and no display variables. Helpers write package archives to the
 * update folder, fake installs below main/ and save a server catalogue with per-archive hashes,
 * and MakeDemo combines them into one scene with one package for each listing outcome.
 */
#include "PackageFixtures.h"
#include "TestRoot.h"
#include "TestZip.h"
#include "packages/ArchiveHash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Exit code -1 with empty streams is what Vorgo returns on timeout or abnormal exit, so any test
// expecting 0, 1 or 2 fails rather than passing on missing output.
struct Output {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// A package archive whose info names it, its version and its test file.
struct Archive {
    const char* PkgName;
    const char* Version;
    const char* TestFile; // SWBinFile; empty for none
    // Written verbatim into the archive info as the Order value.
    const char* Order;
    const char* FileName = nullptr; // the archive's name when not "<PkgName>.zip"
};

// A workstation of its own: the real updater in bin/, the suite's main directory, an update
// folder and the saved server catalogue, run without any display.
class ListCommandTest : public ::testing::Test {
protected:
    // Every path comes from Path, so it lies inside FRoot, which already exists because members
    // are initialised before SetUp runs.
    void SetUp() override {
        QDir().mkpath(Path("bin"));
        QDir().mkpath(Path("main/bin"));
        QDir().mkpath(Path("updates"));
        // ASSERT here stops the test before any run when the program cannot be copied into the
        // scratch bin/.
        ASSERT_TRUE(QFile::copy(QStringLiteral(VORGO_UPDATER_PROGRAM), Path("bin/vorgo")));
        // The registry file uses CRLF line endings and a local 8-bit path; Vorgo hands it to the
        // program through QUENDRA_REGISTRY.
        TestRoot::WriteBytes(Path("registry.ini"),
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QuendraMorlena]\r\nMainDir=" +
                                 Path("main").toLocal8Bit() + "\r\n");
        // ZipDir is written with a trailing slash, and the JSON test expects updateFolder to keep
        // that slash.
        TestRoot::WriteBytes(Path("etc/vorgo/vorgo.ini"),
                             "[Param]\r\nZipDir=" + Path("updates").toLocal8Bit() + "/\r\n");
    }

    // Joins the relative path to the scratch root, e.g. "bin" becomes <root>/bin.
    QString Path(const char* relative) const {
        return FRoot->filePath(QString::fromUtf8(relative));
    }
    // Folder("PAGELLE.zip") gives <root>/updates/PAGELLE.zip, the same form the program prints in
    // its messages, which is why expected texts are built with it.
    QString Folder(const QString& name) const { return Path("updates") + u'/' + name; }

    // Writes a zip holding pkginfo.dat and setup.sh; a second archive for the same package needs
    // FileName, or it would overwrite <PkgName>.zip.
    void AddArchive(const Archive& a) {
        const QString zipName = a.FileName ? QString::fromUtf8(a.FileName)
                                           : QString::fromUtf8(a.PkgName) + QStringLiteral(".zip");
        // SWName becomes "Programma " plus the package name, which the JSON test reads back as
        // name; an empty TestFile leaves SWBinFile with no value.
        const QByteArray info = "PkgName=" + QByteArray(a.PkgName) + "\r\nSWVersion=" + a.Version +
                                "\r\nZipName=" + zipName.toUtf8() + "\r\nSWName=Programma " +
                                a.PkgName + "\r\nSWBinFile=" + a.TestFile +
                                "\r\nAreaCode=A\r\nOrder=" + a.Order +
                                "\r\nSetupFileName=setup.sh\r\n";
        TestZip::Write(Folder(zipName), {TestZip::File("pkginfo.dat", info),
                                         TestZip::File("setup.sh", "#!/bin/sh\n")});
    }
    // An installed program below the main directory with the version its setup wrote.
    void Install(const char* testFile, const QByteArray& version) {
        // The program file is placed under main/ with the path exactly as given, so letter case
        // matters here but not in the archive info.
        const QString file = Path("main/") + QString::fromUtf8(testFile);
        TestRoot::WriteBytes(file, "program");
        // With an empty version no .version file is written, and the listing then shows the
        // installed version as "?".
        if (!version.isEmpty())
            TestRoot::WriteBytes(file + QStringLiteral(".version"), version + "\n");
    }
    void SaveCatalogue(const QList<PackageRecord>& rows, const QHash<QString, QString>& hashes) {
        // Hashes are keyed by archive file name, matching the ZipName each archive carries.
        PackageFixtures::WriteHashedCatalogue(Path("usr/dati/vorgo/ziplist-inet.cds"), rows,
                                              hashes);
    }
    // Hashes the archive as it is on disk, so it must be called after AddArchive has written it.
    QString Hash(const QString& zipName) const { return ArchiveHash::OfFile(Folder(zipName)); }

    Output Vorgo(const QStringList& arguments) const {
        // Display variables are removed so the program runs without a display, as the fixture
        // requires.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromUtf8(name));
        environment.insert(QStringLiteral("QUENDRA_REGISTRY"), Path("registry.ini"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(Path("bin/vorgo"), arguments);
        // Waits up to 60 seconds; a hang or a crash yields the default Output.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return {};
        // Both streams are read only after the process has finished and are decoded as UTF-8.
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // Installed, missing, newer, older, not for this workstation, only on the server, and an
    // archive the catalogue gives another hash.
    void MakeDemo() {
        // REGISTRO has two archives, 2.1.0 under the default name and 2.0 under REGISTRO-2.0.zip;
        // the listing shows 2.1.0 in FOLDER and the 2.0 file stays.
        AddArchive({"REGISTRO", "2.1.0", "bin/registro", "1"});
        AddArchive({"REGISTRO", "2.0", "bin/registro", "1", "REGISTRO-2.0.zip"});
        // ALUNNI is installed at 3.0 against 2.5 in the folder, giving skip as already newer.
        AddArchive({"ALUNNI", "2.5", "bin/alunni", "2"});
        // ORARIO gets no Install call, so its test file is missing and it is skipped as not
        // installed.
        AddArchive({"ORARIO", "1.0", "bin/orario", "3"});
        AddArchive({"PAGELLE", "1.1", "bin/pagelle", "4"});
        // SEDIVIEW names no test file, so its installed state is shown as n/a.
        AddArchive({"SEDIVIEW", "1.0", "", "5"});
        // Found without regard to letter case, as the install finds it.
        AddArchive({"MENSA", "1.0", "BIN/Mensa", "6"});
        Install("bin/registro", "2.1.0");
        Install("bin/alunni", "3.0");
        Install("bin/pagelle", "1.0.7");
        Install("bin/mensa", "");
        using PackageFixtures::Record;
        // The server has REGISTRO at 2.2, above the folder's 2.1.0; BIBLIO has no archive at all
        // and lists as absent.
        QList<PackageRecord> rows{Record("REGISTRO", "2.2"), Record("ALUNNI", "2.5"),
                                  Record("ORARIO", "1.0"),   Record("PAGELLE", "1.1"),
                                  Record("SEDIVIEW", "1.0"), Record("MENSA", "1.0"),
                                  Record("BIBLIO", "4.0")};
        rows.last().SWBinFile = QStringLiteral("bin/biblio");
        // Adds a catalogue row for the second REGISTRO archive so that its hash is listed too.
        rows.append(PackageFixtures::ArchiveRow(QStringLiteral("REGISTRO"),
                                                QStringLiteral("REGISTRO-2.0.zip")));
        QHash<QString, QString> hashes;
        for (const char* name : {"REGISTRO.zip", "REGISTRO-2.0.zip", "ALUNNI.zip", "ORARIO.zip",
                                 "SEDIVIEW.zip", "MENSA.zip"})
            hashes.insert(QString::fromUtf8(name), Hash(QString::fromUtf8(name)));
        // PAGELLE gets a hash that is not its archive's, so the listing expects refuse with the
        // checksum message.
        hashes.insert(QStringLiteral("PAGELLE.zip"), QString(64, u'0'));
        SaveCatalogue(rows, hashes);
    }

    // Created at construction, before SetUp, so Path works from the first line of SetUp.
    std::unique_ptr<QTemporaryDir> FRoot = TestRoot::NewScratchDir();
};

TEST_F(ListCommandTest, ListsEveryPackageWithWhatTheInstallWouldDo) {
    MakeDemo();
    // Exit 0 and empty stderr even with PAGELLE refused: the refusal is reported only in the
    // REASON column.
    const Output run = Vorgo({QStringLiteral("--list")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Err, QString());
    const QString checksum =
        QStringLiteral("Il checksum dell'archivio %1 non corrisponde: il pacchetto non viene "
                       "installato.")
            .arg(Folder(QStringLiteral("PAGELLE.zip")));
    // Installed/folder/server/action per row: REGISTRO 2.1.0 < 2.2 installs, MENSA is found
    // despite the case difference and installs with unknown version, BIBLIO exists only on the
    // server.
    const QStringList expected{
        QStringLiteral("PACKAGE\tINSTALLED\tFOLDER\tSERVER\tACTION\tREASON"),
        QStringLiteral("REGISTRO\t2.1.0\t2.1.0\t2.2\tinstall\t-"),
        QStringLiteral("ALUNNI\t3.0\t2.5\t2.5\tskip\tIGNORATO: versione installata è più recente"),
        QStringLiteral("ORARIO\t-\t1.0\t1.0\tskip\tIGNORATO: software non installato"),
        QStringLiteral("PAGELLE\t1.0.7\t1.1\t1.1\trefuse\t") + checksum,
        QStringLiteral(
            "SEDIVIEW\tn/a\t1.0\t1.0\tskip\tIGNORATO: solo per client di amministrazione"),
        QStringLiteral("MENSA\t?\t1.0\t1.0\tinstall\t-"),
        QStringLiteral("BIBLIO\t-\t-\t4.0\tabsent\t-"),
    };
    // SkipEmptyParts drops the empty piece after the final newline, so the trailing newline is
    // checked separately below.
    EXPECT_EQ(run.Out.split(u'\n', Qt::SkipEmptyParts), expected) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.endsWith(u'\n'));
    // The listing deletes nothing: the superseded archive stays.
    EXPECT_TRUE(QFileInfo::exists(Folder(QStringLiteral("REGISTRO-2.0.zip"))));
}

TEST_F(ListCommandTest, JsonGivesTheSameForScripts) {
    MakeDemo();
    const Output run = Vorgo({QStringLiteral("--json")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.Out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.Out.toStdString();
    const QJsonObject top = document.object();
    EXPECT_EQ(top.value(QStringLiteral("updateFolder")).toString(), Path("updates") + u'/');
    EXPECT_EQ(top.value(QStringLiteral("serverCatalogue")).toString(),
              Path("usr/dati/vorgo/ziplist-inet.cds"));
    // Entries are keyed by their package field, so the order of the JSON array is not checked.
    QHash<QString, QJsonObject> packages;
    for (const QJsonValue& value : top.value(QStringLiteral("packages")).toArray())
        packages.insert(value.toObject().value(QStringLiteral("package")).toString(),
                        value.toObject());
    // Seven entries: six packages with archives, where REGISTRO's two archives count once, plus
    // the server-only BIBLIO.
    ASSERT_EQ(packages.size(), 7);
    const QJsonObject registro = packages.value(QStringLiteral("REGISTRO"));
    EXPECT_EQ(registro.value(QStringLiteral("name")).toString(),
              QStringLiteral("Programma REGISTRO"));
    EXPECT_EQ(registro.value(QStringLiteral("archive")).toString(), QStringLiteral("REGISTRO.zip"));
    EXPECT_EQ(registro.value(QStringLiteral("testFile")).toString(),
              QStringLiteral("bin/registro"));
    EXPECT_EQ(registro.value(QStringLiteral("installed")), QJsonValue(true));
    EXPECT_EQ(registro.value(QStringLiteral("installedVersion")).toString(),
              QStringLiteral("2.1.0"));
    EXPECT_EQ(registro.value(QStringLiteral("folderVersion")).toString(), QStringLiteral("2.1.0"));
    EXPECT_EQ(registro.value(QStringLiteral("serverVersion")).toString(), QStringLiteral("2.2"));
    EXPECT_EQ(registro.value(QStringLiteral("action")).toString(), QStringLiteral("install"));
    // An install action carries a null reason rather than the "-" shown in the table.
    EXPECT_TRUE(registro.value(QStringLiteral("reason")).isNull());

    const QJsonObject orario = packages.value(QStringLiteral("ORARIO"));
    // ORARIO has a test file that is absent, so installed is false and installedVersion is null.
    EXPECT_EQ(orario.value(QStringLiteral("installed")), QJsonValue(false));
    EXPECT_TRUE(orario.value(QStringLiteral("installedVersion")).isNull());
    EXPECT_EQ(orario.value(QStringLiteral("reason")).toString(),
              QStringLiteral("IGNORATO: software non installato"));

    const QJsonObject sedi = packages.value(QStringLiteral("SEDIVIEW"));
    EXPECT_TRUE(sedi.value(QStringLiteral("testFile")).isNull());
    // With no test file there is nothing to check, so installed is null, not false.
    EXPECT_TRUE(sedi.value(QStringLiteral("installed")).isNull());

    const QJsonObject biblio = packages.value(QStringLiteral("BIBLIO"));
    EXPECT_EQ(biblio.value(QStringLiteral("action")).toString(), QStringLiteral("absent"));
    // The server-only package has null archive and folderVersion but keeps its serverVersion.
    EXPECT_TRUE(biblio.value(QStringLiteral("archive")).isNull());
    EXPECT_TRUE(biblio.value(QStringLiteral("folderVersion")).isNull());
    EXPECT_EQ(biblio.value(QStringLiteral("serverVersion")).toString(), QStringLiteral("4.0"));
}

// No catalogue is saved here, so SERVER is "-" and no hash can refuse the archive.
TEST_F(ListCommandTest, WithoutASavedCatalogueTheServerColumnIsEmptyAndNothingIsRefused) {
    AddArchive({"PAGELLE", "1.1", "bin/pagelle", "1"});
    Install("bin/pagelle", "1.1");
    const Output run =
        Vorgo({QStringLiteral("--list"), QStringLiteral("--folder"), Path("updates")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, QStringLiteral("PACKAGE\tINSTALLED\tFOLDER\tSERVER\tACTION\tREASON\n"
                                      "PAGELLE\t1.1\t1.1\t-\tinstall\t-\n"));
}

TEST_F(ListCommandTest, ArchivesThatCannotBeReadAreNamedAndKept) {
    AddArchive({"PAGELLE", "1.1", "bin/pagelle", "1"});
    // rotto.zip is no zip at all, and vuoto.zip is a zip without pkginfo.dat.
    TestRoot::WriteBytes(Folder(QStringLiteral("rotto.zip")), "no zip at all");
    TestZip::Write(Folder(QStringLiteral("vuoto.zip")), {TestZip::File("readme.txt", "x")});
    const Output run = Vorgo({QStringLiteral("--list")});
    // Unreadable archives make the run end with exit 1, yet the readable PAGELLE is still listed.
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Out.contains(QStringLiteral("\nPAGELLE\t-\t1.1\t-\tskip\t")))
        << run.Out.toStdString();
    EXPECT_TRUE(
        run.Err.contains(QStringLiteral("vorgo: Il file %1 non risulta essere uno zip valido\n")
                             .arg(Folder(QStringLiteral("rotto.zip")))))
        << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Pacchetto non conforme Zip File: %1")
                                     .arg(Folder(QStringLiteral("vuoto.zip")))))
        << run.Err.toStdString();
    // No text starting "Si vuole" may appear, so the listing never prints that question.
    EXPECT_FALSE(run.Err.contains(QStringLiteral("Si vuole"))) << run.Err.toStdString();
    // Both unreadable archives are left in place, as the listing deletes nothing.
    EXPECT_TRUE(QFileInfo::exists(Folder(QStringLiteral("rotto.zip"))));
    EXPECT_TRUE(QFileInfo::exists(Folder(QStringLiteral("vuoto.zip"))));
}

TEST_F(ListCommandTest, WhatCannotBeReadEndsWithExitOneAndItsReason) {
    TestRoot::WriteBytes(Path("a-file"), "x");
    const struct {
        const char* Case;
        QStringList Arguments;
        QString Reason;
    } cases[] = {
        {"missing folder",
         {QStringLiteral("--list"), QStringLiteral("--folder"), Path("nowhere")},
         QStringLiteral("Cannot read the update folder %1. No such file or directory")
             .arg(Path("nowhere"))},
        {"a file, no folder",
         {QStringLiteral("--json"), QStringLiteral("--folder"), Path("a-file")},
         QStringLiteral("Cannot read the update folder %1. Not a directory").arg(Path("a-file"))},
    };
    // Each failure is labelled with its case; stdout must stay empty and stderr must hold exactly
    // one prefixed line.
    for (const auto& c : cases) {
        const Output run = Vorgo(c.Arguments);
        EXPECT_EQ(run.ExitCode, 1) << c.Case;
        EXPECT_EQ(run.Out, QString()) << c.Case;
        EXPECT_EQ(run.Err, QStringLiteral("vorgo: ") + c.Reason + u'\n') << c.Case;
    }
    // The configured folder, and a saved catalogue that is no catalogue.
    TestRoot::WriteBytes(Path("usr/dati/vorgo/ziplist-inet.cds"), "garbage");
    const Output run = Vorgo({QStringLiteral("--list")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, QString());
    EXPECT_TRUE(
        run.Err.startsWith(QStringLiteral("vorgo: Cannot read the saved server catalogue ") +
                           Path("usr/dati/vorgo/ziplist-inet.cds")))
        << run.Err.toStdString();
}

TEST_F(ListCommandTest, HistoryShowsItsLastLinesUnderTheHeader) {
    const QString header = QStringLiteral(
        "TIME\tWORKSTATION\tUSER\tPACKAGE\tBEFORE\tAFTER\tRESULT\tEXIT\tSECONDS\tDETAIL\n");
    // With no history file, --history prints only the header and succeeds.
    const Output none = Vorgo({QStringLiteral("--history")});
    EXPECT_EQ(none.ExitCode, 0) << none.Err.toStdString();
    EXPECT_EQ(none.Out, header);
    EXPECT_EQ(none.Err, QString());

    const QByteArray first = "2026-12-14T21:30:05Z\tpc07\ttecnico\tProgramma UNO\t1.0\t1.1\t"
                             "installed\t0\t2.5\t-\n";
    const QByteArray second = "2026-12-14T21:30:09Z\tpc07\ttecnico\tProgramma DUE\t-\t-\t"
                              "skipped\t-\t-\tIGNORATO: software non installato\n";
    const QByteArray third = "2026-12-14T21:30:12Z\tpc07\ttecnico\tProgramma TRE\tn/a\tn/a\t"
                             "failed\t-\t-\tIl file /srv/TRE.ZIP non esiste\n";
    const QString history = Path("usr/dati/vorgo/install-history.tsv");
    TestRoot::WriteBytes(history, header.toUtf8() + first + second + third);
    // "2" prints the header and then the last two lines, second and third.
    const Output two = Vorgo({QStringLiteral("--history"), QStringLiteral("2")});
    EXPECT_EQ(two.ExitCode, 0) << two.Err.toStdString();
    EXPECT_EQ(two.Out, header + QString::fromUtf8(second + third));
    // Without a count all three lines come out, so the default shows at least three.
    EXPECT_EQ(Vorgo({QStringLiteral("--history")}).Out,
              header + QString::fromUtf8(first + second + third));

    // What stands in the history's place is not followed.
    QFile::remove(history);
    TestRoot::WriteBytes(Path("secret"), "secret\n");
    // The history path is now a symbolic link to another file; the program must fail with exit 1
    // and not echo that file's contents.
    ASSERT_TRUE(QFile::link(Path("secret"), history));
    const Output link = Vorgo({QStringLiteral("--history"), QStringLiteral("2")});
    EXPECT_EQ(link.ExitCode, 1);
    EXPECT_EQ(link.Out, QString());
    EXPECT_TRUE(link.Err.startsWith(
        QStringLiteral("vorgo: Cannot read the install history: %1 ").arg(history)))
        << link.Err.toStdString();
    EXPECT_FALSE(link.Err.contains(QStringLiteral("secret\n")));
}

TEST_F(ListCommandTest, HelpAndWrongArguments) {
    // Help goes to stdout with exit 0 and starts with the usage line.
    const Output help = Vorgo({QStringLiteral("--help")});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(help.Out.startsWith(QStringLiteral("usage: vorgo "))) << help.Out.toStdString();
    EXPECT_TRUE(help.Out.contains(QStringLiteral("--list")));
    EXPECT_TRUE(help.Out.contains(QStringLiteral("vorgo --history [N]\n")));
    EXPECT_EQ(help.Err, QString());
    const struct {
        QStringList Arguments;
        const char* Error;
    } cases[] = {
        {{QStringLiteral("--list"), QStringLiteral("--bogus")},
         "vorgo: unknown argument --bogus\n"},
        {{QStringLiteral("--list"), QStringLiteral("--folder")},
         "vorgo: --folder needs a folder\n"},
        {{QStringLiteral("--history"), QStringLiteral("0")},
         "vorgo: --history needs a number of lines above 0\n"},
        {{QStringLiteral("--history"), QStringLiteral("zwei")},
         "vorgo: --history needs a number of lines above 0\n"},
        {{QStringLiteral("--history"), QStringLiteral("--json")},
         "vorgo: --history goes without --list, --json, --install and --folder\n"},
        {{QStringLiteral("--install"), QStringLiteral("--history")},
         "vorgo: --history goes without --list, --json, --install and --folder\n"},
        {{QStringLiteral("--install"), QStringLiteral("--list")},
         "vorgo: --install does not go with --list or --json\n"},
    };
    // Each wrong argument gives exit 2, empty stdout and an error line followed directly by the
    // usage text on stderr.
    for (const auto& c : cases) {
        const Output run = Vorgo(c.Arguments);
        EXPECT_EQ(run.ExitCode, 2) << c.Error;
        EXPECT_EQ(run.Out, QString()) << c.Error;
        EXPECT_TRUE(run.Err.startsWith(QString::fromUtf8(c.Error) + QStringLiteral("usage: vorgo")))
            << run.Err.toStdString();
    }
}

} // namespace
