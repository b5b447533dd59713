#pragma once

#include "core/RowSelection.h"

#include <QTableView>

class DataSet;
class DataSetModel;
struct GridColumn;

// A read-only grid over a data set with whole-row, multiple selection: a click selects one
// row, a click with Ctrl held adds or removes one. The selection is kept as an ordered set of
// rows in grid order and shown in the view; the grid's current row is the data set's
// current record.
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

private:
    void ShowSelection();
    void TakeSelectionFromView();
    void TakeCurrentFromView(const QModelIndex& current);

    DataSetModel* FModel = nullptr;
    RowSelection FSelection;
    bool FShowing = false;
};
