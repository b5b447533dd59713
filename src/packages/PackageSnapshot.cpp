/*
 * Names, writes and reads the two package list snapshots in the data folder, with every file
 * access going through SharedFile. Writing creates the folder first, saving wraps writing and
 * swallows the platform's Exception, and loading caps the size with the catalogue size setting.
 */
#include "packages/PackageSnapshot.h"

#include "foundation/QnFolders.h"
#include "foundation/QnUtils.h"
#include "foundation/Settings.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"
#include "platform/FileErrors.h"
#include "platform/FilePaths.h"
#include "platform/SharedFile.h"

#include <QFileInfo>

#include <limits>

// An unknown kind gives empty, which WritePackageSnapshot takes as nothing to write.
QString PackageSnapshotFileName(int kind) {
    switch (kind) {
    case SnapshotKind::Catalogue:
        return FilePaths::Join(GetDataDir(), QStringLiteral("ziplist-inet.cds"));
    case SnapshotKind::Local:
        return FilePaths::Join(GetDataDir(), QStringLiteral("ziplist-local.cds"));
    default:
        return QString();
    }
}

void WritePackageSnapshot(DataSet& list, int kind, PacketFormat format) {
    const QString fileName = PackageSnapshotFileName(kind);
    if (fileName.isEmpty())
        return;
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!ForceDirectories(folder))
        throw EInOutError(QStringLiteral("Unable to create directory %1").arg(folder));
    SharedFile::Write(fileName, list.SaveToBytes(format), NewFileRights::Shared,
                      Settings::LockWait());
}

// Only Exception and its subclasses are swallowed; any other thrown type still propagates.
void SavePackageSnapshot(DataSet& list, int kind, PacketFormat format) {
    try {
        WritePackageSnapshot(list, kind, format);
    } catch (const Exception&) {
    }
}

void LoadPackageSnapshot(DataSet& list, const QString& fileName) {
    const int maxBytes = Settings::MaxCatalogueBytes.ReadInt(1, std::numeric_limits<int>::max());
    const std::optional<QByteArray> bytes = SharedFile::ReadIfPresent(fileName, maxBytes);
    // An absent result leaves list untouched and raises with the file name.
    if (!bytes)
        throw FileOpenError(fileName);
    list.LoadFromBytes(*bytes);
}
