#pragma once

#include "packages/ArchiveHash.h"
#include "packages/PackageRecord.h"
#include "platform/DataPacket.h"

#include <QHash>
#include <QList>
#include <QString>

// Package records and catalogue files for the tests.
namespace PackageFixtures {
// A package "Programma <name>" in area "Area <area>", archive "<name>.zip", dated 03/05/2024.
PackageRecord Record(const char* name, const char* version, const char* area = "A",
                     const char* order = "1");
// A row that names only a package and its archive: what a saved catalogue's hashes are
// looked up by.
PackageRecord ArchiveRow(const QString& pkgName, const QString& zipName);
// Writes a catalogue file holding the records in their order.
void WriteCatalogue(const QString& fileName, const QList<PackageRecord>& records,
                    PacketFormat format = PacketFormat::Binary);
// The same with the field ZipSha256 holding the hash given for each ZipName (empty for the
// names without one), creating the file's folder.
void WriteHashedCatalogue(const QString& fileName, const QList<PackageRecord>& records,
                          const QHash<QString, QString>& hashes,
                          PacketFormat format = PacketFormat::Binary);
// The archive hashes a saved server catalogue lists, by ZipName.
ArchiveHash::ListedHashes ListedHashes(const QHash<QString, QString>& hashes);
// The same with the ZipByteSize the catalogue gives each ZipName (none for the names without).
ArchiveHash::ListedHashes ListedHashes(const QHash<QString, QString>& hashes,
                                       const QHash<QString, qint64>& sizes);
} // namespace PackageFixtures
