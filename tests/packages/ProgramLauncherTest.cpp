#include "packages/ProgramLauncher.h"
#include "QtPrinters.h"
#include "TestRoot.h"
#include "platform/Exceptions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <signal.h>

namespace {

class ProgramLauncherTest : public ::testing::Test {
protected:
    void SetUp() override { FScratch = TestRoot::NewScratchDir(); }
    // Sleepers left running by the time-out tests are killed so they do not outlive the test. The
    // current folder is reset so that the next test's relative names do not resolve inside this
    // test's scratch folder.
    void TearDown() override {
        for (const qint64 pid : FStarted)
            ::kill(pid_t(pid), SIGKILL);
        QDir::setCurrent(QCoreApplication::applicationDirPath());
    }

    QString Path(const QString& name) const { return FScratch->filePath(name); }

    // A shell script that writes its arguments, one per line, and its working folder into
    // the file "report" beside it, then runs body.
    QString Script(const QString& name, const QByteArray& body = {}) {
        // The report path sits inside single quotes in the script, so spaces in the scratch path
        // stay inside one shell word.
        const QString path = Path(name);
        const QByteArray report = QFile::encodeName(Path(QStringLiteral("report")));
        TestRoot::WriteBytes(path, "#!/bin/sh\npwd > '" + report +
                                       "'\nfor a in \"$@\"; do echo \"$a\" >> '" + report +
                                       "'; done\n" + body);
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }

    // SkipEmptyParts drops the empty piece after the final newline, and with it any argument that
    // was an empty string.
    QStringList Report() const {
        return QString::fromLocal8Bit(TestRoot::ReadBytes(Path(QStringLiteral("report"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The process id a script wrote before it went on sleeping; remembered for clean-up.
    qint64 StartedPid(const QString& pidFile) {
        // Polls every 10 ms for up to 10 s, because the script writes its pid some time after it
        // starts. If nothing can be parsed the result is 0, which is not recorded.
        QDeadlineTimer deadline(10000);
        while (TestRoot::ReadBytes(pidFile).trimmed().isEmpty() && !deadline.hasExpired())
            QThread::msleep(10);
        const qint64 pid = TestRoot::ReadBytes(pidFile).trimmed().toLongLong();
        // Only positive ids are kept, since kill with pid 0 would signal the test's whole process
        // group.
        if (pid > 0)
            FStarted.append(pid);
        return pid;
    }

    std::unique_ptr<QTemporaryDir> FScratch;
    QList<qint64> FStarted;
};

// Traced through the cases: backslashes not before a quote stay as they are (a\\\b). An odd run
// before a quote halves and keeps a literal quote (a\\\"b gives a\"b). An even run halves and the
// quote toggles quoting (a\\\\"b c" gives a\\b c). A doubled quote inside quotes gives one quote
// and quoting goes on (a"b"" c d gives ab" c d). In the program name, a backslash does not escape
// a quote ("a\"b" c gives a\b c).
TEST(ProgramLauncher, SplitsCommandLinesAsWindowsDoes) {
    const struct {
        const char* line;
        QStringList arguments;
    } cases[] = {
        {R"("C:\my dir\setup.exe" /verysilent /norestart)",
         {R"(C:\my dir\setup.exe)", "/verysilent", "/norestart"}},
        {R"(prog "abc" d e)", {"prog", "abc", "d", "e"}},
        {R"(prog a\\\b d"e f"g h)", {"prog", R"(a\\\b)", "de fg", "h"}},
        {R"(prog a\\\"b c d)", {"prog", R"(a\"b)", "c", "d"}},
        {R"(prog a\\\\"b c" d e)", {"prog", R"(a\\b c)", "d", "e"}},
        {R"(prog a"b"" c d)", {"prog", R"(ab" c d)"}},
        {R"(prog "" x)", {"prog", "", "x"}},
        {R"("a\"b" c)", {R"(a\b c)"}},
        {"prog\t  x  ", {"prog", "x"}},
        {R"("a b.sh" )", {"a b.sh"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(c.line)), c.arguments) << c.line;
}

// The script is named Setup.sh but SETUP.SH is asked for, while the current folder is elsewhere.
// So the bare name is looked up in the working folder without regard to letter case.
TEST_F(ProgramLauncherTest, RunsABareNameFromTheWorkingFolder) {
    Script(QStringLiteral("Setup.sh"));
    QDir().mkpath(Path(QStringLiteral("elsewhere")));
    QDir::setCurrent(Path(QStringLiteral("elsewhere")));
    RunAndWait(QStringLiteral("SETUP.SH"), QStringLiteral("/verysilent /norestart"),
               FScratch->path(), 60, QStringLiteral("SETUP TIMEOUT"));
    EXPECT_EQ(Report(), (QStringList{FScratch->path(), QStringLiteral("/verysilent"),
                                     QStringLiteral("/norestart")}));
}

// A file name is the program's own argument: a quote in it neither ends the name nor
// starts arguments, so no other file starts with arguments the name smuggled in.
TEST_F(ProgramLauncherTest, TheFileNameIsOneArgumentWhateverItHolds) {
    Script(QStringLiteral("setup")); // what a split name would start
    const QString name = QStringLiteral("setup\" --extra \"x y.sh");
    const QString program = Script(name);
    for (const QString& fileName : {program, name}) {
        // The report is removed before each run so that an earlier run's report cannot satisfy the
        // check when this run starts nothing.
        QFile::remove(Path(QStringLiteral("report")));
        RunAndWait(fileName, QStringLiteral("/verysilent \"/dir=a b\""), FScratch->path(), 10,
                   QString());
        EXPECT_EQ(Report(), (QStringList{FScratch->path(), QStringLiteral("/verysilent"),
                                         QStringLiteral("/dir=a b")}))
            << fileName.toStdString();
    }
}

// A program whose full name is known is started as named: no letter-case lookup, no
// working folder, current folder or PATH search stands in for a name that is not there.
TEST_F(ProgramLauncherTest, AProgramNamedExactlyIsNotLookedFor) {
    const QString program = Script(QStringLiteral("Setup.sh"));
    QDir::setCurrent(FScratch->path());
    // Each name must fail with ENOENT: the full path in the wrong letter case, a bare name present
    // in the current folder, and "sh", which exists elsewhere on the system.
    for (const QString& name :
         {Path(QStringLiteral("SETUP.SH")), QStringLiteral("setup.sh"), QStringLiteral("sh")}) {
        try {
            RunProgramAndWait(name, {name}, FScratch->path(), 60, QString());
            ADD_FAILURE() << "started " << qPrintable(name);
        } catch (const EOSError& error) {
            EXPECT_EQ(error.ErrorCode(), ENOENT) << qPrintable(name);
        }
    }
    // No report shows that none of the three names started the script.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("report"))));

    // The list's first element is the program's own argv[0], which "$@" does not report. The
    // quotes in the second element reach the script unsplit.
    RunProgramAndWait(program, {program, QStringLiteral("/verysilent \"x\"")}, FScratch->path(), 60,
                      QString());
    EXPECT_EQ(Report(), (QStringList{FScratch->path(), QStringLiteral("/verysilent \"x\"")}));
}

TEST_F(ProgramLauncherTest, WithoutAFolderTheProgramsOwnFolderIsUsed) {
    QDir().mkpath(Path(QStringLiteral("my dir")));
    const QString program = Script(QStringLiteral("my dir/my prog.sh"));
    // With no folder given, the folder holding the program becomes the working folder; the
    // argument string is still split, so "two words" stays one argument. A limit of -1 waits with
    // no time limit.
    RunAndWait(program, QStringLiteral("\"two words\" x"), QString(), -1, QString());
    EXPECT_EQ(Report(), (QStringList{Path(QStringLiteral("my dir")), QStringLiteral("two words"),
                                     QStringLiteral("x")}));
}

TEST_F(ProgramLauncherTest, ABareNameWithoutFolderIsFoundInTheCurrentFolder) {
    Script(QStringLiteral("here.sh"));
    QDir::setCurrent(FScratch->path());
    // With no folder given, a bare name is looked up in the current folder, which also becomes the
    // working folder.
    RunAndWait(QStringLiteral("here.sh"), QString(), QString(), 60, QString());
    EXPECT_EQ(Report(), QStringList{FScratch->path()});
}

TEST_F(ProgramLauncherTest, ANonZeroExitCodeCountsAsDone) {
    const QString program = Script(QStringLiteral("fails.sh"), "exit 3\n");
    // Exit code 3 must not throw; the report shows the script ran.
    RunAndWait(program, QString(), QString(), 60, QStringLiteral("SETUP TIMEOUT"));
    EXPECT_EQ(Report(), QStringList{FScratch->path()});
}

TEST_F(ProgramLauncherTest, ANegativeLimitWaitsForTheEnd) {
    const QString marker = Path(QStringLiteral("finished"));
    const QString program =
        Script(QStringLiteral("slow.sh"), "sleep 1\ntouch '" + QFile::encodeName(marker) + "'\n");
    RunAndWait(program, QString(), QString(), -1, QString());
    EXPECT_TRUE(QFileInfo::exists(marker));
}

TEST_F(ProgramLauncherTest, ATimeOutLeavesTheProgramRunning) {
    // Cases: a given message is used as it stands. An empty message gives the default text naming
    // the file. "%s" in a message is replaced by the file name.
    const struct {
        int limit;
        QString message;
        QString expected;
    } cases[] = {
        {0, QStringLiteral("SETUP TIMEOUT"), QStringLiteral("SETUP TIMEOUT")},
        {1, QString(), QStringLiteral("Esecuzione del programma \"sleeper.sh\" fallita")},
        {0, QStringLiteral("%s: tempo scaduto"), QStringLiteral("sleeper.sh: tempo scaduto")},
    };
    for (const auto& c : cases) {
        const QString pidFile = Path(QStringLiteral("pid"));
        QFile::remove(pidFile);
        const QString program =
            Script(QStringLiteral("sleeper.sh"),
                   "echo $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 30\n");
        try {
            RunAndWait(program, QString(), QString(), c.limit, c.message);
            ADD_FAILURE() << "no time-out with limit " << c.limit;
        } catch (const EOSError&) {
            ADD_FAILURE() << "start failure instead of a time-out";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), c.expected);
        }
        const qint64 pid = StartedPid(pidFile);
        ASSERT_GT(pid, 0);
        // Signal 0 only checks that the process still exists.
        EXPECT_EQ(::kill(pid_t(pid), 0), 0) << "the program was not left running";
    }
}

TEST_F(ProgramLauncherTest, WhatWaitsForAProgramLeftRunningRunsWhenItEnds) {
    const QString pidFile = Path(QStringLiteral("pid"));
    const QString program =
        Script(QStringLiteral("sleeper.sh"),
               "echo $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 30\n");
    qint64 pid = 0;
    try {
        RunAndWait(program, QString(), QString(), 0, QStringLiteral("SETUP TIMEOUT"));
        ADD_FAILURE() << "no time-out";
    } catch (const ERunTimeout& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("SETUP TIMEOUT"));
        // The id carried by the time-out is what WhenProgramEnds and IsProcessRunning are given
        // below.
        pid = error.ProcessId();
    }
    const qint64 started = StartedPid(pidFile);
    ASSERT_GT(started, 0);
    // done is atomic because the callback may be run on another thread while the test polls it.
    std::atomic<bool> done = false;
    WhenProgramEnds(pid, [&done] { done = true; });
    QThread::msleep(200);
    EXPECT_FALSE(done) << "ran while the program still runs";
    EXPECT_TRUE(IsProcessRunning(pid));

    ::kill(pid_t(started), SIGTERM);
    QDeadlineTimer deadline(10000);
    while (!done && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_TRUE(done) << "did not run when the program ended";
    EXPECT_FALSE(IsProcessRunning(pid));

    // A program that has ended, or was never left running, does not make anyone wait.
    bool atOnce = false;
    // For a process that has already ended, the callback runs before WhenProgramEnds returns, so a
    // plain bool checked right after is enough.
    WhenProgramEnds(pid, [&atOnce] { atOnce = true; });
    EXPECT_TRUE(atOnce);
}

// The run ends with the program's own end and exit code; what it left running, also in a
// session of its own, is followed until it ends.
TEST_F(ProgramLauncherTest, TheProgramsOwnEndIsTheRunsEnd) {
    const QString go = Path(QStringLiteral("go"));
    // The script exits with 3 at once. It leaves behind a child in a new session that loops until
    // the "go" file exists; inside sh -c, "$0" is the go path passed after the command.
    const QString program = Script(QStringLiteral("restarts.sh"),
                                   "setsid sh -c 'while [ ! -e \"$0\" ]; do sleep 0.05; done' '" +
                                       QFile::encodeName(go) + "' &\nexit 3\n");
    const ProgramEnded ended =
        RunAndWait(program, QString(), QString(), 10, QStringLiteral("SETUP TIMEOUT"));
    EXPECT_EQ(ended.ExitCode, 3);
    // LeftRunning names what the script left running, and the run's end is the script's own exit,
    // not the child's.
    ASSERT_NE(ended.LeftRunning, 0);
    EXPECT_TRUE(IsProcessRunning(ended.LeftRunning));
    std::atomic<bool> done = false;
    WhenProgramEnds(ended.LeftRunning, [&done] { done = true; });
    // Checked right away: the callback must not run while the child still waits for the go file.
    EXPECT_FALSE(done) << "ran while what the program started still runs";

    TestRoot::WriteBytes(go, "go");
    QDeadlineTimer deadline(10000);
    while (!done && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_TRUE(done);
    EXPECT_FALSE(IsProcessRunning(ended.LeftRunning));

    // A script that leaves nothing running gives LeftRunning 0.
    const ProgramEnded alone = RunAndWait(Script(QStringLiteral("alone.sh"), "exit 4\n"), QString(),
                                          QString(), 10, QString());
    EXPECT_EQ(alone.ExitCode, 4);
    EXPECT_EQ(alone.LeftRunning, 0);
}

TEST_F(ProgramLauncherTest, AProgramThatCannotStartGivesTheSystemError) {
    const QString plain = Path(QStringLiteral("plain.sh"));
    TestRoot::WriteBytes(plain, "#!/bin/sh\n");
    const QString program = Script(QStringLiteral("ok.sh"));
    const struct {
        QString file;
        QString folder;
        int code;
    } cases[] = {
        {QStringLiteral("missing.exe"), FScratch->path(), ENOENT},
        {Path(QStringLiteral("missing.exe")), QString(), ENOENT},
        {plain, QString(), EACCES},
        {program, Path(QStringLiteral("no-such-folder")), ENOENT},
    };
    for (const auto& c : cases) {
        try {
            RunAndWait(c.file, QString(), c.folder, 60, QStringLiteral("SETUP TIMEOUT"));
            ADD_FAILURE() << "started " << qPrintable(c.file);
        } catch (const EOSError& error) {
            EXPECT_EQ(error.ErrorCode(), c.code);
            // The message is "System Error.  Code: <errno>." followed by CR LF and the C library's
            // text for that code.
            EXPECT_EQ(error.Message(), QStringLiteral("System Error.  Code: %1.\r\n%2")
                                           .arg(c.code)
                                           .arg(QString::fromLocal8Bit(std::strerror(c.code))));
        }
    }
    // No case reached the script, so no report exists.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("report"))));
}

} // namespace
