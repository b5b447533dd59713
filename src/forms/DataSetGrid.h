#pragma once

#include "core/RowSelection.h"

#include <QTableView>

class DataSet;
class DataSetModel;
struct GridColumn;

// A read-only grid over a data set with whole-row, multiple selection: a click selects one
// row (on a cell or on the row's header), a click with Ctrl held adds or removes one. Nothing
// else selects: keys and the mouse wheel only move the current row, and dragging, Shift and
// Ctrl+A select no range, so a pre-selection survives browsing. The selection is kept as an
// ordered set of rows in grid order and shown in the view; the grid's current row is the
// data set's current record.
class DataSetGrid : public QTableView {
    Q_OBJECT
public:
    explicit DataSetGrid(QWidget* parent = nullptr);

    void SetDataSet(DataSet& dataSet, const QList<GridColumn>& columns);
    DataSetModel* Model() const { return FModel; }
    // Shows the data set's rows again after it was loaded, closed or sorted; the selection
    // is cleared.
    void Reload();

    const RowSelection& Selection() const { return FSelection; }
    void SetSelection(const RowSelection& selection);
    void SelectRow(int row, bool selected);
    void ClearSelection();

    // The data set's current record as a 0-based row (-1 without one), and moving it.
    int CurrentRow() const;
    void GotoRow(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void ClickRow(int row, Qt::KeyboardModifiers modifiers);
    void ShowSelection();
    void TakeCurrentFromView(const QModelIndex& current);

    DataSetModel* FModel = nullptr;
    RowSelection FSelection;
    bool FShowing = false;
};
