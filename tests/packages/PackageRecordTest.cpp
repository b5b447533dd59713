/*
 * Checks with GoogleTest the package helpers: version keys and their display form,
 * installed-version comparison, the dependency walk, parsing of package info text, file-name
 * checks, the round trip through a DataSet row, and the lookup of a package's test file and file
 * versions. Table tests loop over a case array and tag each failure with the input. The
 * file-system tests build scratch directories through TestRoot, and one sets the main directory,
 * which it clears again before returning.
 */
#include "packages/PackageRecord.h"
#include "QtPrinters.h"
#include "TestRoot.h"
#include "platform/DataSet.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Each dot part becomes three characters, zero-padded on the left and cut to three: "2.1000" gives
// "002" plus "100", and "abcd" keeps "abc". Spaces are trimmed. An inner empty part becomes "000",
// but a trailing empty part is dropped, so "1.2." and "1.2" match.
TEST(PackageRecord, VersionKeys) {
    const struct {
        const char* version;
        const char* key;
    } cases[] = {
        {"1.2.10", "001002010"},
        {"4.12", "004012"},
        {"", ""},
        {"   ", ""},
        {"2.1000", "002100"},
        {"1.2.3.4", "001002003004"},
        {" 1 . 2 ", "001002"},
        {"1..3", "001000003"},
        {"1.2.", "001002"},
        {"1.2. ", "001002"},
        {"abcd.e", "abc00e"},
        {"1.2.0", "001002000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeVersionKey(QString::fromUtf8(c.version)), QString::fromUtf8(c.key))
            << c.version;
}

// Fixed-width parts let plain string order follow numeric order: "001009" sorts before "001010". A
// shorter key that is a prefix sorts first, and leading zeros vanish, so "01.2" and "1.02" both
// give "001002".
TEST(PackageRecord, KeysOrderVersions) {
    EXPECT_LT(MakeVersionKey(QStringLiteral("1.9")), MakeVersionKey(QStringLiteral("1.10")));
    EXPECT_LT(MakeVersionKey(QStringLiteral("1.2")), MakeVersionKey(QStringLiteral("1.2.0")));
    EXPECT_EQ(MakeVersionKey(QStringLiteral("01.2")), MakeVersionKey(QStringLiteral("1.02")));
}

// The key is cut into groups of three and each group is read as a number. "00100" gives "001" and
// "00", so "1.0". A group that does not read as a number, such as "abc" or "0X1", gives an empty
// part, so "001abc003" shows as "1..3".
TEST(PackageRecord, DisplayVersions) {
    const struct {
        const char* key;
        const char* display;
    } cases[] = {
        {"001002010", "1.2.10"},
        {"001abc003", "1..3"},
        {"0010020030", "1.2.3.0"},
        {"", ""},
        {"abc", ""},
        {"002100", "2.100"},
        {"000", "0"},
        {"00100", "1.0"},
        {"001 2 ", "1.2"},
        {"$1F", ""},
        {"0x1", ""},
        {"001$1F002", "1..2"},
        {"0X1001", ".1"},
        {"-01", "-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeDisplayVersion(QString::fromUtf8(c.key)), QString::fromUtf8(c.display))
            << c.key;
}

TEST(PackageRecord, InstalledVersionsCompareOnThreeParts) {
    const struct {
        const char* installed;
        const char* package;
        int sign;
    } cases[] = {
        {"1.2.3.9", "1.2.3", 0}, {"1.2.4", "1.2.3", 1}, {"", "1.0", -1},
        {"1.2", "1.2.0", -1},    {"1.10", "1.9", 1},    {"", "", 0},
    };
    for (const auto& c : cases) {
        const int result =
            CompareInstalledVersion(QString::fromUtf8(c.installed), QString::fromUtf8(c.package));
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.installed << " vs " << c.package;
    }
}

// The walk always begins with "AGGRAPIDO", then the trimmed list items. Inner and leading blank
// items stay as empty names, but a blank last item is dropped.
TEST(PackageRecord, DependencyWalkStartsWithTheBasePackage) {
    const struct {
        const char* list;
        QStringList names;
    } cases[] = {
        {"A, B ,C", {"AGGRAPIDO", "A", "B", "C"}}, {"", {"AGGRAPIDO"}},
        {"A,,B", {"AGGRAPIDO", "A", "", "B"}},     {"A,  ", {"AGGRAPIDO", "A"}},
        {" ,A", {"AGGRAPIDO", "", "A"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DependencyWalk(QString::fromUtf8(c.list)), c.names) << c.list;
}

// Keys match without regard to case and the first match wins, so "FIRST" stays. The value is split
// at the first "=" only and kept untrimmed. Lines without "=", unknown keys and a key with a
// leading space are skipped, and "_ReadmeExists" is not taken from text.
TEST(PackageRecord, ReadsPackageInfoText) {
    const QString text = QStringLiteral("pkgname=FIRST\r\n"
                                        "PkgName=SECOND\r\n"
                                        "SWVersion= 1.2 \n"
                                        "comment without equals sign\r\n"
                                        "Unknown=x\r\n"
                                        "SWName=Gestione = alunni\r\n"
                                        "_ReadmeExists=True\r\n"
                                        " ZipName=padded-key.zip\r\n"
                                        "ZIPNAME=pkg.zip");
    const PackageRecord record = PackageRecord::FromInfoText(text);
    EXPECT_EQ(record.PkgName, QStringLiteral("FIRST"));
    EXPECT_EQ(record.SWVersion, QStringLiteral(" 1.2 "));
    EXPECT_EQ(record.SWName, QStringLiteral("Gestione = alunni"));
    EXPECT_EQ(record.ZipName, QStringLiteral("pkg.zip"));
    EXPECT_EQ(record.AreaCode, QString());
    EXPECT_FALSE(record.ReadmeExists);
}

// Empty names pass. A name with a slash, a backslash, a ".." or a drive colon makes the record
// fail.
TEST(PackageRecord, FileNamesMustBeBare) {
    const struct {
        const char* zipName;
        const char* setupFileName;
        bool safe;
    } cases[] = {
        {"pkg.zip", "setup.exe", true},     {"", "", true},
        {"../pkg.zip", "setup.exe", false}, {"pkg.zip", "..\\..\\evil.exe", false},
        {"c:pkg.zip", "setup.exe", false},  {"pkg.zip", "/bin/sh", false},
    };
    for (const auto& c : cases) {
        PackageRecord record;
        record.ZipName = QString::fromUtf8(c.zipName);
        record.SetupFileName = QString::fromUtf8(c.setupFileName);
        EXPECT_EQ(record.HasSafeFileNames(), c.safe) << c.zipName << " " << c.setupFileName;
    }
}

// The definitions come in a fixed order of 15 fields. A row must be appended before ToDataSet
// fills it and posted before it is read back. The ten-character width cuts the 12-character
// SWVersion to "0010020030" and AreaCode to "AREA-CODE-".
TEST(PackageRecord, DataSetRowsHoldTheFieldsWithTheirWidths) {
    const QList<FieldDef> defs = PackageRecord::FieldDefs();
    ASSERT_EQ(defs.size(), 15);
    EXPECT_EQ(defs.first(), FieldDef::String(QStringLiteral("PkgInfoVersion"), 10));
    EXPECT_EQ(defs.at(5), FieldDef::String(QStringLiteral("ZipName"), 200));
    EXPECT_EQ(defs.at(13), FieldDef::String(QStringLiteral("DepDate"), 20));
    EXPECT_EQ(defs.last(), FieldDef::Boolean(QStringLiteral("_ReadmeExists")));

    DataSet list;
    list.SetFieldDefs(defs);
    list.CreateDataSet();
    PackageRecord record;
    record.PkgName = QStringLiteral("AGGRAPIDO");
    record.SWVersion = QStringLiteral("001002003004");
    record.AreaCode = QStringLiteral("AREA-CODE-TOO-LONG");
    record.ReadmeExists = true;
    list.Append();
    record.ToDataSet(list);
    list.Post();
    const PackageRecord stored = PackageRecord::FromDataSet(list);
    EXPECT_EQ(stored.PkgName, QStringLiteral("AGGRAPIDO"));
    EXPECT_EQ(stored.SWVersion, QStringLiteral("0010020030"));
    EXPECT_EQ(stored.AreaCode, QStringLiteral("AREA-CODE-"));
    EXPECT_TRUE(stored.ReadmeExists);

    // A catalogue need not carry every field.
    DataSet catalogue;
    // The field is defined as "PKGNAME" but found as "PkgName", so names are matched without
    // regard to case. Fields the set lacks come back empty.
    catalogue.SetFieldDefs({FieldDef::String(QStringLiteral("PKGNAME"), 50)});
    catalogue.CreateDataSet();
    catalogue.Append();
    catalogue.FieldByName(QStringLiteral("PkgName")).SetAsString(QStringLiteral("X"));
    catalogue.Post();
    const PackageRecord partial = PackageRecord::FromDataSet(catalogue);
    EXPECT_EQ(partial.PkgName, QStringLiteral("X"));
    EXPECT_EQ(partial.SetupFileName, QString());
}

// The test file is SWUpdTestFile, or else SWBinFile. When the bin file name equals the version
// text, no test file is chosen, even though a file of that name exists. The backslash path is
// resolved under the main directory without regard to case, so "BIN\prog.exe" finds
// "Bin/Prog.EXE".
TEST(PackageRecord, TestFileAndInstalledTest) {
    const auto mainDir = TestRoot::NewScratchDir();
    TestRoot::SetMainDir(mainDir->path());
    TestRoot::WriteBytes(mainDir->filePath(QStringLiteral("Bin/Prog.EXE")), "x");
    TestRoot::WriteBytes(mainDir->filePath(QStringLiteral("1.0")), "a file named like the version");
    const struct {
        const char* testFile;
        const char* binFile;
        const char* version;
        const char* expected;
        bool installed;
    } cases[] = {
        {"BIN\\prog.exe", "BIN\\other.exe", "1.0", "BIN\\prog.exe", true},
        {"", "bin\\PROG.exe", "1.0", "bin\\PROG.exe", true},
        {"BIN\\missing.exe", "BIN\\prog.exe", "1.0", "BIN\\missing.exe", false},
        {"", "1.0", "1.0", "", false},
        {"", "", "", "", false},
    };
    for (const auto& c : cases) {
        PackageRecord record;
        record.SWUpdTestFile = QString::fromUtf8(c.testFile);
        record.SWBinFile = QString::fromUtf8(c.binFile);
        record.SWVersion = QString::fromUtf8(c.version);
        EXPECT_EQ(GetTestFile(record), QString::fromUtf8(c.expected))
            << c.testFile << "|" << c.binFile;
        EXPECT_EQ(IsPackageInstalled(record), c.installed) << c.testFile << "|" << c.binFile;
    }
    // Clears the main directory so that later tests do not resolve paths against this scratch
    // directory.
    TestRoot::SetMainDir(QString());
}

// Files that are no PE file carry their version in a one-line file beside them.
TEST(PackageRecord, FileVersionBesideAFileThatIsNoPeFile) {
    const auto dir = TestRoot::NewScratchDir();
    const auto write = [&](const char* name, const QByteArray& bytes) {
        TestRoot::WriteBytes(dir->filePath(QLatin1String(name)), bytes);
    };
    const QByteArray versioned =
        TestRoot::ReadBytes(QStringLiteral(VORGO_PE_FIXTURES "/versioned.dll"));
    const QByteArray unversioned =
        TestRoot::ReadBytes(QStringLiteral(VORGO_PE_FIXTURES "/no-file-version.dll"));
    ASSERT_FALSE(versioned.isEmpty());
    write("bin/prog", "#!/bin/sh\n");
    write("bin/prog.version", "2.1.0\r\n");
    // The literal is split because a hex escape takes every hex digit that follows, and "E" and
    // "F" are hex digits.
    write("bin/Other", "\x7F"
                       "ELF");
    write("bin/OTHER.VERSION", "  3.4 \nsecond line 9.9\n");
    write("bin/bare", "x");
    write("bin/word", "x");
    write("bin/word.version", "versione 2\n");
    write("bin/letters", "x");
    write("bin/letters.version", "2.x\n");
    write("bin/glued", "x");
    write("bin/glued.version", "2a1\n");
    write("bin/prog.dll", versioned);
    write("bin/prog.dll.version", "9.9\n");
    write("bin/plain.dll", unversioned);
    write("bin/plain.dll.version", "9.9\n");
    // The sibling name is found without regard to case, and only its first line is used, trimmed.
    // Any character other than digits and dots makes the result empty. A version resource wins
    // over the sibling file, and a PE file without one gives empty even when the sibling exists.
    const struct {
        const char* file;
        const char* version;
    } cases[] = {
        {"bin/prog", "2.1.0"},
        {"BIN/other", "3.4"},
        {"bin/bare", ""},
        {"bin/word", ""},
        {"bin/letters", ""},
        {"bin/glued", ""},
        {"bin/prog.dll", "1.2.3.9"},
        {"bin/plain.dll", ""},
        {"bin/missing", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFileVersionText(dir->filePath(QLatin1String(c.file))),
                  QString::fromUtf8(c.version))
            << c.file;
}

// The version is read from the fixture's resource. A path with different case still finds it, and
// a missing file gives an empty string.
TEST(PackageRecord, FileVersionOfAProgramFile) {
    const QString fixture = QStringLiteral(VORGO_PE_FIXTURES "/versioned.dll");
    EXPECT_EQ(GetFileVersionText(fixture), QStringLiteral("1.2.3.9"));
    EXPECT_EQ(GetFileVersionText(QStringLiteral(VORGO_PE_FIXTURES "/VERSIONED.DLL")),
              QStringLiteral("1.2.3.9"));
    EXPECT_EQ(GetFileVersionText(QStringLiteral(VORGO_PE_FIXTURES "/missing.dll")), QString());
}

} // namespace
