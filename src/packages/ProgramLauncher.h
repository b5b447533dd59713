#pragma once

#include <QString>
#include <QStringList>

// Starts the program fileName with parameters in folder and waits for it. The command line
// is a quoted file name, a blank and the parameters, split into arguments as Windows splits
// a command line. A bare name is looked for in the working folder first (letter case
// ignored), then in the current folder, then along PATH. The working folder is folder,
// else the folder part of fileName, else the current folder.
//
// timeLimit in seconds: negative waits without limit; 0 times out unless the program has
// already ended. Returns when the program ended in time, whatever its exit code. Raises
// EOSError "System Error.  Code: %d.\r\n%s" when it cannot be started, and an Exception
// with failureMessage (its "%s" replaced by the file name without folder; an empty one
// stands for "Esecuzione del programma \"%s\" fallita") when the time runs out or the wait
// fails; the program is then left running.
void RunAndWait(const QString& fileName, const QString& parameters, const QString& folder,
                int timeLimit, const QString& failureMessage);

// Splits a command line as Windows does: the first argument ends at the next quote when
// it begins with one, else at the first blank; the others follow the C runtime's rules
// for quotes and backslashes.
QStringList SplitCommandLine(const QString& commandLine);
