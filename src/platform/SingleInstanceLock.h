#pragma once

#include <QString>

// Stands in for a named system mutex, which lives in the user's session: a lock file named
// after it in the user's runtime folder (XDG_RUNTIME_DIR), else in a folder of the user's own
// below the temporary folder, else in the user's cache folder. Two users never block each
// other. The lock is an advisory lock on that file, which the system drops when its holder
// ends in any way, so a lock left by a dead holder is taken over whatever the file holds.
class SingleInstanceLock {
public:
    explicit SingleInstanceLock(const QString& name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this process now holds the lock; false when another process holds it (or,
    // rarely, when the user has no folder of their own for it).
    bool TryAcquire();
    bool IsHeld() const { return FHandle >= 0; }
    // The lock file; empty when no folder of the user's own was found.
    const QString& FileName() const { return FFileName; }

private:
    QString FFileName;
    int FHandle = -1;
};
