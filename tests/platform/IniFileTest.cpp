/*
 * Exercises IniFile reading and writing of Windows-style ini files kept as raw bytes. The static
 * FindValue and SetValue work on text and bytes alone, while an IniFile instance reads and writes
 * a named file. The tests check that a write changes only the line it targets, accepts any line
 * end and refuses names or values that would span lines. They also check that it replaces the file
 * whole, so an open reader sees the old text or the new. Tests that need root use an OtherUser
 * helper process, run as nobody where asked, to check ownership, mode and concurrent writes from
 * separate processes.
 */
#include "platform/IniFile.h"
#include "OtherUser.h"
#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Holds a key repeated in another case, a blank line, a second section whose name differs only in
// case, and a byte above 127, each serving one of the reads below.
QByteArray Sample() {
    return "; comment kept\r\n"
           "[Param]\r\n"
           "ZipDir=\r\n"
           "LastMode = 1 \r\n"
           "lastmode=2\r\n"
           "\r\n"
           "[param]\r\n"
           "Other=shadowed\r\n"
           "[News]\r\n"
           "NewsID=abc\x80\r\n";
}

} // namespace

TEST(IniFile, ReadsFirstMatchWithoutRegardToCase) {
    const auto dir = TestRoot::NewScratchDir();
    const QString name = dir->filePath(QStringLiteral("a.ini"));
    TestRoot::WriteBytes(name, Sample());
    const IniFile ini(name);
    // lastMODE matches LastMode first, so 1 wins over the later lastmode=2, and the blanks around
    // = and after the value are dropped.
    EXPECT_EQ(
        ini.ReadString(QStringLiteral("PARAM"), QStringLiteral("lastMODE"), QStringLiteral("x")),
        QStringLiteral("1"));
    // An empty value is the empty text, not the default.
    EXPECT_EQ(
        ini.ReadString(QStringLiteral("Param"), QStringLiteral("ZipDir"), QStringLiteral("def")),
        QString());
    // Only the first section of a name counts.
    EXPECT_EQ(
        ini.ReadString(QStringLiteral("Param"), QStringLiteral("Other"), QStringLiteral("def")),
        QStringLiteral("def"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("News"), QStringLiteral("NewsID"), QString()),
              QStringLiteral("abc€"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Nope"), QStringLiteral("NewsID"), QStringLiteral("d")),
              QStringLiteral("d"));
    // A missing file reads as having no entries: the lookup yields the default rather than
    // failing.
    EXPECT_EQ(
        IniFile(dir->filePath(QStringLiteral("missing.ini")))
            .ReadString(QStringLiteral("Param"), QStringLiteral("ZipDir"), QStringLiteral("d")),
        QStringLiteral("d"));
}

TEST(IniFile, SetValueKeepsTheRestByteForByte) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        QByteArray expected;
    };
    // The bytes in section B must come back unchanged, so SetValue must not re-encode lines it
    // does not touch.
    const QByteArray base = "x=1\r\n[A]\r\nk=old\r\n\r\n[B]\r\nz=\x81\x8d\r\n";
    // An existing key in any case is rewritten with the key spelt as passed (K). A new key goes
    // after the section's last entry and before the blank line. A missing section is appended at
    // the end with CR LF, and é is written as the single byte shown.
    const Case cases[] = {
        {"a", "K", "new", "x=1\r\n[A]\r\nK=new\r\n\r\n[B]\r\nz=\x81\x8d\r\n"},
        {"A", "n", "v", "x=1\r\n[A]\r\nk=old\r\nn=v\r\n\r\n[B]\r\nz=\x81\x8d\r\n"},
        {"B", "y", "", "x=1\r\n[A]\r\nk=old\r\n\r\n[B]\r\nz=\x81\x8d\r\ny=\r\n"},
        {"C", "c", "é", "x=1\r\n[A]\r\nk=old\r\n\r\n[B]\r\nz=\x81\x8d\r\n[C]\r\nc=\xe9\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IniFile::SetValue(base, QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                                    QString::fromUtf8(c.value)),
                  c.expected)
            << c.section << "/" << c.key;
    }
    // A last line without line end, and an empty file.
    EXPECT_EQ(IniFile::SetValue("[A]\nk=1", QStringLiteral("A"), QStringLiteral("j"),
                                QStringLiteral("2")),
              QByteArray("[A]\nk=1\r\nj=2"));
    // Empty input gains the section header and the entry, each ended by CR LF.
    EXPECT_EQ(IniFile::SetValue(QByteArray(), QStringLiteral("S"), QStringLiteral("k"),
                                QStringLiteral("v")),
              QByteArray("[S]\r\nk=v\r\n"));
}

TEST(IniFile, EveryLineEndSeparatesLines) {
    // CR LF, LF and a lone CR end a line alike, for reading and for writing.
    const QByteArray files[] = {"[A]\r\nk=1\r\nj=2\r\n", "[A]\nk=1\nj=2\n", "[A]\rk=1\rj=2\r",
                                "[A]\rk=1\r\nj=2\n", "[A]\r\nk=1\rj=2"};
    // Each file is read for both keys, then rewritten for k or extended with n and read again, so
    // mixed CR, LF and CR LF must never merge or split lines.
    for (const QByteArray& bytes : files) {
        // Latin-1 maps byte for byte, so the text keeps exactly the line ends of the bytes.
        const QString text = QString::fromLatin1(bytes);
        EXPECT_EQ(IniFile::FindValue(text, QStringLiteral("A"), QStringLiteral("k")),
                  QStringLiteral("1"))
            << bytes.toPercentEncoding().constData();
        EXPECT_EQ(IniFile::FindValue(text, QStringLiteral("A"), QStringLiteral("j")),
                  QStringLiteral("2"))
            << bytes.toPercentEncoding().constData();
        for (const char* key : {"k", "n"}) {
            const QByteArray written = IniFile::SetValue(bytes, QStringLiteral("A"),
                                                         QLatin1String(key), QStringLiteral("v"));
            const QString after = QString::fromLatin1(written);
            EXPECT_EQ(IniFile::FindValue(after, QStringLiteral("A"), QLatin1String(key)),
                      QStringLiteral("v"))
                << key << " in " << written.toPercentEncoding().constData();
            EXPECT_EQ(IniFile::FindValue(after, QStringLiteral("A"), QStringLiteral("j")),
                      QStringLiteral("2"))
                << key << " in " << written.toPercentEncoding().constData();
        }
    }
    // A new section after a last line that ends in a lone CR adds no empty line.
    EXPECT_EQ(IniFile::SetValue("[A]\rk=1\r", QStringLiteral("B"), QStringLiteral("n"),
                                QStringLiteral("v")),
              QByteArray("[A]\rk=1\r[B]\r\nn=v\r\n"));
}

TEST(IniFile, WriteAfterALastLineEndingInALoneCarriageReturn) {
    const auto dir = TestRoot::NewScratchDir();
    const QString name = dir->filePath(QStringLiteral("vorgo.ini"));
    // The file ends in a lone CR. The new key must land on a line of its own, leaving LastMode
    // still readable as 1.
    TestRoot::WriteBytes(name, "[Param]\r\nLastMode=1\r");
    IniFile ini(name);
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Param"), QStringLiteral("ZipDir"),
                                QStringLiteral("/srv/upd")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Param"), QStringLiteral("LastMode"), QString()),
              QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Param"), QStringLiteral("ZipDir"), QString()),
              QStringLiteral("/srv/upd"));
}

TEST(IniFile, AWriteThatWouldSpanLinesIsRefused) {
    const auto dir = TestRoot::NewScratchDir();
    const QString name = dir->filePath(QStringLiteral("vorgo.ini"));
    const QByteArray before = "[Param]\r\nLastMode=1\r\n";
    TestRoot::WriteBytes(name, before);
    IniFile ini(name);
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Param", "ZipDir", "/srv/a\nLastMode=0"},
        {"Param", "ZipDir", "/srv/a\rLastMode=0"},
        {"Param", "Zip\r\nDir", "x"},
        {"Param]\n[Other", "ZipDir", "x"},
    };
    // Each case puts CR or LF into a value, key or section name, which would inject another line.
    // Every one must be refused, and the file's bytes must stay as they were.
    for (const auto& c : cases) {
        EXPECT_FALSE(
            ini.WriteString(QLatin1String(c.section), QLatin1String(c.key), QLatin1String(c.value)))
            << c.section << "/" << c.key << "=" << c.value;
    }
    EXPECT_EQ(TestRoot::ReadBytes(name), before);
}

TEST(IniFile, WriteCreatesTheFileButNotItsFolder) {
    const auto dir = TestRoot::NewScratchDir();
    // WriteString creates a missing file with CR LF line ends but fails rather than create missing
    // folders.
    IniFile ini(dir->filePath(QStringLiteral("new.ini")));
    ASSERT_TRUE(
        ini.WriteString(QStringLiteral("Param"), QStringLiteral("LastMode"), QStringLiteral("1")));
    EXPECT_EQ(TestRoot::ReadBytes(ini.FileName()), QByteArray("[Param]\r\nLastMode=1\r\n"));
    IniFile nowhere(dir->filePath(QStringLiteral("no/such/folder.ini")));
    EXPECT_FALSE(
        nowhere.WriteString(QStringLiteral("Param"), QStringLiteral("k"), QStringLiteral("v")));
}

// A write replaces the file, so the writer needs the right to make files in its folder; with
// it, the file keeps its group and mode and becomes the writer's (only root gives files away).
TEST(IniFile, AnotherUserWritesWhereTheFolderLetsItMakeFiles) {
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to write as another user";
    const TestRoot::Ownership nobody = TestRoot::Nobody(0);
    // The vorgo.ini file is group-writable for nobody's group, yet under a root-owned 0755 folder
    // nobody cannot create the replacement, so the helper exits with 1.
    const struct {
        TestRoot::Ownership folder;
        bool written;
    } cases[] = {
        {{0, 0, 0755}, false},            // nobody may make no file beside it
        {TestRoot::SharedFolder(), true}, // the suite's folders
    };
    for (const auto& c : cases) {
        const auto dir = TestRoot::NewScratchDir();
        TestRoot::SetOwnership(dir->path(), c.folder);
        const QString name = dir->filePath(QStringLiteral("vorgo.ini"));
        TestRoot::WriteBytes(name, "[Param]\r\nLastMode=0\r\n");
        TestRoot::SetOwnership(name, {0, nobody.gid, 0664});

        QProcess writer;
        // The final true runs the helper as nobody. With section Param and count 3 it adds K0=0
        // through K2=2, as the expected bytes show.
        OtherUser::StartHelper(
            writer, {QStringLiteral("ini"), name, QStringLiteral("Param"), QStringLiteral("3")},
            true);
        ASSERT_TRUE(writer.waitForFinished(60000));
        EXPECT_EQ(writer.exitCode(), c.written ? 0 : 1)
            << writer.readAllStandardError().toStdString();
        EXPECT_EQ(TestRoot::ReadBytes(name),
                  c.written ? QByteArray("[Param]\r\nLastMode=0\r\nK0=0\r\nK1=1\r\nK2=2\r\n")
                            : QByteArray("[Param]\r\nLastMode=0\r\n"));
        // A successful write hands the file to nobody but keeps gid and mode 0664, while a refused
        // one leaves it root's.
        EXPECT_EQ(TestRoot::OwnershipOf(name),
                  (TestRoot::Ownership{c.written ? nobody.uid : 0, nobody.gid, 0664}));
        // A successful write leaves vorgo.ini.lock beside the file and no other entry, while a
        // refused one leaves nothing extra.
        QStringList expected{QStringLiteral("vorgo.ini")};
        if (c.written)
            expected.append(QStringLiteral("vorgo.ini.lock"));
        EXPECT_EQ(
            QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            expected);
    }
}

TEST(IniFile, WriteKeepsOwnerGroupAndMode) {
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to give files to another user";
    const TestRoot::Ownership nobody = TestRoot::Nobody(0);
    // Owner and group each differ from the writing user in some case, and the last has a setgid
    // bit (02664); the write must carry all of them over.
    const TestRoot::Ownership cases[] = {
        {nobody.uid, nobody.gid, 0664},
        {0, nobody.gid, 0660},
        {nobody.uid, 0, 0640},
        {0, nobody.gid, 02664},
    };
    for (const TestRoot::Ownership& before : cases) {
        const auto dir = TestRoot::NewScratchDir();
        const QString name = dir->filePath(QStringLiteral("vorgo.ini"));
        TestRoot::WriteBytes(name, "[Param]\r\nLastMode=0\r\n");
        TestRoot::SetOwnership(name, before);
        IniFile ini(name);
        ASSERT_TRUE(ini.WriteString(QStringLiteral("Param"), QStringLiteral("LastMode"),
                                    QStringLiteral("1")));
        EXPECT_EQ(TestRoot::ReadBytes(name), QByteArray("[Param]\r\nLastMode=1\r\n"));
        EXPECT_EQ(TestRoot::OwnershipOf(name), before);
    }
}

TEST(IniFile, AReaderOfTheFileSeesTheOldTextOrTheNewOneWhole) {
    const auto dir = TestRoot::NewScratchDir();
    const QString name = dir->filePath(QStringLiteral("vorgo.ini"));
    const QByteArray before = "[Param]\r\nLastMode=0\r\n";
    TestRoot::WriteBytes(name, before);
    // Opened before the write. Because the write replaces the file rather than changing it in
    // place, this handle still reads the old bytes.
    QFile reader(name);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    IniFile ini(name);
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Param"), QStringLiteral("ZipDir"),
                                QStringLiteral("/srv/aggiornamenti/")));
    EXPECT_EQ(reader.readAll(), before);
    EXPECT_EQ(TestRoot::ReadBytes(name),
              QByteArray("[Param]\r\nLastMode=0\r\nZipDir=/srv/aggiornamenti/\r\n"));
}

// Two programs write 1000 different keys each at the same time, as root, as nobody in a folder
// shared as the package shares the suite's folders, or one of each.
struct ConcurrentWriters {
    // true runs that writer as nobody through the helper, and false runs it as the test's own
    // user.
    bool firstAsNobody;
    bool secondAsNobody;
};

class IniFileConcurrency : public ::testing::TestWithParam<ConcurrentWriters> {};

TEST_P(IniFileConcurrency, TwoProcessesWritingDifferentKeysLoseNothing) {
    const ConcurrentWriters writers = GetParam();
    const bool anyNobody = writers.firstAsNobody || writers.secondAsNobody;
    if (anyNobody && !TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to write as another user";
    const auto dir = TestRoot::NewScratchDir();
    const QString name = dir->filePath(QStringLiteral("shared.ini"));
    // When any writer is nobody, the file is created ahead owned by nobody with mode 0664, and it
    // must still have that ownership after all writes.
    const TestRoot::Ownership shared = TestRoot::Nobody(0664);
    if (anyNobody) {
        TestRoot::SetOwnership(dir->path(), TestRoot::SharedFolder());
        TestRoot::WriteBytes(name, QByteArray());
        TestRoot::SetOwnership(name, shared);
    }
    // 1000 keys per writer so the two processes' writes overlap in time. Each writer has its own
    // section, so they never write the same line.
    const int count = 1000;
    QProcess first, second;
    OtherUser::StartHelper(
        first, {QStringLiteral("ini"), name, QStringLiteral("A"), QString::number(count)},
        writers.firstAsNobody);
    OtherUser::StartHelper(
        second, {QStringLiteral("ini"), name, QStringLiteral("B"), QString::number(count)},
        writers.secondAsNobody);
    ASSERT_TRUE(first.waitForFinished(240000));
    ASSERT_TRUE(second.waitForFinished(240000));
    ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    ASSERT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    const IniFile ini(name);
    // A key lost to a racing rewrite shows up here, and ASSERT stops at the first one missing.
    for (int i = 0; i < count; ++i) {
        const QString key = QStringLiteral("K%1").arg(i);
        ASSERT_EQ(ini.ReadString(QStringLiteral("A"), key, QString()), QString::number(i)) << i;
        ASSERT_EQ(ini.ReadString(QStringLiteral("B"), key, QString()), QString::number(i)) << i;
    }
    if (anyNobody) {
        EXPECT_EQ(TestRoot::OwnershipOf(name), shared);
    }
}

// The three combinations get names such as RootAndNobody from the lambda below; nobody-then-root
// is not listed.
INSTANTIATE_TEST_SUITE_P(
    Writers, IniFileConcurrency,
    ::testing::Values(ConcurrentWriters{false, false}, ConcurrentWriters{false, true},
                      ConcurrentWriters{true, true}),
    [](const ::testing::TestParamInfo<ConcurrentWriters>& info) {
        const auto who = [](bool nobody) { return nobody ? "Nobody" : "Root"; };
        return std::string(who(info.param.firstAsNobody)) + "And" + who(info.param.secondAsNobody);
    });
