#include "core/DependencyResolver.h"

#include "core/RowSelection.h"
#include "packages/UtilZip.h"
#include "platform/Exceptions.h"

#include <QHash>

#include <algorithm>

namespace {

// The first row of each package name, so that a pass does not search the rows for every
// dependency.
using FirstRows = QHash<QString, int>;

FirstRows FirstRowOfEachPackage(const QList<PackageRecord>& rows) {
    FirstRows first;
    first.reserve(rows.size());
    // From the bottom up, so that the top row of a name is the one that stays.
    for (int row = int(rows.size()) - 1; row >= 0; --row)
        first.insert(rows.at(row).PkgName, row);
    return first;
}

QString MissingLine(const QString& name, const QString& requiredBy) {
    return QStringLiteral("  ERRORE: il Pacchetto %1 richiesto da %2 risulta mancante.")
        .arg(name, requiredBy);
}

QString AddedLine(const QString& swName) {
    return QStringLiteral("  \"%1\" aggiunto alla lista.").arg(swName);
}

qint64 ResolvePass(const QList<PackageRecord>& rows, const FirstRows& firstRows,
                   RowSelection& selection, QStringList& log) {
    qint64 packageBytes = 0;
    const int visits = selection.Count();
    for (int position = 0; position < visits; ++position) {
        const PackageRecord& visited = rows.at(selection.At(position));
        packageBytes += StrToInt(visited.ZipByteSize);
        for (const QString& name : DependencyWalk(visited.DependencyList)) {
            const int row = firstRows.value(name, -1);
            if (row < 0) {
                log.append(MissingLine(name, visited.SWName));
            } else if (selection.Select(row)) {
                packageBytes += StrToInt(rows.at(row).ZipByteSize);
                log.append(AddedLine(rows.at(row).SWName));
            }
        }
    }
    return packageBytes;
}

} // namespace

qint64 ResolveDependencies(const QList<PackageRecord>& rows, RowSelection& selection,
                           QStringList& log) {
    return ResolvePass(rows, FirstRowOfEachPackage(rows), selection, log);
}

qint64 ResolveAllDependencies(const QList<PackageRecord>& rows, RowSelection& selection,
                              QStringList& log) {
    const FirstRows firstRows = FirstRowOfEachPackage(rows);
    qint64 packageBytes = 0;
    for (int pass = 0; pass < DependencyPassCount; ++pass)
        packageBytes = ResolvePass(rows, firstRows, selection, log);
    return packageBytes;
}

qint64 PresentBytes(const QList<PackageRecord>& rows, const RowSelection& selection,
                    const std::function<std::optional<qint64>(const QString&)>& archiveSize) {
    qint64 present = 0;
    for (const int row : selection.Rows())
        present += std::max<qint64>(0, archiveSize(rows.at(row).ZipName).value_or(0));
    return present;
}

QStringList DownloadSizeSummary(qint64 packageBytes, qint64 presentBytes) {
    return {QString(),
            QStringLiteral("Verranno scaricati da Internet %1")
                .arg(FormatFileSize(std::max<qint64>(0, packageBytes - presentBytes))),
            QStringLiteral("Premere \"Avanti\" per continuare...")};
}
