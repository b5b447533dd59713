#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <ostream>
#include <sys/types.h>

// Helpers for the private installation root of a test executable and scratch folders.
namespace TestRoot {
// The installation root of the running test executable.
QString Path();
// Removes etc/, usr/ and var/ below the root, so each test starts from a clean installation.
void Clean();
// Points the registry stand-in at a fresh file holding MainDir (or no value when empty),
// and renews InstallParams so the main directory is read again.
void SetMainDir(const QString& mainDir);
void WriteBytes(const QString& fileName, const QByteArray& bytes);
QByteArray ReadBytes(const QString& fileName);
// A scratch folder removed when the object goes.
std::unique_ptr<QTemporaryDir> NewScratchDir();

// Owner, group and permission bits of a file or folder.
struct Ownership {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool operator==(const Ownership&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Ownership& ownership);
Ownership OwnershipOf(const QString& path);
void SetOwnership(const QString& path, const Ownership& ownership);
// Giving files to another user or acting as one needs root; tests that do skip otherwise.
bool CanActAsOthers();
// The account "nobody" with its own group.
Ownership Nobody(mode_t mode);
} // namespace TestRoot
