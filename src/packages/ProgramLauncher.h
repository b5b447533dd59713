#pragma once

#include "platform/Exceptions.h"

#include <QString>
#include <QStringList>

#include <functional>

// Raised by RunAndWait when the program is still running at its time limit, or the wait
// failed. The program goes on running; ProcessId names it, with what it started, for
// WhenProgramEnds and IsProcessRunning.
class ERunTimeout : public Exception {
public:
    ERunTimeout(const QString& message, qint64 processId)
        : Exception(message), FProcessId(processId) {}
    qint64 ProcessId() const { return FProcessId; }

private:
    qint64 FProcessId;
};

// How a program ended within its time limit.
struct ProgramEnded {
    // Its exit code (128 + the signal's number when a signal ended it).
    int ExitCode = 0;
    // Non-zero when processes it started still run: names them for WhenProgramEnds and
    // IsProcessRunning.
    qint64 LeftRunning = 0;
};

// Starts the program fileName with parameters in folder and waits for it. The file name is
// the program's first argument as it stands (quotes or blanks in it split nothing); the
// parameters follow, split into arguments as Windows splits a command line. A bare name is
// looked for in the working folder first (letter case ignored), then in the current folder,
// then along PATH. The working folder is folder, else the folder part of fileName, else the
// current folder.
//
// The wait ends with the program's own end: a setup program that restarts a service or its
// application and ends is done, whatever it left running. What it left running is followed
// wherever it goes (another process group or session included) until the last of it ends.
// timeLimit in seconds: negative waits without limit; 0 times out unless the program has
// already ended. Returns when the program ended in time, whatever the exit code. Raises
// EOSError "System Error.  Code: %d.\r\n%s" when it cannot be started, and ERunTimeout with
// failureMessage (its "%s" replaced by the file name without folder; an empty one stands for
// "Esecuzione del programma \"%s\" fallita") when the time runs out or the wait fails; the
// program is then left running and followed in the background.
ProgramEnded RunAndWait(const QString& fileName, const QString& parameters, const QString& folder,
                        int timeLimit, const QString& failureMessage);

// RunAndWait for a program whose full name is known, letter case and all: starts exactly
// program, without looking for it anywhere, with the argument vector arguments (the first
// is the program's own name, which the failure message names) in folder, and waits for it
// as RunAndWait does.
ProgramEnded RunProgramAndWait(const QString& program, const QStringList& arguments,
                               const QString& folder, int timeLimit, const QString& failureMessage);

// Runs action once processId, a program RunAndWait left running (ERunTimeout) or what a
// program left running (ProgramEnded), has ended with everything it started: on a background
// thread then, or at once on the calling thread when it has ended already (or was not left
// running by RunAndWait in this process).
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
