#pragma once

#include <QList>

#include <algorithm>

// The rows selected in a package grid: positions in the grid's current order (0-based),
// kept in that order, each at most once. Position i of the selection is the i-th selected
// row from the top, so selecting a row moves the later ones one position on.
class RowSelection {
public:
    // True when the row was not selected before.
    bool Select(int row);
    // True when the row was selected before.
    bool Deselect(int row);
    bool Contains(int row) const;
    void Clear() { FRows.clear(); }

    int Count() const { return int(FRows.size()); }
    bool IsEmpty() const { return FRows.isEmpty(); }
    // The selected row at a position of the selection, 0 <= position < Count().
    int At(int position) const { return FRows.at(position); }
    const QList<int>& Rows() const { return FRows; }

    friend bool operator==(const RowSelection& a, const RowSelection& b) {
        // Not QList's own comparison: Qt 6.4 passes a null pointer to memcmp for two empty
        // integer lists.
        return std::equal(a.FRows.cbegin(), a.FRows.cend(), b.FRows.cbegin(), b.FRows.cend());
    }

private:
    QList<int>::const_iterator Find(int row) const;

    QList<int> FRows;
};
