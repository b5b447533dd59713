/*
 * Adds download-size accounting to DependencyPass. Each pass adds up the ZipByteSize of the rows
 * it visits and adds, and logs missing names without stopping. ResolveAllDependencies repeats the
 * pass over one index and keeps only the last sum. PresentBytes and DownloadSizeSummary turn that
 * sum into the amount still to fetch.
 */
#include "core/DependencyResolver.h"

#include "core/RowSelection.h"
#include "packages/UtilZip.h"
#include "platform/Exceptions.h"

#include <algorithm>

namespace {

QString MissingLine(const QString& name, const QString& requiredBy) {
    return QStringLiteral("  ERRORE: il Pacchetto %1 richiesto da %2 risulta mancante.")
        .arg(name, requiredBy);
}

// One pass that counts the bytes of the rows it visits and adds and logs each missing name.
qint64 ResolvePass(const DependencyPass& pass, RowSelection& selection, const LogLineSink& log) {
    qint64 packageBytes = 0;
    // The same lambda serves as both Visited and Added, so a row that is added and then visited in
    // the same pass is counted twice.
    const auto count = [&packageBytes](const PackageRecord& row) {
        packageBytes += StrToInt(row.ZipByteSize);
    };
    pass.Run(selection, log,
             {count, [&count](const QString&, const PackageRecord& added) { count(added); },
              [&log](const QString& name, const PackageRecord& requiredBy) {
                  log(MissingLine(name, requiredBy.SWName));
              }});
    return packageBytes;
}

} // namespace

qint64 ResolveDependencies(const QList<PackageRecord>& rows, RowSelection& selection,
                           const LogLineSink& log) {
    return ResolvePass(DependencyPass(rows), selection, log);
}

qint64 ResolveAllDependencies(const QList<PackageRecord>& rows, RowSelection& selection,
                              const LogLineSink& log) {
    const DependencyPass pass(rows);
    qint64 packageBytes = 0;
    // Each pass starts again from zero; only the last pass's sum is returned.
    for (int i = 0; i < DependencyPassCount; ++i)
        packageBytes = ResolvePass(pass, selection, log);
    return packageBytes;
}

qint64 PresentBytes(const QList<PackageRecord>& rows, const RowSelection& selection,
                    const std::function<std::optional<qint64>(const QString&)>& archiveSize) {
    qint64 present = 0;
    // An archive that is absent, or reports a negative size, adds 0.
    for (const int row : selection.Rows())
        present += std::max<qint64>(0, archiveSize(rows.at(row).ZipName).value_or(0));
    return present;
}

// For example, packageBytes 5000 and presentBytes 7000 show 0, not -2000.
QStringList DownloadSizeSummary(qint64 packageBytes, qint64 presentBytes) {
    return {QString(),
            QStringLiteral("Verranno scaricati da Internet %1")
                .arg(FormatFileSize(std::max<qint64>(0, packageBytes - presentBytes))),
            QStringLiteral("Premere \"Avanti\" per continuare...")};
}
