/*
 * Pins down the FilePaths helpers that make Windows-style paths and names work on a case-sensitive
 * POSIX file system, along with Registry reads from an ini file named in QUENDRA_REGISTRY and
 * StrToInt conversion. Most tests build real trees in TestRoot scratch folders and compare against
 * exact paths, so the letter case and separators of returned paths matter. FolderLookup is checked
 * name by name against ResolveCase, so the two must stay in step.
 */
#include "platform/FilePaths.h"
#include "TestRoot.h"
#include "platform/Exceptions.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

TEST(FilePaths, JoinUsesTheNativeSeparator) {
    EXPECT_EQ(FilePaths::Join(QStringLiteral("/root"), QStringLiteral("etc\\vorgo\\vorgo.ini")),
              QStringLiteral("/root/etc/vorgo/vorgo.ini"));
    EXPECT_EQ(FilePaths::Join(QStringLiteral("/root/"), QStringLiteral("\\BIN\\")),
              QStringLiteral("/root/BIN/"));
    EXPECT_EQ(FilePaths::Join(QStringLiteral("\\srv\\a"), QStringLiteral("b")),
              QStringLiteral("/srv/a/b"));
}

TEST(FilePaths, TrailingSeparator) {
    struct Case {
        const char* folder;
        const char* expected;
    };
    // Only a missing trailing / is added. A doubled one is kept as it is, so the function does not
    // normalise paths.
    const Case cases[] = {
        {"", "/"}, // no folder: the root, as a missing main directory gives
        {"/", "/"},
        {"a", "a/"},
        {"a/", "a/"},
        {"a//", "a//"},
        {"/srv/a", "/srv/a/"},
        // A backslash belongs to a POSIX name: the folder "a\b" is not "a/b".
        {"/srv/a\\b", "/srv/a\\b/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilePaths::WithTrailingSeparator(QString::fromUtf8(c.folder)),
                  QString::fromUtf8(c.expected))
            << c.folder;
}

TEST(FilePaths, BareFileNames) {
    // "..zip" counts as bare. Only "." and ".." themselves are refused, along with empty text and
    // anything holding /, \, a drive colon or a rooted path.
    for (const char* good : {"pkg.zip", "SETUP.EXE", "a b.zip", "..zip"})
        EXPECT_TRUE(FilePaths::IsBareFileName(QString::fromUtf8(good))) << good;
    for (const char* bad :
         {"", ".", "..", "../x.zip", "a/b.zip", "a\\b.zip", "c:x.zip", "/etc/passwd"})
        EXPECT_FALSE(FilePaths::IsBareFileName(QString::fromUtf8(bad))) << bad;
}

TEST(FilePaths, WildcardsMatchLikeWindows) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // Letter case is ignored. * may match nothing, so "*.*" accepts DSQL_KA_x with no dot, while ?
    // needs exactly one character.
    const Case cases[] = {
        {"*.zip", "PKG.ZIP", true},
        {"*.zip", "pkg.zip.part", false},
        {"DSQL_KA_*.*", "dsql_ka_1.sql", true},
        {"DSQL_KA_*.*", "DSQL_KA_x", true},
        {"DSQL_KA_*.*", "DSQL_K.sql", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"readme.txt", "README.TXT", true},
        {"*", "", true},
        {"*a*b", "xxaxxb", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilePaths::WildcardMatch(QString::fromUtf8(c.pattern), QString::fromUtf8(c.name)),
                  c.match)
            << c.pattern << " ~ " << c.name;
}

TEST(FilePaths, ListsMatchingEntriesAndResolvesLetterCase) {
    const auto dir = TestRoot::NewScratchDir();
    const QString root = dir->path();
    TestRoot::WriteBytes(root + QStringLiteral("/Bin/QnDbSave.EXE"), "x");
    TestRoot::WriteBytes(root + QStringLiteral("/a.ZIP"), "x");
    TestRoot::WriteBytes(root + QStringLiteral("/b.txt"), "x");
    // This folder's name matches *.zip. The default kind leaves it out, while FilesAndFolders
    // counts it alongside a.ZIP, giving 2.
    QDir(root).mkpath(QStringLiteral("folder.zip"));

    const QStringList files = FilePaths::ListMatching(root, QStringLiteral("*.zip"));
    EXPECT_EQ(files, QStringList{root + QStringLiteral("/a.ZIP")});
    EXPECT_EQ(
        FilePaths::ListMatching(root, QStringLiteral("*.zip"), FilePaths::Kind::FilesAndFolders)
            .size(),
        2);
    EXPECT_TRUE(
        FilePaths::ListMatching(root + QStringLiteral("/none"), QStringLiteral("*")).isEmpty());

    // Both the folder and the file name are matched ignoring case and come back spelt as on disk,
    // while the root part is returned unchanged.
    EXPECT_EQ(FilePaths::ResolveCase(root + QStringLiteral("/BIN/qndbsave.exe")),
              root + QStringLiteral("/Bin/QnDbSave.EXE"));
    // Backslash separators are accepted here too, and a file in no spelling gives false.
    EXPECT_TRUE(FilePaths::FileExistsAnyCase(root + QStringLiteral("\\bin\\QNDBSAVE.exe")));
    EXPECT_FALSE(FilePaths::FileExistsAnyCase(root + QStringLiteral("/bin/Vtr.exe")));
    EXPECT_EQ(FilePaths::ResolveCase(root + QStringLiteral("/BIN/")),
              root + QStringLiteral("/Bin/"));
}

// The lookup lists the folder once for all names, and must give what ResolveCase gives.
TEST(FilePaths, AFolderLookupResolvesAsResolveCase) {
    const auto dir = TestRoot::NewScratchDir();
    const QString folder = dir->filePath(QStringLiteral("Store"));
    QDir().mkpath(folder);
    // Pkg.zip and PKG.ZIP both exist, so pkg.zip is ambiguous; the test only demands that the
    // lookup picks the same one ResolveCase does. Sub is a plain file.
    for (const char* name : {"Pkg.zip", "PKG.ZIP", "other.Zip", "Sub"})
        TestRoot::WriteBytes(folder + QLatin1Char('/') + QLatin1String(name), "x");
    const QStringList names{QStringLiteral("pkg.zip"),     QStringLiteral("Pkg.zip"),
                            QStringLiteral("PKG.ZIP"),     QStringLiteral("OTHER.ZIP"),
                            QStringLiteral("missing.zip"), QStringLiteral("sub")};
    // The second pass names the folder as STORE, so the folder part itself must also be resolved
    // by case.
    for (const QString& folderName : {folder, dir->filePath(QStringLiteral("STORE"))}) {
        FilePaths::FolderLookup lookup(folderName);
        for (const QString& name : names)
            EXPECT_EQ(lookup.Resolve(name),
                      FilePaths::ResolveCase(FilePaths::Join(folderName, name)))
                << qPrintable(folderName + QLatin1Char(' ') + name);
    }
    EXPECT_EQ(FilePaths::FolderLookup(folder).Resolve(QStringLiteral("OTHER.ZIP")),
              folder + QStringLiteral("/other.Zip"));
}

TEST(FilePaths, EntriesAnyCaseFindsEverySpelling) {
    const auto dir = TestRoot::NewScratchDir();
    const QString folder = dir->path();
    for (const char* name : {"Pkg.zip", "PKG.ZIP", "other.zip", "pkg.zip.old"})
        TestRoot::WriteBytes(folder + QLatin1Char('/') + QLatin1String(name), "x");
    // Every entry that differs from the name only in case is returned, but other.zip and
    // pkg.zip.old are not. The order is not fixed, hence the sort.
    QStringList found = FilePaths::EntriesAnyCase(folder, QStringLiteral("pkg.zip"));
    found.sort();
    EXPECT_EQ(found, (QStringList{folder + QStringLiteral("/PKG.ZIP"),
                                  folder + QStringLiteral("/Pkg.zip")}));
    // The name is taken literally, so ? acts as no wildcard here.
    EXPECT_TRUE(FilePaths::EntriesAnyCase(folder, QStringLiteral("p?g.zip")).isEmpty());
    EXPECT_TRUE(
        FilePaths::EntriesAnyCase(folder + QStringLiteral("/none"), QStringLiteral("x")).isEmpty());
}

TEST(FilePaths, TemporaryNamesAreNewEmptyFiles) {
    const QString first = FilePaths::CreateTempFileName();
    const QString second = FilePaths::CreateTempFileName();
    EXPECT_NE(first, second);
    // Each call creates the file empty, so two calls give distinct names and the test must remove
    // both.
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("zzz")));
    EXPECT_EQ(QFileInfo(first).size(), 0);
    EXPECT_TRUE(QFile::remove(first));
    EXPECT_TRUE(QFile::remove(second));
}

TEST(Registry, ReadsTheStandInFile) {
    const auto dir = TestRoot::NewScratchDir();
    const QString file = dir->filePath(QStringLiteral("registry.ini"));
    TestRoot::WriteBytes(
        file, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QuendraMorlena]\r\nMainDir=/opt/q\r\nEmpty=\r\n");
    // The registry is read from the file this variable names. It is unset at the end so later
    // tests do not read it.
    qputenv("QUENDRA_REGISTRY", file.toLocal8Bit());
    const QString key = QStringLiteral("SOFTWARE\\QuendraMorlena\\");
    // Section and value names match without regard to case, and the key's trailing backslash does
    // not stop it matching the section header.
    EXPECT_EQ(Registry::ReadMachineString(key, QStringLiteral("maindir")),
              QStringLiteral("/opt/q"));
    // A value that is present but empty gives empty text, while an absent one gives no value at
    // all; has_value tells them apart.
    EXPECT_EQ(Registry::ReadMachineString(key, QStringLiteral("Empty")), QString());
    EXPECT_FALSE(Registry::ReadMachineString(key, QStringLiteral("Other")).has_value());
    EXPECT_FALSE(
        Registry::ReadMachineString(QStringLiteral("SOFTWARE\\Else"), QStringLiteral("MainDir"))
            .has_value());
    qunsetenv("QUENDRA_REGISTRY");
}

TEST(Exceptions, StrToIntFollowsTheClassLibrary) {
    EXPECT_EQ(StrToInt(QStringLiteral(" 12 ")), 12);
    EXPECT_EQ(StrToInt(QStringLiteral("-3")), -3);
    // A leading $ means hexadecimal, so $1F is 31. Surrounding blanks are ignored, but trailing
    // letters or empty text throw EConvertError.
    EXPECT_EQ(StrToInt(QStringLiteral("$1F")), 31);
    EXPECT_THROW(StrToInt(QStringLiteral("1a")), EConvertError);
    EXPECT_THROW(StrToInt(QString()), EConvertError);
    EXPECT_EQ(StrToIntDef(QStringLiteral("x"), 7), 7);
}
