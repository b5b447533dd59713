#pragma once

#include "platform/Exceptions.h"

#include <QString>
#include <QStringList>

#include <functional>

// Raised by RunAndWait when the program is still running at its time limit, or the wait
// failed. The program goes on running; ProcessId names it for WhenProgramEnds.
class ERunTimeout : public Exception {
public:
    ERunTimeout(const QString& message, qint64 processId)
        : Exception(message), FProcessId(processId) {}
    qint64 ProcessId() const { return FProcessId; }

private:
    qint64 FProcessId;
};

// Starts the program fileName with parameters in folder and waits for it. The file name is
// the program's first argument as it stands (quotes or blanks in it split nothing); the
// parameters follow, split into arguments as Windows splits a command line. A bare name is
// looked for in the working folder first (letter case ignored), then in the current folder,
// then along PATH. The working folder is folder, else the folder part of fileName, else the
// current folder.
//
// The program runs as the leader of a process group of its own, and the wait covers every
// process of that group: a setup program that starts a helper and ends has not ended while
// the helper runs. timeLimit in seconds: negative waits without limit; 0 times out unless
// the group has already ended. Returns when the group ended in time, whatever the exit
// code. Raises EOSError "System Error.  Code: %d.\r\n%s" when it cannot be started, and ERunTimeout
// with failureMessage (its "%s" replaced by the file name without folder; an empty one
// stands for "Esecuzione del programma \"%s\" fallita") when the time runs out or the wait
// fails; the program is then left running and reaped in the background.
void RunAndWait(const QString& fileName, const QString& parameters, const QString& folder,
                int timeLimit, const QString& failureMessage);

// RunAndWait for a program whose full name is known, letter case and all: starts exactly
// program, without looking for it anywhere, with the argument vector arguments (the first
// is the program's own name, which the failure message names) in folder, and waits for it
// as RunAndWait does.
void RunProgramAndWait(const QString& program, const QStringList& arguments, const QString& folder,
                       int timeLimit, const QString& failureMessage);

// Runs action once the program processId, which RunAndWait left running, and the rest of
// its process group have ended: on a background thread then, or at once on the calling
// thread when it has ended already (or was not left running by RunAndWait in this process).
void WhenProgramEnds(qint64 processId, std::function<void()> action);

// True while a process with that id, or any process of the group it leads, exists (of any
// user).
bool IsProcessRunning(qint64 processId);

// Splits a command line as Windows does: the first argument ends at the next quote when
// it begins with one, else at the first blank; the others follow the C runtime's rules
// for quotes and backslashes.
QStringList SplitCommandLine(const QString& commandLine);
// The arguments of a command line's parameters: what follows the program name.
QStringList SplitParameters(const QString& parameters);
