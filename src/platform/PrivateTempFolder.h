#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// A folder of this program's own for its temporary files and folders. The system's temporary
// folder is shared with every user: a name reserved there can be watched, and once deleted
// replaced by a link to any file, which a later write would then follow. Inside a folder
// made exclusively under a fresh name, owned by the effective user, with mode 0700 and no
// link, no one else can create, rename or replace a name.
class PrivateTempFolder {
public:
    // Makes the folder below base; check IsValid. Its name is "vorgo-run-", the id of the
    // process that makes it and that process's start time, each followed by "-", and six
    // random characters.
    explicit PrivateTempFolder(const QString& base);
    // Removes the folder with everything in it (links are removed, never followed), except
    // what KeepAfterRun named; the folder itself then stays too.
    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    bool IsValid() const { return FHandle >= 0; }
    const QString& Path() const { return FPath; }
    // True while the folder made is still the one at its path.
    bool IsInPlace() const;

    // A new empty file prefix + six random characters + suffix, created exclusively with mode
    // 0600 (never through a link). Raises EInOutError("Can't create temporary file").
    QString NewFile(const QString& prefix, const QString& suffix = QString()) const;
    // A new empty folder prefix + six random characters, mode 0700. Raises
    // Exception("Can't create temporary directory").
    QString NewFolder(const QString& prefix) const;
    // Leaves a path inside the folder (a file or folder still in use by a program that
    // outlives this one) when the folder is removed.
    void KeepAfterRun(const QString& path);

    // The folder of this run below SystemTempFolder(), made at the first call and removed when
    // the program ends; a new one is made when the system's temporary folder changes or the
    // folder has gone. Null when none can be made.
    static PrivateTempFolder* OfRun();
    // The system's temporary folder (TMPDIR), else the program's folder; no trailing separator.
    static QString SystemTempFolder();
    // Folders of earlier runs of this user below SystemTempFolder() that are still there
    // (kept after their run, or left by a run that did not end normally), checked like the
    // folder of a run; not those of this run.
    static QStringList EarlierRunFolders();
    // True when the process that made the run folder has gone: no process has its id any
    // more, or the one that has is another user's or started at another time. False for a
    // name that names no process (made by an earlier version) and a process that cannot be
    // read.
    static bool IsAbandoned(const QString& runFolder);

private:
    QString FPath;
    int FHandle = -1;
    pid_t FCreator;
    QStringList FKept;
};
