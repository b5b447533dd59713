/*
 * Simulates another local user for the tests. It forks a child that drops to a given uid and gid
 * and then holds a lock, plants a file or link, or keeps swapping a link into place. Fork reports
 * through a pipe whether the child got set up. One-shot actions wait for the child, while
 * long-running ones return a Child that kills and reaps the process on destruction. Stage builds
 * the scratch layout the attacks aim at: a shared folder beside a root-only folder holding a
 * secret file. Changing identity requires the test to run as root.
 */
#include "HostileUser.h"
#include "TestRoot.h"

#include <QDir>

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>

namespace HostileUser {

namespace {

bool BecomeUser(Identity who) {
    // Supplementary groups go first and the gid before the uid. Once the uid is dropped, the
    // process no longer has the privilege to change groups.
    return setgroups(0, nullptr) == 0 && setresgid(who.Gid, who.Gid, who.Gid) == 0 &&
           setresuid(who.Uid, who.Uid, who.Uid) == 0;
}

// Forks a child that becomes who, runs setUp (whose result it reports through a pipe) and
// then work; the parent gets the child's id and what setUp reported.
std::pair<pid_t, bool> Fork(Identity who, const std::function<bool()>& setUp,
                            const std::function<void()>& work) {
    int report[2];
    if (pipe(report) != 0)
        return {-1, false};
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        // The result of identity change plus setUp is sent as one byte, '1' or '0', so the parent
        // can tell setup apart from the work that follows.
        const char started = BecomeUser(who) && setUp() ? '1' : '0';
        (void)!write(report[1], &started, 1);
        close(report[1]);
        if (started == '1')
            work();
        // _exit skips the parent's atexit handlers and static destructors, which the forked copy
        // still carries.
        _exit(started == '1' ? 0 : 1);
    }
    close(report[1]);
    char started = '0';
    // Retries only on EINTR. If the child dies before writing, read returns 0 and started stays
    // '0'. A failed fork (pid -1) skips the read.
    while (pid > 0 && read(report[0], &started, 1) < 0 && errno == EINTR) {
    }
    close(report[0]);
    return {pid, pid > 0 && started == '1'};
}

bool RunToEnd(Identity who, const std::function<bool()>& work) {
    // The job runs as setUp so its result travels through the pipe; the work step is empty.
    const auto [pid, started] = Fork(who, work, [] {});
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    return started;
}

} // namespace

Identity GroupMember() {
    const passwd* account = getpwnam("nobody");
    // Looks up the system account "nobody" and uses its uid and primary gid.
    return {account->pw_uid, account->pw_gid};
}

Identity Outsider() {
    return {54321, 54321};
}

Child::Child(Child&& other) noexcept : FPid(other.FPid), FStarted(other.FStarted) {
    other.FPid = -1;
}

// A child that already ended through Wait has FPid -1 and is left alone. Otherwise it is killed
// outright and reaped so no zombie remains.
Child::~Child() {
    if (FPid <= 0)
        return;
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
}

// Polls every 10 ms. If the child exits in time it is reaped and FPid cleared; if not, FPid stays
// set and the destructor kills it.
void Child::Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (FPid > 0 && std::chrono::steady_clock::now() < end) {
        if (waitpid(FPid, nullptr, WNOHANG) == FPid) {
            FPid = -1;
            return;
        }
        usleep(10000);
    }
}

Child HoldLock(const QString& fileName, Identity who) {
    const QByteArray name = QFile::encodeName(fileName);
    const auto [pid, started] = Fork(
        who,
        [name] {
            // O_NOFOLLOW makes the open fail when the name is a symbolic link. LOCK_NB makes the
            // lock attempt fail at once if another holder has the file.
            const int handle = open(name.constData(), O_RDONLY | O_NOFOLLOW);
            return handle >= 0 && flock(handle, LOCK_EX | LOCK_NB) == 0;
        },
        [] {
            // The lock lives as long as this process, so the child sleeps until it is killed.
            for (;;)
                pause();
        });
    return Child(pid, started);
}

Child KeepLinkAt(const QString& target, const QString& name, Identity who,
                 std::chrono::milliseconds duration) {
    const QByteArray to = QFile::encodeName(target);
    const QByteArray at = QFile::encodeName(name);
    const QByteArray beside = at + ".hostile-link";
    const auto [pid, started] = Fork(
        who, [] { return true; },
        [=] {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // The deadline is in milliseconds of the monotonic clock. For example, 12 s +
            // 500000000 ns with a 300 ms duration gives 12800.
            const long long end = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + duration.count();
            for (;;) {
                clock_gettime(CLOCK_MONOTONIC, &now);
                if (now.tv_sec * 1000LL + now.tv_nsec / 1000000 >= end)
                    return;
                // A leftover link beside the name is removed first, otherwise symlink would fail.
                // rename then replaces whatever stands at the name in one step.
                unlink(beside.constData());
                if (symlink(to.constData(), beside.constData()) == 0)
                    rename(beside.constData(), at.constData());
            }
        });
    return Child(pid, started);
}

bool PlantLink(const QString& target, const QString& name, Identity who) {
    const QByteArray to = QFile::encodeName(target);
    const QByteArray at = QFile::encodeName(name);
    return RunToEnd(who, [&] { return symlink(to.constData(), at.constData()) == 0; });
}

bool PlantFile(const QString& name, const QByteArray& bytes, mode_t mode, Identity who) {
    const QByteArray at = QFile::encodeName(name);
    return RunToEnd(who, [&] {
        // O_CREAT|O_EXCL fails if the name already exists, including a dangling link, so the file
        // is always newly created.
        const int handle = open(at.constData(), O_WRONLY | O_CREAT | O_EXCL, mode);
        if (handle < 0)
            return false;
        const bool written =
            write(handle, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size()) &&
            fchmod(handle, mode) == 0;
        close(handle);
        return written;
    });
}

// The scratch folder is root's with mode 0711, so other users can pass through it but cannot list
// it. "root" is 0700 and holds the secret written with the known text.
Stage::Stage() : FScratch(TestRoot::NewScratchDir()) {
    TestRoot::SetOwnership(FScratch->path(), {0, 0, 0711});
    QDir().mkdir(Shared());
    TestRoot::SetOwnership(Shared(), TestRoot::SharedFolder());
    QDir().mkdir(FScratch->filePath(QStringLiteral("root")));
    TestRoot::SetOwnership(FScratch->filePath(QStringLiteral("root")), {0, 0, 0700});
    TestRoot::WriteBytes(Secret(), SecretText());
}

QString Stage::Shared(const QString& name) const {
    const QString folder = FScratch->filePath(QStringLiteral("shared"));
    // An empty name gives the shared folder itself; "x" gives "<scratch>/shared/x".
    return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
}

QString Stage::Secret() const {
    return FScratch->filePath(QStringLiteral("root/secret"));
}

QByteArray Stage::SecretNow() const {
    QFile file(Secret());
    // At most 1 MiB is read. "(gone)" marks a secret that can no longer be opened.
    return file.open(QIODevice::ReadOnly) ? file.read(1 << 20) : QByteArray("(gone)");
}

} // namespace HostileUser
