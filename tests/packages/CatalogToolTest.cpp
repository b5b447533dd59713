#include "QtPrinters.h"
#include "TestRoot.h"
#include "TestZip.h"
#include "packages/CatalogueSignature.h"
#include "packages/PackageRecord.h"
#include "platform/DataSet.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace {

struct ToolRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Runs the built vorgo-catalog program.
class CatalogToolTest : public ::testing::Test {
protected:
    void SetUp() override { FScratch = TestRoot::NewScratchDir(); }

    QString Path(const QString& name) const { return FScratch->filePath(name); }

    static ToolRun Run(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral(VORGO_CATALOG_TOOL), arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    void Package(const QString& fileName, const QByteArray& info, bool readme) {
        QList<TestZip::Entry> entries{TestZip::File("pkginfo.dat", info),
                                      TestZip::File("setup.exe", "setup")};
        if (readme)
            entries.append(TestZip::File("Readme.txt", "notes"));
        TestZip::Write(Path(QStringLiteral("repos/") + fileName), entries);
    }

    void GoodPackages() {
        QDir().mkpath(Path(QStringLiteral("repos")));
        Package(QStringLiteral("aggrapido.zip"),
                "PkgName=AGGRAPIDO\r\nAreaCode=01\r\nOrder=1\r\nZipName=aggrapido.zip\r\n"
                "SWName=Aggiornamento rapido\r\nSWVersion=2.0.22\r\nSetupFileName=setup.exe\r\n"
                "ZipByteSize=1\r\n",
                true);
        Package(QStringLiteral("ALUNNI.zip"),
                "PkgName=ALUNNI\r\nAreaCode=02\r\nOrder=10\r\nZipName=alunni.zip\r\n"
                "SWName=Alunni \xE8 classi\r\nSWVersion=4.12\r\nDependencyList=AGGRAPIDO\r\n",
                false);
    }

    // A package that publish accepts; extra lines come first, so they win over the defaults.
    void PublishablePackage(const QString& fileName, const QByteArray& extraInfo = {},
                            QList<TestZip::Entry> extraEntries = {}) {
        QDir().mkpath(Path(QStringLiteral("repos")));
        const QByteArray name = QFileInfo(fileName).completeBaseName().toUpper().toLatin1();
        const QByteArray info = extraInfo + "PkgName=" + name + "\r\nAreaCode=01\r\nOrder=1\r\n" +
                                "ZipName=" + fileName.toLatin1() + "\r\nSWName=Modulo " + name +
                                "\r\nSWVersion=1.0\r\nSetupFileName=setup.exe\r\n";
        extraEntries.prepend(TestZip::File("setup.exe", "setup"));
        extraEntries.prepend(TestZip::File("pkginfo.dat", info));
        TestZip::Write(Path(QStringLiteral("repos/") + fileName), extraEntries);
    }

    ToolRun Publish(const QStringList& options = {}) const {
        return Run(QStringList{QStringLiteral("publish"), Path(QStringLiteral("repos")),
                               Path(QStringLiteral("www"))} +
                   options);
    }

    // Every file below a folder with its bytes, to tell whether anything changed.
    static QMap<QString, QByteArray> Tree(const QString& folder) {
        QMap<QString, QByteArray> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            files.insert(QDir(folder).relativeFilePath(file), TestRoot::ReadBytes(file));
        }
        return files;
    }

    // Runs keygen with no umask at all, so the private key's rights are the tool's own doing.
    static ToolRun KeygenWithoutUmask(const QString& privateKey, const QString& publicKey) {
        const mode_t previous = umask(0);
        const auto restore = qScopeGuard([previous] { umask(previous); });
        return Run({QStringLiteral("keygen"), privateKey, publicKey});
    }

    std::unique_ptr<QTemporaryDir> FScratch;
};

TEST_F(CatalogToolTest, BuildsACatalogueFromAFolderOfArchives) {
    GoodPackages();
    const QString catalogue = Path(QStringLiteral("ziplist.cds"));
    const ToolRun run = Run({QStringLiteral("build"), Path(QStringLiteral("repos")), catalogue});
    ASSERT_EQ(run.ExitCode, 0) << qPrintable(run.Err);
    EXPECT_TRUE(run.Out.contains(QStringLiteral("2 packages written")));

    DataSet loaded;
    loaded.LoadFromFile(catalogue);
    ASSERT_EQ(loaded.RecordCount(), 2);
    loaded.First();
    const PackageRecord first = PackageRecord::FromDataSet(loaded);
    EXPECT_EQ(first.PkgName, QStringLiteral("AGGRAPIDO"));
    EXPECT_EQ(first.SWVersion, QStringLiteral("2.0.22"));
    EXPECT_EQ(first.ZipByteSize,
              QString::number(QFileInfo(Path(QStringLiteral("repos/aggrapido.zip"))).size()));
    EXPECT_TRUE(first.ReadmeExists);
    loaded.Next();
    const PackageRecord second = PackageRecord::FromDataSet(loaded);
    EXPECT_EQ(second.SWName, QStringLiteral("Alunni è classi"));
    EXPECT_EQ(second.ZipName, QStringLiteral("alunni.zip"));
    EXPECT_FALSE(second.ReadmeExists);
}

// The release notes are seen in the archive's directory: the same archive gives the same
// catalogue whether or not the notes would fit where the tool may write files.
TEST_F(CatalogToolTest, ReleaseNotesAreSeenWhateverRoomIsLeftForFiles) {
    QDir().mkpath(Path(QStringLiteral("repos")));
    TestZip::Write(Path(QStringLiteral("repos/notes.zip")),
                   {TestZip::File("pkginfo.dat", "PkgName=NOTES\r\nZipName=notes.zip\r\n"
                                                 "SetupFileName=setup.exe\r\n"),
                    TestZip::File("setup.exe", "setup"),
                    TestZip::File("Readme.txt", QByteArray(8 * 1024 * 1024, '\0'))});
    for (const bool roomy : {true, false}) {
        SCOPED_TRACE(roomy ? "with room" : "with little room for files");
        const QString catalogue = Path(QStringLiteral("ziplist.cds"));
        QFile::remove(catalogue);
        // No file may grow past a megabyte or two; a write beyond fails instead of ending the tool.
        const QString limit = roomy ? QString() : QStringLiteral("trap '' XFSZ; ulimit -f 2048; ");
        QProcess process;
        process.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), limit + QStringLiteral("exec \"$0\" build \"$1\" \"$2\""),
             QStringLiteral(VORGO_CATALOG_TOOL), Path(QStringLiteral("repos")), catalogue});
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        DataSet loaded;
        loaded.LoadFromFile(catalogue);
        ASSERT_EQ(loaded.RecordCount(), 1);
        EXPECT_TRUE(PackageRecord::FromDataSet(loaded).ReadmeExists);
    }
}

TEST_F(CatalogToolTest, ShowsAndConvertsBothEncodings) {
    GoodPackages();
    const QString binary = Path(QStringLiteral("ziplist.cds"));
    ASSERT_EQ(Run({QStringLiteral("build"), Path(QStringLiteral("repos")), binary}).ExitCode, 0);
    const QString xml = Path(QStringLiteral("ziplist.xml"));
    const QString back = Path(QStringLiteral("back.cds"));
    ASSERT_EQ(Run({QStringLiteral("convert"), binary, xml, QStringLiteral("--xml")}).ExitCode, 0);
    ASSERT_EQ(Run({QStringLiteral("convert"), xml, back, QStringLiteral("--binary")}).ExitCode, 0);
    EXPECT_TRUE(TestRoot::ReadBytes(xml).startsWith("<?xml"));
    EXPECT_EQ(TestRoot::ReadBytes(back), TestRoot::ReadBytes(binary));

    const ToolRun shownBinary = Run({QStringLiteral("show"), binary});
    const ToolRun shownXml = Run({QStringLiteral("show"), xml});
    ASSERT_EQ(shownBinary.ExitCode, 0);
    EXPECT_TRUE(shownBinary.Out.startsWith(
        binary + QStringLiteral(": binary data packet, 15 fields, 2 rows\n")));
    EXPECT_TRUE(
        shownXml.Out.startsWith(xml + QStringLiteral(": XML data packet, 15 fields, 2 rows\n")));
    EXPECT_EQ(shownBinary.Out.section(QLatin1Char('\n'), 1),
              shownXml.Out.section(QLatin1Char('\n'), 1));
    for (const char* line : {"  ZipName          string(200)\n", "  _ReadmeExists    boolean\n",
                             "Row 2:\n", "  SWName           Alunni è classi\n",
                             "  SWVersion        4.12\n", "  PkgInfoVersion   \n"})
        EXPECT_TRUE(shownBinary.Out.contains(QString::fromUtf8(line))) << line;
}

TEST_F(CatalogToolTest, RefusesArchivesTheProgramsCouldNotUse) {
    GoodPackages();
    Package(QStringLiteral("noinfo.zip"), "", false);
    TestZip::Write(Path(QStringLiteral("repos/empty.zip")), {TestZip::File("setup.exe", "s")});
    Package(QStringLiteral("renamed.zip"), "PkgName=R\r\nZipName=original.zip\r\n", false);
    Package(QStringLiteral("unsafe.zip"),
            "PkgName=U\r\nZipName=unsafe.zip\r\nSetupFileName=../x.exe\r\n", false);
    TestRoot::WriteBytes(Path(QStringLiteral("repos/broken.zip")), "not a zip");
    const QString catalogue = Path(QStringLiteral("ziplist.cds"));
    const ToolRun run = Run({QStringLiteral("build"), Path(QStringLiteral("repos")), catalogue});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(catalogue));
    for (const char* expected :
         {"broken.zip: \"", "is not a valid Zip file.", "empty.zip: Cannot open file",
          "renamed.zip: ZipName \"original.zip\" does not name the archive itself",
          "unsafe.zip: ZipName and SetupFileName must be plain file names",
          "noinfo.zip: ZipName \"\" does not name", "5 archive(s) refused"})
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                   << qPrintable(run.Err);
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("repos/broken.zip"))));
}

TEST_F(CatalogToolTest, ErrorsGiveClearMessagesAndNonZeroExits) {
    TestRoot::WriteBytes(Path(QStringLiteral("plain.txt")), "no packet in here");
    const struct {
        QStringList arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {{}, 2, "usage: vorgo-catalog show FILE"},
        {{"show"}, 2, "wrong use of show"},
        {{"convert", "a", "b"}, 2, "wrong use of convert"},
        {{"show", "a", "--json"}, 2, "--json is an option of status only"},
        {{"show", "a", "--csv"}, 2, "unknown option --csv"},
        {{"frobnicate"}, 2, "wrong use of frobnicate"},
        {{"publish", FScratch->path()}, 2, "wrong use of publish"},
        {{"publish", "a", "b", "--xml-utf8"}, 2, "wrong use of publish"},
        {{"--help", "show"}, 2, "unknown option --help"},
        {{"keygen", "a"}, 2, "wrong use of keygen"},
        {{"keygen", "a", "a"}, 2, "the two key files must differ"},
        {{"sign", "a", "b", "--xml"}, 2, "wrong use of sign"},
        {{"sign", "a", "b", "--valid-days"}, 2, "--valid-days needs a number of days"},
        {{"sign", "a", "b", "--valid-days", "0"}, 2, "--valid-days needs a number of days"},
        {{"sign", "a", "b", "--valid-days", "3651"}, 2, "--valid-days needs a number of days"},
        {{"sign", "a", "b", "--valid-days", "7x"}, 2, "--valid-days needs a number of days"},
        {{"show", "a", "--valid-days", "7"}, 2, "wrong use of show"},
        {{"build", "a", "b", "--replace-changed-archives"},
         2,
         "--replace-changed-archives is an option of publish only"},
        {{"publish", Path(QStringLiteral("nowhere")), Path(QStringLiteral("www"))},
         1,
         "is not a folder"},
        {{"publish", FScratch->path(), Path(QStringLiteral("www"))},
         1,
         "holds no package archives"},
        {{"show", Path(QStringLiteral("missing.cds"))}, 1, "missing.cds"},
        {{"show", Path(QStringLiteral("plain.txt"))}, 1, "Missing data provider or data packet"},
        {{"convert", Path(QStringLiteral("plain.txt")), Path(QStringLiteral("out.cds")),
          "--binary"},
         1,
         "Missing data provider or data packet"},
        {{"build", Path(QStringLiteral("nowhere")), Path(QStringLiteral("out.cds"))},
         1,
         "is not a folder"},
        {{"build", FScratch->path(), Path(QStringLiteral("out.cds"))},
         1,
         "holds no package archives"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Run(c.arguments);
        EXPECT_EQ(run.ExitCode, c.exitCode) << qPrintable(c.arguments.join(' '));
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.message)))
            << qPrintable(c.arguments.join(' ')) << "\n"
            << qPrintable(run.Err);
    }
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("out.cds"))));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("www"))));
}

TEST_F(CatalogToolTest, HelpAndVersionGoToStandardOutput) {
    const ToolRun help = Run({QStringLiteral("--help")});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(help.Out.startsWith(QStringLiteral("usage: vorgo-catalog show FILE\n")));
    EXPECT_TRUE(help.Out.contains(QStringLiteral("vorgo-catalog publish FOLDER SERVER_ROOT")));
    EXPECT_TRUE(help.Out.contains(QStringLiteral("[--replace-changed-archives]")));
    EXPECT_TRUE(help.Out.contains(QStringLiteral("vorgo-catalog keygen PRIVATE_KEY PUBLIC_KEY")));
    EXPECT_TRUE(
        help.Out.contains(QStringLiteral("vorgo-catalog sign PRIVATE_KEY FILE [--valid-days N]")));
    EXPECT_TRUE(help.Err.isEmpty());
    const ToolRun version = Run({QStringLiteral("--version")});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, QStringLiteral("vorgo-catalog " VORGO_VERSION "\n"));
}

TEST_F(CatalogToolTest, PublishLaysOutTheServerTree) {
    PublishablePackage(QStringLiteral("aggrapido.zip"), {},
                       {TestZip::File("readme.txt", "novità")});
    PublishablePackage(QStringLiteral("Alunni.zip"), "SWName=Alunni \xE8 classi\r\n");
    const ToolRun run = Publish();
    ASSERT_EQ(run.ExitCode, 0) << qPrintable(run.Err);
    EXPECT_TRUE(run.Err.isEmpty()) << qPrintable(run.Err);
    const QString www = Path(QStringLiteral("www"));
    EXPECT_TRUE(run.Out.contains(QStringLiteral("2 packages published")));
    const QMap<QString, QByteArray> tree = Tree(www);
    EXPECT_EQ(tree.keys(),
              (QStringList{QStringLiteral("_updates/note/news/news.switch"),
                           QStringLiteral("_updates/quendra-suite/repos/aggrapido.zip"),
                           QStringLiteral("_updates/quendra-suite/repos/alunni.zip"),
                           QStringLiteral("_updates/quendra-suite/ziplist.cds")}));
    EXPECT_EQ(tree.value(QStringLiteral("_updates/quendra-suite/repos/alunni.zip")),
              TestRoot::ReadBytes(Path(QStringLiteral("repos/Alunni.zip"))));
    EXPECT_TRUE(tree.value(QStringLiteral("_updates/note/news/news.switch")).isEmpty());
    // The web server reads the files under another user.
    for (const QString& file : tree.keys())
        EXPECT_TRUE(QFileInfo(QDir(www).filePath(file)).permissions() & QFile::ReadOther)
            << qPrintable(file);

    DataSet catalogue;
    catalogue.LoadFromFile(
        QDir(www).filePath(QStringLiteral("_updates/quendra-suite/ziplist.cds")));
    ASSERT_EQ(catalogue.RecordCount(), 2);
    catalogue.First();
    EXPECT_EQ(PackageRecord::FromDataSet(catalogue).PkgName, QStringLiteral("AGGRAPIDO"));
    EXPECT_TRUE(PackageRecord::FromDataSet(catalogue).ReadmeExists);
    catalogue.Next();
    const PackageRecord alunni = PackageRecord::FromDataSet(catalogue);
    EXPECT_EQ(alunni.SWName, QStringLiteral("Alunni è classi"));
    EXPECT_EQ(alunni.ZipName, QStringLiteral("Alunni.zip"));
    EXPECT_EQ(alunni.ZipByteSize,
              QString::number(QFileInfo(Path(QStringLiteral("repos/Alunni.zip"))).size()));

    // Every row lists the SHA-256 of the archive the server offers, as sha256sum writes it.
    const Field* hash = catalogue.FindField(QStringLiteral("ZipSha256"));
    ASSERT_NE(hash, nullptr);
    EXPECT_EQ(hash->Size(), 64);
    for (catalogue.First(); !catalogue.Eof(); catalogue.Next()) {
        const QString zipName = catalogue.FieldByName(QStringLiteral("ZipName")).AsString();
        SCOPED_TRACE(qPrintable(zipName));
        QProcess sha256sum;
        sha256sum.start(QStringLiteral("sha256sum"),
                        {QDir(www).filePath(QStringLiteral("_updates/quendra-suite/repos/") +
                                            zipName.toLower())});
        ASSERT_TRUE(sha256sum.waitForFinished(60000));
        const QString expected = QString::fromLatin1(sha256sum.readAllStandardOutput()).left(64);
        EXPECT_EQ(expected.size(), 64);
        EXPECT_EQ(hash->AsString(), expected);
    }
}

TEST_F(CatalogToolTest, PublishKeepsTheNewsSwitchAndOlderArchives) {
    const QString www = Path(QStringLiteral("www"));
    const QString newsSwitch = QDir(www).filePath(QStringLiteral("_updates/note/news/news.switch"));
    QDir().mkpath(QFileInfo(newsSwitch).path());
    TestRoot::WriteBytes(newsSwitch, "News=1\r\n");
    const QString older =
        QDir(www).filePath(QStringLiteral("_updates/quendra-suite/repos/old.zip"));
    QDir().mkpath(QFileInfo(older).path());
    TestRoot::WriteBytes(older, "an archive of an earlier catalogue");
    PublishablePackage(QStringLiteral("aggrapido.zip"));
    ASSERT_EQ(Publish().ExitCode, 0);
    EXPECT_EQ(TestRoot::ReadBytes(newsSwitch), QByteArray("News=1\r\n"));
    EXPECT_EQ(TestRoot::ReadBytes(older), QByteArray("an archive of an earlier catalogue"));
}

TEST_F(CatalogToolTest, PublishRefusesBrokenPackagesAndWritesNothing) {
    const QByteArray tooLongName(51, 'x');
    const struct {
        const char* name;
        QByteArray info;
        QList<TestZip::Entry> entries;
        const char* message;
    } cases[] = {
        {"version.zip",
         "SWVersion=10.20.30.40.50\r\n",
         {},
         "version.zip: SWVersion \"10.20.30.40.50\" is longer than 10 characters and would be "
         "cut to \"10.20.30.4\""},
        {"longname.zip",
         "SWName=" + tooLongName + "\r\n",
         {},
         "longname.zip: SWName \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\" is longer "
         "than 50"},
        {"noname.zip", "PkgName= \r\n", {}, "noname.zip: PkgName is empty"},
        {"twin.zip",
         "PkgName=Aggrapido\r\n",
         {},
         "twin.zip: PkgName \"Aggrapido\" is used by aggrapido.zip too"},
        {"nosetup.zip",
         "SetupFileName=install.exe\r\n",
         {},
         "nosetup.zip: the setup program \"install.exe\" is not at the top of the archive"},
        {"emptysetup.zip", "SetupFileName=\r\n", {}, "emptysetup.zip: SetupFileName is empty"},
        {"escape.zip",
         {},
         {TestZip::File("../escape.sh", "x")},
         "escape.zip: the entry \"..\\escape.sh\" would leave the folder"},
        {"utf8.zip",
         "SWName=Pagelle e voti \xC3\xA8 scrutini\r\n",
         {},
         "utf8.zip: pkginfo.dat is written in UTF-8"},
        {"subfolder.zip",
         "SetupFileName=bin/setup.exe\r\n",
         {},
         "subfolder.zip: ZipName and SetupFileName must be plain file names"},
        {"AGGRAPIDO.ZIP",
         "PkgName=OTHER\r\n",
         {},
         "AGGRAPIDO.ZIP: aggrapido.zip has the same name in lower case"},
    };
    for (const auto& c : cases) {
        const auto reset =
            qScopeGuard([&] { QDir(Path(QStringLiteral("repos"))).removeRecursively(); });
        PublishablePackage(QStringLiteral("aggrapido.zip"));
        PublishablePackage(QString::fromLatin1(c.name), c.info, c.entries);
        const QString www = Path(QStringLiteral("www"));
        const QString newsSwitch =
            QDir(www).filePath(QStringLiteral("_updates/note/news/news.switch"));
        QDir().mkpath(QFileInfo(newsSwitch).path());
        TestRoot::WriteBytes(newsSwitch, "News=0\r\n");
        const ToolRun run = Publish();
        EXPECT_EQ(run.ExitCode, 1) << c.name;
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.message))) << c.name << "\n"
                                                                    << qPrintable(run.Err);
        EXPECT_TRUE(run.Err.contains(QStringLiteral("nothing was published"))) << c.name;
        EXPECT_EQ(Tree(www).keys(), QStringList{QStringLiteral("_updates/note/news/news.switch")})
            << c.name;
    }
}

TEST_F(CatalogToolTest, BuildWarnsWhatPublishRefuses) {
    PublishablePackage(QStringLiteral("aggrapido.zip"));
    PublishablePackage(QStringLiteral("version.zip"), "SWVersion=10.20.30.40.50\r\n");
    PublishablePackage(QStringLiteral("utf8.zip"), "SWName=Pagelle \xC3\xA8\r\n");
    const QString catalogue = Path(QStringLiteral("ziplist.cds"));
    const ToolRun run = Run({QStringLiteral("build"), Path(QStringLiteral("repos")), catalogue});
    EXPECT_EQ(run.ExitCode, 0) << qPrintable(run.Err);
    EXPECT_TRUE(run.Out.contains(QStringLiteral("3 packages written")));
    for (const char* expected :
         {"warning: ", "version.zip: SWVersion \"10.20.30.40.50\" is longer than 10 characters",
          "warning: ", "utf8.zip: pkginfo.dat is written in UTF-8"})
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_EQ(run.Err.count(QStringLiteral("vorgo-catalog: warning: ")), 2) << qPrintable(run.Err);
}

// A school's caching proxy keeps the bytes it fetched under an archive's name; new bytes
// under that name would fail the archive hash check there.
TEST_F(CatalogToolTest, PublishNeverGivesAPublishedArchiveNameNewBytes) {
    const QString www = Path(QStringLiteral("www"));
    const QString published = QDir(www).filePath(QStringLiteral("_updates/quendra-suite/repos/"));
    PublishablePackage(QStringLiteral("aggrapido.zip"));
    ASSERT_EQ(Publish().ExitCode, 0);
    const QMap<QString, QByteArray> first = Tree(www);

    // The same bytes again: a republication.
    const ToolRun again = Publish();
    EXPECT_EQ(again.ExitCode, 0) << qPrintable(again.Err);
    EXPECT_TRUE(again.Err.isEmpty()) << qPrintable(again.Err);

    // Other bytes under the same lower-cased name, beside a new package: refused, nothing
    // written, not even the new package's archive.
    QFile::remove(Path(QStringLiteral("repos/aggrapido.zip")));
    PublishablePackage(QStringLiteral("Aggrapido.zip"), "SWVersion=1.1\r\n");
    PublishablePackage(QStringLiteral("nuovo.zip"));
    const ToolRun refused = Publish();
    EXPECT_EQ(refused.ExitCode, 1);
    for (const char* expected :
         {"Aggrapido.zip: the repository already holds aggrapido.zip with other content",
          "--replace-changed-archives", "1 package(s) refused; nothing was published"})
        EXPECT_TRUE(refused.Err.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                       << qPrintable(refused.Err);
    EXPECT_EQ(Tree(www), first);

    // Asked for explicitly, the new bytes replace the old ones, with a warning.
    const ToolRun replaced = Publish({QStringLiteral("--replace-changed-archives")});
    EXPECT_EQ(replaced.ExitCode, 0) << qPrintable(replaced.Err);
    EXPECT_TRUE(replaced.Err.contains(QStringLiteral("warning: ")) &&
                replaced.Err.contains(QStringLiteral("replaces aggrapido.zip")))
        << qPrintable(replaced.Err);
    EXPECT_EQ(TestRoot::ReadBytes(published + QStringLiteral("aggrapido.zip")),
              TestRoot::ReadBytes(Path(QStringLiteral("repos/Aggrapido.zip"))));
    EXPECT_EQ(TestRoot::ReadBytes(published + QStringLiteral("nuovo.zip")),
              TestRoot::ReadBytes(Path(QStringLiteral("repos/nuovo.zip"))));
    EXPECT_NE(Tree(www).value(QStringLiteral("_updates/quendra-suite/ziplist.cds")),
              first.value(QStringLiteral("_updates/quendra-suite/ziplist.cds")));
}

TEST_F(CatalogToolTest, PublishFailingMidwayLeavesOnlyWholeFiles) {
    PublishablePackage(QStringLiteral("aggrapido.zip"));
    const QString www = Path(QStringLiteral("www"));
    // A folder where the catalogue belongs makes the last write fail.
    const QString catalogue =
        QDir(www).filePath(QStringLiteral("_updates/quendra-suite/ziplist.cds"));
    QDir().mkpath(catalogue);
    const ToolRun run = Publish();
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("ziplist.cds"))) << qPrintable(run.Err);
    EXPECT_EQ(Tree(www).keys(),
              QStringList{QStringLiteral("_updates/quendra-suite/repos/aggrapido.zip")});
    EXPECT_EQ(Tree(www).value(QStringLiteral("_updates/quendra-suite/repos/aggrapido.zip")),
              TestRoot::ReadBytes(Path(QStringLiteral("repos/aggrapido.zip"))));
}

TEST_F(CatalogToolTest, KeygenWritesAPrivateKeyForItsOwnerAndAPublicKeyLine) {
    const QString privateKey = Path(QStringLiteral("maker.key"));
    const QString publicKey = Path(QStringLiteral("maker.pub"));
    const ToolRun run = KeygenWithoutUmask(privateKey, publicKey);
    ASSERT_EQ(run.ExitCode, 0) << qPrintable(run.Err);
    EXPECT_EQ(TestRoot::OwnershipOf(privateKey).mode & 07777, mode_t(0600));
    EXPECT_TRUE(TestRoot::ReadBytes(privateKey).startsWith("-----BEGIN PRIVATE KEY-----\n"));
    const QByteArray line = TestRoot::ReadBytes(publicKey);
    ASSERT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_TRUE(CatalogueSigningKeys::ParsePublicKeyLine(QString::fromLatin1(line.chopped(1))));
    EXPECT_TRUE(run.Out.contains(QStringLiteral("[Param] CataloguePublicKey=") +
                                 QString::fromLatin1(line.chopped(1))));
}

TEST_F(CatalogToolTest, KeygenNeverOverwritesAKeyFile) {
    const QString privateKey = Path(QStringLiteral("maker.key"));
    const QString publicKey = Path(QStringLiteral("maker.pub"));
    for (const QString& existing : {privateKey, publicKey}) {
        QFile::remove(privateKey);
        QFile::remove(publicKey);
        TestRoot::WriteBytes(existing, "the key in use");
        const ToolRun run = KeygenWithoutUmask(privateKey, publicKey);
        EXPECT_EQ(run.ExitCode, 1) << qPrintable(existing);
        EXPECT_TRUE(run.Err.contains(existing + QStringLiteral(" already exists")))
            << qPrintable(run.Err);
        EXPECT_EQ(TestRoot::ReadBytes(existing), "the key in use");
        const QString other = existing == privateKey ? publicKey : privateKey;
        EXPECT_FALSE(QFileInfo::exists(other)) << qPrintable(other);
    }
    // A link where the private key would go is not followed either.
    QFile::remove(privateKey);
    QFile::remove(publicKey);
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("elsewhere.key")), privateKey));
    EXPECT_EQ(KeygenWithoutUmask(privateKey, publicKey).ExitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("elsewhere.key"))));
}

TEST_F(CatalogToolTest, SignWritesASignatureThatTheMakersPublicKeyVerifies) {
    const QString privateKey = Path(QStringLiteral("maker.key"));
    const QString publicKey = Path(QStringLiteral("maker.pub"));
    ASSERT_EQ(Run({QStringLiteral("keygen"), privateKey, publicKey}).ExitCode, 0);
    const QByteArray key = *CatalogueSigningKeys::ParsePublicKeyLine(
        QString::fromLatin1(TestRoot::ReadBytes(publicKey)));
    const QString catalogue = Path(QStringLiteral("ziplist.cds"));
    const QByteArray bytes = "<DATAPACKET>signed</DATAPACKET>";
    TestRoot::WriteBytes(catalogue, bytes);
    TestRoot::WriteBytes(catalogue + QStringLiteral(".sig"), "an older signature");
    // Any file is signed the same way, the news switch too.
    const QString newsSwitch = Path(QStringLiteral("news.switch"));
    const QByteArray news = "NEWSID=n1\r\nSIGNAL=\r\n";
    TestRoot::WriteBytes(newsSwitch, news);
    const struct {
        QString File;
        QByteArray Bytes;
        QStringList Options;
        int ValidDays;
    } cases[] = {
        {catalogue, bytes, {}, 30},
        {newsSwitch, news, {QStringLiteral("--valid-days"), QStringLiteral("7")}, 7},
        {catalogue, bytes, {QStringLiteral("--valid-days"), QStringLiteral("3650")}, 3650},
    };
    for (const auto& c : cases) {
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        const ToolRun run =
            Run(QStringList{QStringLiteral("sign"), privateKey, c.File} + c.Options);
        ASSERT_EQ(run.ExitCode, 0) << qPrintable(run.Err);
        EXPECT_TRUE(run.Out.contains(QStringLiteral(", expires at "))) << qPrintable(run.Out);
        const QByteArray file = TestRoot::ReadBytes(c.File + QStringLiteral(".sig"));
        EXPECT_TRUE(file.startsWith("vorgo-catalogue-signature 2\nsigned-at ")) << file.data();
        const std::optional<CatalogueSignature> signature = CatalogueSignature::Parse(file);
        ASSERT_TRUE(signature);
        EXPECT_TRUE(signature->Verifies(key, c.Bytes));
        EXPECT_FALSE(signature->Verifies(key, c.Bytes + " "));
        EXPECT_GE(signature->SignedAt(), before);
        EXPECT_LE(signature->SignedAt(), QDateTime::currentDateTimeUtc());
        EXPECT_EQ(signature->ExpiresAt(), signature->SignedAt().addDays(c.ValidDays));
        EXPECT_EQ(TestRoot::ReadBytes(c.File), c.Bytes);
    }
    EXPECT_EQ(QDir(FScratch->path()).entryList(QDir::Files).size(), 6) << "no temporary file left";
}

TEST_F(CatalogToolTest, SignRefusesWhatItCannotSign) {
    const QString privateKey = Path(QStringLiteral("maker.key"));
    const QString publicKey = Path(QStringLiteral("maker.pub"));
    ASSERT_EQ(Run({QStringLiteral("keygen"), privateKey, publicKey}).ExitCode, 0);
    const QString catalogue = Path(QStringLiteral("ziplist.cds"));
    TestRoot::WriteBytes(catalogue, "<DATAPACKET/>");
    const struct {
        QString PrivateKey;
        QString Catalogue;
        const char* Message;
    } cases[] = {
        {Path(QStringLiteral("missing.key")), catalogue, "cannot read"},
        {publicKey, catalogue, "not an Ed25519 private key"},
        {privateKey, Path(QStringLiteral("missing.cds")), "cannot read"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Run({QStringLiteral("sign"), c.PrivateKey, c.Catalogue});
        EXPECT_EQ(run.ExitCode, 1) << c.Message;
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.Message))) << qPrintable(run.Err);
        EXPECT_FALSE(QFileInfo::exists(c.Catalogue + QStringLiteral(".sig"))) << c.Message;
    }
}

} // namespace
