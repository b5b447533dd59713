#include "platform/ChildProcess.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ChildProcess {

namespace {

// What the keeper writes to its reports descriptor: once when the program has started (or
// could not), once when it has ended. Small enough to be written and read in one piece.
struct Report {
    int Error = 0;
    int ExitCode = -1;
    int LeftRunning = 0;
};

// The keeper's descriptor for its reports.
constexpr int ReportsDescriptor = 3;

// The keeper and the program are copies of a process with threads: until the program's
// exec, they only make system calls, on what the parent prepared before the fork.

void WriteReport(int descriptor, const Report& report) {
    while (::write(descriptor, &report, sizeof report) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void FailStart(int descriptor, int error) {
    while (::write(descriptor, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

void ResetSignalHandling() {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &action, nullptr);
}

// The signals a terminal sends to its whole foreground group.
constexpr int KeyboardSignals[] = {SIGINT, SIGQUIT};

// Until its own group is taken, the keeper is in its starter's, which a terminal's Ctrl+C
// reaches. Ignoring these signals discards one that came in that moment, which would otherwise
// end the keeper as soon as it lets signals in; after it, they never reach the keeper's group.
void IgnoreKeyboardSignals() {
    for (const int signal : KeyboardSignals)
        ::signal(signal, SIG_IGN);
}

void DefaultKeyboardSignals() {
    for (const int signal : KeyboardSignals)
        ::signal(signal, SIG_DFL);
}

void UnblockSignals() {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Nobody answers a program started here: its input is the null device, never the starter's
// terminal, which a read from the program's own group would stop it on.
void InputFromNothing() {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null > STDIN_FILENO) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
}

[[noreturn]] void ExecProgram(const char* path, char* const* argv, const char* folder,
                              int failure) {
    DefaultKeyboardSignals();
    UnblockSignals();
    ::setpgid(0, 0);
    InputFromNothing();
    if (folder && ::chdir(folder) != 0)
        FailStart(failure, errno);
    ::close(ReportsDescriptor);
    ::execve(path, argv, environ);
    FailStart(failure, errno);
}

int WaitForChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Collects the children that have ended; true when any still runs.
bool AnyChildRunning() {
    for (;;) {
        const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
        if (pid == 0)
            return true;
        if (pid < 0 && errno != EINTR)
            return false;
    }
}

// The keeper: adopts every process the program leaves behind, so that none of them escapes
// the wait by changing its session or group, reports the program's own end, and ends when
// the last of them has ended.
[[noreturn]] void RunKeeper(const char* path, char* const* argv, const char* folder, int reports) {
    ResetSignalHandling();
    ::setpgid(0, 0);
    IgnoreKeyboardSignals();
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (reports != ReportsDescriptor)
        ::dup2(reports, ReportsDescriptor);
    ::close_range(ReportsDescriptor + 1, ~0U, 0);
    Report report;
    int failure[2];
    if (::pipe2(failure, O_CLOEXEC) != 0) {
        report.Error = errno;
        WriteReport(ReportsDescriptor, report);
        ::_exit(1);
    }
    const pid_t program = ::fork();
    if (program == 0)
        ExecProgram(path, argv, folder, failure[1]);
    report.Error = program < 0 ? errno : 0;
    ::close(failure[1]);
    // A parent that stopped listening must not end the keeper.
    ::signal(SIGPIPE, SIG_IGN);
    UnblockSignals();
    if (program > 0) {
        ssize_t count = 0;
        while ((count = ::read(failure[0], &report.Error, sizeof report.Error)) < 0 &&
               errno == EINTR) {
        }
        if (count <= 0)
            report.Error = 0;
    }
    ::close(failure[0]);
    WriteReport(ReportsDescriptor, report);
    if (report.Error != 0) {
        if (program > 0)
            WaitForChild(program);
        ::_exit(1);
    }
    report.ExitCode = WaitForChild(program);
    report.LeftRunning = AnyChildRunning() ? 1 : 0;
    WriteReport(ReportsDescriptor, report);
    ::close(ReportsDescriptor);
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    ::_exit(0);
}

// 1 when a report came, 0 when the deadline passed first, -1 when the keeper ended without
// one.
int ReadReport(int descriptor, Report& report, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd ready = {descriptor, POLLIN, 0};
        const int timeout = deadline.isForever() ? -1 : int(deadline.remainingTime());
        const int result = ::poll(&ready, 1, timeout);
        if (result < 0 && errno == EINTR)
            continue;
        if (result == 0)
            return 0;
        if (result < 0)
            return -1;
        ssize_t count = 0;
        while ((count = ::read(descriptor, &report, sizeof report)) < 0 && errno == EINTR) {
        }
        return count == ssize_t(sizeof report) ? 1 : -1;
    }
}

bool ProcessExists(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool GroupExists(pid_t group) {
    return ::kill(-group, 0) == 0 || errno == EPERM;
}

} // namespace

int Start(const QString& program, const QStringList& arguments, const QString& workingFolder,
          Started& started) {
    std::vector<QByteArray> storage;
    for (const QString& argument : arguments)
        storage.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QByteArray path = QFile::encodeName(program);
    const QByteArray folder = QFile::encodeName(workingFolder);

    int reports[2];
    if (::pipe2(reports, O_CLOEXEC) != 0)
        return errno;
    // No handler of this program may run in the keeper before it has reset them.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t keeper = ::fork();
    if (keeper == 0)
        RunKeeper(path.constData(), argv.data(), folder.isEmpty() ? nullptr : folder.constData(),
                  reports[1]);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(reports[1]);
    if (keeper < 0) {
        ::close(reports[0]);
        return forkError;
    }
    Report report;
    const int got = ReadReport(reports[0], report, QDeadlineTimer(QDeadlineTimer::Forever));
    if (got != 1 || report.Error != 0) {
        ::close(reports[0]);
        Reap(keeper);
        return got == 1 ? report.Error : ECHILD;
    }
    started = {keeper, reports[0]};
    return 0;
}

bool MakeExecutable(const QString& program) {
    const QFileInfo file(program);
    if (file.isSymLink() || !file.isFile())
        return false;
    // The User flags say what this user may do (root may write anything); setPermissions
    // would take them for the owner's.
    QFileDevice::Permissions permissions =
        file.permissions() &
        ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    permissions |= QFileDevice::ExeOwner;
    if (permissions & QFileDevice::ReadGroup)
        permissions |= QFileDevice::ExeGroup;
    if (permissions & QFileDevice::ReadOther)
        permissions |= QFileDevice::ExeOther;
    return QFile::setPermissions(file.filePath(), permissions);
}

ProgramEnd WaitForProgram(Started& started, int timeLimit) {
    const QDeadlineTimer deadline = timeLimit < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                  : QDeadlineTimer(qint64(timeLimit) * 1000);
    Report report;
    const int got = ReadReport(started.Reports, report, deadline);
    ::close(started.Reports);
    started.Reports = -1;
    ProgramEnd end;
    if (got != 1) {
        end.Result = got == 0 ? WaitResult::TimedOut : WaitResult::Failed;
        return end;
    }
    end.Result = WaitResult::Ended;
    end.ExitCode = report.ExitCode;
    end.LeftRunning = report.LeftRunning != 0;
    if (!end.LeftRunning)
        Reap(started.Keeper);
    return end;
}

void Reap(qint64 keeper) {
    int status = 0;
    while (::waitpid(pid_t(keeper), &status, 0) < 0 && errno == EINTR) {
    }
}

bool Exists(qint64 pid) {
    if (pid <= 0)
        return false;
    return ProcessExists(pid_t(pid)) || GroupExists(pid_t(pid));
}

} // namespace ChildProcess
