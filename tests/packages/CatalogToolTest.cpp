#include "QtPrinters.h"
#include "TestRoot.h"
#include "TestZip.h"
#include "packages/PackageRecord.h"
#include "platform/DataSet.h"

#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <memory>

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
        {{"show", "a", "--json"}, 2, "unknown option --json"},
        {{"frobnicate"}, 2, "wrong use of frobnicate"},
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
}

} // namespace
