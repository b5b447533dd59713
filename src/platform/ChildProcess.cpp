#include "platform/ChildProcess.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace ChildProcess {

int Start(const QString& program, const QStringList& arguments, const QString& workingFolder,
          qint64& pid) {
    std::vector<QByteArray> storage;
    for (const QString& argument : arguments)
        storage.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray folder = QFile::encodeName(workingFolder);
    if (!workingFolder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signalSet;
    sigemptyset(&signalSet);
    posix_spawnattr_setsigmask(&attributes, &signalSet);
    sigfillset(&signalSet);
    posix_spawnattr_setsigdefault(&attributes, &signalSet);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETPGROUP);
    pid_t child = 0;
    const int error = posix_spawn(&child, QFile::encodeName(program).constData(), &actions,
                                  &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    pid = child;
    return error;
}

namespace {

constexpr qint64 PollMilliseconds = 10;

bool ProcessExists(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// The group's other processes are no children of this one: only asking tells when they
// have ended (their parent, or the system, collects them).
bool GroupExists(pid_t group) {
    return ::kill(-group, 0) == 0 || errno == EPERM;
}

WaitResult WaitForLeader(pid_t pid, const QDeadlineTimer& deadline) {
    const int options = deadline.isForever() ? 0 : WNOHANG;
    for (;;) {
        int status = 0;
        const pid_t result = ::waitpid(pid, &status, options);
        if (result == pid)
            return WaitResult::Ended;
        if (result < 0 && errno != EINTR)
            return WaitResult::Failed;
        if (result == 0) {
            if (deadline.hasExpired())
                return WaitResult::TimedOut;
            QThread::msleep(std::min(deadline.remainingTime(), PollMilliseconds));
        }
    }
}

WaitResult WaitForRestOfGroup(pid_t group, const QDeadlineTimer& deadline) {
    while (GroupExists(group)) {
        if (deadline.hasExpired())
            return WaitResult::TimedOut;
        QThread::msleep(deadline.isForever()
                            ? PollMilliseconds
                            : std::min(deadline.remainingTime(), PollMilliseconds));
    }
    return WaitResult::Ended;
}

} // namespace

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

WaitResult WaitForGroup(qint64 pid, int timeLimit) {
    const QDeadlineTimer deadline = timeLimit < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                  : QDeadlineTimer(qint64(timeLimit) * 1000);
    const WaitResult leader = WaitForLeader(pid_t(pid), deadline);
    if (leader != WaitResult::Ended)
        return leader;
    return WaitForRestOfGroup(pid_t(pid), deadline);
}

void Reap(qint64 pid) {
    int status = 0;
    while (::waitpid(pid_t(pid), &status, 0) < 0 && errno == EINTR) {
    }
    WaitForRestOfGroup(pid_t(pid), QDeadlineTimer(QDeadlineTimer::Forever));
}

bool Exists(qint64 pid) {
    if (pid <= 0)
        return false;
    return ProcessExists(pid_t(pid)) || GroupExists(pid_t(pid));
}

} // namespace ChildProcess
