#pragma once

#include "platform/FieldDef.h"

#include <QHash>
#include <QString>

class DataSet;

// The SHA-256 of every archive, which published catalogues list in the field "ZipSha256" as
// 64 lower-case hexadecimal digits. Catalogues of older servers have no such field; an empty
// hash means the archive cannot be checked.
namespace ArchiveHash {

inline constexpr int Width = 64;
QString FieldName();
FieldDef FieldDefinition();

// The lower-case hexadecimal SHA-256 of a file's bytes; raises EFOpenError when the file
// cannot be read through.
QString OfFile(const QString& fileName);
// True when the file's hash is expected (hexadecimal in either case).
bool FileMatches(const QString& fileName, const QString& expected);

// The hash on the current row of a list; empty when the list has no such field or value.
QString OfCurrentRow(const DataSet& list);
// The hash a catalogue lists for the archive zipName (letter case ignored); empty when it
// lists none.
QString Listed(const DataSet& catalogue, const QString& zipName);
// The hash the snapshot of the last server catalogue lists for zipName; empty when there is
// no snapshot or it cannot be read.
QString ListedInCatalogueSnapshot(const QString& zipName);

// The archive hashes and sizes a catalogue lists, by ZipName (letter case ignored).
class ListedHashes {
public:
    ListedHashes() = default;
    explicit ListedHashes(const DataSet& catalogue);
    // Those of the snapshot of the last server catalogue; none without a readable one.
    static ListedHashes FromCatalogueSnapshot();

    // True when the catalogue lists archive hashes at all. The workstation then knows the
    // archives the server published, and one the catalogue gives no hash for is not to be
    // trusted; a catalogue of an older server lists none and decides nothing.
    bool Binding() const { return FBinding; }
    // The hash listed for zipName, lower case; empty when none is.
    QString Of(const QString& zipName) const;
    // The ZipByteSize listed for zipName; -1 when none is, or it is no size above 0.
    qint64 SizeOf(const QString& zipName) const;

private:
    QHash<QString, QString> FHashes;
    QHash<QString, qint64> FSizes;
    bool FBinding = false;
};

} // namespace ArchiveHash
