#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <optional>
#include <sys/stat.h>

// The rights a file gets when a write creates it, whatever the umask: the suite's shared
// folders belong to its users' group (set-group-ID, so new files take that group), and a file
// one user creates there must stay writable for the others. A file rewritten keeps the rights
// of the one it replaces.
enum class NewFileRights {
    Shared,        // exactly rw-rw-r--
    OwnerAndGroup, // exactly rw-rw----: the file holds a secret the suite's users share
    OwnerOnly,     // exactly rw-------: a file only its maker may change until it is whole
};

// A file written under a fresh name beside its target (created exclusively, never through a
// link) and renamed over the target once whole, so that the name is replaced, whatever stood
// there, and never a file a link leads to. Removed unless committed.
class FreshFile {
public:
    FreshFile(const QString& target, NewFileRights rights);
    ~FreshFile();
    FreshFile(const FreshFile&) = delete;
    FreshFile& operator=(const FreshFile&) = delete;

    // False when no fresh file could be made beside the target.
    bool IsOpen() const { return FFile.isOpen(); }
    // The fresh file, open for writing.
    QFile& File() { return FFile; }
    // Gives the fresh file the owner, group and permission bits of kept; an owner this user
    // cannot give (only root gives files away) stays this user. False when the rest failed.
    bool TakeRightsOf(const struct stat& kept);
    // Flushes the file to the disk and renames it over the target. False when that failed.
    bool Commit();
    // Why the last operation failed.
    const QString& ErrorString() const { return FError; }

    // Writes bytes as the whole new target; raises EFCreateError when that fails.
    static void Write(const QString& target, const QByteArray& bytes, NewFileRights rights);

private:
    bool Fail(const QString& what, const QString& fileName);

    QString FTarget;
    QString FName; // the fresh name
    QFile FFile;
    bool FCommitted = false;
    QString FError;
};

// The one door to the files of the suite's shared folders (etc/vorgo, usr/dati/vorgo with its
// cache, var/vorgo) and of the update folder, which every member of the group can write while
// the programs may run as root. Nothing here follows a link or takes anything but a regular
// file: opens use O_NOFOLLOW and check the descriptor. Writes replace the name by a fresh file
// (see FreshFile) that keeps the owner, group and mode of the regular file that stood there.
// Reads stop at a size limit. Writers lock "<file>.lock", a lock file only the group can open
// (rw-rw----), never the file itself, which anyone may read; a wait for that lock ends after a
// time limit.
class SharedFile {
public:
    static constexpr std::chrono::milliseconds kDefaultLockWait{10000};

    explicit SharedFile(const QString& fileName, NewFileRights rights = NewFileRights::Shared,
                        std::chrono::milliseconds lockWait = kDefaultLockWait);
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    static QString LockFileName(const QString& fileName);

    // Takes the exclusive lock of the file, waiting at most the lock wait. False when the
    // lock file cannot be opened or another program holds it that long.
    bool Lock();
    // The contents of the locked file (empty when it does not exist yet); nothing when the
    // name holds a link or anything but a regular file, or the file is longer than maxBytes.
    std::optional<QByteArray> ReadAll(qint64 maxBytes);
    // Replaces the locked file with bytes, keeping the owner, group and mode of the regular
    // file in its place.
    bool Replace(const QByteArray& bytes);
    // Why the last operation failed, naming the file.
    const QString& ErrorString() const { return FError; }
    // True when Lock failed because another program held the lock for the whole wait.
    bool Busy() const { return FBusy; }

    // Opens the regular file fileName for reading, never through a link, and fills info from
    // the open file. The handle (the caller closes it), or -1 with errno: ELOOP when a link or
    // anything but a regular file stands there, else why the open failed.
    static int OpenRegular(const QString& fileName, struct stat& info);
    // The contents of the regular file fileName, of at most maxBytes; nothing when it is
    // missing, a link or anything but a regular file, unreadable or longer.
    static std::optional<QByteArray> Read(const QString& fileName, qint64 maxBytes);
    // The same, but a link, a special file or a file longer than maxBytes raises
    // EFOpenError naming the file; nothing only when the file cannot be opened otherwise
    // (missing, no right).
    static std::optional<QByteArray> ReadIfPresent(const QString& fileName, qint64 maxBytes);
    // Replaces the whole file with bytes under its lock, as Lock and Replace do; raises
    // EFCreateError when that fails.
    static void Write(const QString& fileName, const QByteArray& bytes,
                      NewFileRights rights = NewFileRights::Shared,
                      std::chrono::milliseconds lockWait = kDefaultLockWait);
    // Makes a folder for the suite's users in an existing one: rwxrwxr-x whatever the umask,
    // so that the next user of the group can add files to it (in a set-group-ID folder it
    // takes that bit too). True when the folder is there, made now or before.
    static bool MakeFolder(const QString& path);

    // Opens, for appending, the file fileName that this user alone may change (a regular file
    // of this user's with one name, writable by neither group nor others), under an exclusive
    // lock taken without waiting. Anything else in its place (a link, a special file, another
    // user's file, one the group may write) is removed and a new file (rw-------) made
    // exclusively. The handle, or -1 when another open holds the file or no file could be
    // made.
    static int OpenOwnFile(const QString& fileName);

private:
    bool OpenLockFile();
    bool WaitForLock(std::chrono::steady_clock::time_point deadline);
    bool Fail(const QString& why);
    void Unlock();

    QString FFileName;
    NewFileRights FRights;
    std::chrono::milliseconds FLockWait;
    int FLockHandle = -1;
    bool FBusy = false;
    std::optional<struct stat> FCurrent; // the regular file in place when last read
    QString FError;
};
