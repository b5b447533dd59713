/*
 * Tests BuildLocalPackageList, which scans an update folder of zip archives and reads each
 * pkginfo.dat into a row of the package DataSet. It keeps one row per package by version, may
 * delete superseded archives, and asks the operator through the presenter about damaged or
 * non-conforming archives. It returns the archives it left alone because the saved catalogue does
 * not vouch for them. The fixture writes archives from chosen info lines and reads back columns,
 * and its TearDown checks that no extraction folder remains. SnapshotTest covers saving the
 * catalogue and local snapshots and the preselection list below the data folder.
 */
#include "packages/PackageList.h"
#include "HostileUser.h"
#include "PackageFixtures.h"
#include "PeakMemory.h"
#include "QtPrinters.h"
#include "ScratchTempTest.h"
#include "ScriptedPresenter.h"
#include "TestRoot.h"
#include "TestZip.h"
#include "foundation/QnMessageBox.h"
#include "foundation/QnUtils.h"
#include "packages/ArchiveHash.h"
#include "packages/PackageRecord.h"
#include "packages/PackageSnapshot.h"
#include "packages/UtilZip.h"
#include "packages/Zip.h"
#include "platform/AnsiCodec.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <memory>

namespace {

using Info = std::map<QString, QString>;

// An update folder of package archives, with the temporary folder redirected so that the
// tests see any extraction folder left behind.
class PackageListTest : public ScratchTempTest {
protected:
    void SetUp() override {
        ScratchTempTest::SetUp();
        QDir().mkpath(Folder());
    }
    void TearDown() override {
        // Checked after every test, including those that throw out of Build, so any path through
        // the build must remove its extraction folders.
        EXPECT_TRUE(TempEntries().isEmpty()) << "extraction folders left behind";
        ScratchTempTest::TearDown();
    }

    QString Folder() const { return Path(QStringLiteral("updates")); }
    // Plain concatenation: name is a bare file name inside the update folder.
    QString Archive(const QString& name) const { return Folder() + QLatin1Char('/') + name; }

    // Writes an archive whose pkginfo.dat holds the given lines; ZipName defaults to the
    // archive's own name.
    void Package(const QString& fileName, Info info, bool readme = false) {
        // try_emplace leaves a ZipName given by the caller in place, so tests can list an archive
        // under another name.
        info.try_emplace(QStringLiteral("ZipName"), fileName);
        QString text;
        // std::map iterates in key order, so info lines come out sorted by key, each ending in
        // CRLF as pkginfo.dat files do.
        for (const auto& [key, value] : info)
            text += key + QLatin1Char('=') + value + QStringLiteral("\r\n");
        // Every archive gets a setup.exe entry so that it differs from the non-conforming packages
        // tested later.
        QList<TestZip::Entry> entries{TestZip::File("pkginfo.dat", AnsiCodec::Encode(text)),
                                      TestZip::File("setup.exe", "setup")};
        if (readme)
            entries.append(TestZip::File("README.TXT", "notes"));
        // Rewriting an existing file in place keeps its place in the directory order.
        TestRoot::WriteBytes(Archive(fileName), TestZip::Bytes(entries));
    }

    static Info Pkg(const char* name, const char* version, const char* area = "") {
        // AreaCode defaults to empty, so packages built without an area sort together.
        return {{QStringLiteral("PkgName"), QString::fromUtf8(name)},
                {QStringLiteral("SWVersion"), QString::fromUtf8(version)},
                {QStringLiteral("AreaCode"), QString::fromUtf8(area)}};
    }

    // Archive names in the order the build meets them.
    QStringList DirectoryOrder() const {
        // ListFiles returns names in the order the file system lists them; tests use that order to
        // decide which archive the build meets first.
        QStringList names;
        ListFiles(Folder() + QStringLiteral("/*.zip"), FileAttr::AnyFile, names, false);
        return names;
    }

    DataSet& Build(bool deleteSuperseded = false, bool silent = false) {
        // Fills the shared FList in place; deleteSuperseded removes archives that lost to a higher
        // version, and silent suppresses questions that the build may skip.
        BuildLocalPackageList(FList, Folder(), deleteSuperseded, silent);
        return FList;
    }

    QStringList Column(const char* field) {
        QStringList values;
        // Walks every record, then returns to the first so later checks such as RecNo see the list
        // as the build left it.
        for (FList.First(); !FList.Eof(); FList.Next())
            values.append(FList.FieldByName(QLatin1String(field)).AsString());
        FList.First();
        return values;
    }

    DataSet FList;
};

TEST_F(PackageListTest, AFolderWithoutArchivesGivesAnEmptyList) {
    TestRoot::WriteBytes(Archive(QStringLiteral("notes.txt")), "x");
    // A stale row in FList must be discarded by the build, not merged into the result.
    FList.SetFieldDefs(PackageRecord::FieldDefs());
    FList.CreateDataSet();
    FList.Append();
    FList.FieldByName(QStringLiteral("PkgName")).SetAsString(QStringLiteral("OLD"));
    FList.Post();
    // A folder holding only a .txt file yields no rows, and the deleting build leaves the non-zip
    // file alone.
    EXPECT_EQ(Build(true).RecordCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(Archive(QStringLiteral("notes.txt"))));
}

TEST_F(PackageListTest, AnEmptyFolderNameMeansTheCurrentFolder) {
    Package(QStringLiteral("a.zip"), Pkg("P", "1", "A"));
    Package(QStringLiteral("b.zip"), Pkg("P", "2", "A"));
    Package(QStringLiteral("c.zip"), Pkg("Q", "1", "B"));
    QDir::setCurrent(Folder());
    // The empty folder name resolves against the current folder set just above. b.zip (P version
    // 2) beats a.zip (version 1), which is deleted; rows then sort by area A before B.
    BuildLocalPackageList(FList, QString(), true, true);
    EXPECT_EQ(Column("ZipName"), (QStringList{QStringLiteral("b.zip"), QStringLiteral("c.zip")}));
    EXPECT_FALSE(QFileInfo::exists(Archive(QStringLiteral("a.zip"))));
}

TEST_F(PackageListTest, TheHigherVersionOfAPackageStays) {
    Package(QStringLiteral("a.zip"), Pkg("X", "1.9", "B"));
    // "X" and "x" count as one package, and 1.10 beats 1.9, so parts compare as numbers and not as
    // text.
    Package(QStringLiteral("b.zip"), Pkg("x", "1.10", "B"));
    Package(QStringLiteral("other.zip"), Pkg("OTHER", "2.1000", "A"));
    Build(false);
    EXPECT_EQ(Column("ZipName"),
              (QStringList{QStringLiteral("other.zip"), QStringLiteral("b.zip")}));
    // The listed version is not always the text in the info file: "2.1000" is shown as "2.100".
    EXPECT_EQ(Column("SWVersion"), (QStringList{QStringLiteral("2.100"), QStringLiteral("1.10")}));
    EXPECT_TRUE(QFileInfo::exists(Archive(QStringLiteral("a.zip"))));

    // The same result with deletion on, now with a.zip gone and the winner kept.
    Build(true);
    EXPECT_EQ(Column("ZipName"),
              (QStringList{QStringLiteral("other.zip"), QStringLiteral("b.zip")}));
    EXPECT_FALSE(QFileInfo::exists(Archive(QStringLiteral("a.zip"))));
    EXPECT_TRUE(QFileInfo::exists(Archive(QStringLiteral("b.zip"))));
}

TEST_F(PackageListTest, VersionRulesDecideBetweenTwoArchives) {
    const struct {
        const char* what;
        const char* firstVersion;
        const char* secondVersion;
        bool laterWins; // the archive met second by the build stays
        const char* shown;
    } cases[] = {
        {"equal versions", "1.2", "1.2", false, "1.2"},
        {"1.2 and 1.2.0", "1.2", "1.2.0", true, "1.2.0"},
        {"1.2.0 and 1.2", "1.2.0", "1.2", false, "1.2.0"},
        {"four parts compare the cut key", "1.2.3.4", "1.2.3.4", true, "1.2.3.0"},
        {"no version", "", "", false, ""},
    };
    for (const auto& c : cases) {
        QDir(Folder()).removeRecursively();
        QDir().mkpath(Folder());
        // Two placeholders reveal the directory order; rewriting each name in place then sets
        // which version the build meets first.
        Package(QStringLiteral("p1.zip"), Pkg("P", "0"));
        Package(QStringLiteral("p2.zip"), Pkg("P", "0"));
        const QStringList order = DirectoryOrder();
        Package(order.at(0), Pkg("P", c.firstVersion));
        Package(order.at(1), Pkg("P", c.secondVersion));
        Build(true);
        // The archive that loses must be deleted, since this build runs with deleteSuperseded.
        const QString winner = order.at(c.laterWins ? 1 : 0);
        const QString loser = order.at(c.laterWins ? 0 : 1);
        EXPECT_EQ(Column("ZipName"), QStringList{winner}) << c.what;
        EXPECT_EQ(Column("SWVersion"), QStringList{QString::fromUtf8(c.shown)}) << c.what;
        EXPECT_FALSE(QFileInfo::exists(Archive(loser))) << c.what;
        EXPECT_TRUE(QFileInfo::exists(Archive(winner))) << c.what;
    }
}

TEST_F(PackageListTest, AnArchiveIsListedUnderTheZipNameOfItsInfoFile) {
    // found.zip (1.0) is listed under ZipName "Named.ZIP" while named.zip (2.0) is listed under
    // its own name; both lose to newest.zip (3.0).
    Package(QStringLiteral("found.zip"),
            {{QStringLiteral("PkgName"), QStringLiteral("P")},
             {QStringLiteral("SWVersion"), QStringLiteral("1.0")},
             {QStringLiteral("ZipName"), QStringLiteral("Named.ZIP")}});
    Package(QStringLiteral("named.zip"), Pkg("P", "2.0"));
    Package(QStringLiteral("newest.zip"), Pkg("P", "3.0"));
    Build(true);
    EXPECT_EQ(Column("ZipName"), QStringList{QStringLiteral("newest.zip")});
    // Deleting the superseded archives goes by ZipName: "Named.ZIP" is named.zip twice over.
    EXPECT_TRUE(QFileInfo::exists(Archive(QStringLiteral("found.zip"))));
    EXPECT_FALSE(QFileInfo::exists(Archive(QStringLiteral("named.zip"))));
}

TEST_F(PackageListTest, AZip64ArchiveIsListed) {
    // A Zip64 archive holding only pkginfo.dat must be read like a plain one and still make a row.
    TestRoot::WriteBytes(
        Archive(QStringLiteral("large.zip")),
        TestZip::ForcedZip64({TestZip::File(
            "pkginfo.dat", "PkgName=LARGE\r\nSWVersion=3.1\r\nZipName=large.zip\r\n")}));
    Package(QStringLiteral("small.zip"), Pkg("SMALL", "1"));
    Build();
    EXPECT_EQ(Column("PkgName"), (QStringList{QStringLiteral("LARGE"), QStringLiteral("SMALL")}));
    EXPECT_EQ(Column("SWVersion"), (QStringList{QStringLiteral("3.1"), QStringLiteral("1")}));
}

// A browser saves a second download of registro.zip as "registro (1).zip"; its info file
// still names registro.zip.
TEST_F(PackageListTest, TheArchiveTheListKeepsIsNeverDeleted) {
    // Runs with the older archive met first and then last, since the build's choice could depend
    // on which it saw first.
    for (const bool olderFirst : {true, false}) {
        QDir(Folder()).removeRecursively();
        QDir().mkpath(Folder());
        Package(QStringLiteral("a.zip"), Pkg("P", "0"));
        Package(QStringLiteral("b.zip"), Pkg("P", "0"));
        const QStringList order = DirectoryOrder();
        const QString older = order.at(olderFirst ? 0 : 1);
        const QString newer = order.at(olderFirst ? 1 : 0);
        Info olderInfo = Pkg("REGISTRO", "1.0");
        // The older archive's info names the newer file, so deleting superseded archives by
        // ZipName would remove the archive the list keeps.
        olderInfo[QStringLiteral("ZipName")] = newer;
        Package(older, olderInfo);
        Package(newer, Pkg("REGISTRO", "2.0"));
        Build(true);
        EXPECT_EQ(Column("ZipName"), QStringList{newer}) << olderFirst;
        EXPECT_EQ(Column("SWVersion"), QStringList{QStringLiteral("2.0")}) << olderFirst;
        EXPECT_TRUE(QFileInfo::exists(Archive(newer))) << olderFirst;
        // The older archive survives too, because its ZipName points at the file that stays.
        EXPECT_TRUE(QFileInfo::exists(Archive(older))) << olderFirst;
    }
}

// A file planted in the update folder under a higher version of a package must not push out
// the archive the server catalogue lists, nor have it deleted as superseded.
TEST_F(PackageListTest, AnArchiveTheCatalogueDoesNotVouchForNeverDisplacesOneItDoes) {
    // VouchesForGenuine stores a hash only for the genuine archive; VouchesForBoth stores hashes
    // for both; WithoutHashes writes the catalogue with no hash column; None writes no snapshot.
    enum class Snapshot { None, VouchesForGenuine, VouchesForBoth, WithoutHashes };
    const struct {
        const char* title;
        Snapshot snapshot;
        bool genuineStays;
    } cases[] = {
        {"catalogue lists the genuine archive", Snapshot::VouchesForGenuine, true},
        {"catalogue lists both", Snapshot::VouchesForBoth, false},
        {"catalogue of an older server", Snapshot::WithoutHashes, false},
        {"no catalogue saved", Snapshot::None, false},
    };
    for (const auto& c : cases) {
        for (const bool genuineFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.title << (genuineFirst ? ", genuine first" : ""));
            // Removes any snapshot the previous case saved, since the build reads the catalogue
            // from the data folder.
            TestRoot::Clean();
            QDir(Folder()).removeRecursively();
            QDir().mkpath(Folder());
            Package(QStringLiteral("a.zip"), Pkg("P", "0"));
            Package(QStringLiteral("b.zip"), Pkg("P", "0"));
            const QStringList order = DirectoryOrder();
            QFile::remove(Archive(order.at(0)));
            QFile::remove(Archive(order.at(1)));
            const QString genuine = order.at(genuineFirst ? 0 : 1);
            const QString planted = order.at(genuineFirst ? 1 : 0);
            Package(genuine, Pkg("AGGRAPIDO", "1.4.0"));
            // The planted archive claims a higher version of the same package, so by version alone
            // it would win and the genuine one would be deleted.
            Package(planted, Pkg("AGGRAPIDO", "9.9.9"));

            // Letter case does not count.
            const PackageRecord genuineRow =
                PackageFixtures::ArchiveRow(QStringLiteral("AGGRAPIDO"), genuine.toUpper());
            const PackageRecord plantedRow =
                PackageFixtures::ArchiveRow(QStringLiteral("AGGRAPIDO"), planted);
            QHash<QString, QString> hashes{
                {genuineRow.ZipName, ArchiveHash::OfFile(Archive(genuine))}};
            if (c.snapshot == Snapshot::VouchesForBoth)
                hashes.insert(planted, ArchiveHash::OfFile(Archive(planted)));
            const QString snapshot = PackageSnapshotFileName(SnapshotKind::Catalogue);
            if (c.snapshot == Snapshot::WithoutHashes) {
                QDir().mkpath(QFileInfo(snapshot).path());
                PackageFixtures::WriteCatalogue(snapshot, {genuineRow});
            } else if (c.snapshot != Snapshot::None) {
                PackageFixtures::WriteHashedCatalogue(snapshot, {genuineRow, plantedRow}, hashes);
            }

            // The returned list holds the archives the build refused to judge because the
            // catalogue gives them no hash.
            const QStringList leftAlone = BuildLocalPackageList(FList, Folder(), true, true);
            const QString kept = c.genuineStays ? genuine : planted;
            EXPECT_EQ(Column("ZipName"), QStringList{kept});
            EXPECT_EQ(leftAlone, c.genuineStays ? QStringList{planted} : QStringList());
            // The clean-up leaves what the catalogue does not vouch for.
            EXPECT_TRUE(QFileInfo::exists(Archive(planted)));
            // The genuine archive is deleted only where the planted one wins, that is when the
            // catalogue vouches for both or carries no hashes.
            EXPECT_EQ(QFileInfo::exists(Archive(genuine)), c.genuineStays);
        }
    }
    TestRoot::Clean();
}

// Another workstation brought a release into the update folder after this one last saw the
// server: its catalogue does not vouch for the new archive, which therefore neither displaces
// the archive it knows nor is deleted as superseded.
TEST_F(PackageListTest, TheCleanUpDeletesOnlyArchivesTheCatalogueVouchesFor) {
    const struct {
        const char* title;
        const char* versions[2];
        bool listed[2];
        int shown; // the archive the list keeps
        bool otherDeleted;
    } cases[] = {
        {"a release newer than the catalogue", {"2.0", "2.1"}, {true, false}, 0, false},
        {"an older release the catalogue lists", {"1.9", "2.0"}, {true, true}, 1, true},
        {"an older archive the catalogue does not list", {"1.0", "2.0"}, {false, true}, 1, false},
        {"two releases the catalogue does not list", {"2.1", "2.2"}, {false, false}, 1, false},
    };
    for (const auto& c : cases) {
        for (const bool inOrder : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.title << (inOrder ? "" : ", other order"));
            TestRoot::Clean();
            QDir(Folder()).removeRecursively();
            QDir().mkpath(Folder());
            Package(QStringLiteral("a.zip"), Pkg("P", "0"));
            Package(QStringLiteral("b.zip"), Pkg("P", "0"));
            QStringList names = DirectoryOrder();
            if (!inOrder)
                std::swap(names[0], names[1]);
            QList<PackageRecord> rows{
                PackageFixtures::ArchiveRow(QStringLiteral("OTHER"), QStringLiteral("other.zip"))};
            // The OTHER row always has a hash, so the catalogue counts as hashed even in case
            // four, where neither REGISTRO archive is listed.
            QHash<QString, QString> hashes{{QStringLiteral("other.zip"), QString(64, u'0')}};
            for (int i = 0; i < 2; ++i) {
                Package(names.at(i), Pkg("REGISTRO", c.versions[i]));
                if (c.listed[i]) {
                    rows.append(PackageFixtures::ArchiveRow(QStringLiteral("REGISTRO"), names[i]));
                    hashes.insert(names.at(i), ArchiveHash::OfFile(Archive(names.at(i))));
                }
            }
            PackageFixtures::WriteHashedCatalogue(PackageSnapshotFileName(SnapshotKind::Catalogue),
                                                  rows, hashes);

            const QStringList leftAlone = BuildLocalPackageList(FList, Folder(), true, true);
            EXPECT_EQ(Column("ZipName"), QStringList{names.at(c.shown)});
            const int other = 1 - c.shown;
            // Any REGISTRO archive that does not show and is not in the catalogue is reported as
            // left alone.
            EXPECT_EQ(leftAlone, c.listed[other] ? QStringList() : QStringList{names.at(other)});
            EXPECT_EQ(Column("SWVersion"), QStringList{QString::fromLatin1(c.versions[c.shown])});
            EXPECT_TRUE(QFileInfo::exists(Archive(names.at(c.shown))));
            EXPECT_EQ(QFileInfo::exists(Archive(names.at(1 - c.shown))), !c.otherDeleted);
        }
    }
    TestRoot::Clean();
}

TEST_F(PackageListTest, RowsAreSortedByAreaAndOrderAsText) {
    const struct {
        const char* file;
        const char* area;
        const char* order;
    } packages[] = {
        {"a.zip", "B", "1"}, {"b.zip", "A", "9"}, {"c.zip", "A", "10"}, {"d.zip", "A", "2"}};
    int n = 0;
    for (const auto& p : packages)
        Package(QString::fromUtf8(p.file),
                {{QStringLiteral("PkgName"), QStringLiteral("P%1").arg(++n)},
                 {QStringLiteral("AreaCode"), QString::fromUtf8(p.area)},
                 {QStringLiteral("Order"), QString::fromUtf8(p.order)}});
    Build();
    EXPECT_EQ(Column("ZipName"), (QStringList{QStringLiteral("c.zip"), QStringLiteral("d.zip"),
                                              QStringLiteral("b.zip"), QStringLiteral("a.zip")}));
    // The build leaves the cursor on the first row and its changes applied.
    EXPECT_EQ(FList.RecNo(), 1);
    EXPECT_EQ(FList.ChangeCount(), 0);
}

TEST_F(PackageListTest, ReleaseNotesAreTakenFromTheArchive) {
    Info withClaim = Pkg("CLAIM", "1", "B");
    // The info file claims release notes that the archive does not hold; the list must show False,
    // so the field comes from the archive's entries.
    withClaim[QStringLiteral("_ReadmeExists")] = QStringLiteral("True");
    // Notes stored as README.TXT are found whatever the case of the name.
    Package(QStringLiteral("notes.zip"), Pkg("NOTES", "1", "A"), true);
    Package(QStringLiteral("claim.zip"), withClaim, false);
    Build();
    EXPECT_EQ(Column("PkgName"), (QStringList{QStringLiteral("NOTES"), QStringLiteral("CLAIM")}));
    EXPECT_EQ(Column("_ReadmeExists"),
              (QStringList{QStringLiteral("True"), QStringLiteral("False")}));
}

// Release notes are read through to learn that they are whole, a block at a time: a small
// archive whose notes unpack to far more than the list needs costs nothing like their size.
TEST_F(PackageListTest, LargeReleaseNotesAreCheckedWithoutBeingHeld) {
    constexpr qint64 NotesSize = 96 * 1024 * 1024;
    const QString zeros = Path(QStringLiteral("zeros"));
    {
        QFile sparse(zeros);
        // Resizing a new empty file fills it with zeros without writing them, so the 96 MiB source
        // costs little disk.
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly) && sparse.resize(NotesSize));
    }
    const QByteArray info = "PkgName=LARGE\r\nSWVersion=1.0\r\nZipName=large.zip\r\n";
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(Archive(QStringLiteral("large.zip"))).constData(),
                              ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    zip_file_add(archive, "pkginfo.dat",
                 zip_source_buffer(archive, info.constData(), zip_uint64_t(info.size()), 0), 0);
    zip_file_add(archive, "ReadMe.txt",
                 zip_source_file(archive, QFile::encodeName(zeros).constData(), 0, -1), 0);
    ASSERT_EQ(zip_close(archive), 0);
    // The source file is removed once it has been compressed into the archive, which must come out
    // under 1% of the notes' size.
    QFile::remove(zeros);
    ASSERT_LT(QFileInfo(Archive(QStringLiteral("large.zip"))).size(), NotesSize / 100);

    // Skips where peak memory cannot be reset and read, since no growth could be measured.
    if (!PeakMemory::Reset() || PeakMemory::Kb() < 0)
        GTEST_SKIP() << "the peak memory of the process cannot be measured here";
    const qint64 before = PeakMemory::Kb();
    Build(false, true);
    const qint64 growthKb = PeakMemory::Kb() - before;
    // Growth under 16 MiB against 96 MiB of notes shows they were read through in blocks.
    EXPECT_LT(growthKb, 16 * 1024) << "the release notes were held in memory";
    EXPECT_EQ(Column("PkgName"), QStringList{QStringLiteral("LARGE")});
    EXPECT_EQ(Column("_ReadmeExists"), QStringList{QStringLiteral("True")});
}

// A damaged info or release-notes file is met as the extraction meets it: the operator is
// asked about the damage, and what the answer leaves is listed.
TEST_F(PackageListTest, DamagedInfoIsHandledAsTheExtractionDoes) {
    const QString crcQuestion =
        QStringLiteral("\"%1\" may be corrupted (CRC error).\nExtract this file anyway? ...");
    const QString nonConforming = QStringLiteral("Pacchetto non conforme\nZip File: %1\n");
    // Stored entries keep their data as plain bytes in the archive, so a byte can be changed
    // without touching the stored CRC.
    const auto stored = [](const QByteArray& name, const QByteArray& data) {
        TestZip::Entry entry = TestZip::File(name, data);
        entry.Stored = true;
        return entry;
    };
    const QByteArray info = "PkgName=DAMAGED\r\nSWName=original\r\nZipName=d.zip\r\n";
    const struct {
        const char* what;
        QList<TestZip::Entry> entries;
        int answer;
        QStringList questions; // %1: the archive
        QStringList swNames;
        QStringList readme;
    } cases[] = {
        {"info damaged, kept",
         {stored("pkginfo.dat", info)},
         MsgBox::IdYes,
         {crcQuestion.arg(QStringLiteral("pkginfo.dat"))},
         {QStringLiteral("Original")},
         {QStringLiteral("False")}},
        {"info damaged, refused",
         {stored("pkginfo.dat", info)},
         MsgBox::IdNo,
         {crcQuestion.arg(QStringLiteral("pkginfo.dat")), nonConforming},
         {},
         {}},
        {"notes damaged, kept",
         {TestZip::File("pkginfo.dat", info), stored("readme.txt", "original notes")},
         MsgBox::IdYes,
         {crcQuestion.arg(QStringLiteral("readme.txt"))},
         {QStringLiteral("original")},
         {QStringLiteral("True")}},
        {"notes damaged, refused",
         {TestZip::File("pkginfo.dat", info), stored("readme.txt", "original notes")},
         MsgBox::IdNo,
         {crcQuestion.arg(QStringLiteral("readme.txt"))},
         {QStringLiteral("original")},
         {QStringLiteral("False")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(Folder()).removeRecursively();
        QDir().mkpath(Folder());
        QByteArray bytes = TestZip::Bytes(c.entries);
        // Turns the first plain "original" into "Original". In the info cases that is the SWName
        // line; in the notes cases the info entry is not marked Stored, so the first plain match
        // is in the notes.
        bytes[bytes.indexOf("original")] = 'O';
        const QString archive = Archive(QStringLiteral("d.zip"));
        TestRoot::WriteBytes(archive, bytes);
        ScriptedPresenter presenter;
        presenter.QueueAnswer(c.answer);
        // A second No answers the non-conforming question that follows a refused info file.
        presenter.QueueAnswer(MsgBox::IdNo);
        Build();
        QStringList asked = presenter.Texts();
        // The non-conforming message continues beyond the pattern, so only its start is compared
        // and the rest is replaced by the pattern.
        for (QString& text : asked)
            text = text.left(nonConforming.arg(archive).size()) == nonConforming.arg(archive)
                       ? nonConforming
                       : text;
        EXPECT_EQ(asked, c.questions);
        EXPECT_EQ(Column("SWName"), c.swNames);
        EXPECT_EQ(Column("_ReadmeExists"), c.readme);
    }
}

TEST_F(PackageListTest, ANonConformingPackageIsOfferedForDeletion) {
    const auto nonConforming = [&](const QString& fileName, bool withInfo, const QString& zipName,
                                   const QString& setupName) {
        if (!withInfo) {
            TestZip::Write(Archive(fileName), {TestZip::File("setup.exe", "s")});
            return;
        }
        Package(fileName, {{QStringLiteral("PkgName"), fileName},
                           {QStringLiteral("ZipName"), zipName},
                           {QStringLiteral("SetupFileName"), setupName}});
    };
    const struct {
        bool silent;
        int answer;
        bool deleted;
        bool asked;
    } cases[] = {
        {false, MsgBox::IdYes, true, true},
        {false, MsgBox::IdNo, false, true},
        {true, MsgBox::IdYes, false, false},
    };
    for (const auto& c : cases) {
        QDir(Folder()).removeRecursively();
        QDir().mkpath(Folder());
        nonConforming(QStringLiteral("noinfo.zip"), false, {}, {});
        nonConforming(QStringLiteral("badzip.zip"), true, QStringLiteral("../badzip.zip"),
                      QStringLiteral("setup.exe"));
        nonConforming(QStringLiteral("badsetup.zip"), true, QStringLiteral("badsetup.zip"),
                      QStringLiteral("..\\..\\bin\\evil.exe"));
        Package(QStringLiteral("good.zip"), Pkg("GOOD", "1"));
        ScriptedPresenter presenter;
        // One answer for each of the three non-conforming archives, questioned in directory order.
        for (int i = 0; i < 3; ++i)
            presenter.QueueAnswer(c.answer);
        const QStringList order = DirectoryOrder();
        Build(false, c.silent);
        EXPECT_EQ(Column("ZipName"), QStringList{QStringLiteral("good.zip")});
        QStringList asked;
        for (const QString& name : order)
            if (name != QLatin1String("good.zip"))
                asked.append(
                    QStringLiteral("Pacchetto non conforme\nZip File: %1\n\n"
                                   "Il file indicato è uno zip valido ma non contiene le\n"
                                   "informazioni necessarie ad effettuare l'aggiornamento:\n"
                                   "per tale motivo non può essere utilizzato.\n\n"
                                   "Si vuole cancellare il file ?")
                        .arg(Archive(name)));
        EXPECT_EQ(presenter.Texts(), c.asked ? asked : QStringList());
        for (const auto& shown : presenter.Messages())
            EXPECT_EQ(shown.flags, 292);
        for (const char* name : {"noinfo.zip", "badzip.zip", "badsetup.zip"})
            EXPECT_EQ(QFileInfo::exists(Archive(QLatin1String(name))), !c.deleted) << name;
    }
}

TEST_F(PackageListTest, AnInvalidZipIsOfferedForDeletionEvenWhenSilent) {
    // Refusing to delete leaves the broken file in place, so the second pass meets it again and
    // asks again.
    TestRoot::WriteBytes(Archive(QStringLiteral("broken.zip")), "no zip");
    Package(QStringLiteral("good.zip"), Pkg("GOOD", "1"));
    for (const bool silent : {true, false}) {
        ScriptedPresenter presenter;
        presenter.QueueAnswer(MsgBox::IdNo);
        Build(false, silent);
        EXPECT_EQ(Column("ZipName"), QStringList{QStringLiteral("good.zip")});
        // Even a silent build asks about a file that is not a zip at all.
        EXPECT_EQ(presenter.Texts(),
                  QStringList{
                      QStringLiteral(
                          "Il file %1\nnon risulta essere uno zip valido\n\nSi vuole eliminarlo ?")
                          .arg(Archive(QStringLiteral("broken.zip")))});
        EXPECT_TRUE(QFileInfo::exists(Archive(QStringLiteral("broken.zip"))));
    }
}

// Archives whose directory can be read but whose records the extraction engine refuses.
TEST_F(PackageListTest, AnArchiveTheEngineRefusesIsANonConformingPackage) {
    const struct {
        const char* what;
        // Byte positions of fields inside the zip end record, patched to the values listed.
        qint64 offset; // into the end record
        int width;
        quint32 value;
    } oddities[] = {
        {"entries on this disk differ from the total", 8, 2, 7},
        {"directory offset past the end", 16, 4, 100000},
        {"comment length past the end", 20, 2, 50},
    };
    const QString odd = QStringLiteral("odd.zip");
    for (const bool silent : {true, false}) {
        for (const auto& c : oddities) {
            QDir(Folder()).removeRecursively();
            QDir().mkpath(Folder());
            Package(odd, Pkg("ODD", "1"));
            Package(QStringLiteral("good.zip"), Pkg("GOOD", "1"));
            QByteArray bytes = TestRoot::ReadBytes(Archive(odd));
            const qint64 at = TestZip::EndRecordOffset(bytes) + c.offset;
            if (c.width == 2)
                TestZip::PatchU16(bytes, at, quint16(c.value));
            else
                TestZip::PatchU32(bytes, at, c.value);
            TestRoot::WriteBytes(Archive(odd), bytes);
            ScriptedPresenter presenter;
            presenter.QueueAnswer(MsgBox::IdYes);
            Build(false, silent);
            EXPECT_EQ(Column("ZipName"), QStringList{QStringLiteral("good.zip")}) << c.what;
            EXPECT_EQ(presenter.Texts().size(), silent ? 0 : 1) << c.what;
            EXPECT_EQ(
                presenter.Texts().value(0).startsWith(
                    QStringLiteral("Pacchetto non conforme\nZip File: %1\n").arg(Archive(odd))),
                !silent)
                << c.what;
            // A silent build asks nothing and keeps the archive; a non-silent one asks, and the
            // queued Yes deletes it.
            EXPECT_EQ(QFileInfo::exists(Archive(odd)), silent) << c.what;
        }
    }
}

TEST_F(PackageListTest, AnArchiveThatCannotBeReadIsNeverOfferedForDeletion) {
    // An empty name means the system offers no such file, so the test skips.
    const QString shortFile = TestZip::ShortReadingFile();
    if (shortFile.isEmpty())
        GTEST_SKIP() << "no file on this system reads shorter than its size";
    const QString archive = Archive(QStringLiteral("share.zip"));
    QFile::link(shortFile, archive);
    for (const bool silent : {true, false}) {
        ScriptedPresenter presenter;
        presenter.QueueAnswer(MsgBox::IdYes);
        try {
            Build(true, silent);
            ADD_FAILURE() << "the read failure was not reported";
        } catch (const ZipNotValidException& error) {
            ADD_FAILURE() << qPrintable(error.Message());
        } catch (const ZipException& error) {
            EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Unable to read the Zip file")));
        }
        EXPECT_TRUE(presenter.Messages().isEmpty());
        // The link is never offered for deletion and stays a link.
        EXPECT_TRUE(QFileInfo(archive).isSymLink());
    }
}

TEST_F(PackageListTest, ADanglingLinkIsSkipped) {
    const QString link = Archive(QStringLiteral("gone.zip"));
    // The link target does not exist, so the build must skip it without asking.
    QFile::link(FScratch->filePath(QStringLiteral("nowhere.zip")), link);
    Package(QStringLiteral("good.zip"), Pkg("GOOD", "1"));
    for (const bool silent : {true, false}) {
        ScriptedPresenter presenter;
        Build(true, silent);
        EXPECT_EQ(Column("ZipName"), QStringList{QStringLiteral("good.zip")});
        EXPECT_TRUE(presenter.Messages().isEmpty());
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        // Following the link must not create its target.
        EXPECT_FALSE(QFileInfo::exists(FScratch->filePath(QStringLiteral("nowhere.zip"))));
    }
}

TEST_F(PackageListTest, AFailingExtractionEndsTheBuild) {
    QByteArray damaged = TestZip::Bytes({TestZip::File("pkginfo.dat", "PkgName=X\r\n")});
    // Overwrites the first byte of the first central directory header, so reading that header
    // fails.
    TestZip::PatchU8(damaged, TestZip::CentralHeaderOffset(damaged, 0), 'X');
    TestRoot::WriteBytes(Archive(QStringLiteral("damaged.zip")), damaged);
    try {
        // The build throws instead of skipping the archive or asking about it.
        Build();
        ADD_FAILURE() << "the build went on";
    } catch (const ZipException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Error reading CentralFileHeader."));
    }
}

class SnapshotTest : public ::testing::Test {
protected:
    // Snapshots go under TestRoot's data folder, so each test starts and ends with it emptied.
    void SetUp() override { TestRoot::Clean(); }
    void TearDown() override { TestRoot::Clean(); }

    static void FillList(DataSet& list) {
        list.SetFieldDefs(PackageRecord::FieldDefs());
        list.CreateDataSet();
        PackageRecord record;
        record.PkgName = QStringLiteral("AGGRAPIDO");
        // An accented name shows how the snapshot encodes text outside ASCII.
        record.SWName = QStringLiteral("Perché sì");
        record.ReadmeExists = true;
        list.Append();
        record.ToDataSet(list);
        list.Post();
    }
};

TEST_F(SnapshotTest, SavesBothKindsBelowTheDataFolder) {
    DataSet list;
    FillList(list);
    // Both snapshot kinds share the data folder and differ only in file name.
    const QString data = TestRoot::Path() + QStringLiteral("/usr/dati/vorgo/");
    EXPECT_EQ(PackageSnapshotFileName(SnapshotKind::Catalogue),
              data + QStringLiteral("ziplist-inet.cds"));
    EXPECT_EQ(PackageSnapshotFileName(SnapshotKind::Local),
              data + QStringLiteral("ziplist-local.cds"));
    for (const int kind : {SnapshotKind::Catalogue, SnapshotKind::Local}) {
        SavePackageSnapshot(list, kind);
        const QByteArray bytes = TestRoot::ReadBytes(PackageSnapshotFileName(kind));
        EXPECT_TRUE(bytes.startsWith("<?xml")) << kind;
        EXPECT_TRUE(bytes.contains("Perch\xE9 s\xEC")) << "Windows-1252 text expected";
        DataSet loaded;
        loaded.LoadFromFile(PackageSnapshotFileName(kind));
        ASSERT_EQ(loaded.RecordCount(), 1);
        EXPECT_EQ(PackageRecord::FromDataSet(loaded).SWName, QStringLiteral("Perché sì"));
        EXPECT_TRUE(PackageRecord::FromDataSet(loaded).ReadmeExists);
    }
    // With the Binary format the file no longer starts as XML, so the format argument overrides
    // the XML default.
    SavePackageSnapshot(list, SnapshotKind::Local, PacketFormat::Binary);
    EXPECT_FALSE(
        TestRoot::ReadBytes(PackageSnapshotFileName(SnapshotKind::Local)).startsWith("<?xml"));
    // A kind other than the two known ones has no file name.
    EXPECT_EQ(PackageSnapshotFileName(2), QString());
}

TEST_F(SnapshotTest, FailuresAreIgnored) {
    DataSet list;
    FillList(list);
    // An unknown kind writes nothing, not even the data folders.
    SavePackageSnapshot(list, 7);
    EXPECT_FALSE(QFileInfo::exists(TestRoot::Path() + QStringLiteral("/usr")));
    // A file where the data folder should be makes the save fail, and the failure is swallowed.
    TestRoot::WriteBytes(TestRoot::Path() + QStringLiteral("/usr/dati/vorgo"), "a file in the way");
    SavePackageSnapshot(list, SnapshotKind::Catalogue);
    EXPECT_FALSE(QFileInfo(PackageSnapshotFileName(SnapshotKind::Catalogue)).exists());
}

// The lookup's pass needs to know when its snapshot was not written: the writer below both
// programs raises what the updater's save ignores.
TEST_F(SnapshotTest, TheWriterRaisesWhatTheUpdatersSaveIgnores) {
    DataSet list;
    FillList(list);
    const QString data = TestRoot::Path() + QStringLiteral("/usr/dati/vorgo");
    TestRoot::WriteBytes(data, "a file in the way");
    // With a file blocking the folder the writer throws EInOutError.
    EXPECT_THROW(WritePackageSnapshot(list, SnapshotKind::Catalogue, PacketFormat::Binary),
                 EInOutError);
    QFile::remove(data);
    // A folder at the snapshot's own path makes creating the file fail with EFCreateError.
    ASSERT_TRUE(QDir().mkpath(PackageSnapshotFileName(SnapshotKind::Local)));
    EXPECT_THROW(WritePackageSnapshot(list, SnapshotKind::Local, PacketFormat::Binary),
                 EFCreateError);
    // The same obstacle is ignored by the save, while the catalogue, whose path is clear, is
    // written and reads back.
    SavePackageSnapshot(list, SnapshotKind::Local);
    WritePackageSnapshot(list, SnapshotKind::Catalogue, PacketFormat::Binary);
    DataSet loaded;
    loaded.LoadFromFile(PackageSnapshotFileName(SnapshotKind::Catalogue));
    EXPECT_EQ(loaded.RecordCount(), 1);
}

// A link in a snapshot's place is replaced: the file it leads to stays as it was.
TEST_F(SnapshotTest, ASnapshotReplacesALinkInItsPlace) {
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to act as another user";
    // The stage provides a file of another user whose text must survive the write.
    const HostileUser::Stage stage;
    DataSet list;
    FillList(list);
    const QString snapshot = PackageSnapshotFileName(SnapshotKind::Catalogue);
    QDir().mkpath(QFileInfo(snapshot).absolutePath());
    ASSERT_TRUE(QFile::link(stage.Secret(), snapshot));
    // Writing through the link would change the secret; the writer replaces the link with a file
    // of its own.
    WritePackageSnapshot(list, SnapshotKind::Catalogue, PacketFormat::Binary);
    EXPECT_EQ(stage.SecretNow(), HostileUser::Stage::SecretText());
    EXPECT_FALSE(QFileInfo(snapshot).isSymLink());
    DataSet loaded;
    loaded.LoadFromFile(snapshot);
    EXPECT_EQ(loaded.RecordCount(), 1);
}

TEST_F(SnapshotTest, PreselectionList) {
    EXPECT_EQ(PreselectionListFileName(),
              TestRoot::Path() + QStringLiteral("/usr/dati/vorgo/updatedpkg.txt"));
    // A missing list reads as empty.
    EXPECT_TRUE(ReadPreselectionList().isEmpty());
    WritePreselectionList({QStringLiteral("a.zip"), QStringLiteral("perché.zip")});
    // Names are written with CRLF endings and é as the single byte 0xE9, a Windows-1252 encoding.
    EXPECT_EQ(TestRoot::ReadBytes(PreselectionListFileName()),
              QByteArray("a.zip\r\nperch\xE9.zip\r\n"));
    EXPECT_EQ(ReadPreselectionList(),
              (QStringList{QStringLiteral("a.zip"), QStringLiteral("perché.zip")}));
    // An empty list still leaves an empty file rather than removing it.
    WritePreselectionList({});
    EXPECT_TRUE(QFileInfo::exists(PreselectionListFileName()));
    EXPECT_EQ(QFileInfo(PreselectionListFileName()).size(), 0);
    EXPECT_TRUE(ReadPreselectionList().isEmpty());
    // LF endings and a missing final newline are read as well.
    TestRoot::WriteBytes(PreselectionListFileName(), "x.zip\ny.zip");
    EXPECT_EQ(ReadPreselectionList(),
              (QStringList{QStringLiteral("x.zip"), QStringLiteral("y.zip")}));
}

} // namespace
