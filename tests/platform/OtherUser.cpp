#include "OtherUser.h"

#include <QCoreApplication>
#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OtherUser {

std::ostream& operator<<(std::ostream& out, const Ownership& ownership) {
    return out << ownership.uid << ':' << ownership.gid << " mode 0" << std::oct << ownership.mode
               << std::dec;
}

bool CanActAsOthers() {
    return geteuid() == 0;
}

Ownership Nobody(mode_t mode) {
    const passwd* account = getpwnam("nobody");
    if (account == nullptr)
        qFatal("there is no account nobody");
    return {account->pw_uid, account->pw_gid, mode};
}

Ownership OwnershipOf(const QString& path) {
    struct stat info;
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {0, 0, 0};
    return {info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777)};
}

void SetOwnership(const QString& path, const Ownership& ownership) {
    const QByteArray name = QFile::encodeName(path);
    if (chown(name.constData(), ownership.uid, ownership.gid) != 0 ||
        chmod(name.constData(), ownership.mode) != 0)
        qFatal("cannot set the owner of %s", name.constData());
}

void StartHelper(QProcess& process, const QStringList& arguments, bool asNobody) {
    if (asNobody) {
        const Ownership nobody = Nobody(0);
        process.setChildProcessModifier([nobody] {
            if (setgroups(0, nullptr) != 0 || setgid(nobody.gid) != 0 || setuid(nobody.uid) != 0)
                _exit(126);
        });
    }
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/platform_helper"),
                  arguments);
}

} // namespace OtherUser
