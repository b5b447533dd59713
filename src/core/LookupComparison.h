#pragma once

#include "packages/PackageRecord.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>

// One package that is new or changed since the previous look.
struct TPkgDescriptor {
    enum : std::uint8_t { Changed = 0, New = 1 };

    std::uint8_t Status = New;
    QString AreaCode;
    QString AreaName;
    QString PkgName;
    QString ZipName;
    QString SWName;
    QString SWVersion;
    QDateTime DepDate;
};

// The comparison of a package list with the copy saved at the previous look.
class LookupComparison {
public:
    // Orders records by "AreaCode;Order;PkgName", each compared as text the way the data set
    // sorts text (an Order of 10 comes before 9). Records of equal keys keep their order.
    static void SortByIndex(QList<PackageRecord>& records);

    // Walks current in index order: a package whose PkgName (letter case counts) the
    // previous list lacks is new, one whose version text differs in any way is changed.
    // Packages gone from the current list are not reported. DepDate is read with the
    // locale's date conversion; raises EConvertError when it does not convert.
    static QList<TPkgDescriptor> Compare(QList<PackageRecord> current,
                                         QList<PackageRecord> previous, const QLocale& locale);

    // The ZipName of each descriptor, in order: the pre-selection list of a comparison.
    static QStringList UpdatedZips(const QList<TPkgDescriptor>& descriptors);
};

// The descriptor's DepDate as the locale's short date; empty when it cannot be formatted.
QString FormatDepDate(const TPkgDescriptor& descriptor, const QLocale& locale);
