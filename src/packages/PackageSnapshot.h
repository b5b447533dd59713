#pragma once

#include "platform/DataPacket.h"

#include <QString>

class DataSet;

// The package lists saved below the installation root, which the updater and the lookup
// compare with what they find next time.
namespace SnapshotKind {
constexpr int Catalogue = 0; // usr/dati/vorgo/ziplist-inet.cds
constexpr int Local = 1;     // usr/dati/vorgo/ziplist-local.cds
} // namespace SnapshotKind

// The full name of a snapshot below the installation root, or empty for an unknown kind.
QString PackageSnapshotFileName(int kind);
// Writes list as a snapshot in format through SharedFile (the rights of a shared file),
// creating the folder; an unknown kind writes nothing. Raises EInOutError when the folder
// cannot be made and EFCreateError when the file cannot be written. The one writer of both
// programs' snapshots.
void WritePackageSnapshot(DataSet& list, int kind, PacketFormat format);
// The updater's snapshot: WritePackageSnapshot (XML unless told otherwise), any failure
// ignored.
void SavePackageSnapshot(DataSet& list, int kind, PacketFormat format = PacketFormat::Xml);
// Loads the snapshot fileName into list, read through SharedFile: never through a link and no
// longer than the catalogue a workstation may download. Raises EFOpenError when the file is
// missing, unreadable, a link, not a regular file or too long.
void LoadPackageSnapshot(DataSet& list, const QString& fileName);
