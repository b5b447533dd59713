/*
 * Computes and looks up archive SHA-256 hashes. OfFile hashes a file read through a SharedFile
 * handle and raises on any failure. Listed scans a catalogue row by row for one name, while
 * ListedHashes reads all rows once into case-folded maps for repeated queries. Both snapshot entry
 * points share LoadCatalogueSnapshot, so a missing or unreadable snapshot means no hashes.
 */
#include "packages/ArchiveHash.h"

#include "packages/PackageSnapshot.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"
#include "platform/FileErrors.h"
#include "platform/SharedFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace ArchiveHash {

QString FieldName() {
    return QStringLiteral("ZipSha256");
}

FieldDef FieldDefinition() {
    return FieldDef::String(FieldName(), Width);
}

QString OfFile(const QString& fileName) {
    struct stat info;
    const int handle = SharedFile::OpenRegular(fileName, info);
    QFile file;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A bad handle, a failed open, a read error or a read that stopped before the end all raise
    // the same open error.
    if (handle < 0 || !file.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) ||
        !hash.addData(&file) || !file.atEnd()) {
        // Once the file is open, QFile owns the handle through AutoCloseHandle; only a handle it
        // never took is closed here.
        if (handle >= 0 && !file.isOpen())
            ::close(handle);
        throw FileOpenError(fileName);
    }
    // toHex gives 64 lower-case digits, the form the catalogues list.
    return QString::fromLatin1(hash.result().toHex());
}

bool FileMatches(const QString& fileName, const QString& expected) {
    return OfFile(fileName) == expected.toLower();
}

QString OfCurrentRow(const DataSet& list) {
    const Field* field = list.FindField(FieldName());
    return field ? field->AsString() : QString();
}

QString Listed(const DataSet& catalogue, const QString& zipName) {
    const Field* hashField = catalogue.FindField(FieldName());
    const Field* nameField = catalogue.FindField(QStringLiteral("ZipName"));
    if (!hashField || !nameField)
        return {};
    // The first row with a matching name wins, and its hash is returned as stored.
    for (int row = 0; row < catalogue.RecordCount(); ++row) {
        if (catalogue.TextAt(row, nameField->Index()).compare(zipName, Qt::CaseInsensitive) == 0)
            return catalogue.TextAt(row, hashField->Index());
    }
    return {};
}

namespace {

// The snapshot of the last server catalogue; false when there is none or it cannot be read.
bool LoadCatalogueSnapshot(DataSet& catalogue) {
    const QString snapshot = PackageSnapshotFileName(SnapshotKind::Catalogue);
    if (!QFileInfo::exists(snapshot))
        return false;
    try {
        LoadPackageSnapshot(catalogue, snapshot);
    } catch (const Exception&) {
        return false;
    }
    return true;
}

} // namespace

QString ListedInCatalogueSnapshot(const QString& zipName) {
    DataSet catalogue;
    return LoadCatalogueSnapshot(catalogue) ? Listed(catalogue, zipName) : QString();
}

ListedHashes::ListedHashes(const DataSet& catalogue) {
    const Field* hashField = catalogue.FindField(FieldName());
    const Field* nameField = catalogue.FindField(QStringLiteral("ZipName"));
    const Field* sizeField = catalogue.FindField(QStringLiteral("ZipByteSize"));
    if (!hashField || !nameField)
        return;
    for (int row = 0; row < catalogue.RecordCount(); ++row) {
        // " ABC " is stored as "abc", so Of always returns lower case.
        const QString hash = catalogue.TextAt(row, hashField->Index()).trimmed().toLower();
        const QString name = catalogue.TextAt(row, nameField->Index()).toCaseFolded();
        // Becomes true for good once any row has a hash, even a row that is skipped below as a
        // repeated name.
        FBinding = FBinding || !hash.isEmpty();
        // The first row of a name counts, as Listed() finds it.
        if (FHashes.contains(name))
            continue;
        FHashes.insert(name, hash);
        bool isNumber = false;
        // "1024" is kept; "0", "-5", "abc" or a missing size field store nothing, so SizeOf gives
        // -1.
        const qint64 size =
            sizeField ? catalogue.TextAt(row, sizeField->Index()).trimmed().toLongLong(&isNumber)
                      : 0;
        if (isNumber && size > 0)
            FSizes.insert(name, size);
    }
}

ListedHashes ListedHashes::FromCatalogueSnapshot() {
    DataSet catalogue;
    return LoadCatalogueSnapshot(catalogue) ? ListedHashes(catalogue) : ListedHashes();
}

QString ListedHashes::Of(const QString& zipName) const {
    return FHashes.value(zipName.toCaseFolded());
}

qint64 ListedHashes::SizeOf(const QString& zipName) const {
    return FSizes.value(zipName.toCaseFolded(), -1);
}

} // namespace ArchiveHash
