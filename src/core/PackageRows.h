#pragma once

#include "packages/PackageRecord.h"

#include <QList>
#include <QStringList>

class DataSet;

// The package records of a list's visible rows, in its current order; the current row stays.
QList<PackageRecord> PackageRows(DataSet& list);
// The ZipName of every row, in the same order.
QStringList ZipNamesOf(const QList<PackageRecord>& rows);
