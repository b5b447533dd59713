#pragma once

#include "platform/SharedFile.h"

// One install at a time on the workstation, whoever runs it: the wizard of any user and the
// unattended install of the system's timer, which the session's own lock cannot tell apart.
// It is the lock of "install" in the installation's shared data folder (usr/dati/vorgo/
// install.lock, which only the group can open), held while the object lives and dropped by
// the system when the holder ends in any way.
class WorkstationInstallLock {
public:
    WorkstationInstallLock();

    // Takes the lock without waiting. False only when another program holds it; a lock file
    // this user cannot open (a user outside the group, who cannot install either) does not
    // stop anything.
    bool TryAcquire();

private:
    SharedFile FLock;
};
