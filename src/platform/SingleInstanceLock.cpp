#include "platform/SingleInstanceLock.h"

#include <QDir>
#include <QLockFile>

SingleInstanceLock::SingleInstanceLock(const QString& name)
    : FLock(std::make_unique<QLockFile>(QDir::tempPath() + QDir::separator() + name +
                                        QStringLiteral(".lock"))) {
    // Only a dead holder's lock counts as stale, however old a live holder's lock is.
    FLock->setStaleLockTime(0);
}

SingleInstanceLock::~SingleInstanceLock() = default;

bool SingleInstanceLock::TryAcquire() {
    if (!FHeld)
        FHeld = FLock->tryLock(0);
    return FHeld;
}
