#pragma once

#include <QList>
#include <QStringList>

class RowSelection;

// The rows that the pre-selection list (one ZipName per line) selects in a package grid.
struct Preselection {
    // One entry per line that names a row, in the order of the lines: the first row, in
    // grid order, whose ZipName equals the line without regard to letter case. A name
    // listed twice gives its row twice; a name not in the grid gives nothing.
    QList<int> FoundRows;

    // zipNames holds the ZipName of every grid row, in grid order.
    static Preselection Find(const QStringList& zipNames, const QStringList& lines);

    // The number shown as pre-selected: every line found counts, also a repeated one.
    int Count() const { return int(FoundRows.size()); }
    // The row the grid moves to: the last one found, or -1 when none was.
    int CurrentRow() const { return FoundRows.isEmpty() ? -1 : FoundRows.last(); }
    // Replaces the selection with the rows found.
    void ApplyTo(RowSelection& selection) const;
};

// The label above a package grid for count pre-selected lines; empty for none.
QString PreselectedLabel(int count);
