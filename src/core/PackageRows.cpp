/*
 * Copies a data set's rows into PackageRecord values by walking from First to Eof. It then puts
 * the record position back where it was.
 */
#include "core/PackageRows.h"

#include "platform/DataSet.h"

QList<PackageRecord> PackageRows(DataSet& list) {
    QList<PackageRecord> rows;
    // An inactive list yields no rows and is not moved.
    if (!list.Active())
        return rows;
    const int current = list.RecNo();
    rows.reserve(list.RecordCount());
    for (list.First(); !list.Eof(); list.Next())
        rows.append(PackageRecord::FromDataSet(list));
    // A RecNo of 0 or less means there was no current record, so the cursor is left past the end.
    if (current > 0)
        list.SetRecNo(current);
    return rows;
}

QStringList ZipNamesOf(const QList<PackageRecord>& rows) {
    QStringList names;
    names.reserve(rows.size());
    for (const PackageRecord& row : rows)
        names.append(row.ZipName);
    return names;
}
