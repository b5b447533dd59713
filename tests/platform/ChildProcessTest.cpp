#include "platform/ChildProcess.h"
#include "TestRoot.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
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

// Starts a shell running script under a keeper; fails the test when it cannot.
ChildProcess::Started StartShell(const QString& script, const QStringList& more = {},
                                 const QString& folder = QString()) {
    ChildProcess::Started started;
    EXPECT_EQ(ChildProcess::Start(QStringLiteral("/bin/sh"), Shell(script) + more, folder, started),
              0);
    return started;
}

TEST(ChildProcess, StartsWithTheGivenArgumentsAndFolderAndGivesTheExitCode) {
    const auto scratch = TestRoot::NewScratchDir();
    const QString report = scratch->filePath(QStringLiteral("report"));
    ChildProcess::Started started =
        StartShell(QStringLiteral("pwd > report; printf '%s|' \"$@\" >> report; exit 3"),
                   {QStringLiteral("zero"), QStringLiteral("a \"b\""), QString()}, scratch->path());
    const ChildProcess::ProgramEnd end = ChildProcess::WaitForProgram(started, -1);
    EXPECT_EQ(end.Result, WaitResult::Ended);
    EXPECT_EQ(end.ExitCode, 3);
    EXPECT_FALSE(end.LeftRunning);
    EXPECT_EQ(QString::fromLocal8Bit(TestRoot::ReadBytes(report)),
              scratch->path() + QStringLiteral("\na \"b\"||"));
    EXPECT_FALSE(ChildProcess::Exists(started.Keeper)) << "the keeper was not collected";

    started = StartShell(QStringLiteral("kill -KILL $$"));
    EXPECT_EQ(ChildProcess::WaitForProgram(started, 10).ExitCode, 128 + SIGKILL);
}

// A setup program runs without anyone to answer it: it reads nothing from the starter's
// input, which may be the terminal of an install run from the command line (where a read
// from the program's own group would stop it until its time limit) or a pipe.
TEST(ChildProcess, TheProgramReadsFromNothing) {
    const auto scratch = TestRoot::NewScratchDir();
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(::dup2(input[0], STDIN_FILENO), STDIN_FILENO);
    ::close(input[0]);
    ASSERT_EQ(::write(input[1], "yes\n", 4), 4);
    ChildProcess::Started started =
        StartShell(QStringLiteral("readlink /proc/self/fd/0 > input; read answer; "
                                  "echo \"[$answer]\" >> input"),
                   {}, scratch->path());
    const ChildProcess::ProgramEnd end = ChildProcess::WaitForProgram(started, 10);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::close(input[1]);
    EXPECT_EQ(end.Result, WaitResult::Ended);
    EXPECT_EQ(TestRoot::ReadBytes(scratch->filePath(QStringLiteral("input"))), "/dev/null\n[]\n");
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
        ChildProcess::Started started;
        EXPECT_EQ(ChildProcess::Start(c.program, {c.program}, c.folder, started), c.error)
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

TEST(ChildProcess, AWaitWithALimitTimesOutAndLeavesTheProgramRunning) {
    const auto scratch = TestRoot::NewScratchDir();
    for (const int limit : {0, 1}) {
        SCOPED_TRACE(limit);
        const QString pidFile = scratch->filePath(QStringLiteral("pid"));
        QFile::remove(pidFile);
        ChildProcess::Started started =
            StartShell(QStringLiteral("echo $$ > pid; exec sleep 30"), {}, scratch->path());
        const QDeadlineTimer began = QDeadlineTimer::current();
        EXPECT_EQ(ChildProcess::WaitForProgram(started, limit).Result, WaitResult::TimedOut);
        EXPECT_GE(QDeadlineTimer::current().deadline() - began.deadline(), limit * 1000);
        EXPECT_TRUE(ChildProcess::Exists(started.Keeper));
        QDeadlineTimer deadline(10000);
        while (TestRoot::ReadBytes(pidFile).trimmed().isEmpty() && !deadline.hasExpired())
            QThread::msleep(10);
        const pid_t program = pid_t(TestRoot::ReadBytes(pidFile).trimmed().toInt());
        ASSERT_GT(program, 0);
        EXPECT_EQ(::kill(program, 0), 0) << "the program was not left running";
        ::kill(program, SIGKILL);
        ChildProcess::Reap(started.Keeper);
        EXPECT_FALSE(ChildProcess::Exists(started.Keeper));
    }
}

// A setup program that restarts a service or its application has ended when it ends; what
// it started is still followed, whatever group or session it moved to, until it ends.
TEST(ChildProcess, TheProgramsOwnEndEndsTheWaitAndTheKeeperOutlivesWhatItStarted) {
    const auto scratch = TestRoot::NewScratchDir();
    const struct {
        const char* title;
        const char* start;
    } cases[] = {
        {"in the program's group", ""},
        {"in a session of its own", "setsid "},
        {"in a session of its own, its parent gone", "sh -c 'setsid "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const QString done = scratch->filePath(QStringLiteral("done"));
        const QString go = scratch->filePath(QStringLiteral("go"));
        QFile::remove(done);
        QFile::remove(go);
        QString helper =
            QLatin1String(c.start) +
            QStringLiteral("sh -c \"while [ ! -e go ]; do sleep 0.05; done; touch done\"");
        if (helper.startsWith(QStringLiteral("sh -c '")))
            helper += QStringLiteral(" & exit 0'");
        ChildProcess::Started started =
            StartShell(helper + QStringLiteral(" &\nexit 5"), {}, scratch->path());
        const ChildProcess::ProgramEnd end = ChildProcess::WaitForProgram(started, 10);
        EXPECT_EQ(end.Result, WaitResult::Ended);
        EXPECT_EQ(end.ExitCode, 5);
        EXPECT_TRUE(end.LeftRunning);
        EXPECT_TRUE(ChildProcess::Exists(started.Keeper));

        TestRoot::WriteBytes(go, "go");
        ChildProcess::Reap(started.Keeper);
        EXPECT_TRUE(QFile::exists(done)) << "the keeper ended before what the program started";
        EXPECT_FALSE(ChildProcess::Exists(started.Keeper));
    }
}

// A terminal's Ctrl+C reaches the whole foreground group. A keeper is in it for a moment,
// between its fork and taking a group of its own; an interrupt that arrives then must not end
// it once it lets signals in, or the wait for its program would fail while the program runs on.
TEST(ChildProcess, AnInterruptToTheStartersGroupNeverEndsAKeeper) {
    QProcess helper;
    helper.setChildProcessModifier([] { ::setpgid(0, 0); });
    helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/platform_helper"),
                 {QStringLiteral("keepers"), QStringLiteral("300")});
    ASSERT_TRUE(helper.waitForFinished(120000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    EXPECT_EQ(helper.readAllStandardOutput().trimmed(), "0");

    // The keeper's program still gets the default handling of those signals.
    ChildProcess::Started started = StartShell(QStringLiteral("kill -INT $$; exit 0"));
    EXPECT_EQ(ChildProcess::WaitForProgram(started, 10).ExitCode, 128 + SIGINT);
}

} // namespace
