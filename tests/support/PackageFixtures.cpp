/*
 * Builds package records and catalogue files for the package tests. Record fills a full row from a
 * few strings, and ArchiveRow only the package and archive names. The writers append rows one by
 * one into a DataSet with the record fields, optionally plus the archive hash field, and save it
 * in the chosen packet format. ListedHashes builds a small in-memory catalogue of names, sizes and
 * hashes and hands it to ArchiveHash::ListedHashes.
 */
#include "PackageFixtures.h"

#include "packages/ArchiveHash.h"
#include "platform/DataSet.h"

#include <QDir>
#include <QFileInfo>

namespace PackageFixtures {

// Record("p", "1.0") gives archive "p.zip", area "Area A", order "1", and name "Programma p".
PackageRecord Record(const char* name, const char* version, const char* area, const char* order) {
    PackageRecord record;
    record.PkgName = QString::fromUtf8(name);
    record.SWVersion = QString::fromUtf8(version);
    record.AreaCode = QString::fromUtf8(area);
    record.AreaName = QStringLiteral("Area ") + record.AreaCode;
    record.Order = QString::fromUtf8(order);
    record.ZipName = record.PkgName + QStringLiteral(".zip");
    record.SWName = QStringLiteral("Programma ") + record.PkgName;
    record.DepDate = QStringLiteral("03/05/2024");
    return record;
}

PackageRecord ArchiveRow(const QString& pkgName, const QString& zipName) {
    PackageRecord record;
    record.PkgName = pkgName;
    record.ZipName = zipName;
    return record;
}

// Rows are posted in list order. Unlike the hashed variant, this does not create the target
// folder.
void WriteCatalogue(const QString& fileName, const QList<PackageRecord>& records,
                    PacketFormat format) {
    DataSet catalogue;
    catalogue.SetFieldDefs(PackageRecord::FieldDefs());
    catalogue.CreateDataSet();
    for (const PackageRecord& record : records) {
        catalogue.Append();
        record.ToDataSet(catalogue);
        catalogue.Post();
    }
    catalogue.SaveToFile(fileName, format);
}

void WriteHashedCatalogue(const QString& fileName, const QList<PackageRecord>& records,
                          const QHash<QString, QString>& hashes, PacketFormat format) {
    DataSet catalogue;
    catalogue.SetFieldDefs(PackageRecord::FieldDefs() << ArchiveHash::FieldDefinition());
    catalogue.CreateDataSet();
    for (const PackageRecord& record : records) {
        catalogue.Append();
        record.ToDataSet(catalogue);
        // A ZipName with no entry in hashes gets an empty string from value().
        catalogue.FieldByName(ArchiveHash::FieldName()).SetAsString(hashes.value(record.ZipName));
        catalogue.Post();
    }
    // Creates missing parent folders before saving.
    QDir().mkpath(QFileInfo(fileName).path());
    catalogue.SaveToFile(fileName, format);
}

ArchiveHash::ListedHashes ListedHashes(const QHash<QString, QString>& hashes) {
    return ListedHashes(hashes, {});
}

// Each entry of hashes becomes one row, in the hash's iteration order. The size is stored as
// decimal text, and ZipByteSize is left unset for names absent from sizes.
ArchiveHash::ListedHashes ListedHashes(const QHash<QString, QString>& hashes,
                                       const QHash<QString, qint64>& sizes) {
    DataSet catalogue;
    catalogue.SetFieldDefs({FieldDef::String(QStringLiteral("ZipName"), 60),
                            FieldDef::String(QStringLiteral("ZipByteSize"), 50),
                            ArchiveHash::FieldDefinition()});
    catalogue.CreateDataSet();
    for (auto it = hashes.cbegin(); it != hashes.cend(); ++it) {
        catalogue.Append();
        catalogue.FieldByName(QStringLiteral("ZipName")).SetAsString(it.key());
        if (sizes.contains(it.key()))
            catalogue.FieldByName(QStringLiteral("ZipByteSize"))
                .SetAsString(QString::number(sizes.value(it.key())));
        catalogue.FieldByName(ArchiveHash::FieldName()).SetAsString(it.value());
        catalogue.Post();
    }
    return ArchiveHash::ListedHashes(catalogue);
}

} // namespace PackageFixtures
