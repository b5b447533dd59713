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

} // namespace
