/*
 * Applies each change to the shared list's selection, current row or rows, then emits the matching
 * signal so that every connected grid redraws.
 */
#include "core/SelectableList.h"

void SelectableList::SetSelection(const RowSelection& selection) {
    FSelection = selection;
    emit SelectionChanged();
}

void SelectableList::SelectRow(int row, bool selected) {
    if (selected)
        FSelection.Select(row);
    else
        FSelection.Deselect(row);
    emit SelectionChanged();
}

void SelectableList::ClearSelection() {
    FSelection.Clear();
    emit SelectionChanged();
}

void SelectableList::GotoRow(int row) {
    if (row < 0 || row >= FData.RecordCount())
        return;
    // RecNo counts records from 1, so row 0 is record 1.
    FData.SetRecNo(row + 1);
    emit CurrentRowMoved(row);
}

void SelectableList::RowsChanged() {
    // After a load or a sort, the old row numbers may point to other records, so the selection is
    // dropped.
    FSelection.Clear();
    emit RowsReset();
}

void SelectableList::Close() {
    FData.Close();
    RowsChanged();
}
