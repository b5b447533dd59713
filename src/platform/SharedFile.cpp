#include "platform/SharedFile.h"

#include "platform/Exceptions.h"
#include "platform/RetryOnInterrupt.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kSharedMode = 0664;
constexpr mode_t kOwnerAndGroupMode = 0660;
constexpr mode_t kSharedFolderMode = 0775;
constexpr int kCreateAttempts = 3;

bool WriteAll(int handle, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = pwrite(handle, bytes.constData() + done,
                                       static_cast<size_t>(bytes.size() - done), done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// Makes a rename in the folder survive a crash; a failure here changes nothing already done.
void SyncFolder(const QString& fileName) {
    const int folder = open(QFile::encodeName(QFileInfo(fileName).absolutePath()).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

// Writes go to the file a link points to, so that a replace never turns the link into a file.
QString ResolvedName(const QString& fileName) {
    const QString target = QFileInfo(fileName).canonicalFilePath();
    return target.isEmpty() ? fileName : target;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

SharedFile::SharedFile(const QString& fileName, NewFileRights rights)
    : FFileName(fileName), FRights(rights) {
}

SharedFile::~SharedFile() {
    Close();
}

bool SharedFile::Lock() {
    Close();
    FFileName = ResolvedName(FFileName);
    for (;;) {
        if (!OpenOrCreate())
            return false;
        if (RetryOnInterrupt([this] { return flock(FHandle, LOCK_EX); }) < 0)
            return Fail(QStringLiteral("lock"));
        if (LockedFileIsStillInPlace())
            return true;
        Close(); // another writer replaced the file while this one waited
    }
}

bool SharedFile::OpenOrCreate() {
    const QByteArray name = QFile::encodeName(FFileName);
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        FHandle = open(name.constData(), O_RDWR | O_CLOEXEC);
        if (FHandle >= 0)
            return true;
        if (errno != ENOENT)
            return Fail(QStringLiteral("open"));
        const mode_t mode =
            FRights == NewFileRights::OwnerAndGroup ? kOwnerAndGroupMode : kSharedMode;
        FHandle = open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (FHandle >= 0) {
            // The umask must not take the group's rights away from a file the group shares.
            if (fchmod(FHandle, mode) != 0)
                return Fail(QStringLiteral("set the rights of"));
            return true;
        }
        if (errno != EEXIST)
            return Fail(QStringLiteral("create"));
    }
    return Fail(QStringLiteral("create"));
}

bool SharedFile::LockedFileIsStillInPlace() const {
    struct stat locked, inPlace;
    return fstat(FHandle, &locked) == 0 &&
           stat(QFile::encodeName(FFileName).constData(), &inPlace) == 0 &&
           SameFile(locked, inPlace);
}

std::optional<QByteArray> SharedFile::ReadAll() {
    if (FHandle < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = pread(FHandle, buffer, sizeof buffer, bytes.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            Fail(QStringLiteral("read"));
            return std::nullopt;
        }
        if (got == 0)
            return bytes;
        bytes.append(buffer, got);
    }
}

bool SharedFile::Replace(const QByteArray& bytes) {
    if (FHandle < 0)
        return Fail(QStringLiteral("write"));
    Outcome outcome = ReplaceByRename(bytes);
    if (outcome == Outcome::NotPossible)
        outcome = RewriteInPlace(bytes) ? Outcome::Done : Outcome::Failed;
    Close();
    return outcome == Outcome::Done;
}

SharedFile::Outcome SharedFile::ReplaceByRename(const QByteArray& bytes) {
    struct stat current;
    if (fstat(FHandle, &current) != 0)
        return Outcome::NotPossible;
    const QByteArray name = QFile::encodeName(FFileName);
    QByteArray temp = name + ".XXXXXX";
    const int handle = mkostemp(temp.data(), O_CLOEXEC);
    if (handle < 0)
        return Outcome::NotPossible; // no right to create a file in the folder
    const auto discard = [&](Outcome outcome) {
        close(handle);
        unlink(temp.constData());
        return outcome;
    };
    // The owner first: changing it clears the set-id bits, which the mode then restores.
    if (fchown(handle, current.st_uid, current.st_gid) != 0 ||
        fchmod(handle, current.st_mode & 07777) != 0)
        return discard(Outcome::NotPossible);
    if (!WriteAll(handle, bytes) || fsync(handle) != 0) {
        Fail(QStringLiteral("write"));
        return discard(Outcome::Failed);
    }
    if (close(handle) != 0 || rename(temp.constData(), name.constData()) != 0) {
        Fail(QStringLiteral("replace"));
        unlink(temp.constData());
        return Outcome::Failed;
    }
    SyncFolder(FFileName);
    return Outcome::Done;
}

bool SharedFile::RewriteInPlace(const QByteArray& bytes) {
    struct stat current;
    if (fstat(FHandle, &current) != 0)
        return Fail(QStringLiteral("write"));
    // Room first: a disk that fills up halfway would leave neither the old text nor the new.
    if (bytes.size() > current.st_size && fallocate(FHandle, 0, 0, bytes.size()) != 0 &&
        errno != EOPNOTSUPP)
        return Fail(QStringLiteral("write"));
    if (!WriteAll(FHandle, bytes) || ftruncate(FHandle, bytes.size()) != 0 || fsync(FHandle) != 0)
        return Fail(QStringLiteral("write"));
    return true;
}

QByteArray SharedFile::ReadLocked(QFile& file) {
    // Without lock support the file is read as it is; a write by rename is whole anyway.
    RetryOnInterrupt([&file] { return flock(file.handle(), LOCK_SH); });
    return file.readAll();
}

void SharedFile::Write(const QString& fileName, const QByteArray& bytes, NewFileRights rights) {
    SharedFile file(fileName, rights);
    if (!file.Lock() || !file.Replace(bytes))
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.ErrorString()));
}

bool SharedFile::MakeFolder(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (mkdir(name.constData(), kSharedFolderMode) != 0)
        return errno == EEXIST && QFileInfo(path).isDir();
    struct stat made;
    // The set-group-ID bit a shared parent passes on stays.
    return stat(name.constData(), &made) == 0 &&
           chmod(name.constData(), kSharedFolderMode | (made.st_mode & S_ISGID)) == 0;
}

bool SharedFile::Fail(const QString& what) {
    FError = QStringLiteral("Cannot %1 %2: %3").arg(what, FFileName, qt_error_string(errno));
    return false;
}

void SharedFile::Close() {
    if (FHandle >= 0)
        close(FHandle);
    FHandle = -1;
}
