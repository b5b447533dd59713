/*
 * Tests OpenLockedPlainFile and ReadPlainFile in a fresh scratch folder per test. It covers an
 * open that holds the file against a second open and keeps existing content, the refusal of links,
 * FIFOs and folders, and a read limit.
 */
#include "platform/PlainFile.h"
#include "TestRoot.h"

#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class PlainFileTest : public ::testing::Test {
protected:
    QString Path(const char* name) const { return FScratch->filePath(QLatin1String(name)); }

    // Each test gets its own scratch folder, made when the fixture is built.
    std::unique_ptr<QTemporaryDir> FScratch = TestRoot::NewScratchDir();
};

TEST_F(PlainFileTest, CreatesOrOpensAPlainFileAndHoldsItAgainstAnyOtherOpen) {
    const QString file = Path("archive.zip.part");
    const int created = OpenLockedPlainFile(file);
    ASSERT_GE(created, 0);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(write(created, "abc", 3), 3);
    // A second open, as by another program, does not get the file while the first holds it.
    EXPECT_EQ(OpenLockedPlainFile(file), -1);
    close(created);

    // Reopening after close succeeds and keeps the three bytes, so the open does not truncate.
    const int reopened = OpenLockedPlainFile(file);
    ASSERT_GE(reopened, 0);
    // Zeroed with room for one more byte, so the three bytes read end in a terminator for
    // EXPECT_STREQ.
    char bytes[4] = {};
    EXPECT_EQ(read(reopened, bytes, sizeof bytes), 3);
    EXPECT_STREQ(bytes, "abc");
    close(reopened);
}

TEST_F(PlainFileTest, NeverUsesALinkOrASpecialFileInTheNamesPlace) {
    const QString elsewhere = Path("elsewhere");
    TestRoot::WriteBytes(elsewhere, "kept");
    ASSERT_EQ(symlink(QFile::encodeName(elsewhere).constData(),
                      QFile::encodeName(Path("link")).constData()),
              0);
    ASSERT_EQ(symlink(QFile::encodeName(Path("nothing")).constData(),
                      QFile::encodeName(Path("dangling")).constData()),
              0);
    ASSERT_EQ(mkfifo(QFile::encodeName(Path("fifo")).constData(), 0600), 0);
    ASSERT_EQ(mkdir(QFile::encodeName(Path("folder")).constData(), 0700), 0);
    for (const char* name : {"link", "dangling", "fifo", "folder"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OpenLockedPlainFile(Path(name)), -1);
        EXPECT_EQ(ReadPlainFile(Path(name), 100), std::nullopt);
    }
    EXPECT_EQ(TestRoot::ReadBytes(elsewhere), "kept");
    // The dangling link's target is not created, so the open did not follow the link to make it.
    EXPECT_FALSE(QFile::exists(Path("nothing")));
}

TEST_F(PlainFileTest, ReadsAPlainFileUpToALimit) {
    TestRoot::WriteBytes(Path("info"), "0123456789");
    EXPECT_EQ(ReadPlainFile(Path("info"), 10), QByteArray("0123456789"));
    // A file one byte longer than the limit yields nothing rather than a cut-off prefix.
    EXPECT_EQ(ReadPlainFile(Path("info"), 9), std::nullopt);
    TestRoot::WriteBytes(Path("empty"), "");
    EXPECT_EQ(ReadPlainFile(Path("empty"), 10), QByteArray());
    EXPECT_EQ(ReadPlainFile(Path("missing"), 10), std::nullopt);
}

} // namespace
