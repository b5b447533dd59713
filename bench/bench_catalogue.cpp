// Catalogue operations on package lists of 5,000 and 50,000 rows (or the row counts given as
// arguments): fill, save and load in both forms, sort, locate, both filters and the passes of
// the dependency resolution. These figures have no peer.

#include "BenchTable.h"
#include "core/DependencyResolver.h"
#include "core/PackageRows.h"
#include "core/RowSelection.h"
#include "packages/PackageRecord.h"
#include "platform/DataSet.h"

#include <QCoreApplication>

namespace {

// Each figure is the median and minimum of 5 runs. Locates is the number of lookups in each locate
// figure.
constexpr int Repeats = 5;
constexpr int Locates = 200;
// Every this many rows one is selected before the dependency passes.
constexpr int SelectionStep = 50;

QString PackageName(int i) {
    // The name comes from (i * 7919) % 1000003: i = 0 gives "PACCHETTO0" and i = 1 gives
    // "PACCHETTO7919".
    return QStringLiteral("PACCHETTO%1").arg((i * 7919) % 1000003);
}

// Package i depends on package i / 2, so the dependencies form chains down to package 0.
PackageRecord Record(int i) {
    PackageRecord record;
    record.PkgName = PackageName(i);
    // This is i % 17 as two digits: i = 20 gives "03", the value the equality filter below keeps,
    // so about one row in 17 passes it.
    record.AreaCode = QStringLiteral("%1").arg(i % 17, 2, 10, QLatin1Char('0'));
    record.AreaName = QStringLiteral("Area %1 è").arg(i % 17);
    record.Order = QString::number((i * 31) % 100);
    record.ZipName = record.PkgName.toLower() + QStringLiteral(".zip");
    record.SWName = QStringLiteral("Programma numero %1").arg(i);
    // For i = 1234 the version is "002001234".
    record.SWVersion = QStringLiteral("002001%1").arg(i % 1000, 3, 10, QLatin1Char('0'));
    record.SetupFileName = QStringLiteral("setup.exe");
    record.ZipByteSize = QString::number(1000 + i);
    // For example, package 9 lists BASE and the name of package 4.
    record.DependencyList = QStringLiteral("BASE, %1").arg(PackageName(i / 2));
    return record;
}

QList<PackageRecord> Records(int rows) {
    QList<PackageRecord> records;
    records.reserve(rows);
    for (int i = 0; i < rows; ++i)
        records.append(Record(i));
    return records;
}

// Fill runs once per timed repeat, so each run first sets the field definitions and creates the
// data set again before appending every record.
void Fill(DataSet& list, const QList<PackageRecord>& records) {
    list.SetFieldDefs(PackageRecord::FieldDefs());
    list.CreateDataSet();
    for (const PackageRecord& record : records) {
        list.Append();
        record.ToDataSet(list);
        list.Post();
    }
}

// Every 50th row is selected: 5,000 rows give rows 0, 50, …, 4950, which is 100 selections.
RowSelection EveryStepRow(int rows) {
    RowSelection selection;
    for (int row = 0; row < rows; row += SelectionStep)
        selection.Select(row);
    return selection;
}

void Run(int rows) {
    using namespace BenchTable;
    const QString size = QStringLiteral(" %1 rows").arg(rows);
    DataSet list;
    // The records are made beforehand: the fill measures the data set, not the test data.
    const QList<PackageRecord> filled = Records(rows);
    Row(QStringLiteral("catalogue fill") + size, Measure(Repeats, [&] { Fill(list, filled); }));
    QByteArray binary;
    QByteArray xml;
    Row(QStringLiteral("catalogue save binary") + size,
        Measure(Repeats, [&] { binary = list.SaveToBytes(PacketFormat::Binary); }));
    Row(QStringLiteral("catalogue save XML") + size,
        Measure(Repeats, [&] { xml = list.SaveToBytes(PacketFormat::Xml); }));
    // The loads read the bytes produced by the saves above, so the saves must run first. After the
    // XML load, the list holds what was saved as XML.
    Row(QStringLiteral("catalogue load binary") + size,
        Measure(Repeats, [&] { list.LoadFromBytes(binary); }));
    Row(QStringLiteral("catalogue load XML") + size,
        Measure(Repeats, [&] { list.LoadFromBytes(xml); }));
    // The untimed step clears the index, so each timed run sorts from scratch on AreaCode and then
    // Order.
    Row(QStringLiteral("catalogue sort") + size,
        Measure(
            Repeats, [&] { list.SetIndexFieldNames(QStringLiteral("AreaCode; Order")); },
            [&] { list.SetIndexFieldNames(QString()); }));
    // The names come from Record((i * 97) % rows), so every one exists in the filled list. This
    // needs rows above zero. One miss fails the bench.
    Row(QStringLiteral("catalogue locate x%1").arg(Locates) + size, Measure(Repeats, [&] {
            for (int i = 0; i < Locates; ++i)
                if (!list.Locate(QStringLiteral("PkgName"), Record((i * 97) % rows).PkgName))
                    Fail(QStringLiteral("a package was not found"));
        }));
    // The untimed step switches filtering off, so each run applies the filter anew.
    Row(QStringLiteral("catalogue filter =") + size,
        Measure(
            Repeats,
            [&] {
                list.SetFilter(QStringLiteral("AreaCode = '03'"));
                list.SetFiltered(true);
            },
            [&] { list.SetFiltered(false); }));
    Row(QStringLiteral("catalogue filter LIKE") + size,
        Measure(
            Repeats,
            [&] {
                list.SetFilter(QStringLiteral("SWName LIKE '%numero 1%'"));
                list.SetFiltered(true);
            },
            [&] { list.SetFiltered(false); }));
    // Filtering is switched off so that the locates and appends below see every row.
    list.SetFiltered(false);
    Row(QStringLiteral("catalogue locate then append x%1").arg(Locates) + size,
        Measure(Repeats, [&] {
            for (int i = 0; i < Locates; ++i) {
                // The "NUOVO" names are never in the list, and the result is ignored. Every repeat
                // appends 200 rows, so 5 repeats add 1,000.
                list.Locate(QStringLiteral("PkgName"), QStringLiteral("NUOVO%1").arg(i));
                list.Append();
                Record(rows + i).ToDataSet(list);
                list.Post();
            }
        }));
    list.SetIndexFieldNames(QString());
    // The sort is dropped before the rows are read out for the dependency passes.
    const QList<PackageRecord> records = PackageRows(list);
    RowSelection selection;
    QStringList log;
    Row(QStringLiteral("catalogue dependency passes") + size,
        Measure(
            Repeats, [&] { ResolveAllDependencies(records, selection, AppendingTo(log)); },
            [&] {
                // Each run starts from the same 1-in-50 selection and an empty log.
                selection = EveryStepRow(int(records.size()));
                log.clear();
            }));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QList<int> rowCounts;
    for (int i = 1; i < argc; ++i)
        rowCounts.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (rowCounts.isEmpty())
        rowCounts = {5000, 50000};
    for (const int rows : rowCounts)
        Run(rows);
    return 0;
}
