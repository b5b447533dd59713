/*
 * Opens and reads a regular file by name, refusing a symbolic link in the name's place
 * (O_NOFOLLOW) and, through fstat on the opened handle, any non-regular file. OpenLockedPlainFile
 * adds a non-blocking exclusive flock and then checks that the locked file is still the one under
 * the name. ReadPlainFile reads the whole file with a size limit.
 */
#include "platform/PlainFile.h"

#include "platform/RetryOnInterrupt.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bounds how often OpenLockedPlainFile reopens a name that was replaced between the open and the
// lock.
constexpr int kLockAttempts = 5;

// Opens without following a link; O_NONBLOCK so that a FIFO in the file's place cannot
// hold the caller.
int OpenPlain(const QString& fileName, int flags) {
    const int handle = RetryOnInterrupt([&] {
        return open(QFile::encodeName(fileName).constData(),
                    flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    });
    if (handle < 0)
        return -1;
    struct stat info;
    // fstat on the handle checks the very file that was opened, so a swap of the name after open
    // cannot change the answer.
    if (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(handle);
        return -1;
    }
    return handle;
}

bool StillInPlace(int handle, const QString& fileName) {
    struct stat held, inPlace;
    return fstat(handle, &held) == 0 &&
           lstat(QFile::encodeName(fileName).constData(), &inPlace) == 0 &&
           held.st_dev == inPlace.st_dev && held.st_ino == inPlace.st_ino;
}

} // namespace

int OpenLockedPlainFile(const QString& fileName) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        const int handle = OpenPlain(fileName, O_RDWR | O_CREAT);
        if (handle < 0)
            return -1;
        if (RetryOnInterrupt([&] { return flock(handle, LOCK_EX | LOCK_NB); }) != 0) {
            close(handle);
            return -1;
        }
        // A lock on a file already unlinked or replaced would exclude no one using the name, so
        // the loop reopens the name.
        if (StillInPlace(handle, fileName))
            return handle;
        close(handle); // removed or replaced by its holder before the lock was taken
    }
    return -1;
}

std::optional<QByteArray> ReadPlainFile(const QString& fileName, qint64 maxBytes) {
    const int handle = OpenPlain(fileName, O_RDONLY);
    if (handle < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[4096];
    ssize_t count = 0;
    do {
        count = read(handle, buffer, sizeof buffer);
        if (count > 0)
            bytes.append(buffer, count);
    } while ((count > 0 || (count < 0 && errno == EINTR)) && bytes.size() <= maxBytes);
    close(handle);
    // count is 0 only at end of file; a read error leaves it negative.
    if (count != 0 || bytes.size() > maxBytes)
        return std::nullopt;
    return bytes;
}
