#pragma once

#include <QString>

#include <memory>

class QLockFile;

// Stands in for a named system mutex: a lock file named after it in the temporary folder.
// A lock left by a process that has died is taken over.
class SingleInstanceLock {
public:
    explicit SingleInstanceLock(const QString& name);
    ~SingleInstanceLock();

    // True when this process now holds the lock; false when another process holds it.
    bool TryAcquire();
    bool IsHeld() const { return FHeld; }

private:
    std::unique_ptr<QLockFile> FLock;
    bool FHeld = false;
};
