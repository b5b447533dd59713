/*
 * Tests the pass-based dependency resolver on small catalogue tables. ResolveDependencies runs one
 * pass over the selection and ResolveAllDependencies runs ten. Each pass adds the rows that
 * selected packages name plus the base package AGGRAPIDO, logs each addition or missing name
 * through AppendingTo, and returns a byte total parsed from the ZipByteSize texts. PresentBytes
 * and DownloadSizeSummary turn sizes of archives already present into the text shown before a
 * download.
 */
#include "core/DependencyResolver.h"
#include "QtPrinters.h"
#include "core/RowSelection.h"
#include "platform/Exceptions.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {

// ZipName is the lower-cased package name plus .zip, the form the PresentBytes folder uses as
// keys, such as a.zip for A.
PackageRecord Package(const char* pkgName, const char* swName, const char* zipByteSize,
                      const char* dependencyList) {
    PackageRecord record;
    record.PkgName = QString::fromUtf8(pkgName);
    record.SWName = QString::fromUtf8(swName);
    record.ZipName = record.PkgName.toLower() + QStringLiteral(".zip");
    record.ZipByteSize = QString::fromUtf8(zipByteSize);
    record.DependencyList = QString::fromUtf8(dependencyList);
    return record;
}

// Grid order. Row 0 is the package every package needs.
const QList<PackageRecord> Catalogue = {
    Package("AGGRAPIDO", "Aggiornamento rapido", "100", ""),
    Package("A", "Modulo A", "1000", "B"),
    Package("B", "Modulo B", "2000", "C"),
    Package("C", "Modulo C", "4000", ""),
    Package("D", "Modulo D", " 8000 ", " B , C ,  AGGRAPIDO "),
    Package("E", "Modulo E", "16000", "B,,C"),
    Package("F", "Modulo F", "32000", "aggrapido"),
    Package("B", "Modulo B bis", "64000", ""),
};

// Lacks the AGGRAPIDO row, so every selected package misses its base package.
const QList<PackageRecord> CatalogueWithoutBase = {
    Package("A", "Modulo A", "1000", ""),
    Package("B", "Modulo B", "2000", ""),
};

QString Added(const char* swName) {
    return QStringLiteral("  \"%1\" aggiunto alla lista.").arg(QString::fromUtf8(swName));
}

// requiredBy is the requiring package's SWName, as the log names it.
QString Missing(const char* name, const char* requiredBy) {
    return QStringLiteral("  ERRORE: il Pacchetto %1 richiesto da %2 risulta mancante.")
        .arg(QString::fromUtf8(name), QString::fromUtf8(requiredBy));
}

QStringList Repeated(const QStringList& lines, int times) {
    QStringList repeated;
    for (int i = 0; i < times; ++i)
        repeated += lines;
    return repeated;
}

RowSelection SelectionOf(const QList<int>& rows) {
    RowSelection selection;
    for (const int row : rows)
        selection.Select(row);
    return selection;
}

// Selecting A alone yields rows 0 to 3 and 100+1000+2000+4000 = 7100 bytes, each added row logged
// once. The second B at row 7 is never added, because the lookup stops at row 2. An empty item
// from "B,,C" and the lower-case "aggrapido" are missing in all ten passes.
TEST(DependencyResolver, TenPassesCompleteTheSelection) {
    const struct {
        const char* name;
        const QList<PackageRecord>& catalogue;
        QList<int> selected;
        QList<int> resolved;
        QStringList log;
        qint64 bytes;
    } cases[] = {
        {"chain A needs B needs C, each added once",
         Catalogue,
         {1},
         {0, 1, 2, 3},
         {Added("Aggiornamento rapido"), Added("Modulo B"), Added("Modulo C")},
         100 + 1000 + 2000 + 4000},
        {"an empty dependency list still needs the base package",
         Catalogue,
         {3},
         {0, 3},
         {Added("Aggiornamento rapido")},
         100 + 4000},
        {"blanks around the names do not count",
         Catalogue,
         {4},
         {0, 2, 3, 4},
         {Added("Aggiornamento rapido"), Added("Modulo B"), Added("Modulo C")},
         100 + 2000 + 4000 + 8000},
        {"an empty item is looked up as an empty name in every pass",
         Catalogue,
         {5},
         {0, 2, 3, 5},
         QStringList{Added("Aggiornamento rapido"), Added("Modulo B"), Missing("", "Modulo E"),
                     Added("Modulo C")} +
             Repeated({Missing("", "Modulo E")}, 9),
         100 + 2000 + 4000 + 16000},
        {"names match in their exact letter case",
         Catalogue,
         {6},
         {0, 6},
         QStringList{Added("Aggiornamento rapido"), Missing("aggrapido", "Modulo F")} +
             Repeated({Missing("aggrapido", "Modulo F")}, 9),
         100 + 32000},
        {"without the base package every selected package misses it in every pass",
         CatalogueWithoutBase,
         {0, 1},
         {0, 1},
         Repeated({Missing("AGGRAPIDO", "Modulo A"), Missing("AGGRAPIDO", "Modulo B")}, 10),
         1000 + 2000},
        {"nothing selected", Catalogue, {}, {}, {}, 0},
    };
    for (const auto& c : cases) {
        RowSelection selection = SelectionOf(c.selected);
        QStringList log;
        EXPECT_EQ(ResolveAllDependencies(c.catalogue, selection, AppendingTo(log)), c.bytes)
            << c.name;
        EXPECT_EQ(AsVector(selection.Rows()), AsVector(c.resolved)) << c.name;
        EXPECT_EQ(log, c.log) << c.name;
    }
}

TEST(DependencyResolver, APassVisitsAsManyPositionsAsWereSelectedAtItsStart) {
    // B at position 0 adds the base package at row 0, which moves B to position 1: the pass
    // visits B twice and leaves C for the next pass.
    RowSelection selection = SelectionOf({2, 3});
    QStringList log;
    // B is counted at both positions it occupies during the pass, plus the base package once:
    // 2000+100+2000.
    EXPECT_EQ(ResolveDependencies(Catalogue, selection, AppendingTo(log)), 2000 + 100 + 2000);
    EXPECT_EQ(AsVector(selection.Rows()), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(log, QStringList{Added("Aggiornamento rapido")});

    log.clear();
    // The second pass visits all three rows once each and adds nothing, so its log stays empty.
    EXPECT_EQ(ResolveDependencies(Catalogue, selection, AppendingTo(log)), 100 + 2000 + 4000);
    EXPECT_TRUE(log.isEmpty());
}

TEST(DependencyResolver, APassCountsTheRowsItVisitsAndAdds) {
    // A at position 0 adds the base package and B, which ends the pass (one position).
    const struct {
        QList<int> selected;
        qint64 firstPass;
        qint64 secondPass;
    } cases[] = {
        {{1}, 1000 + 100 + 2000, 100 + 1000 + 2000 + 4000},
        {{0}, 100, 100},
    };
    for (const auto& c : cases) {
        RowSelection selection = SelectionOf(c.selected);
        QStringList log;
        // The first pass ends after position 0, so C is not yet added: 1000+100+2000 = 3100. The
        // second pass reaches 7100.
        EXPECT_EQ(ResolveDependencies(Catalogue, selection, AppendingTo(log)), c.firstPass);
        EXPECT_EQ(ResolveDependencies(Catalogue, selection, AppendingTo(log)), c.secondPass);
    }
}

TEST(DependencyResolver, ASizeThatIsNoIntegerStopsThePassAfterItsEarlierLines) {
    // Letters, an empty text, a fraction and an eleven-digit number each make the size conversion
    // throw EConvertError.
    for (const char* size : {"12a", "", "1.5", "99999999999"}) {
        // X adds the base package, logged, then Y, whose size stops the pass.
        const QList<PackageRecord> catalogue = {Package("AGGRAPIDO", "Base", "1", ""),
                                                Package("Y", "Modulo Y", size, ""),
                                                Package("X", "Modulo X", "5", "Y")};
        RowSelection selection = SelectionOf({2});
        QStringList log;
        EXPECT_THROW(ResolveAllDependencies(catalogue, selection, AppendingTo(log)), EConvertError)
            << size;
        EXPECT_EQ(log, QStringList{Added("Base")}) << size;
        // Rows selected before the throw stay selected, Y at row 1 included, although its size was
        // never counted.
        EXPECT_EQ(AsVector(selection.Rows()), (std::vector<int>{0, 1, 2})) << size;
    }
}

TEST(DependencyResolver, PresentBytesCountsTheSelectedArchivesFound) {
    const QHash<QString, qint64> folder = {{QStringLiteral("a.zip"), 700},
                                           {QStringLiteral("c.zip"), 5000000000},
                                           {QStringLiteral("d.zip"), 0},
                                           {QStringLiteral("e.zip"), -1}};
    // Absent archives give nothing; present ones give their size, zero and -1 included.
    const auto archiveSize = [&folder](const QString& zipName) -> std::optional<qint64> {
        if (!folder.contains(zipName))
            return std::nullopt;
        return folder.value(zipName);
    };
    const struct {
        QList<int> selected;
        qint64 present;
    } cases[] = {
        {{}, 0}, {{1}, 700}, {{1, 2, 3}, 700 + 5000000000}, {{2, 4, 5}, 0}, {{0, 6}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PresentBytes(Catalogue, SelectionOf(c.selected), archiveSize), c.present);
}

TEST(DependencyResolver, DownloadSizeSummary) {
    const struct {
        qint64 packageBytes;
        qint64 present;
        const char* size;
    } cases[] = {
        {1536, 0, "   1.5 Kb"},
        {3145728, 0, "   3.0 Mb"},
        {5000, 5000, "   0.0 Kb"},
        {1000, 5000, "   0.0 Kb"},
        {3146264, 536, "   3.0 Mb"},
        {5368709120, 0, "5120.0 Mb"},
        {5368709120 + 1024, 1024, "5120.0 Mb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DownloadSizeSummary(c.packageBytes, c.present),
                  (QStringList{QString(),
                               QStringLiteral("Verranno scaricati da Internet ") +
                                   QString::fromUtf8(c.size),
                               QStringLiteral("Premere \"Avanti\" per continuare...")}))
            << c.packageBytes << " - " << c.present;
    }
}

} // namespace
