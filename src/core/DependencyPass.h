#pragma once

#include "packages/PackageRecord.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>

class RowSelection;

// Receives each log line of a pass as soon as it is made, so that a pass that fails later
// has shown what it did before.
using LogLineSink = std::function<void(const QString& line)>;

// A sink that appends the lines to a list.
LogLineSink AppendingTo(QStringList& lines);

// How many passes complete a selection: dependency chains up to this depth are resolved.
inline constexpr int DependencyPassCount = 10;

// What a pass does besides selecting rows. Visited gets each row the pass visits, before its
// dependencies; Added each row it selects, before the row's line is logged. Missing gets a
// name no row has and the package that needs it: it may log the name and go on, or throw to
// end the pass.
struct DependencyPassSteps {
    std::function<void(const PackageRecord& visited)> Visited;
    std::function<void(const QString& name, const PackageRecord& added)> Added;
    std::function<void(const QString& name, const PackageRecord& requiredBy)> Missing;
};

// A dependency pass over the selection of a package grid: every package that a selected
// package needs ("AGGRAPIDO" and the PkgNames of its DependencyList, matched exactly, first
// row in grid order) is selected too, with the line "  "<SWName>" aggiunto alla lista." in the
// log. rows are the grid's rows in grid order. A pass visits as many positions as were
// selected at its start, each taking the row at that position of the selection as it stands
// then, so a row selected during the pass moves the later ones and a row may be visited twice.
class DependencyPass {
public:
    explicit DependencyPass(const QList<PackageRecord>& rows);

    void Run(RowSelection& selection, const LogLineSink& log,
             const DependencyPassSteps& steps) const;

private:
    QList<PackageRecord> FRows;
    // The first row of each package name, so that a pass does not search the rows for every
    // dependency.
    QHash<QString, int> FFirstRows;
};
