/*
 * Replaces files that several programs share without leaving readers a half-written file.
 * FreshFile writes to a new randomly named file next to the target, fsyncs it and renames it over
 * the target. SharedFile serializes writers through a separate ".lock" file locked with flock,
 * polling until a deadline. Call Lock before Replace. A ReadAll between them records the stat of
 * the file read, so the replacement takes its owner and mode. Every open refuses a link or
 * non-regular file, and failures are kept as text in FError.
 */
#include "platform/SharedFile.h"

#include "platform/Exceptions.h"
#include "platform/FileErrors.h"
#include "platform/RetryOnInterrupt.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace {

// Group members may create files in a shared folder, and others may only list and enter it.
constexpr mode_t kSharedFolderMode = 0775;
constexpr mode_t kLockFileMode = 0660;
// Bounds every retry loop here: name clashes, lock files replaced during a wait, and wrong files
// removed.
constexpr int kNameAttempts = 16;
// The lock is polled with waits of 5, 10, 20, 40 and 80 ms, then 100 ms each time.
constexpr std::chrono::milliseconds kFirstPoll{5};
constexpr std::chrono::milliseconds kLongestPoll{100};

// Shared, the one case that breaks out of the switch, gives 0664.
mode_t ModeOf(NewFileRights rights) {
    switch (rights) {
    case NewFileRights::OwnerAndGroup:
        return 0660;
    case NewFileRights::OwnerOnly:
        return 0600;
    case NewFileRights::Shared:
        break;
    }
    return 0664;
}

QByteArray Encoded(const QString& fileName) {
    return QFile::encodeName(fileName);
}

// Opens without following a link; O_NONBLOCK so that a FIFO in the file's place cannot hold
// the caller, O_NOCTTY so that a terminal cannot become the process's.
int OpenNoFollow(const QString& fileName, int flags, mode_t mode = 0) {
    // With O_NOFOLLOW, a symbolic link as the last component makes open fail with ELOOP. mode is
    // used only with O_CREAT, and an interrupted open is retried.
    return RetryOnInterrupt([&] {
        return open(Encoded(fileName).constData(),
                    flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    });
}

// Device and inode identify a file whatever name reaches it.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when handle is still the file under fileName (not removed or replaced meanwhile).
bool StillInPlace(int handle, const QString& fileName) {
    struct stat held, inPlace;
    return fstat(handle, &held) == 0 && lstat(Encoded(fileName).constData(), &inPlace) == 0 &&
           SameFile(held, inPlace);
}

// write may take fewer bytes than asked, so the loop resumes at the offset reached. A return of 0
// counts as failure so that the loop cannot spin.
bool WriteAll(int handle, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            write(handle, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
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
    const int folder = open(Encoded(QFileInfo(fileName).absolutePath()).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

// Returns "." followed by six of 62 letters and digits, drawn from the system generator;
// "data.ini" might become "data.ini.k3ZqA9".
QString FreshSuffix() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix = QStringLiteral(".");
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(kLetters[QRandomGenerator::system()->bounded(62)]);
    return suffix;
}

// Damaged means a link or non-regular file under the name, which OpenRegular reports as ELOOP.
enum class ReadOutcome { Read, Missing, Unreadable, Damaged, TooLong };

struct ReadResult {
    ReadOutcome Outcome;
    QByteArray Bytes;
    struct stat Info;
};

// Reads the regular file fileName up to maxBytes, never through a link.
ReadResult ReadRegular(const QString& fileName, qint64 maxBytes) {
    // Info starts zeroed, so a failed open leaves a mode that is no file type.
    ReadResult result{ReadOutcome::Read, QByteArray(), {}};
    const int handle = SharedFile::OpenRegular(fileName, result.Info);
    if (handle < 0) {
        // errno is still that of OpenRegular here, because nothing has run since it returned.
        result.Outcome = errno == ENOENT  ? ReadOutcome::Missing
                         : errno == ELOOP ? ReadOutcome::Damaged
                                          : ReadOutcome::Unreadable;
        return result;
    }
    char buffer[65536];
    for (;;) {
        // Reading at most maxBytes + 1 bytes in all is enough to tell a file that is too long:
        // with maxBytes 100, the first read asks for 101, and getting all 101 gives TooLong.
        const qint64 room = std::min<qint64>(sizeof buffer, maxBytes + 1 - result.Bytes.size());
        const ssize_t got = read(handle, buffer, static_cast<size_t>(room));
        if (got < 0 && errno == EINTR)
            continue;
        // After an error, the bytes already read stay, but the outcome is Unreadable; got == 0 is
        // end of file.
        if (got < 0)
            result.Outcome = ReadOutcome::Unreadable;
        if (got <= 0)
            break;
        result.Bytes.append(buffer, got);
        if (result.Bytes.size() > maxBytes) {
            result.Outcome = ReadOutcome::TooLong;
            break;
        }
    }
    close(handle);
    return result;
}

QString NotRegularText(const QString& fileName) {
    return QStringLiteral("%1 non è un file regolare (un collegamento o un file speciale al suo "
                          "posto)")
        .arg(fileName);
}

QString TooLongText(const QString& fileName, qint64 maxBytes) {
    return QStringLiteral("%1 è più lungo di %2 byte").arg(fileName).arg(maxBytes);
}

} // namespace

// The file is created with O_EXCL, so a name that already exists, a link included, fails with
// EEXIST and the next suffix is tried. Any other error stops at once. If all 16 names clash, the
// error names the target.
FreshFile::FreshFile(const QString& target, NewFileRights rights) : FTarget(target) {
    const mode_t mode = ModeOf(rights);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString name = target + FreshSuffix();
        const int handle = OpenNoFollow(name, O_RDWR | O_CREAT | O_EXCL, mode);
        if (handle < 0 && errno == EEXIST)
            continue;
        if (handle < 0) {
            Fail(QStringLiteral("create"), name);
            return;
        }
        // FName is set before fchmod so that the error message and the cleanup use the created
        // name.
        FName = name;
        // The umask must not take the group's rights away from a file the group shares.
        if (fchmod(handle, mode) != 0 ||
            !FFile.open(handle, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
            Fail(QStringLiteral("create"), name);
            close(handle);
            // FFile is not open at this point, so the destructor will not touch this name again.
            unlink(Encoded(name).constData());
        }
        return;
    }
    Fail(QStringLiteral("create"), target);
}

// Commit closes FFile, so only an uncommitted temporary file reaches the unlink.
FreshFile::~FreshFile() {
    if (!FFile.isOpen())
        return;
    FFile.close();
    if (!FCommitted)
        unlink(Encoded(FName).constData());
}

// Failures to change the owner are tolerated, since only a privileged process can give a file
// away. Only a failure of fchmod fails the call. The mask 07777 keeps the permission, set-id and
// sticky bits and drops the file type.
bool FreshFile::TakeRightsOf(const struct stat& kept) {
    const int handle = FFile.handle();
    // The owner first: changing it clears the set-id bits, which the mode then restores.
    if (fchown(handle, kept.st_uid, kept.st_gid) != 0 && fchown(handle, uid_t(-1), kept.st_gid))
        fchown(handle, uid_t(-1), uid_t(-1));
    if (fchmod(handle, kept.st_mode & 07777) != 0)
        return Fail(QStringLiteral("set the rights of"), FName);
    return true;
}

// The data is flushed from QFile's buffer and fsynced before the rename, so after a crash the
// target holds either the old or the complete new contents. The rename replaces the target in one
// step because the temporary file sits in the same folder. If the rename fails, the destructor
// removes the temporary file.
bool FreshFile::Commit() {
    if (!FFile.isOpen() || !FFile.flush() || fsync(FFile.handle()) != 0)
        return Fail(QStringLiteral("write"), FName);
    if (rename(Encoded(FName).constData(), Encoded(FTarget).constData()) != 0)
        return Fail(QStringLiteral("replace"), FTarget);
    FCommitted = true;
    FFile.close();
    SyncFolder(FTarget);
    return true;
}

// Takes no lock: when two writers race, the later rename wins.
void FreshFile::Write(const QString& target, const QByteArray& bytes, NewFileRights rights) {
    FreshFile file(target, rights);
    if (!file.IsOpen() || !WriteAll(file.File().handle(), bytes) || !file.Commit())
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(target, file.ErrorString()));
}

// Reads errno when called, so it must come straight after the failing call, before close or unlink
// can change errno.
bool FreshFile::Fail(const QString& what, const QString& fileName) {
    FError = QStringLiteral("Cannot %1 %2: %3").arg(what, fileName, qt_error_string(errno));
    return false;
}

// Touches nothing on disk; Lock opens and locks the lock file.
SharedFile::SharedFile(const QString& fileName, NewFileRights rights,
                       std::chrono::milliseconds lockWait)
    : FFileName(fileName), FRights(rights), FLockWait(lockWait) {
}

SharedFile::~SharedFile() {
    Unlock();
}

// "data.ini" gives "data.ini.lock". The lock has its own file because Replace renames a new file
// over the data file, and a lock on the old inode would not bind the next writer.
QString SharedFile::LockFileName(const QString& fileName) {
    return fileName + QStringLiteral(".lock");
}

// The deadline is taken once, so every attempt together waits at most FLockWait. OpenLockFile may
// unlink a lock file another process holds, so a lock on a file no longer under the name is
// dropped and taken again.
bool SharedFile::Lock() {
    Unlock();
    // FBusy reports only whether this call timed out.
    FBusy = false;
    const auto deadline = std::chrono::steady_clock::now() + FLockWait;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (!OpenLockFile())
            return false;
        if (!WaitForLock(deadline))
            return false;
        if (StillInPlace(FLockHandle, LockFileName(FFileName)))
            return true;
        Unlock(); // the lock file was removed or replaced while this one waited
    }
    return Fail(QStringLiteral("Impossibile bloccare %1").arg(LockFileName(FFileName)));
}

// The lock file is opened for reading only (a lock needs no more) and must be a regular file
// that users outside the group cannot open; anything else in its place is replaced.
bool SharedFile::OpenLockFile() {
    // A file is accepted only if it is regular, gives others no rights and has one link, so it is
    // not a hard link to someone else's file. A file that fails this test is closed and unlinked,
    // and the name is tried again.
    const QString name = LockFileName(FFileName);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        int handle = OpenNoFollow(name, O_RDONLY);
        if (handle >= 0) {
            struct stat info;
            if (fstat(handle, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07) == 0 &&
                info.st_nlink == 1) {
                FLockHandle = handle;
                return true;
            }
            close(handle);
        } else if (errno == ENOENT) {
            // EEXIST means another process created the file after the ENOENT, so the loop reopens
            // the file it made.
            handle = OpenNoFollow(name, O_RDONLY | O_CREAT | O_EXCL, kLockFileMode);
            if (handle >= 0) {
                // The umask may have removed the group bits at creation. A failure here is ignored
                // because the file is still usable for locking.
                fchmod(handle, kLockFileMode);
                FLockHandle = handle;
                return true;
            }
            if (errno == EEXIST)
                continue;
            return Fail(
                QStringLiteral("Impossibile creare %1: %2").arg(name, qt_error_string(errno)));
        } else if (errno != ELOOP) {
            // ELOOP, a link under the name, falls through to the unlink, which removes the link
            // itself.
            return Fail(
                QStringLiteral("Impossibile aprire %1: %2").arg(name, qt_error_string(errno)));
        }
        unlink(Encoded(name).constData());
    }
    return Fail(NotRegularText(name));
}

// A non-blocking flock is polled rather than blocking, so the wait ends at the deadline. Each
// sleep is cut to the time left: with a 30 ms wait, the sleeps are 5, 10 and 15 ms, after which
// the call fails as busy.
bool SharedFile::WaitForLock(std::chrono::steady_clock::time_point deadline) {
    std::chrono::milliseconds poll = kFirstPoll;
    for (;;) {
        if (RetryOnInterrupt([this] { return flock(FLockHandle, LOCK_EX | LOCK_NB); }) == 0)
            return true;
        // Only EWOULDBLOCK means another holder; any other error fails at once.
        if (errno != EWOULDBLOCK) {
            Fail(QStringLiteral("Impossibile bloccare %1: %2")
                     .arg(LockFileName(FFileName), qt_error_string(errno)));
            Unlock();
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            // FBusy separates a timeout from other failures.
            FBusy = true;
            Fail(QStringLiteral("Il file %1 è in uso da un altro programma: riprovare più tardi.")
                     .arg(FFileName));
            Unlock();
            return false;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(poll, deadline - now));
        poll = std::min(poll * 2, kLongestPoll);
    }
}

// FCurrent is cleared first and set only after a successful read, so a failed read never leaves
// the stat of an earlier file. A missing file reads as empty contents, so a first writer can start
// from nothing.
std::optional<QByteArray> SharedFile::ReadAll(qint64 maxBytes) {
    const ReadResult result = ReadRegular(FFileName, maxBytes);
    FCurrent.reset();
    switch (result.Outcome) {
    case ReadOutcome::Read:
        FCurrent = result.Info;
        return result.Bytes;
    case ReadOutcome::Missing:
        return QByteArray();
    case ReadOutcome::Damaged:
        Fail(NotRegularText(FFileName));
        return std::nullopt;
    case ReadOutcome::TooLong:
        Fail(TooLongText(FFileName, maxBytes));
        return std::nullopt;
    case ReadOutcome::Unreadable:
        break;
    }
    Fail(QStringLiteral("Impossibile leggere %1: %2").arg(FFileName, qt_error_string(errno)));
    return std::nullopt;
}

// Needs a lock taken by Lock, and releases it whether or not the write succeeds, so each Replace
// needs a new Lock.
bool SharedFile::Replace(const QByteArray& bytes) {
    if (FLockHandle < 0)
        return Fail(QStringLiteral("Cannot write %1: not locked").arg(FFileName));
    if (!FCurrent) {
        // Not read before: the rights of what stands there now, read from its descriptor.
        const int handle = OpenNoFollow(FFileName, O_PATH);
        struct stat info;
        if (handle >= 0 && fstat(handle, &info) == 0 && S_ISREG(info.st_mode))
            FCurrent = info;
        if (handle >= 0)
            close(handle);
    }
    FreshFile file(FFileName, FRights);
    // A short write fails the replacement, and the uncommitted file is then removed by FreshFile's
    // destructor.
    const bool replaced = file.IsOpen() && (!FCurrent || file.TakeRightsOf(*FCurrent)) &&
                          file.File().write(bytes) == bytes.size() && file.Commit();
    if (!replaced)
        FError = file.ErrorString();
    FCurrent.reset();
    Unlock();
    return replaced;
}

// A non-regular file is reported as ELOOP, the same code as a link, but info is still filled in,
// which lets ReadIfPresent recognize a directory.
int SharedFile::OpenRegular(const QString& fileName, struct stat& info) {
    const int handle = OpenNoFollow(fileName, O_RDONLY);
    if (handle < 0)
        return -1;
    const bool read = fstat(handle, &info) == 0;
    if (read && S_ISREG(info.st_mode))
        return handle;
    const int error = read ? ELOOP : errno;
    close(handle);
    // close may overwrite errno, so the saved error is put back.
    errno = error;
    return -1;
}

// Any outcome other than Read gives nullopt, including a missing file and one too long.
std::optional<QByteArray> SharedFile::Read(const QString& fileName, qint64 maxBytes) {
    ReadResult result = ReadRegular(fileName, maxBytes);
    if (result.Outcome != ReadOutcome::Read)
        return std::nullopt;
    return std::move(result.Bytes);
}

// A missing or unreadable file gives nullopt, while a link, a special file or a file too long
// throws. A link leaves Info zeroed, so it throws EFOpenError, and a directory throws
// FileOpenError.
std::optional<QByteArray> SharedFile::ReadIfPresent(const QString& fileName, qint64 maxBytes) {
    ReadResult result = ReadRegular(fileName, maxBytes);
    switch (result.Outcome) {
    case ReadOutcome::Read:
        return std::move(result.Bytes);
    case ReadOutcome::Damaged:
        if (S_ISDIR(result.Info.st_mode))
            throw FileOpenError(fileName);
        throw EFOpenError(
            QStringLiteral("Cannot open file %1. %2").arg(fileName, NotRegularText(fileName)));
    case ReadOutcome::TooLong:
        throw EFOpenError(QStringLiteral("Cannot open file %1. %2")
                              .arg(fileName, TooLongText(fileName, maxBytes)));
    case ReadOutcome::Missing:
    case ReadOutcome::Unreadable:
        break;
    }
    return std::nullopt;
}

// On failure the local file's destructor releases any lock still held.
void SharedFile::Write(const QString& fileName, const QByteArray& bytes, NewFileRights rights,
                       std::chrono::milliseconds lockWait) {
    SharedFile file(fileName, rights, lockWait);
    if (!file.Lock() || !file.Replace(bytes))
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.ErrorString()));
}

// An existing name is accepted only if lstat shows a real directory, not a link to one, and its
// mode is left as it is. For a new folder, the umask is undone by setting the mode on the opened
// handle.
bool SharedFile::MakeFolder(const QString& path) {
    const QByteArray name = Encoded(path);
    if (mkdir(name.constData(), kSharedFolderMode) != 0) {
        struct stat info;
        return errno == EEXIST && lstat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    const int folder = open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat made;
    // The set-group-ID bit a shared parent passes on stays.
    const bool done = folder >= 0 && fstat(folder, &made) == 0 &&
                      fchmod(folder, kSharedFolderMode | (made.st_mode & S_ISGID)) == 0;
    if (folder >= 0)
        close(folder);
    return done;
}

// Opens a file private to the effective user for appending. A file that is not regular, is owned
// by someone else, can be written by group or others, or has several links is unlinked and made
// anew with mode 0600. EACCES is treated the same way. The call fails at once if another open
// holds the lock.
int SharedFile::OpenOwnFile(const QString& fileName) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        int handle = OpenNoFollow(fileName, O_RDWR);
        if (handle < 0 && errno == ENOENT) {
            handle = OpenNoFollow(fileName, O_RDWR | O_CREAT | O_EXCL, 0600);
            if (handle < 0 && errno == EEXIST)
                continue;
            if (handle < 0 || fchmod(handle, 0600) != 0) {
                if (handle >= 0)
                    close(handle);
                return -1;
            }
        } else if (handle >= 0) {
            struct stat info;
            const bool own = fstat(handle, &info) == 0 && S_ISREG(info.st_mode) &&
                             info.st_uid == geteuid() && (info.st_mode & 022) == 0 &&
                             info.st_nlink == 1;
            if (!own) {
                close(handle);
                handle = -1;
            }
        } else if (errno != ELOOP && errno != EACCES) {
            return -1;
        }
        if (handle < 0) {
            unlink(Encoded(fileName).constData()); // not this user's alone: made anew
            continue;
        }
        if (RetryOnInterrupt([&] { return flock(handle, LOCK_EX | LOCK_NB); }) != 0) {
            close(handle);
            return -1;
        }
        // The lseek to the end makes the next writes append.
        if (StillInPlace(handle, fileName) && lseek(handle, 0, SEEK_END) >= 0)
            return handle;
        close(handle); // removed or replaced by its holder before the lock was taken
    }
    return -1;
}

bool SharedFile::Fail(const QString& why) {
    FError = why;
    return false;
}

// Closing the handle releases the flock. The call can safely be repeated, and the destructor
// relies on it.
void SharedFile::Unlock() {
    if (FLockHandle >= 0)
        close(FLockHandle);
    FLockHandle = -1;
}
