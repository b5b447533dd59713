/*
 * Builds a name-to-first-row index once, and Run walks the selection with it, selecting each
 * dependency found and passing visits, additions and missing names to the caller's steps.
 */
#include "core/DependencyPass.h"

#include "core/RowSelection.h"

// The loop goes backwards and insert overwrites, so for rows A(0), B(1), A(2) the key A ends at
// row 0.
DependencyPass::DependencyPass(const QList<PackageRecord>& rows) : FRows(rows) {
    FFirstRows.reserve(rows.size());
    // From the bottom up, so that the top row of a name is the one that stays.
    for (int row = int(rows.size()) - 1; row >= 0; --row)
        FFirstRows.insert(rows.at(row).PkgName, row);
}

// The sink holds a reference to the list, so the list must outlive it.
LogLineSink AppendingTo(QStringList& lines) {
    return [&lines](const QString& line) { lines.append(line); };
}

void DependencyPass::Run(RowSelection& selection, const LogLineSink& log,
                         const DependencyPassSteps& steps) const {
    const int visits = selection.Count();
    for (int position = 0; position < visits; ++position) {
        const PackageRecord& visited = FRows.at(selection.At(position));
        if (steps.Visited)
            steps.Visited(visited);
        for (const QString& name : DependencyWalk(visited.DependencyList)) {
            // -1 means that no row has this name.
            const int row = FFirstRows.value(name, -1);
            if (row < 0) {
                steps.Missing(name, visited);
            } else if (selection.Select(row)) {
                const PackageRecord& added = FRows.at(row);
                if (steps.Added)
                    steps.Added(name, added);
                log(QStringLiteral("  \"%1\" aggiunto alla lista.").arg(added.SWName));
            }
        }
    }
}
