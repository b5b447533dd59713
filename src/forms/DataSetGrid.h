#pragma once

#include "core/RowSelection.h"

#include <QTableView>

class DataSetModel;
class SelectableList;
struct GridColumn;

// A read-only grid over a shared package list with whole-row, multiple selection: a click
// selects one row (on a cell or on the row's header), a click with Ctrl held adds or removes
// one. Nothing else selects: keys and the mouse wheel only move the current row, and
// dragging, Shift and Ctrl+A select no range, so a pre-selection survives browsing. The
// selection and the current row are the list's: the grid shows them, writes the operator's
// clicks into the list, and follows every change made to the list elsewhere, also while it
// is hidden.
class DataSetGrid : public QTableView {
    Q_OBJECT
public:
    explicit DataSetGrid(QWidget* parent = nullptr);

    void SetList(SelectableList& list, const QList<GridColumn>& columns);
    DataSetModel* Model() const { return FModel; }
    // Shows the list's rows again after it was loaded, closed or sorted; the selection is
    // cleared.
    void Reload();

    const RowSelection& Selection() const;
    void SetSelection(const RowSelection& selection);
    void SelectRow(int row, bool selected);
    void ClearSelection();

    // The list's current row, 0-based (-1 without one), and moving it.
    int CurrentRow() const;
    void GotoRow(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void ClickRow(int row, Qt::KeyboardModifiers modifiers);
    void ShowRows();
    void ShowSelection();
    void ShowCurrentRow(int row);
    void TakeCurrentFromView(const QModelIndex& current);

    SelectableList* FList = nullptr;
    DataSetModel* FModel = nullptr;
    // Set while the grid itself changes the view or the list, so neither echoes the other.
    bool FShowing = false;
};
