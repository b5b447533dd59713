/*
 * Tests the cross-process single-instance lock, using a separate helper program (from the test
 * build folder) that takes the lock and reports "held" on its first output line. The tests check
 * that a live holder refuses a second one and that the lock is taken over once the holder dies,
 * even if its own children still run. They also check that leftover lock-file contents are
 * ignored, that the lock file's folder is picked from XDG_RUNTIME_DIR, TMPDIR and XDG_CACHE_HOME
 * according to who owns them, and that different users never block each other. Cases needing
 * another user's files or processes run only when TestRoot::CanActAsOthers allows it.
 */
#include "platform/SingleInstanceLock.h"
#include "OtherUser.h"
#include "TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <unistd.h>

namespace {

// Sets an environment variable (or removes it for nullopt) for the life of the object.
class ScopedVariable {
public:
    // Records the old value only when the variable is set, so the destructor can tell "was unset"
    // (nullopt, then removed) apart from "was empty".
    ScopedVariable(const char* name, const std::optional<QString>& value) : FName(name) {
        if (qEnvironmentVariableIsSet(name))
            FOld = qEnvironmentVariable(name);
        Set(value);
    }
    // Restores the value seen at construction, so a test leaves the process environment as it
    // found it even when an assertion returns early.
    ~ScopedVariable() { Set(FOld); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // A value is stored in the file-name encoding QFile uses for paths, so folder paths in the
    // variable round-trip to the same QString.
    void Set(const std::optional<QString>& value) {
        if (value)
            qputenv(FName, QFile::encodeName(*value));
        else
            qunsetenv(FName);
    }
    const char* FName;
    std::optional<QString> FOld;
};

QString UniqueName() {
    // Each call yields a new name within this process, and the pid keeps concurrent test runs
    // apart, e.g. "vorgo-test-4711-1", then "vorgo-test-4711-2".
    static int counter = 0;
    return QStringLiteral("vorgo-test-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(++counter);
}

QByteArray ReadFirstLine(QProcess& process) {
    // A line may already be buffered, in which case waiting for more data would block; after 10 s
    // without data the empty result makes the caller's comparison fail.
    if (!process.canReadLine() && !process.waitForReadyRead(10000))
        return QByteArray();
    return process.readLine().trimmed();
}

} // namespace

TEST(SingleInstanceLock, SecondHolderIsRefusedAndADeadHoldersLockIsTakenOver) {
    // One fixed name is enough here, since this test uses it only once.
    const QString name = QStringLiteral("vorgo-test-%1").arg(QCoreApplication::applicationPid());
    const QString helper =
        QCoreApplication::applicationDirPath() + QStringLiteral("/platform_helper");
    QProcess holder;
    holder.start(helper, {QStringLiteral("lock"), name});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    EXPECT_EQ(holder.readLine().trimmed(), QByteArray("held"));

    {
        // Scoped so this refused instance is gone before the holder is killed, leaving the helper
        // as the only holder.
        SingleInstanceLock second(name);
        EXPECT_FALSE(second.TryAcquire());
    }
    holder.kill(); // dies without releasing the lock
    holder.waitForFinished();

    SingleInstanceLock third(name);
    EXPECT_TRUE(third.TryAcquire());
}

TEST(SingleInstanceLock, ALockFileWithoutALiveHolderIsTakenOverWhateverItHolds) {
    // An empty file, unparsable bytes, and a well-formed record naming pid 1 on this host: the
    // lock must ignore all of them and rely only on whether a live holder has it.
    const QByteArray leftovers[] = {
        QByteArray(),
        QByteArray("\xff\x00garbled\n", 10),
        // pid, program and host of a process that is alive, as another kind of lock writes it
        "1\nvorgo.exe\n" + QSysInfo::machineHostName().toUtf8() + "\n",
    };
    for (const QByteArray& leftover : leftovers) {
        const QString name = UniqueName();
        SingleInstanceLock lock(name);
        ASSERT_FALSE(lock.FileName().isEmpty());
        TestRoot::WriteBytes(lock.FileName(), leftover);
        EXPECT_TRUE(lock.TryAcquire()) << leftover.toPercentEncoding().constData();
        // Being refused here proves the takeover left a real hold, rather than just succeeding
        // whatever the file holds.
        SingleInstanceLock second(name);
        EXPECT_FALSE(second.TryAcquire()) << leftover.toPercentEncoding().constData();
    }
}

TEST(SingleInstanceLock, LiesInAFolderOfTheUsersOwn) {
    const bool asRoot = TestRoot::CanActAsOthers();
    const auto scratch = TestRoot::NewScratchDir();
    const QString runtime = scratch->filePath(QStringLiteral("run"));
    const QString othersRuntime = scratch->filePath(QStringLiteral("others-run"));
    const QString temp = scratch->filePath(QStringLiteral("tmp"));
    const QString cache = scratch->filePath(QStringLiteral("cache"));
    for (const QString& folder : {runtime, othersRuntime, temp})
        ASSERT_TRUE(QDir().mkdir(folder));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Per-user folder under TMPDIR, named by the effective uid, which the lock is expected to fall
    // back to.
    const QString ownTemp = temp + QStringLiteral("/vorgo-%1").arg(geteuid());
    const TestRoot::Ownership nobody = TestRoot::Nobody(0700);
    const struct {
        const char* what;
        std::optional<QString> runtimeFolder;
        bool ownTempTakenByNobody;
        QString expectedFolder;
    } cases[] = {
        {"runtime folder", runtime, false, runtime},
        {"no runtime folder", std::nullopt, false, ownTemp},
        {"another user's runtime folder", othersRuntime, false, ownTemp},
        {"own temporary folder made by another user", std::nullopt, true,
         cache + QStringLiteral("/vorgo")},
    };
    for (const auto& c : cases) {
        // Cases that need a folder owned by another user are skipped without root; the skip is
        // reported after the loop so the other cases still run.
        const bool needsNobody = c.ownTempTakenByNobody || c.runtimeFolder == othersRuntime;
        if (needsNobody && !asRoot)
            continue;
        // Each case starts without the per-user temp folder, so an earlier case's folder cannot
        // decide where the lock goes.
        QDir(ownTemp).removeRecursively();
        TestRoot::SetOwnership(othersRuntime, nobody);
        if (c.ownTempTakenByNobody) {
            ASSERT_TRUE(QDir().mkdir(ownTemp));
            // A world-writable folder owned by another user at the per-user path must be refused,
            // sending the lock to XDG_CACHE_HOME/vorgo.
            TestRoot::SetOwnership(ownTemp, TestRoot::Nobody(0777));
        }
        // These guards are destroyed at the end of each iteration, so each case sees only its own
        // variables.
        const ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", c.runtimeFolder);
        const ScopedVariable tempVariable("TMPDIR", temp);
        const ScopedVariable cacheVariable("XDG_CACHE_HOME", cache);

        const QString name = UniqueName();
        SingleInstanceLock lock(name);
        EXPECT_EQ(lock.FileName(),
                  c.expectedFolder + QLatin1Char('/') + name + QStringLiteral(".lock"))
            << c.what;
        EXPECT_TRUE(lock.TryAcquire()) << c.what;
        EXPECT_TRUE(QFileInfo::exists(lock.FileName())) << c.what;
        // When the lock made the per-user temp folder itself, it must belong to the effective user
        // and group with mode 0700.
        if (c.expectedFolder == ownTemp) {
            EXPECT_EQ(TestRoot::OwnershipOf(ownTemp),
                      (TestRoot::Ownership{geteuid(), getegid(), 0700}))
                << c.what;
        }
    }
    if (!asRoot)
        GTEST_SKIP() << "the cases with another user's folders need root";
}

TEST(SingleInstanceLock, UsersDoNotBlockEachOther) {
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to run a holder as another user";
    // A temporary folder that everyone shares, and no runtime folders.
    const auto scratch = TestRoot::NewScratchDir();
    // Root-owned 0755 lets the other user pass through the scratch folder; the shared folder below
    // is sticky and world-writable, like a system temp folder.
    TestRoot::SetOwnership(scratch->path(), {0, 0, 0755});
    const QString shared = scratch->filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkdir(shared));
    TestRoot::SetOwnership(shared, {0, 0, 01777});
    const ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", std::nullopt);
    const ScopedVariable tempVariable("TMPDIR", shared);
    const QString name = UniqueName();

    QProcess othersInstance;
    // The child gets the current environment, including the TMPDIR and XDG_RUNTIME_DIR changes
    // just made, so both users resolve the same shared folder.
    othersInstance.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    OtherUser::StartHelper(othersInstance, {QStringLiteral("lock"), name}, true);
    ASSERT_EQ(ReadFirstLine(othersInstance), QByteArray("held"))
        << othersInstance.readAllStandardError().toStdString();

    SingleInstanceLock mine(name);
    EXPECT_TRUE(mine.TryAcquire());
    // The test expects the helper to end once its input is closed, within 10 s.
    othersInstance.closeWriteChannel();
    EXPECT_TRUE(othersInstance.waitForFinished(10000));
}

TEST(SingleInstanceLock, ProgramsStartedByTheHolderDoNotKeepTheLock) {
    const QString name = UniqueName();
    QProcess holder;
    OtherUser::StartHelper(holder, {QStringLiteral("lock"), name, QStringLiteral("spawn")}, false);
    ASSERT_EQ(ReadFirstLine(holder), QByteArray("held"));
    // With "spawn" the helper's second line is the pid of the program it started.
    const pid_t child = ReadFirstLine(holder).toInt();
    ASSERT_GT(child, 0);
    holder.kill(); // the holder dies while the program it started still runs
    holder.waitForFinished();

    SingleInstanceLock lock(name);
    EXPECT_TRUE(lock.TryAcquire());
    // Cleans up the still-running child so it does not outlive the test.
    kill(child, SIGKILL);
}
