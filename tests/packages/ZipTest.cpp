/*
 * Tests TZip, which opens an archive with SetArchiveName, lists its central directory through
 * Entries, TotalEntries and DataOffset, and writes the entries matching FileMasks into
 * ExtractFolder with Extract. Test archives come from the TestZip helpers and are then
 * byte-patched at fixed offsets in the standard Zip records to damage single fields. Opening
 * failures arrive as ZipException or its subclasses. Problems during extraction are shown as
 * messages, which ScriptedPresenter records and answers, and progress goes to a ZipProgressSink.
 * SetArchiveName must be called before Extract, and the masks and folder must be set before each
 * Extract call.
 */
#include "packages/Zip.h"
#include "QtPrinters.h"
#include "ScriptedPresenter.h"
#include "TestRoot.h"
#include "TestZip.h"
#include "foundation/QnMessageBox.h"
#include "packages/ZipProgressSink.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

using TestZip::Entry;

class ZipTest : public ::testing::Test {
protected:
    void SetUp() override {
        FScratch = TestRoot::NewScratchDir();
        // Every test extracts into "out", so the folder is created up front.
        QDir(Path(QStringLiteral("out"))).mkpath(QStringLiteral("."));
    }
    // Extract makes the target folder current. Without this reset, the process would stay in a
    // folder that the scratch cleanup deletes.
    void TearDown() override { QDir::setCurrent(QDir::tempPath()); }

    QString Path(const QString& name) const { return FScratch->filePath(name); }

    // Always writes test.zip, so each call replaces the previous archive. ArchiveFromBytes does
    // the same with bytes.zip.
    QString Archive(const QList<Entry>& entries, const QByteArray& comment = {}) {
        const QString path = Path(QStringLiteral("test.zip"));
        TestZip::Write(path, entries, comment);
        return path;
    }

    QString ArchiveFromBytes(const QByteArray& bytes) {
        const QString path = Path(QStringLiteral("bytes.zip"));
        TestRoot::WriteBytes(path, bytes);
        return path;
    }

    // Files (relative paths, "/" separated) below a folder.
    static std::set<QString> FilesBelow(const QString& folder) {
        std::set<QString> files;
        // Lists files only, including hidden ones, so empty folders do not count.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.insert(QDir(folder).relativeFilePath(it.next()));
        return files;
    }

    // Runs without a progress dialog and returns the number of files written.
    int Extract(const QString& archive, const QStringList& masks) {
        TZip zip;
        zip.ShowProgressDialog = false;
        zip.SetArchiveName(archive);
        zip.FileMasks = masks;
        zip.ExtractFolder = Path(QStringLiteral("out"));
        return zip.Extract();
    }

    // Only opens the archive and returns the first ZipException's message. If nothing is thrown,
    // it records a failure and returns an empty string.
    QString ExpectZipError(const QString& archive) {
        try {
            TZip zip;
            zip.SetArchiveName(archive);
        } catch (const ZipException& error) {
            return error.Message();
        }
        ADD_FAILURE() << "no ZipException for " << qPrintable(archive);
        return QString();
    }

    std::unique_ptr<QTemporaryDir> FScratch;
};

QList<Entry> PackageEntries() {
    return {TestZip::File("pkginfo.dat", "PkgName=X\r\n"), TestZip::File("readme.txt", "notes"),
            TestZip::File("sub/data.bin", "data")};
}

TEST_F(ZipTest, ReadsTheCentralDirectory) {
    TZip zip;
    zip.SetArchiveName(Archive(PackageEntries(), "archive comment"));
    ASSERT_EQ(zip.Entries().size(), 3);
    EXPECT_EQ(zip.Entries().at(0).FileName, QStringLiteral("pkginfo.dat"));
    // Directory names are returned with backslash separators.
    EXPECT_EQ(zip.Entries().at(2).FileName, QStringLiteral("sub\\data.bin"));
    // Header holds only the fixed 46-byte part of a central directory record, without the name.
    EXPECT_EQ(zip.Entries().at(0).Header.size(), 46);
    EXPECT_EQ(zip.Entries().at(1).UncompressedSize(), 5u);
    EXPECT_FALSE(zip.Entries().at(0).Encrypted);
    EXPECT_EQ(zip.TotalEntries(), 3);
    // With no bytes before the archive, DataOffset is 0.
    EXPECT_EQ(zip.DataOffset(), 0);
}

TEST_F(ZipTest, FilesWithoutAReadableEndRecordAreNotValid) {
    const QByteArray good = TestZip::Bytes({TestZip::File("a.txt", "a")});
    QByteArray farDisk = good;
    // These patch the end record's disk number (offset 4) and the number of the disk holding the
    // directory (offset 6).
    TestZip::PatchU16(farDisk, TestZip::EndRecordOffset(farDisk) + 4, 1001);
    QByteArray farDirectoryDisk = good;
    TestZip::PatchU16(farDirectoryDisk, TestZip::EndRecordOffset(farDirectoryDisk) + 6, 1001);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"21 bytes", QByteArray("PK\x05\x06", 4) + QByteArray(17, '\0')},
        {"empty file", QByteArray()},
        {"text", QByteArray("this is not an archive, only some text long enough")},
        {"comment of 65,514 bytes",
         TestZip::Bytes({TestZip::File("a.txt", "a")}, QByteArray(65514, 'c'))},
        {"disk number above 1000", farDisk},
        {"directory disk above 1000", farDirectoryDisk},
    };
    for (const Case& c : cases) {
        const QString archive = ArchiveFromBytes(c.bytes);
        EXPECT_EQ(ExpectZipError(archive),
                  QStringLiteral("\"%1\"\nis not a valid Zip file.").arg(archive))
            << c.what;
    }
}

// A folder, and on platforms where TestZip offers one, a link to a file that reads short. Both
// must give the read error, not the not-valid error.
TEST_F(ZipTest, AFileThatCannotBeReadIsNoInvalidZip) {
    const QString folder = Path(QStringLiteral("folder.zip"));
    QDir().mkpath(folder);
    QStringList archives{folder};
    // ShortReadingFile returns an empty string when no such file is available, and then only the
    // folder case runs.
    if (const QString shortFile = TestZip::ShortReadingFile(); !shortFile.isEmpty()) {
        archives.append(Path(QStringLiteral("short.zip")));
        QFile::link(shortFile, archives.last());
    }
    for (const QString& archive : archives) {
        try {
            TZip zip;
            zip.SetArchiveName(archive);
            ADD_FAILURE() << "read " << qPrintable(archive);
        } catch (const ZipNotValidException& error) {
            ADD_FAILURE() << qPrintable(error.Message());
        } catch (const ZipException& error) {
            EXPECT_TRUE(error.Message().startsWith(
                QStringLiteral("Unable to read the Zip file\n\"%1\"\n").arg(archive)))
                << qPrintable(error.Message());
        }
    }
}

TEST_F(ZipTest, AnEndRecordBehindTheLongestCommentIsFound) {
    TZip zip;
    // Extract is called with no masks, yet returns 1, so empty FileMasks select every entry.
    zip.SetArchiveName(Archive({TestZip::File("a.txt", "alpha")}, QByteArray(65513, 'c')));
    ASSERT_EQ(zip.Entries().size(), 1);
    zip.ExtractFolder = Path(QStringLiteral("out"));
    EXPECT_EQ(zip.Extract(), 1);
    EXPECT_EQ(TestRoot::ReadBytes(Path(QStringLiteral("out/a.txt"))), QByteArray("alpha"));
}

TEST_F(ZipTest, TheSmallestArchiveHasNoEntries) {
    TZip zip;
    // The 4-byte signature plus 18 zero bytes form a complete end record with zero entries.
    zip.SetArchiveName(ArchiveFromBytes(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')));
    EXPECT_TRUE(zip.Entries().isEmpty());
    EXPECT_EQ(zip.Extract(), 0);
}

TEST_F(ZipTest, ASelfExtractingStubBeforeTheArchiveDoesNoHarm) {
    // Offsets in the directory count from the start of the archive, so the reader must find and
    // add the 5,002 stub bytes. DataOffset reports that number.
    const QByteArray stub = "MZ" + QByteArray(5000, 'x');
    const QString archive = ArchiveFromBytes(stub + TestZip::Bytes(PackageEntries()));
    TZip zip;
    zip.SetArchiveName(archive);
    ASSERT_EQ(zip.Entries().size(), 3);
    EXPECT_EQ(zip.DataOffset(), stub.size());
    zip.ExtractFolder = Path(QStringLiteral("out"));
    EXPECT_EQ(zip.Extract(), 3);
    EXPECT_EQ(TestRoot::ReadBytes(Path(QStringLiteral("out/sub/data.bin"))), QByteArray("data"));
}

TEST_F(ZipTest, Zip64DirectoriesAreRead) {
    const QByteArray stub = "MZ" + QByteArray(3000, 'x');
    const QByteArray forced = TestZip::ForcedZip64(PackageEntries());
    const struct {
        const char* what;
        QByteArray bytes;
        qint64 dataOffset;
        std::set<QString> files;
    } cases[] = {
        {"forced",
         forced,
         0,
         {QStringLiteral("pkginfo.dat"), QStringLiteral("readme.txt"),
          QStringLiteral("sub/data.bin")}},
        {"forced, behind a stub",
         stub + forced,
         stub.size(),
         {QStringLiteral("pkginfo.dat"), QStringLiteral("readme.txt"),
          QStringLiteral("sub/data.bin")}},
        {"streamed", TestZip::StreamedZip64("streamed data"), 0, {QStringLiteral("-")}},
    };
    for (const auto& c : cases) {
        QDir(Path(QStringLiteral("out"))).removeRecursively();
        QDir().mkpath(Path(QStringLiteral("out")));
        TZip zip;
        zip.SetArchiveName(ArchiveFromBytes(c.bytes));
        ASSERT_EQ(zip.TotalEntries(), qint64(c.files.size())) << c.what;
        ASSERT_EQ(zip.Entries().size(), qsizetype(c.files.size())) << c.what;
        EXPECT_EQ(zip.DataOffset(), c.dataOffset) << c.what;
        zip.ExtractFolder = Path(QStringLiteral("out"));
        EXPECT_EQ(zip.Extract(), int(c.files.size())) << c.what;
        EXPECT_EQ(FilesBelow(Path(QStringLiteral("out"))), c.files) << c.what;
    }
    EXPECT_EQ(TestRoot::ReadBytes(Path(QStringLiteral("out/-"))), QByteArray("streamed data"));

    // Sizes that do not fit the header are read from its Zip64 field.
    TZip zip;
    // The second entry is readme.txt with its 5 bytes.
    zip.SetArchiveName(ArchiveFromBytes(forced));
    EXPECT_EQ(zip.Entries().at(1).UncompressedSize(), 5u);
}

TEST_F(ZipTest, ADamagedDirectoryEmptiesTheEntryList) {
    const QByteArray good = TestZip::Bytes(PackageEntries());
    QByteArray badSignature = good;
    // The patches break, in turn: the signature of the second central header; the high half of the
    // directory size in the end record (offset 14); the total entry count set to one more than the
    // real three (offset 10); the Zip64 end record signature; its entry count (offset 32); and the
    // high half of its directory size (offset 44).
    TestZip::PatchU8(badSignature, TestZip::CentralHeaderOffset(good, 1), 'X');
    QByteArray oversized = good;
    TestZip::PatchU16(oversized, TestZip::EndRecordOffset(good) + 14, 0x7FFF);
    QByteArray tooManyEntries = good;
    TestZip::PatchU16(tooManyEntries, TestZip::EndRecordOffset(good) + 10, 4);
    const QByteArray zip64 = TestZip::ForcedZip64(PackageEntries());
    const qint64 zip64Record = zip64.lastIndexOf(QByteArray("PK\x06\x06", 4));
    QByteArray zip64NoRecord = zip64;
    TestZip::PatchU8(zip64NoRecord, zip64Record, 'X');
    QByteArray zip64TooManyEntries = zip64;
    TestZip::PatchU32(zip64TooManyEntries, zip64Record + 32, 0x7FFFFFFF);
    QByteArray zip64HugeSize = zip64;
    TestZip::PatchU32(zip64HugeSize, zip64Record + 44, 0xFFFFFFFF);
    for (const QByteArray& bytes : {badSignature, oversized, tooManyEntries, zip64NoRecord,
                                    zip64TooManyEntries, zip64HugeSize}) {
        TZip zip;
        try {
            zip.SetArchiveName(ArchiveFromBytes(bytes));
            ADD_FAILURE() << "damaged directory read";
        } catch (const ZipException& error) {
            EXPECT_EQ(error.Message(), QStringLiteral("Error reading CentralFileHeader."));
        }
        // After the throw, the entry list must be empty rather than half filled.
        EXPECT_TRUE(zip.Entries().isEmpty());
    }
}

TEST_F(ZipTest, AMissingArchiveIsCreatedEmpty) {
    const QString archive = Path(QStringLiteral("new.zip"));
    TZip zip;
    zip.SetArchiveName(archive);
    EXPECT_TRUE(zip.Entries().isEmpty());
    const QByteArray bytes = TestRoot::ReadBytes(archive);
    // The missing archive is created as the 22-byte empty end record.
    EXPECT_EQ(bytes, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));

    const QString unreachable = Path(QStringLiteral("no-folder/new.zip"));
    EXPECT_EQ(ExpectZipError(unreachable),
              QStringLiteral("Unable to create \n\"%1\"").arg(unreachable));
}

TEST_F(ZipTest, EntryNamesAreDecodedByTheFirstEntrysSystem) {
    // 0x8A is "è" in the OEM code page and "Š" in the ANSI one.
    const QByteArray oemName = "perch\x8A.txt";
    struct Case {
        const char* what;
        quint8 firstHost;
        int firstVersion; // -1 keeps libzip's
        bool oem;
    };
    // The first entry's host byte decides the code page for all names. The second entry, made on
    // host 0, follows the first. NTFS counts as OEM at version 50 and as ANSI at version 63.
    const Case cases[] = {
        {"MS-DOS", 0, -1, true},
        {"OS/2 HPFS", 6, -1, true},
        {"NTFS, version 50", 11, 50, true},
        {"NTFS, version 63", 11, 63, false},
        {"Unix", 3, -1, false},
    };
    for (const Case& c : cases) {
        Entry first = TestZip::File("first.txt", "1");
        first.Host = c.firstHost;
        Entry second = TestZip::File(oemName, "2");
        second.Host = 0;
        QByteArray bytes = TestZip::Bytes({first, second});
        if (c.firstVersion >= 0)
            TestZip::PatchU8(bytes, TestZip::CentralHeaderOffset(bytes, 0) + 4,
                             quint8(c.firstVersion));
        if (c.firstHost == 11)
            TestZip::PatchU8(bytes, TestZip::CentralHeaderOffset(bytes, 0) + 5, 11);
        TZip zip;
        zip.SetArchiveName(ArchiveFromBytes(bytes));
        EXPECT_EQ(zip.Entries().at(1).FileName,
                  c.oem ? QStringLiteral("perchè.txt") : QStringLiteral("perchŠ.txt"))
            << c.what;
    }
}

TEST_F(ZipTest, NamesFlaggedAsUtf8AreReadAsUtf8) {
    Entry entry = TestZip::File(QStringLiteral("città.txt").toUtf8(), "x");
    entry.Host = 0;
    // The UTF-8 flag wins over the MS-DOS host, which would otherwise mean the OEM code page.
    entry.Utf8Name = true;
    TZip zip;
    zip.SetArchiveName(Archive({entry}));
    EXPECT_EQ(zip.Entries().at(0).FileName, QStringLiteral("città.txt"));
}

TEST_F(ZipTest, MasksMatchLikeWindowsFileNames) {
    const QList<Entry> entries = {
        TestZip::File("PKGINFO.DAT", "info"),   TestZip::File("ReadMe.TXT", "notes"),
        TestZip::File("setup.exe", "exe"),      TestZip::File("docs/readme.txt", "other notes"),
        TestZip::File("sub/deeper/x.txt", "x"),
    };
    struct Case {
        QStringList masks;
        std::set<QString> files;
    };
    // Matching ignores case, supports "*", treats a backslash in a mask as matching "/" in a path,
    // and lets "*.*" reach files in subfolders. A mask that matches nothing extracts 0 files
    // without error.
    const Case cases[] = {
        {{QStringLiteral("pkginfo.dat"), QStringLiteral("readme.txt")},
         {QStringLiteral("PKGINFO.DAT"), QStringLiteral("ReadMe.TXT")}},
        {{QStringLiteral("S*.EXE")}, {QStringLiteral("setup.exe")}},
        {{QStringLiteral("docs\\README.txt")}, {QStringLiteral("docs/readme.txt")}},
        {{QStringLiteral("missing.dat")}, {}},
        {{QStringLiteral("*.*")},
         {QStringLiteral("PKGINFO.DAT"), QStringLiteral("ReadMe.TXT"), QStringLiteral("setup.exe"),
          QStringLiteral("docs/readme.txt"), QStringLiteral("sub/deeper/x.txt")}},
    };
    const QString archive = Archive(entries);
    for (const Case& c : cases) {
        QDir(Path(QStringLiteral("out"))).removeRecursively();
        QDir().mkpath(Path(QStringLiteral("out")));
        EXPECT_EQ(Extract(archive, c.masks), int(c.files.size())) << qPrintable(c.masks.join(';'));
        EXPECT_EQ(FilesBelow(Path(QStringLiteral("out"))), c.files)
            << qPrintable(c.masks.join(';'));
    }
    // After the last case, "*.*", the deepest file exists with its content.
    EXPECT_EQ(TestRoot::ReadBytes(Path(QStringLiteral("out/sub/deeper/x.txt"))), QByteArray("x"));
}

TEST_F(ZipTest, ExtractionMakesTheTargetFolderCurrentAndEmptiesTheMasks) {
    TZip zip;
    zip.SetArchiveName(Archive(PackageEntries()));
    zip.FileMasks << QStringLiteral("readme.txt");
    zip.ExtractFolder = Path(QStringLiteral("out"));
    EXPECT_EQ(zip.Extract(), 1);
    // Extract clears the masks, so a second Extract on the same object needs them set again.
    EXPECT_TRUE(zip.FileMasks.isEmpty());
    EXPECT_EQ(QDir::current().canonicalPath(), QDir(Path(QStringLiteral("out"))).canonicalPath());
}

TEST_F(ZipTest, RelativeNamesCountFromTheCurrentFolder) {
    Archive(PackageEntries());
    QDir::setCurrent(FScratch->path());
    TZip zip;
    // Both the relative archive name and the relative folder are resolved against the current
    // folder.
    zip.SetArchiveName(QStringLiteral("test.zip"));
    zip.ExtractFolder = QStringLiteral("out");
    EXPECT_EQ(zip.Extract(), 3);
    EXPECT_EQ(FilesBelow(Path(QStringLiteral("out"))),
              (std::set<QString>{QStringLiteral("pkginfo.dat"), QStringLiteral("readme.txt"),
                                 QStringLiteral("sub/data.bin")}));
}

TEST_F(ZipTest, EntriesThatWouldLeaveTheFolderAreRefused) {
    // Each hostile name is the archive's second entry, behind a harmless ok.txt.
    const char* hostile[] = {"../evil.txt", "sub/../../evil.txt", "/tmp/evil.txt", "C:evil.txt",
                             "c:/evil.txt", "..\\evil.txt",       "sub/. ./x.txt", "a:b.txt"};
    for (const char* name : hostile) {
        const QString archive =
            Archive({TestZip::File("ok.txt", "ok"), TestZip::File(name, "evil")});
        QDir(Path(QStringLiteral("out"))).removeRecursively();
        QDir().mkpath(Path(QStringLiteral("out")));
        // The whole run is refused and even ok.txt is not written, so names are checked before
        // anything is written. The scratch folder shows that nothing landed outside "out" either.
        try {
            Extract(archive, {QStringLiteral("*.*")});
            ADD_FAILURE() << "extracted " << name;
        } catch (const ZipException& error) {
            EXPECT_TRUE(error.Message().contains(QStringLiteral("unsafe name"))) << name;
        }
        EXPECT_TRUE(FilesBelow(Path(QStringLiteral("out"))).empty()) << name;
        EXPECT_EQ(FilesBelow(FScratch->path()), std::set<QString>{QStringLiteral("test.zip")})
            << name;
        // A request that does not name the hostile entry still works.
        EXPECT_EQ(Extract(archive, {QStringLiteral("ok.txt")}), 1) << name;
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil.txt")));
}

TEST_F(ZipTest, SafeEntryNames) {
    // Accepted: "./", a trailing slash, and dots inside longer names. Refused: empty names, "..",
    // leading separators, drive colons, "..." as a folder, and server paths that start with two
    // backslashes.
    for (const char* name : {"a.txt", "sub\\a.txt", "./a.txt", "sub/", "..a", "a..b\\c"})
        EXPECT_TRUE(TZip::IsSafeEntryName(QString::fromUtf8(name))) << name;
    for (const char* name :
         {"", "..", "\\a", "/a", "x\\..\\..\\a", "d:a", "...\\a", "\\\\server\\a"})
        EXPECT_FALSE(TZip::IsSafeEntryName(QString::fromUtf8(name))) << name;
}

TEST_F(ZipTest, ExecutableEntriesStayExecutable) {
    Entry program = TestZip::File("setup.sh", "#!/bin/sh\n");
    // A regular file with owner, group and others allowed to execute. The data entry carries no
    // such mode and stays non-executable.
    program.UnixMode = 0100755;
    Entry data = TestZip::File("data.txt", "d");
    const QString archive = Archive({program, data});
    EXPECT_EQ(Extract(archive, {QStringLiteral("*.*")}), 2);
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("out/setup.sh"))).isExecutable());
    EXPECT_FALSE(QFileInfo(Path(QStringLiteral("out/data.txt"))).isExecutable());
    // The written file takes the entry's modification time, in whole seconds.
    EXPECT_EQ(QFileInfo(Path(QStringLiteral("out/data.txt"))).lastModified().toSecsSinceEpoch(),
              program.ModTime);
}

TEST_F(ZipTest, AnExistingFileIsReplacedOnlyByANewerEntry) {
    const QString archive = Archive({TestZip::File("a.txt", "from archive")});
    const QString target = Path(QStringLiteral("out/a.txt"));
    const struct {
        qint64 existingTime;
        QByteArray expected;
    } cases[] = {{1600000000, "from archive"}, {1800000000, "kept"}};
    for (const auto& c : cases) {
        TestRoot::WriteBytes(target, "kept");
        QFile file(target);
        // The file is opened for appending so its time can be set without truncating it.
        file.open(QIODevice::Append);
        file.setFileTime(QDateTime::fromSecsSinceEpoch(c.existingTime),
                         QFileDevice::FileModificationTime);
        file.close();
        Extract(archive, {QStringLiteral("a.txt")});
        EXPECT_EQ(TestRoot::ReadBytes(target), c.expected);
    }
}

TEST_F(ZipTest, ACrcErrorAsksWhatToDo) {
    Entry bad = TestZip::File("bad.txt", "0123456789 original content");
    // Stored entries are not compressed, so patching one letter changes the data itself and the
    // CRC check fails.
    bad.Stored = true;
    QByteArray bytes = TestZip::Bytes({bad, TestZip::File("after.txt", "after")});
    // The patch replaces the first byte of "original", which exists only in bad.txt.
    bytes[bytes.indexOf("original")] = 'O';
    const QString archive = ArchiveFromBytes(bytes);
    const struct {
        int answer;
        std::set<QString> files;
        int written;
    } cases[] = {
        {MsgBox::IdYes, {QStringLiteral("bad.txt"), QStringLiteral("after.txt")}, 2},
        {MsgBox::IdNo, {QStringLiteral("after.txt")}, 1},
        {MsgBox::IdCancel, {}, 0},
    };
    for (const auto& c : cases) {
        QDir(Path(QStringLiteral("out"))).removeRecursively();
        QDir().mkpath(Path(QStringLiteral("out")));
        ScriptedPresenter presenter;
        presenter.QueueAnswer(c.answer);
        EXPECT_EQ(Extract(archive, {QStringLiteral("*.*")}), c.written);
        ASSERT_EQ(presenter.Messages().size(), 1);
        EXPECT_EQ(presenter.Messages().at(0).text,
                  QStringLiteral(
                      "\"bad.txt\" may be corrupted (CRC error).\nExtract this file anyway? ..."));
        EXPECT_EQ(presenter.Messages().at(0).flags,
                  3 | MsgBox::IconQuestion | MsgBox::DefaultButton2);
        EXPECT_EQ(FilesBelow(Path(QStringLiteral("out"))), c.files);
    }
}

TEST_F(ZipTest, ExtractionRefusesAMissingFolderAndASpannedArchive) {
    ScriptedPresenter presenter;
    TZip zip;
    zip.SetArchiveName(Archive(PackageEntries()));
    zip.ExtractFolder = Path(QStringLiteral("missing"));
    // A missing target folder gives 0 files and an information message.
    EXPECT_EQ(zip.Extract(), 0);

    QByteArray spanned = TestZip::Bytes(PackageEntries());
    // The disk number and the directory disk are both set to 1. The entries are still listed, but
    // extraction is refused with the multiple-disk message.
    TestZip::PatchU16(spanned, TestZip::EndRecordOffset(spanned) + 4, 1);
    TestZip::PatchU16(spanned, TestZip::EndRecordOffset(spanned) + 6, 1);
    TZip part;
    part.SetArchiveName(ArchiveFromBytes(spanned));
    EXPECT_EQ(part.Entries().size(), 3);
    part.ExtractFolder = Path(QStringLiteral("out"));
    EXPECT_EQ(part.Extract(), 0);

    // Exactly these two messages were shown, in this order.
    EXPECT_EQ(
        presenter.Texts(),
        (QStringList{
            QStringLiteral("Unable to extract files to:\n\"%1\"\nThis folder does not exist.")
                .arg(Path(QStringLiteral("missing"))),
            QStringLiteral("Cannot Add, Delete or Extract from a multiple disk Zip "
                           "file...\nMerge this Zip file onto the hard disk before retrying.")}));
    EXPECT_EQ(presenter.Messages().at(0).flags, MsgBox::IconInformation);
    EXPECT_TRUE(FilesBelow(Path(QStringLiteral("out"))).empty());
}

TEST_F(ZipTest, APartWhoseDirectoryLiesOnAnotherDiskHasNoEntries) {
    QByteArray part = TestZip::Bytes(PackageEntries());
    // Only the disk number becomes 2, while the directory stays on disk 0. Opening does not throw,
    // but no entries are listed.
    TestZip::PatchU16(part, TestZip::EndRecordOffset(part) + 4, 2);
    TZip zip;
    zip.SetArchiveName(ArchiveFromBytes(part));
    EXPECT_TRUE(zip.Entries().isEmpty());
}

// Records every call. ShowProgress stores the archive so that ShowFileName can cancel it, which
// works only if ShowProgress is called first.
class RecordingSink : public ZipProgressSink {
public:
    QStringList Events;
    QList<int> Positions;
    bool CancelAtFirstFile = false;

    void ShowProgress(TZip& zip) override {
        FZip = &zip;
        Events << QStringLiteral("show");
    }
    void ShowFileName(const QString& name) override {
        Events << name;
        if (CancelAtFirstFile)
            FZip->Cancel();
    }
    void ShowPosition(int position) override { Positions << position; }
    void HideProgress() override { Events << QStringLiteral("hide"); }

private:
    TZip* FZip = nullptr;
};

TEST_F(ZipTest, ProgressIsReportedToTheSink) {
    // The large contents produce several position reports. The positions must not decrease and
    // must end at Maximum.
    const QString archive = Archive({TestZip::File("a.txt", QByteArray(200000, 'a')),
                                     TestZip::File("b.txt", QByteArray(100000, 'b'))});
    RecordingSink sink;
    TZip zip;
    zip.SetProgressSink(&sink);
    zip.SetArchiveName(archive);
    zip.ExtractFolder = Path(QStringLiteral("out"));
    EXPECT_EQ(zip.Extract(), 2);
    EXPECT_EQ(sink.Events, (QStringList{QStringLiteral("show"), QStringLiteral("a.txt"),
                                        QStringLiteral("b.txt"), QStringLiteral("hide")}));
    ASSERT_FALSE(sink.Positions.isEmpty());
    EXPECT_TRUE(std::is_sorted(sink.Positions.begin(), sink.Positions.end()));
    EXPECT_EQ(sink.Positions.last(), ZipProgressSink::Maximum);

    RecordingSink unused;
    TZip quiet;
    // With the dialog turned off, the sink is never called.
    quiet.ShowProgressDialog = false;
    quiet.SetProgressSink(&unused);
    quiet.SetArchiveName(archive);
    quiet.ExtractFolder = Path(QStringLiteral("out"));
    quiet.Extract();
    EXPECT_TRUE(unused.Events.isEmpty());
}

TEST_F(ZipTest, CancellingStopsTheExtraction) {
    RecordingSink sink;
    sink.CancelAtFirstFile = true;
    TZip zip;
    zip.SetProgressSink(&sink);
    zip.SetArchiveName(Archive(PackageEntries()));
    zip.ExtractFolder = Path(QStringLiteral("out"));
    // Cancelling at the first file name stops the run before that file is written, and Cancelled
    // reports it.
    EXPECT_EQ(zip.Extract(), 0);
    EXPECT_TRUE(zip.Cancelled());
    EXPECT_TRUE(FilesBelow(Path(QStringLiteral("out"))).empty());
}

} // namespace
