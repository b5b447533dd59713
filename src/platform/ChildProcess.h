#pragma once

#include <QString>
#include <QStringList>

// Starting a program as a child process, without a shell, and waiting for it.
namespace ChildProcess {

// Starts the file program with arguments as its argument vector (the first is the
// program's own name) in workingFolder (empty: the current folder), as the leader of a
// process group of its own, so that the processes it starts can be waited for too. The
// child gets the default signal handling, an empty signal mask and no descriptors beyond
// the standard three. Returns 0 and the child's id in pid, or the error number of a failed
// start.
int Start(const QString& program, const QStringList& arguments, const QString& workingFolder,
          qint64& pid);

// Makes the file program executable for everyone who may read it: a program unpacked from
// an archive made on Windows has no execute bit, and Start would refuse it. Only that file
// changes; a link or anything but a plain file is left alone. True when the file is
// executable afterwards.
bool MakeExecutable(const QString& program);

enum class WaitResult { Ended, TimedOut, Failed };

// Waits for the child pid, which Start made a group leader, to end and collects its exit
// status, then waits for every other process of its group to end: without limit when
// timeLimit (seconds) is negative, otherwise until the limit has passed (0: only looks).
// Failed when pid is no child of this process (any more).
WaitResult WaitForGroup(qint64 pid, int timeLimit);

// Collects the exit status of the child pid, and waits for the rest of its group, as long
// as it takes.
void Reap(qint64 pid);

// True while a process with that id, or any process of the group it leads, exists (of any
// user).
bool Exists(qint64 pid);

} // namespace ChildProcess
