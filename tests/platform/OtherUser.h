#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <ostream>
#include <sys/types.h>

// Running the platform helper as another user ("nobody"), and owner, group and mode of files.
// Acting as another user needs root; tests that need it skip themselves otherwise.
namespace OtherUser {

struct Ownership {
    uid_t uid;
    gid_t gid;
    mode_t mode; // permission bits only
    bool operator==(const Ownership&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Ownership& ownership);

bool CanActAsOthers();
// The account "nobody" with its own group.
Ownership Nobody(mode_t mode);
Ownership OwnershipOf(const QString& path);
void SetOwnership(const QString& path, const Ownership& ownership);

// Starts tests/platform's helper program with arguments, as nobody when asNobody is set.
void StartHelper(QProcess& process, const QStringList& arguments, bool asNobody);

} // namespace OtherUser
