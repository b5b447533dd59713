/*
 * Compares a package list with its earlier copy. Both lists are stably sorted by area, order and
 * name as text. Each current record is then looked up by exact PkgName in the previous list and
 * becomes a descriptor when it is absent there or its SWVersion text differs. UpdatedZips and
 * FormatDepDate read the descriptors back.
 */
#include "core/LookupComparison.h"

#include "core/LookupDate.h"
#include "platform/FieldDef.h"
#include "platform/FieldValue.h"

#include <algorithm>

namespace {

int CompareAsText(const QString& a, const QString& b) {
    // A single text field definition is shared, so all three keys compare by the same text rules.
    static const FieldDef text = FieldDef::String(QString(), 0);
    return FieldValue::Compare(text, a, b);
}

bool IndexLess(const PackageRecord& a, const PackageRecord& b) {
    // The keys are compared in turn and the first difference decides. Equal keys return false,
    // which lets stable_sort keep those records in input order.
    for (QString PackageRecord::*key :
         {&PackageRecord::AreaCode, &PackageRecord::Order, &PackageRecord::PkgName}) {
        const int order = CompareAsText(a.*key, b.*key);
        if (order != 0)
            return order < 0;
    }
    return false;
}

// Each lookup walks the list, and with duplicate names the first match in index order wins.
const PackageRecord* FindByName(const QList<PackageRecord>& records, const QString& pkgName) {
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const PackageRecord& r) { return r.PkgName == pkgName; });
    return found == records.end() ? nullptr : &*found;
}

TPkgDescriptor Describe(const PackageRecord& record, std::uint8_t status, const QLocale& locale) {
    TPkgDescriptor descriptor;
    descriptor.Status = status;
    descriptor.AreaCode = record.AreaCode;
    descriptor.AreaName = record.AreaName;
    descriptor.PkgName = record.PkgName;
    descriptor.ZipName = record.ZipName;
    descriptor.SWName = record.SWName;
    descriptor.SWVersion = record.SWVersion;
    // A DepDate that does not convert throws out of Compare, so no descriptors are returned at
    // all.
    descriptor.DepDate = LookupDate::TextToDateTime(record.DepDate, locale);
    return descriptor;
}

} // namespace

void LookupComparison::SortByIndex(QList<PackageRecord>& records) {
    std::stable_sort(records.begin(), records.end(), IndexLess);
}

QList<TPkgDescriptor> LookupComparison::Compare(QList<PackageRecord> current,
                                                QList<PackageRecord> previous,
                                                const QLocale& locale) {
    SortByIndex(current);
    SortByIndex(previous);
    QList<TPkgDescriptor> descriptors;
    for (const PackageRecord& record : current) {
        const PackageRecord* before = FindByName(previous, record.PkgName);
        // Versions are compared as exact text, so "1.0" against "1.00" is reported as changed.
        if (before && before->SWVersion == record.SWVersion)
            continue;
        descriptors.append(
            Describe(record, before ? TPkgDescriptor::Changed : TPkgDescriptor::New, locale));
    }
    return descriptors;
}

// Keeps the descriptors' order and any repeated names.
QStringList LookupComparison::UpdatedZips(const QList<TPkgDescriptor>& descriptors) {
    QStringList zips;
    for (const TPkgDescriptor& descriptor : descriptors)
        zips.append(descriptor.ZipName);
    return zips;
}

// An invalid DepDate gives an empty string.
QString FormatDepDate(const TPkgDescriptor& descriptor, const QLocale& locale) {
    return LookupDate::ShortDateText(descriptor.DepDate, locale);
}
