/*
 * Keeps the selected rows in ascending order with no duplicates, and every operation locates a row
 * by binary search with lower_bound.
 */
#include "core/RowSelection.h"

#include <algorithm>

QList<int>::const_iterator RowSelection::Find(int row) const {
    return std::lower_bound(FRows.cbegin(), FRows.cend(), row);
}

bool RowSelection::Select(int row) {
    Q_ASSERT(row >= 0);
    const auto at = Find(row);
    if (at != FRows.cend() && *at == row)
        return false;
    // Inserting at the lower bound keeps the order: with rows {2, 7}, Select(5) finds 7's slot and
    // gives {2, 5, 7}.
    FRows.insert(at - FRows.cbegin(), row);
    return true;
}

bool RowSelection::Deselect(int row) {
    const auto at = Find(row);
    if (at == FRows.cend() || *at != row)
        return false;
    FRows.remove(at - FRows.cbegin());
    return true;
}

bool RowSelection::Contains(int row) const {
    const auto at = Find(row);
    return at != FRows.cend() && *at == row;
}
