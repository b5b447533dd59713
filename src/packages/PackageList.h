#pragma once

#include "platform/DataPacket.h"

#include <QString>
#include <QStringList>

class DataSet;

// The kinds of saved package list.
namespace SnapshotKind {
constexpr int Catalogue = 0; // usr/dati/vorgo/ziplist-inet.cds
constexpr int Local = 1;     // usr/dati/vorgo/ziplist-local.cds
} // namespace SnapshotKind

// Fills list (a data set with the package record's fields; given none, it gets them) with
// one row per package found among the archives "*.zip" of folder: of two archives of one
// package (PkgName without regard to letter case) the higher version stays, the other is
// superseded and, with deleteSuperseded, the archive its ZipName names is deleted, unless
// the list keeps that archive. Once the saved server catalogue lists archive hashes, an
// archive whose hash it does not give never displaces one whose hash it gives, whatever the
// versions (the two are hashed only then). Archives that are no valid zip are
// offered for deletion (also when silent); valid ones without a usable "pkginfo.dat", and
// ones the extraction engine refuses, are offered for deletion unless silent. Other failures
// of the extraction (a file that cannot be read, no temporary folder) end the build.
// Afterwards the list is sorted by "AreaCode; Order", without pending changes, on its first
// row, with display versions in SWVersion.
void BuildLocalPackageList(DataSet& list, const QString& folder, bool deleteSuperseded,
                           bool silent);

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

// The pre-selection list usr/dati/vorgo/updatedpkg.txt: one ZipName per line.
QString PreselectionListFileName();
// The lines of the list; none when the file is missing.
QStringList ReadPreselectionList();
// Replaces the list (an empty one empties the file), creating the folder; raises
// EFCreateError when the file cannot be written.
void WritePreselectionList(const QStringList& zipNames);
