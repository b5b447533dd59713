#include "packages/ArchiveHash.h"

#include "packages/PackageList.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"
#include "platform/FileErrors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace ArchiveHash {

QString FieldName() {
    return QStringLiteral("ZipSha256");
}

FieldDef FieldDefinition() {
    return FieldDef::String(FieldName(), Width);
}

QString OfFile(const QString& fileName) {
    QFile file(fileName);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file) || !file.atEnd())
        throw FileOpenError(fileName);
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
    for (int row = 0; row < catalogue.RecordCount(); ++row) {
        if (catalogue.TextAt(row, nameField->Index()).compare(zipName, Qt::CaseInsensitive) == 0)
            return catalogue.TextAt(row, hashField->Index());
    }
    return {};
}

QString ListedInCatalogueSnapshot(const QString& zipName) {
    const QString snapshot = PackageSnapshotFileName(SnapshotKind::Catalogue);
    if (!QFileInfo::exists(snapshot))
        return {};
    DataSet catalogue;
    try {
        catalogue.LoadFromFile(snapshot);
    } catch (const Exception&) {
        return {};
    }
    return Listed(catalogue, zipName);
}

} // namespace ArchiveHash
