/*
 * Looks up the passwd entry of the effective user with the reentrant getpwuid_r. Its buffer is
 * sized from sysconf, or 16384 bytes when no limit is reported.
 */
#include "platform/UserName.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

QString LoginUserName() {
    struct passwd entry {};
    struct passwd* found = nullptr;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    if (getpwuid_r(EffectiveUserId(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString();
    return QString::fromLocal8Bit(found->pw_name).left(100);
}

uint EffectiveUserId() {
    return ::geteuid();
}
