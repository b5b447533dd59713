#include "platform/ChildProcess.h"
#include "TestRoot.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace {

using ChildProcess::WaitResult;

QStringList Shell(const QString& script) {
    return {QStringLiteral("sh"), QStringLiteral("-c"), script};
}

TEST(ChildProcess, StartsWithTheGivenArgumentsAndFolder) {
    const auto scratch = TestRoot::NewScratchDir();
    const QString report = scratch->filePath(QStringLiteral("report"));
    qint64 pid = 0;
    ASSERT_EQ(ChildProcess::Start(
                  QStringLiteral("/bin/sh"),
                  Shell(QStringLiteral("pwd > report; printf '%s|' \"$@\" >> "
                                       "report; exit 3")) +
                      QStringList{QStringLiteral("zero"), QStringLiteral("a \"b\""), QString()},
                  scratch->path(), pid),
              0);
    EXPECT_EQ(ChildProcess::WaitForGroup(pid, -1), WaitResult::Ended);
    EXPECT_EQ(QString::fromLocal8Bit(TestRoot::ReadBytes(report)),
              scratch->path() + QStringLiteral("\na \"b\"||"));
    EXPECT_FALSE(ChildProcess::Exists(pid));
}

TEST(ChildProcess, AFailedStartGivesTheErrorNumber) {
    const auto scratch = TestRoot::NewScratchDir();
    const QString plain = scratch->filePath(QStringLiteral("plain"));
    TestRoot::WriteBytes(plain, "#!/bin/sh\n");
    const struct {
        QString program;
        QString folder;
        int error;
    } cases[] = {
        {scratch->filePath(QStringLiteral("missing")), QString(), ENOENT},
        {plain, QString(), EACCES},
        {QStringLiteral("/bin/sh"), scratch->filePath(QStringLiteral("no-folder")), ENOENT},
    };
    for (const auto& c : cases) {
        qint64 pid = 0;
        EXPECT_EQ(ChildProcess::Start(c.program, {c.program}, c.folder, pid), c.error)
            << c.program.toStdString();
    }
}

// Those who may read the program may run it; nothing else changes.
TEST(ChildProcess, AProgramIsMadeExecutableForThoseWhoMayReadIt) {
    const auto scratch = TestRoot::NewScratchDir();
    const struct {
        QFileDevice::Permissions before;
        QFileDevice::Permissions after;
    } cases[] = {
        {QFile::ReadOwner | QFile::WriteOwner,
         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner},
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther,
         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
             QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther},
        {QFile::ReadOwner | QFile::ReadGroup | QFile::WriteGroup,
         QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup |
             QFile::ExeGroup},
    };
    for (const auto& c : cases) {
        const QString program = scratch->filePath(QStringLiteral("setup.exe"));
        QFile::remove(program);
        TestRoot::WriteBytes(program, "#!/bin/sh\n");
        ASSERT_TRUE(QFile::setPermissions(program, c.before));
        EXPECT_TRUE(ChildProcess::MakeExecutable(program));
        // QFile adds the User flags for the owner's when this user owns the file.
        const QFileDevice::Permissions user = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
        EXPECT_EQ(QFile::permissions(program) & ~user, c.after) << int(c.before);
    }

    const QString data = scratch->filePath(QStringLiteral("data.txt"));
    TestRoot::WriteBytes(data, "d");
    const QString link = scratch->filePath(QStringLiteral("link.exe"));
    ASSERT_TRUE(QFile::link(data, link));
    for (const QString& name :
         {link, scratch->filePath(QStringLiteral("missing.exe")), scratch->path(), QString()})
        EXPECT_FALSE(ChildProcess::MakeExecutable(name)) << qPrintable(name);
    EXPECT_FALSE(QFileInfo(data).isExecutable());
}

TEST(ChildProcess, AWaitWithALimitTimesOutAndLeavesTheChildRunning) {
    qint64 pid = 0;
    ASSERT_EQ(ChildProcess::Start(QStringLiteral("/bin/sh"), Shell(QStringLiteral("sleep 30")),
                                  QString(), pid),
              0);
    const QDeadlineTimer started = QDeadlineTimer::current();
    EXPECT_EQ(ChildProcess::WaitForGroup(pid, 0), WaitResult::TimedOut);
    EXPECT_EQ(ChildProcess::WaitForGroup(pid, 1), WaitResult::TimedOut);
    EXPECT_GE(QDeadlineTimer::current().deadline() - started.deadline(), 1000);
    EXPECT_TRUE(ChildProcess::Exists(pid));
    ::kill(pid_t(pid), SIGKILL);
    ChildProcess::Reap(pid);
    EXPECT_FALSE(ChildProcess::Exists(pid));
    EXPECT_EQ(ChildProcess::WaitForGroup(pid, 0), WaitResult::Failed); // no such child any more
}

// Setup programs often start a helper and end: the wait covers what they started.
TEST(ChildProcess, TheWaitCoversEveryProcessOfTheChildsGroup) {
    const auto scratch = TestRoot::NewScratchDir();
    const QString done = scratch->filePath(QStringLiteral("done"));
    qint64 pid = 0;
    ASSERT_EQ(ChildProcess::Start(QStringLiteral("/bin/sh"),
                                  Shell(QStringLiteral("(sleep 1; touch done) & exit 0")),
                                  scratch->path(), pid),
              0);
    EXPECT_EQ(::getpgid(pid_t(pid)), pid_t(pid));
    EXPECT_EQ(ChildProcess::WaitForGroup(pid, 10), WaitResult::Ended);
    EXPECT_TRUE(QFile::exists(done));
    EXPECT_FALSE(ChildProcess::Exists(pid));

    ASSERT_EQ(ChildProcess::Start(QStringLiteral("/bin/sh"),
                                  Shell(QStringLiteral("sleep 30 & exit 0")), QString(), pid),
              0);
    EXPECT_EQ(ChildProcess::WaitForGroup(pid, 1), WaitResult::TimedOut);
    EXPECT_TRUE(ChildProcess::Exists(pid)) << "the group's helper still runs";
    ::kill(-pid_t(pid), SIGKILL);
    ChildProcess::Reap(pid);
    EXPECT_FALSE(ChildProcess::Exists(pid));
}

} // namespace
