/*
 * Matches each pre-selection line against the grid's ZipNames with a linear, case-insensitive
 * scan, then copies the matched rows into a RowSelection, dropping whatever it held before.
 */
#include "core/Preselection.h"

#include "core/RowSelection.h"

namespace {

int FindRow(const QStringList& zipNames, const QString& line) {
    for (int row = 0; row < zipNames.size(); ++row) {
        if (zipNames.at(row).compare(line, Qt::CaseInsensitive) == 0)
            return row;
    }
    return -1;
}

} // namespace

Preselection Preselection::Find(const QStringList& zipNames, const QStringList& lines) {
    Preselection found;
    for (const QString& line : lines) {
        const int row = FindRow(zipNames, line);
        if (row >= 0)
            found.FoundRows.append(row);
    }
    return found;
}

QString PreselectedLabel(int count) {
    if (count == 0)
        return {};
    return QStringLiteral("Sono già stati selezionati automaticamente %1 pacchetti").arg(count);
}

void Preselection::ApplyTo(RowSelection& selection) const {
    selection.Clear();
    // A row found twice is selected only once, since Select refuses a duplicate, so the selection
    // can hold fewer rows than Count() reports.
    for (const int row : FoundRows)
        selection.Select(row);
}
