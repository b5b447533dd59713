#include "core/LookupComparison.h"
#include "QtPrinters.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

namespace {

const QLocale Italian(QLocale::Italian, QLocale::Italy);

PackageRecord Pkg(const char* name, const char* version, const char* area = "A",
                  const char* order = "1") {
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
        {"unchanged", {Pkg("P1", "1.0")}, {Pkg("P1", "1.0")}, {}},
        {"new package", {Pkg("P1", "1.0")}, {Pkg("P1", "1.0"), Pkg("P2", "1.0")}, {"P2:1"}},
        {"name differs in letter case only", {Pkg("pkg", "1.0")}, {Pkg("PKG", "1.0")}, {"PKG:1"}},
        {"version went up", {Pkg("P1", "2.0.9")}, {Pkg("P1", "2.1.0")}, {"P1:0"}},
        {"version went down", {Pkg("P1", "2.1.0")}, {Pkg("P1", "2.0.9")}, {"P1:0"}},
        {"2.1 against 2.1.0", {Pkg("P1", "2.1.0")}, {Pkg("P1", "2.1")}, {"P1:0"}},
        {"vanished package", {Pkg("P1", "1.0"), Pkg("P2", "1.0")}, {Pkg("P1", "1.0")}, {}},
        {"empty previous list", {}, {Pkg("P1", "1.0")}, {"P1:1"}},
        {"empty current list", {Pkg("P1", "1.0")}, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Reported(LookupComparison::Compare(c.Current, c.Previous, Italian)), c.Expected)
            << c.Name;
    }
}

TEST(LookupComparison, WalksByAreaOrderAndNameComparedAsText) {
    const QList<PackageRecord> current{
        Pkg("Z9", "1", "B", "1"), Pkg("N9", "1", "A", "9"), Pkg("N10", "1", "A", "10"),
        Pkg("M2", "1", "A", "2"), Pkg("M1", "1", "A", "2"), Pkg("C1", "1", "10", "5"),
    };
    EXPECT_EQ(Reported(LookupComparison::Compare(current, {}, Italian)),
              (QStringList{"C1:1", "N10:1", "M1:1", "M2:1", "N9:1", "Z9:1"}));
}

TEST(LookupComparison, DescriptorsCarryTheCurrentValues) {
    PackageRecord current = Pkg("P1", "2.0");
    current.DepDate = QStringLiteral("03/05/24");
    const QList<TPkgDescriptor> descriptors =
        LookupComparison::Compare({current}, {Pkg("P1", "1.0")}, Italian);
    ASSERT_EQ(descriptors.size(), 1);
    const TPkgDescriptor& d = descriptors.first();
    EXPECT_EQ(d.Status, TPkgDescriptor::Changed);
    EXPECT_EQ(d.AreaCode, QStringLiteral("A"));
    EXPECT_EQ(d.AreaName, QStringLiteral("Area A"));
    EXPECT_EQ(d.ZipName, QStringLiteral("P1.zip"));
    EXPECT_EQ(d.SWName, QStringLiteral("Programma P1"));
    EXPECT_EQ(d.SWVersion, QStringLiteral("2.0"));
    EXPECT_EQ(d.DepDate, QDateTime(QDate(2024, 5, 3), QTime(0, 0)));
    EXPECT_EQ(FormatDepDate(d, Italian), Italian.toString(QDate(2024, 5, 3), QLocale::ShortFormat));
    EXPECT_EQ(LookupComparison::UpdatedZips(descriptors), QStringList{"P1.zip"});
}

TEST(LookupComparison, ADateThatDoesNotConvertEndsTheComparison) {
    PackageRecord current = Pkg("P1", "2.0");
    for (const char* date : {"", "2024/05/03", "domani"}) {
        current.DepDate = QString::fromUtf8(date);
        EXPECT_THROW(LookupComparison::Compare({current}, {}, Italian), EConvertError) << date;
    }
    // An unchanged package's date is never read.
    EXPECT_TRUE(LookupComparison::Compare({current}, {current}, Italian).isEmpty());
}

TEST(LookupComparison, UpdatedZipsFollowTheDescriptors) {
    const QList<TPkgDescriptor> descriptors =
        LookupComparison::Compare({Pkg("B", "1", "A", "2"), Pkg("A", "1", "A", "1")}, {}, Italian);
    EXPECT_EQ(LookupComparison::UpdatedZips(descriptors), (QStringList{"A.zip", "B.zip"}));
    EXPECT_TRUE(LookupComparison::UpdatedZips({}).isEmpty());
}

} // namespace
