#include "core/DependencyResolver.h"

#include "core/RowSelection.h"
#include "packages/UtilZip.h"
#include "platform/Exceptions.h"

#include <algorithm>

namespace {

int FindPackage(const QList<PackageRecord>& rows, const QString& pkgName) {
    for (int row = 0; row < rows.size(); ++row) {
        if (rows.at(row).PkgName == pkgName)
            return row;
    }
    return -1;
}

QString MissingLine(const QString& name, const QString& requiredBy) {
    return QStringLiteral("  ERRORE: il Pacchetto %1 richiesto da %2 risulta mancante.")
        .arg(name, requiredBy);
}

QString AddedLine(const QString& swName) {
    return QStringLiteral("  \"%1\" aggiunto alla lista.").arg(swName);
}

} // namespace

qint64 ResolveDependencies(const QList<PackageRecord>& rows, RowSelection& selection,
                           QStringList& log) {
    qint64 packageBytes = 0;
    const int visits = selection.Count();
    for (int position = 0; position < visits; ++position) {
        const PackageRecord& visited = rows.at(selection.At(position));
        packageBytes += StrToInt(visited.ZipByteSize);
        for (const QString& name : DependencyWalk(visited.DependencyList)) {
            const int row = FindPackage(rows, name);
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

qint64 ResolveAllDependencies(const QList<PackageRecord>& rows, RowSelection& selection,
                              QStringList& log) {
    qint64 packageBytes = 0;
    for (int pass = 0; pass < DependencyPassCount; ++pass)
        packageBytes = ResolveDependencies(rows, selection, log);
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
