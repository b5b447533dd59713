#pragma once

#include "core/RowSelection.h"
#include "platform/DataSet.h"

#include <QObject>

// A package list the wizard's pages share, with the rows picked in it and its current row.
// Whoever changes it goes through these operations, so that the grid showing it (on a page
// of its own) follows at once, shown or not.
class SelectableList : public QObject {
    Q_OBJECT
public:
    explicit SelectableList(QObject* parent = nullptr) : QObject(parent) {}

    DataSet& Data() { return FData; }
    const DataSet& Data() const { return FData; }

    const RowSelection& Selection() const { return FSelection; }
    void SetSelection(const RowSelection& selection);
    void SelectRow(int row, bool selected);
    void ClearSelection();

    // The data set's current record as a 0-based row (-1 without one), and moving it; a row
    // outside the list is ignored.
    int CurrentRow() const { return FData.RecNo() - 1; }
    void GotoRow(int row);

    // To be called after the rows were loaded or sorted: the selection is cleared and the
    // views show the rows again.
    void RowsChanged();
    // Closes the data set, as RowsChanged says.
    void Close();

signals:
    void SelectionChanged();
    void RowsReset();
    void CurrentRowMoved(int row);

private:
    DataSet FData;
    RowSelection FSelection;
};
