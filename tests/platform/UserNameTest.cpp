#include "platform/UserName.h"
#include "OtherUser.h"
#include "TestRoot.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The effective user is the one that owns what the process creates, in this process and in
// one started as another user.
TEST(EffectiveUser, OwnsTheFilesTheProcessCreates) {
    const auto scratch = TestRoot::NewScratchDir();
    const QString file = scratch->filePath(QStringLiteral("mine"));
    TestRoot::WriteBytes(file, "x");
    EXPECT_EQ(QFileInfo(file).ownerId(), EffectiveUserId());

    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to start a program as another user";
    QProcess other;
    OtherUser::StartHelper(other, {QStringLiteral("euid")}, true);
    ASSERT_TRUE(other.waitForFinished(10000));
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    bool number = false;
    const uint othersId = other.readAllStandardOutput().trimmed().toUInt(&number);
    ASSERT_TRUE(number);
    EXPECT_EQ(othersId, TestRoot::Nobody(0).uid);
    EXPECT_NE(othersId, EffectiveUserId());
}

} // namespace
