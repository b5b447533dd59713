#include "platform/IniFile.h"
#include "TestRoot.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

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
    const QByteArray base = "x=1\r\n[A]\r\nk=old\r\n\r\n[B]\r\nz=\x81\x8d\r\n";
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
    EXPECT_EQ(IniFile::SetValue(QByteArray(), QStringLiteral("S"), QStringLiteral("k"),
                                QStringLiteral("v")),
              QByteArray("[S]\r\nk=v\r\n"));
}

TEST(IniFile, WriteCreatesTheFileButNotItsFolder) {
    const auto dir = TestRoot::NewScratchDir();
    IniFile ini(dir->filePath(QStringLiteral("new.ini")));
    ASSERT_TRUE(
        ini.WriteString(QStringLiteral("Param"), QStringLiteral("LastMode"), QStringLiteral("1")));
    EXPECT_EQ(TestRoot::ReadBytes(ini.FileName()), QByteArray("[Param]\r\nLastMode=1\r\n"));
    IniFile nowhere(dir->filePath(QStringLiteral("no/such/folder.ini")));
    EXPECT_FALSE(
        nowhere.WriteString(QStringLiteral("Param"), QStringLiteral("k"), QStringLiteral("v")));
}

TEST(IniFile, TwoProcessesWritingDifferentKeysLoseNothing) {
    const auto dir = TestRoot::NewScratchDir();
    const QString name = dir->filePath(QStringLiteral("shared.ini"));
    const QString writer =
        QCoreApplication::applicationDirPath() + QStringLiteral("/platform_helper");
    const int count = 1000;
    QProcess first, second;
    first.start(writer, {QStringLiteral("ini"), name, QStringLiteral("A"), QString::number(count)});
    second.start(writer,
                 {QStringLiteral("ini"), name, QStringLiteral("B"), QString::number(count)});
    ASSERT_TRUE(first.waitForFinished(240000));
    ASSERT_TRUE(second.waitForFinished(240000));
    ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    ASSERT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    const IniFile ini(name);
    for (int i = 0; i < count; ++i) {
        const QString key = QStringLiteral("K%1").arg(i);
        ASSERT_EQ(ini.ReadString(QStringLiteral("A"), key, QString()), QString::number(i)) << i;
        ASSERT_EQ(ini.ReadString(QStringLiteral("B"), key, QString()), QString::number(i)) << i;
    }
}
