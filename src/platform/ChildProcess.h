#pragma once

#include <QString>
#include <QStringList>

// Starting a program as a child process, without a shell, and waiting for it.
namespace ChildProcess {

// Starts the file program with arguments as its argument vector (the first is the
// program's own name) in workingFolder (empty: the current folder). The child gets the
// default signal handling, an empty signal mask and no descriptors beyond the standard
// three. Returns 0 and the child's id in pid, or the error number of a failed start.
int Start(const QString& program, const QStringList& arguments, const QString& workingFolder,
          qint64& pid);

enum class WaitResult { Ended, TimedOut, Failed };

// Waits for the child pid to end and collects its exit status: without limit when
// timeLimit (seconds) is negative, otherwise until the limit has passed (0: only looks).
WaitResult WaitForEnd(qint64 pid, int timeLimit);

// Collects the exit status of the child pid, waiting as long as it takes.
void Reap(qint64 pid);

// True while a process with that id exists (of any user).
bool Exists(qint64 pid);

} // namespace ChildProcess
