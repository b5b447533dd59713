/*
 * Reports the bytes an unprivileged user may still write, from statvfs as available blocks times
 * block size, clamped to the largest qint64. The second function climbs from a path to its nearest
 * existing ancestor before asking.
 */
#include "platform/FreeSpace.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>

qint64 AvailableBytes(const QString& path) {
    struct statvfs volume;
    if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &volume) != 0)
        return -1;
    const unsigned long long blocks = volume.f_bavail;
    // f_frsize is the unit of f_bavail; f_bsize is used only when it is 0.
    const unsigned long long blockSize = volume.f_frsize ? volume.f_frsize : volume.f_bsize;
    constexpr auto Largest = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    if (blockSize != 0 && blocks > Largest / blockSize)
        return std::numeric_limits<qint64>::max();
    return qint64(blocks * blockSize);
}

qint64 AvailableBytesAtOrAbove(const QString& path) {
    if (path.isEmpty())
        return -1;
    QString existing = QFileInfo(path).absoluteFilePath();
    struct stat info;
    while (::stat(QFile::encodeName(existing).constData(), &info) != 0) {
        const QString parent = QFileInfo(existing).path();
        // Stops at the root, where the parent equals the path itself.
        if ((errno != ENOENT && errno != ENOTDIR) || parent == existing)
            return -1;
        existing = parent;
    }
    return AvailableBytes(existing);
}
