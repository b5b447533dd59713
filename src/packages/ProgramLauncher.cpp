/*
 * Splits command lines into a program name and arguments, locates the program, starts it through
 * ChildProcess and waits for it up to a time limit. When the wait ends with processes still
 * running, or never ends, the keeper id goes to a process-wide registry. That registry reaps the
 * keeper on a detached thread and then runs the actions queued through WhenProgramEnds. Actions
 * registered for an id that is not being kept run at once.
 */
#include "packages/ProgramLauncher.h"

#include "platform/ChildProcess.h"
#include "platform/FilePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Only space and tab separate; other whitespace stays inside a name or an argument.
bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The program name: quotes toggle, nothing is escaped, a blank outside quotes ends it.
qsizetype ReadProgramName(const QString& line, QString& name) {
    // Backslashes stay as they are here: "\"C:\\Program Files\\x.exe\" -a" gives C:\Program
    // Files\x.exe and stops at the blank before -a.
    bool quoted = false;
    qsizetype at = 0;
    for (; at < line.size(); ++at) {
        const QChar c = line.at(at);
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (IsBlank(c) && !quoted)
            break;
        else
            name.append(c);
    }
    return at;
}

// One argument after the program name; returns the position behind it.
qsizetype ReadArgument(const QString& line, qsizetype at, QString& argument) {
    bool quoted = false;
    while (at < line.size()) {
        const QChar c = line.at(at);
        if (IsBlank(c) && !quoted)
            break;
        // A run of 2n backslashes before a quote gives n backslashes and the quote still toggles;
        // a run of 2n+1 gives n backslashes and a literal quote. For example a\\\"b gives a\"b,
        // while backslashes not followed by a quote are kept as they are.
        if (c == QLatin1Char('\\')) {
            qsizetype count = 0;
            while (at < line.size() && line.at(at) == QLatin1Char('\\')) {
                ++count;
                ++at;
            }
            const bool beforeQuote = at < line.size() && line.at(at) == QLatin1Char('"');
            argument.append(QString(beforeQuote ? count / 2 : count, QLatin1Char('\\')));
            if (beforeQuote && count % 2 == 1) {
                argument.append(QLatin1Char('"'));
                ++at;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            // Inside quotes a doubled quote gives one literal quote and quoting goes on, so "a""b"
            // gives a"b.
            if (quoted && at + 1 < line.size() && line.at(at + 1) == QLatin1Char('"')) {
                argument.append(QLatin1Char('"'));
                at += 2;
                continue;
            }
            quoted = !quoted;
            ++at;
            continue;
        }
        argument.append(c);
        ++at;
    }
    return at;
}

// Directories and missing files give empty.
QString ExistingFile(const QString& path) {
    const QString resolved = FilePaths::ResolveCase(path);
    return QFileInfo(resolved).isFile() ? resolved : QString();
}

// A name with a path is only made absolute. A bare name is tried in the working folder, then the
// current folder, then PATH. Failing all of these, it is joined to the working or current folder,
// so the start fails on that path.
QString LocateProgram(const QString& name, const QString& workingFolder) {
    if (!FilePaths::IsBareFileName(name))
        return QFileInfo(FilePaths::ResolveCase(name)).absoluteFilePath();
    for (const QString& folder : {workingFolder, QDir::currentPath()}) {
        if (folder.isEmpty())
            continue;
        const QString found = ExistingFile(FilePaths::Join(folder, name));
        if (!found.isEmpty())
            return QFileInfo(found).absoluteFilePath();
    }
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    return FilePaths::Join(workingFolder.isEmpty() ? QDir::currentPath() : workingFolder, name);
}

// Programs RunAndWait left running, by their keepers, each with the actions to run when it
// has ended with everything it started. A thread per keeper collects it, so that no finished
// process lingers, and then runs them.
class LeftPrograms {
public:
    // Never destroyed: reaping threads may outlive the program's static objects.
    static LeftPrograms& Instance() {
        // Allocated and never deleted.
        static LeftPrograms* instance = new LeftPrograms;
        return *instance;
    }

    // The entry exists before the thread starts, so WhenEnded queues actions from now on instead
    // of running them at once.
    void Leave(qint64 pid) {
        {
            const std::lock_guard lock(FMutex);
            FRunning[pid].clear();
        }
        std::thread([this, pid] { Reap(pid); }).detach();
    }

    // An id that is unknown, never left or already reaped runs the action at once on the caller's
    // thread; otherwise the reaping thread runs it later, outside the lock.
    void WhenEnded(qint64 pid, std::function<void()> action) {
        {
            const std::lock_guard lock(FMutex);
            const auto running = FRunning.find(pid);
            if (running != FRunning.end()) {
                running->second.push_back(std::move(action));
                return;
            }
        }
        action();
    }

private:
    // Blocks until the keeper is collected. The actions are then moved out under the lock and run
    // after it is released, so an action may call WhenEnded without deadlocking on the
    // non-recursive mutex.
    void Reap(qint64 pid) {
        ChildProcess::Reap(pid);
        std::vector<std::function<void()>> actions;
        {
            const std::lock_guard lock(FMutex);
            actions = std::move(FRunning[pid]);
            FRunning.erase(pid);
        }
        for (const auto& action : actions)
            action();
    }

    std::mutex FMutex;
    std::map<qint64, std::vector<std::function<void()>>> FRunning;
};

} // namespace

// The program name follows ReadProgramName's rules, with no backslash escapes; only the rest
// follows ReadArgument's.
QStringList SplitCommandLine(const QString& commandLine) {
    QString program;
    const qsizetype at = ReadProgramName(commandLine, program);
    return QStringList{program} + SplitParameters(commandLine.mid(at));
}

// Blank input gives an empty list, a  "b c" gives a and b c, and "" alone gives one empty
// argument.
QStringList SplitParameters(const QString& parameters) {
    QStringList arguments;
    qsizetype at = 0;
    for (;;) {
        while (at < parameters.size() && IsBlank(parameters.at(at)))
            ++at;
        if (at >= parameters.size())
            break;
        QString argument;
        at = ReadArgument(parameters, at, argument);
        arguments.append(argument);
    }
    return arguments;
}

ProgramEnded RunAndWait(const QString& fileName, const QString& parameters, const QString& folder,
                        int timeLimit, const QString& failureMessage) {
    const QString native = FilePaths::ToNative(fileName);
    QString workingFolder = FilePaths::ToNative(folder);
    // With no folder given, "C:\app\setup.exe" runs in "C:\app\", the trailing separator kept.
    if (workingFolder.isEmpty() && native.contains(FilePaths::Separator()))
        workingFolder = native.left(native.lastIndexOf(FilePaths::Separator()) + 1);

    // The file name is one argument whatever it holds: only the parameters are split.
    const QStringList arguments = QStringList{fileName} + SplitParameters(parameters);
    return RunProgramAndWait(LocateProgram(fileName, workingFolder), arguments, workingFolder,
                             timeLimit, failureMessage);
}

ProgramEnded RunProgramAndWait(const QString& program, const QStringList& arguments,
                               const QString& folder, int timeLimit,
                               const QString& failureMessage) {
    ChildProcess::Started started;
    // A nonzero code from Start becomes EOSError with the system's text for that code.
    if (const int error = ChildProcess::Start(program, arguments, folder, started))
        throw EOSError(QStringLiteral("System Error.  Code: %1.\r\n%2")
                           .arg(error)
                           .arg(QString::fromLocal8Bit(std::strerror(error))),
                       error);

    const ChildProcess::ProgramEnd end = ChildProcess::WaitForProgram(started, timeLimit);
    // A program that ended with nothing left running returns keeper 0. Otherwise the keeper is
    // returned, so the caller can queue actions with WhenProgramEnds.
    if (end.Result == ChildProcess::WaitResult::Ended) {
        if (!end.LeftRunning)
            return {end.ExitCode, 0};
        LeftPrograms::Instance().Leave(started.Keeper);
        return {end.ExitCode, started.Keeper};
    }
    // A wait that did not end still hands the keeper over for reaping before the exception, which
    // carries the keeper id.
    LeftPrograms::Instance().Leave(started.Keeper);
    QString message = failureMessage.isEmpty()
                          ? QStringLiteral("Esecuzione del programma \"%s\" fallita")
                          : failureMessage;
    const QString named = arguments.isEmpty() ? program : arguments.first();
    // Every "%s" becomes the bare file name of the first argument, or of the program when there
    // are no arguments.
    message.replace(QLatin1String("%s"), QFileInfo(FilePaths::ToNative(named)).fileName());
    throw ERunTimeout(message, started.Keeper);
}

void WhenProgramEnds(qint64 processId, std::function<void()> action) {
    LeftPrograms::Instance().WhenEnded(processId, std::move(action));
}

bool IsProcessRunning(qint64 processId) {
    return ChildProcess::Exists(processId);
}
