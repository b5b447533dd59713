#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QFile;

// The rights a file gets when a write creates it, whatever the umask: the suite's shared
// folders belong to its users' group (set-group-ID, so new files take that group), and a file
// one user creates there must stay writable for the others. An existing file always keeps
// its own.
enum class NewFileRights {
    Shared,        // exactly rw-rw-r--
    OwnerAndGroup, // exactly rw-rw----: the file holds a secret the suite's users share
};

// A file that several programs and users share. Writers take an exclusive lock on the file
// itself, so a writer needs no right in the folder beyond what the file gives. A write
// replaces the file by a complete new one (temporary file, flushed, then renamed over it)
// where the folder allows it and the new file can keep the owner, group and mode of the old;
// otherwise it rewrites the file in place, which keeps them by itself.
class SharedFile {
public:
    explicit SharedFile(const QString& fileName, NewFileRights rights = NewFileRights::Shared);
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    // Opens the file for writing, creating it when missing, and waits for the exclusive
    // lock. False when the file cannot be opened for writing.
    bool Lock();
    // The contents of the locked file.
    std::optional<QByteArray> ReadAll();
    // Replaces the contents of the locked file with bytes.
    bool Replace(const QByteArray& bytes);
    // Why the last operation failed.
    const QString& ErrorString() const { return FError; }

    // The contents of a file opened for reading, read under a shared lock so that a write in
    // place is never seen half done.
    static QByteArray ReadLocked(QFile& file);
    // Replaces the whole file with bytes as Lock and Replace do; raises EFCreateError when
    // that fails. Every writer of a file in the suite's shared folders writes through here.
    static void Write(const QString& fileName, const QByteArray& bytes,
                      NewFileRights rights = NewFileRights::Shared);
    // Makes a folder for the suite's users in an existing one: rwxrwxr-x whatever the umask,
    // so that the next user of the group can add files to it (in a set-group-ID folder it
    // takes that bit too). True when the folder is there, made now or before.
    static bool MakeFolder(const QString& path);

private:
    enum class Outcome { Done, Failed, NotPossible };

    bool OpenOrCreate();
    bool LockedFileIsStillInPlace() const;
    Outcome ReplaceByRename(const QByteArray& bytes);
    bool RewriteInPlace(const QByteArray& bytes);
    bool Fail(const QString& what);
    void Close();

    QString FFileName;
    NewFileRights FRights;
    int FHandle = -1;
    QString FError;
};
