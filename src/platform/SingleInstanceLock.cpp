#include "platform/SingleInstanceLock.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder where nobody else can put or replace a file: a real folder (not a link), owned by
// this user, that neither the group nor others may write to.
bool IsOwnFolder(const QString& path) {
    struct stat info;
    return !path.isEmpty() && lstat(QFile::encodeName(path).constData(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 022) == 0;
}

QString OwnTempFolder() {
    const QString path = QDir::tempPath() + QStringLiteral("/vorgo-%1").arg(geteuid());
    mkdir(QFile::encodeName(path).constData(), 0700);
    return path;
}

QString OwnCacheFolder() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                         QStringLiteral("/vorgo");
    QDir().mkpath(path);
    return path;
}

QString LockFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (IsOwnFolder(runtime))
        return runtime;
    const QString temp = OwnTempFolder();
    if (IsOwnFolder(temp))
        return temp;
    const QString cache = OwnCacheFolder();
    return IsOwnFolder(cache) ? cache : QString();
}

} // namespace

SingleInstanceLock::SingleInstanceLock(const QString& name) {
    const QString folder = LockFolder();
    if (!folder.isEmpty())
        FFileName = folder + QLatin1Char('/') + name + QStringLiteral(".lock");
}

SingleInstanceLock::~SingleInstanceLock() {
    if (FHandle >= 0)
        close(FHandle);
}

bool SingleInstanceLock::TryAcquire() {
    if (FHandle >= 0 || FFileName.isEmpty())
        return FHandle >= 0;
    // Close-on-exec: a program started by the holder must not keep the lock after it ends.
    const int handle = open(QFile::encodeName(FFileName).constData(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle < 0)
        return false;
    int locked;
    do {
        locked = flock(handle, LOCK_EX | LOCK_NB);
    } while (locked < 0 && errno == EINTR);
    if (locked < 0) {
        close(handle);
        return false;
    }
    FHandle = handle;
    return true;
}
