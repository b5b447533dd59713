/*
 * Wraps the shared "install" lock file in the data folder, opened with a zero wait so TryAcquire
 * answers at once.
 */
#include "foundation/WorkstationInstallLock.h"

#include "foundation/QnUtils.h"
#include "platform/FilePaths.h"

#include <chrono>

WorkstationInstallLock::WorkstationInstallLock()
    : FLock(FilePaths::Join(GetDataDir(), QStringLiteral("install")), NewFileRights::Shared,
            std::chrono::milliseconds(0)) {
}

bool WorkstationInstallLock::TryAcquire() {
    // A failed Lock that is not Busy, such as a file that cannot be opened, still counts as
    // acquired.
    return FLock.Lock() || !FLock.Busy();
}
