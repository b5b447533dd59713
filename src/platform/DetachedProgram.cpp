/*
 * Starts a program detached so that it outlives this one. CommandLine decides from the given
 * environment whether the program is wrapped in a systemd-run scope, and Start launches that
 * command. Only when it is wrapped does Start poll the new process's /proc files until its control
 * groups differ from this program's, it ends, or five seconds pass.
 */
#include "platform/DetachedProgram.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace {

constexpr int ScopeWaitMilliseconds = 5000;
constexpr int PollMilliseconds = 10;

QByteArray ReadProcFile(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True while pid is a process that has not ended (not even one waiting to be reaped).
bool IsRunning(qint64 pid) {
    // The state letter follows the ")" that closes the command name, and the last ")" is used
    // because the name may hold one itself. For "123 (sh) S 1", end is 7 and the letter at 9 is S.
    // An unreadable file yields false.
    const QByteArray stat = ReadProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(')');
    return end >= 0 && end + 2 < stat.size() && stat.at(end + 2) != 'Z';
}

// Waits until pid runs in other control groups than this program, or has ended.
void WaitUntilInOtherGroups(qint64 pid) {
    const QByteArray own = ReadProcFile(QStringLiteral("/proc/self/cgroup"));
    const QString theirs = QStringLiteral("/proc/%1/cgroup").arg(pid);
    const QDeadlineTimer deadline(ScopeWaitMilliseconds);
    // Each pass rereads the whole cgroup file, so at 10 ms a pass the deadline allows about 500
    // passes.
    while (!deadline.hasExpired() && IsRunning(pid) && ReadProcFile(theirs) == own)
        QThread::msleep(PollMilliseconds);
}

} // namespace

namespace DetachedProgram {

QStringList CommandLine(const QString& program, const QProcessEnvironment& environment) {
    if (environment.value(QStringLiteral("MANAGERPID")).isEmpty())
        return {program};
    // The search uses the PATH of the environment given, not this program's own.
    const QString scopeStarter = QStandardPaths::findExecutable(
        QStringLiteral("systemd-run"),
        environment.value(QStringLiteral("PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts));
    if (scopeStarter.isEmpty())
        return {program};
    return {scopeStarter,
            QStringLiteral("--user"),
            QStringLiteral("--scope"),
            QStringLiteral("--quiet"),
            QStringLiteral("--collect"),
            QStringLiteral("--"),
            program};
}

bool Start(const QString& program, const QProcessEnvironment& environment, QString& error) {
    const QStringList command = CommandLine(program, environment);
    QProcess process;
    process.setProgram(command.first());
    process.setArguments(command.mid(1));
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        error = process.errorString();
        return false;
    }
    // A first word other than the program means a scope was used, and only then is the wait
    // needed.
    if (command.first() != program)
        WaitUntilInOtherGroups(pid);
    return true;
}

} // namespace DetachedProgram
