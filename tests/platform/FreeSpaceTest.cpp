#include "platform/FreeSpace.h"
#include "TestRoot.h"

#include <QStorageInfo>
#include <gtest/gtest.h>

namespace {

TEST(FreeSpace, TellsTheBytesLeftOnTheFileSystemOfAPath) {
    const auto scratch = TestRoot::NewScratchDir();
    const QString file = scratch->filePath(QStringLiteral("file"));
    TestRoot::WriteBytes(file, "x");
    const qint64 expected = QStorageInfo(scratch->path()).bytesAvailable();
    for (const QString& path : {scratch->path(), file}) {
        const qint64 available = AvailableBytes(path);
        EXPECT_GT(available, 0);
        // Other programs write meanwhile: the two readings agree within 64 MB.
        EXPECT_LT(std::abs(available - expected), 64LL << 20) << path.toStdString();
    }
}

TEST(FreeSpace, APathThatDoesNotExistCannotTell) {
    const auto scratch = TestRoot::NewScratchDir();
    EXPECT_EQ(AvailableBytes(scratch->filePath(QStringLiteral("missing/folder"))), -1);
    EXPECT_EQ(AvailableBytes(QString()), -1);
}

// A file about to be written is judged by the nearest folder that exists; only a path that
// cannot be examined at all says nothing.
TEST(FreeSpace, APathNotYetWrittenIsJudgedByItsNearestFolder) {
    const auto scratch = TestRoot::NewScratchDir();
    const QString file = scratch->filePath(QStringLiteral("file"));
    TestRoot::WriteBytes(file, "x");
    const struct {
        QString path;
        bool tells;
    } cases[] = {
        {scratch->path(), true},
        {file, true},
        {scratch->filePath(QStringLiteral("missing.zip")), true},
        {scratch->filePath(QStringLiteral("a/b/c/missing.zip")), true},
        {file + QStringLiteral("/below-a-file.zip"), true},
        {QStringLiteral("relative-missing.zip"), true},
        {scratch->filePath(QString(300, QLatin1Char('n')) + QStringLiteral("/x.zip")), false},
        {QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AvailableBytesAtOrAbove(c.path) >= 0, c.tells) << c.path.toStdString();
}

} // namespace
