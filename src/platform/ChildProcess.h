#pragma once

#include <QString>
#include <QStringList>

// Starting a program as a child process, without a shell, and waiting for it.
namespace ChildProcess {

// A program started under a keeper: a process of this program's own that starts it, takes in
// every process it leaves behind (as their subreaper, whatever session or group they move to)
// and ends only once the last of them has ended. The keeper reports the program's own end
// through Reports; it ignores the keyboard's SIGINT and SIGQUIT.
struct Started {
    qint64 Keeper = 0;
    int Reports = -1;
};

// Starts the file program with arguments as its argument vector (the first is the program's
// own name) in workingFolder (empty: the current folder), under a keeper, as the leader of a
// process group of its own. The program gets the default signal handling, an empty signal
// mask, the null device as its standard input and no descriptors beyond the standard three. Returns
// 0, or the error number of a failed start (nothing is left running then).
int Start(const QString& program, const QStringList& arguments, const QString& workingFolder,
          Started& started);

// Makes the file program executable for everyone who may read it: a program unpacked from
// an archive made on Windows has no execute bit, and Start would refuse it. Only that file
// changes; a link or anything but a plain file is left alone. True when the file is
// executable afterwards.
bool MakeExecutable(const QString& program);

enum class WaitResult { Ended, TimedOut, Failed };

struct ProgramEnd {
    WaitResult Result = WaitResult::Failed;
    // The program's exit code; 128 + the signal's number when a signal ended it.
    int ExitCode = -1;
    // Ended, but processes it started still run: the keeper goes on until they end.
    bool LeftRunning = false;
};

// Waits for the program Start started to end: without limit when timeLimit (seconds) is
// negative, otherwise until the limit has passed (0: only looks). Only the program's own end
// counts. Closes Reports. When the program ended and left nothing running, the keeper is
// collected too; otherwise it goes on, and Reap collects it.
ProgramEnd WaitForProgram(Started& started, int timeLimit);

// Waits, as long as it takes, until the keeper (and so everything the program started) has
// ended, and collects it.
void Reap(qint64 keeper);

// True while a process with that id, or any process of the group it leads, exists (of any
// user).
bool Exists(qint64 pid);

} // namespace ChildProcess
