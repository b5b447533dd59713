#pragma once

#include "platform/DataPacket.h"

#include <QString>
#include <QStringList>

class DataSet;

// Fills list (a data set with the package record's fields; given none, it gets them) with
// one row per package found among the archives "*.zip" of folder: of two archives of one
// package (PkgName without regard to letter case) the higher version stays, the other is
// superseded and, with deleteSuperseded, the archive its ZipName names is deleted, unless
// the list keeps that archive. Once the saved server catalogue lists archive hashes, an
// archive it does not vouch for (no hash listed, or another) never displaces one it vouches
// for, whatever the versions (the two are hashed only then), and is never deleted: the names
// of the superseded archives so left in the folder are returned. Archives that are no valid zip are
// offered for deletion (also when silent); valid ones without a usable "pkginfo.dat", and
// ones the extraction engine refuses, are offered for deletion unless silent. Other failures
// of the extraction (a file that cannot be read, no temporary folder) end the build.
// Afterwards the list is sorted by "AreaCode; Order", without pending changes, on its first
// row, with display versions in SWVersion.
QStringList BuildLocalPackageList(DataSet& list, const QString& folder, bool deleteSuperseded,
                                  bool silent);
// What the operator is told of an archive that BuildLocalPackageList left in the folder.
QString NotListedArchiveLine(const QString& zipName);

// The pre-selection list usr/dati/vorgo/updatedpkg.txt: one ZipName per line.
QString PreselectionListFileName();
// The lines of the list; none when the file is missing.
QStringList ReadPreselectionList();
// Replaces the list (an empty one empties the file), creating the folder; raises
// EFCreateError when the file cannot be written.
void WritePreselectionList(const QStringList& zipNames);
