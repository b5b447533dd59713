// Child process for the tests that need a second program:
//   ini FILE SECTION N   writes keys K0..K(N-1) of SECTION, one value per access, and reads
//                        each back at once
//   text FILE TEXT [secret]
//                        writes the whole FILE as a shared file (with secret, as one that
//                        holds a password)
//   lock NAME [spawn]    takes the single-instance lock NAME, prints "held" or "busy"; with
//                        spawn also starts "sleep 60" and prints its process id; then waits
//                        for standard input to close
//   euid                 prints the effective user's id as the platform tells it
//   keepers N            starts "true" N times under a keeper while a thread sends SIGINT to
//                        this program's process group without pause (this program only notes
//                        it); prints how many of the runs did not end with the program's own
//                        report. Run it as the leader of a process group of its own.
#include "platform/AnsiCodec.h"
#include "platform/ChildProcess.h"
#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/SingleInstanceLock.h"
#include "platform/UserName.h"

#include <QCoreApplication>
#include <QStringList>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <signal.h>
#include <spawn.h>
#include <thread>

extern char** environ;

namespace {

int WriteKeys(const QString& fileName, const QString& section, int count) {
    IniFile ini(fileName);
    for (int i = 0; i < count; ++i) {
        const QString key = QStringLiteral("K%1").arg(i);
        if (!ini.WriteString(section, key, QString::number(i))) {
            std::fprintf(stderr, "write %d failed\n", i);
            return 1;
        }
        if (ini.ReadString(section, key, QString()) != QString::number(i)) {
            std::fprintf(stderr, "read %d failed\n", i);
            return 1;
        }
    }
    return 0;
}

int WriteText(const QString& fileName, const QString& text, bool secret) {
    try {
        AnsiCodec::WriteTextFile(fileName, text,
                                 secret ? NewFileRights::OwnerAndGroup : NewFileRights::Shared);
        return 0;
    } catch (const Exception& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.Message()));
        return 1;
    }
}

void StartSleep() {
    pid_t pid = 0;
    char program[] = "sleep";
    char seconds[] = "60";
    char* arguments[] = {program, seconds, nullptr};
    if (posix_spawnp(&pid, program, nullptr, nullptr, arguments, environ) != 0)
        pid = 0;
    std::printf("%d\n", static_cast<int>(pid));
}

int HoldLock(const QString& name, bool spawn) {
    SingleInstanceLock lock(name);
    std::puts(lock.TryAcquire() ? "held" : "busy");
    if (spawn)
        StartSleep();
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

void NoteSignal(int) {
}

int StartKeepersUnderInterrupts(int count) {
    struct sigaction action = {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    std::atomic<bool> done = false;
    std::thread interrupter([&done] {
        while (!done)
            ::kill(0, SIGINT);
    });
    int lost = 0;
    for (int i = 0; i < count; ++i) {
        ChildProcess::Started started;
        if (ChildProcess::Start(QStringLiteral("/bin/true"), {QStringLiteral("true")}, QString(),
                                started) != 0) {
            ++lost;
            continue;
        }
        if (ChildProcess::WaitForProgram(started, 30).Result != ChildProcess::WaitResult::Ended)
            ++lost;
    }
    done = true;
    interrupter.join();
    std::printf("%d\n", lost);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("ini"))
        return WriteKeys(args.at(2), args.at(3), args.at(4).toInt());
    if ((args.size() == 4 || args.size() == 5) && args.at(1) == QLatin1String("text"))
        return WriteText(args.at(2), args.at(3), args.size() == 5);
    if ((args.size() == 3 || args.size() == 4) && args.at(1) == QLatin1String("lock"))
        return HoldLock(args.at(2), args.size() == 4 && args.at(3) == QLatin1String("spawn"));
    if (args.size() == 2 && args.at(1) == QLatin1String("euid"))
        return std::printf("%u\n", EffectiveUserId()) > 0 ? 0 : 1;
    if (args.size() == 3 && args.at(1) == QLatin1String("keepers"))
        return StartKeepersUnderInterrupts(args.at(2).toInt());
    return 2;
}
