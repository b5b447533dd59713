/*
 * Tests LookupComparison::Compare, which turns the current and previous package lists into
 * descriptors. A package gets status 1 when it is new and status 0 when its version text changed;
 * UpdatedZips lists the archive names of those descriptors. Reported flattens the descriptors into
 * "NAME:status" strings, so a whole result can be compared at once. The cases show that names
 * match with letter case counting, versions compare as plain text, vanished packages are ignored,
 * output is sorted as text by area, fourth field and name, and a date that does not convert throws
 * EConvertError.
 */
#include "core/LookupComparison.h"
#include "PackageFixtures.h"
#include "QtPrinters.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

namespace {

// This locale reads dates day first, so "03/05/24" below becomes 3 May 2024.
const QLocale Italian(QLocale::Italian, QLocale::Italy);

using PackageFixtures::Record;

// "NAME:status" for each descriptor, in order.
QStringList Reported(const QList<TPkgDescriptor>& descriptors) {
    QStringList names;
    for (const TPkgDescriptor& d : descriptors)
        names.append(d.PkgName + QLatin1Char(':') + QString::number(d.Status));
    return names;
}

TEST(LookupComparison, ReportsNewAndChangedPackagesOnly) {
    struct Case {
        const char* Name;
        QList<PackageRecord> Previous;
        QList<PackageRecord> Current;
        QStringList Expected;
    };
    const Case cases[] = {
        {"unchanged", {Record("P1", "1.0")}, {Record("P1", "1.0")}, {}},
        {"new package",
         {Record("P1", "1.0")},
         {Record("P1", "1.0"), Record("P2", "1.0")},
         {"P2:1"}},
        {"name differs in letter case only",
         {Record("pkg", "1.0")},
         {Record("PKG", "1.0")},
         {"PKG:1"}},
        {"version went up", {Record("P1", "2.0.9")}, {Record("P1", "2.1.0")}, {"P1:0"}},
        {"version went down", {Record("P1", "2.1.0")}, {Record("P1", "2.0.9")}, {"P1:0"}},
        {"2.1 against 2.1.0", {Record("P1", "2.1.0")}, {Record("P1", "2.1")}, {"P1:0"}},
        {"vanished package", {Record("P1", "1.0"), Record("P2", "1.0")}, {Record("P1", "1.0")}, {}},
        {"empty previous list", {}, {Record("P1", "1.0")}, {"P1:1"}},
        {"empty current list", {Record("P1", "1.0")}, {}, {}},
    };
    for (const Case& c : cases) {
        // The case name is streamed so that a failure shows which row broke.
        EXPECT_EQ(Reported(LookupComparison::Compare(c.Current, c.Previous, Italian)), c.Expected)
            << c.Name;
    }
}

TEST(LookupComparison, WalksByAreaOrderAndNameComparedAsText) {
    const QList<PackageRecord> current{
        Record("Z9", "1", "B", "1"), Record("N9", "1", "A", "9"), Record("N10", "1", "A", "10"),
        Record("M2", "1", "A", "2"), Record("M1", "1", "A", "2"), Record("C1", "1", "10", "5"),
    };
    // Every level sorts as text. Area "10" comes before "A". Within area A the fourth field "10"
    // comes before "2" and "9", and the tie at "2" is broken by name, M1 before M2.
    EXPECT_EQ(Reported(LookupComparison::Compare(current, {}, Italian)),
              (QStringList{"C1:1", "N10:1", "M1:1", "M2:1", "N9:1", "Z9:1"}));
}

TEST(LookupComparison, DescriptorsCarryTheCurrentValues) {
    PackageRecord current = Record("P1", "2.0");
    current.DepDate = QStringLiteral("03/05/24");
    const QList<TPkgDescriptor> descriptors =
        LookupComparison::Compare({current}, {Record("P1", "1.0")}, Italian);
    ASSERT_EQ(descriptors.size(), 1);
    const TPkgDescriptor& d = descriptors.first();
    EXPECT_EQ(d.Status, TPkgDescriptor::Changed);
    EXPECT_EQ(d.AreaCode, QStringLiteral("A"));
    EXPECT_EQ(d.AreaName, QStringLiteral("Area A"));
    EXPECT_EQ(d.ZipName, QStringLiteral("P1.zip"));
    EXPECT_EQ(d.SWName, QStringLiteral("Programma P1"));
    EXPECT_EQ(d.SWVersion, QStringLiteral("2.0"));
    // The two-digit year 24 becomes 2024, and with no time in the text the time is midnight.
    EXPECT_EQ(d.DepDate, QDateTime(QDate(2024, 5, 3), QTime(0, 0)));
    // FormatDepDate shows the locale's short date, not the raw text that was stored.
    EXPECT_EQ(FormatDepDate(d, Italian), Italian.toString(QDate(2024, 5, 3), QLocale::ShortFormat));
    EXPECT_EQ(LookupComparison::UpdatedZips(descriptors), QStringList{"P1.zip"});
}

TEST(LookupComparison, ADateThatDoesNotConvertEndsTheComparison) {
    PackageRecord current = Record("P1", "2.0");
    // An empty text, a year-first date with slashes and a plain word each fail to convert in the
    // Italian locale.
    for (const char* date : {"", "2024/05/03", "domani"}) {
        current.DepDate = QString::fromUtf8(date);
        EXPECT_THROW(LookupComparison::Compare({current}, {}, Italian), EConvertError) << date;
    }
    // An unchanged package's date is never read.
    EXPECT_TRUE(LookupComparison::Compare({current}, {current}, Italian).isEmpty());
}

TEST(LookupComparison, UpdatedZipsFollowTheDescriptors) {
    const QList<TPkgDescriptor> descriptors = LookupComparison::Compare(
        {Record("B", "1", "A", "2"), Record("A", "1", "A", "1")}, {}, Italian);
    // Zip names follow descriptor order, and the sort puts A (fourth field "1") before B (fourth
    // field "2"). An empty descriptor list gives an empty list.
    EXPECT_EQ(LookupComparison::UpdatedZips(descriptors), (QStringList{"A.zip", "B.zip"}));
    EXPECT_TRUE(LookupComparison::UpdatedZips({}).isEmpty());
}

} // namespace
