#include "forms/DataSetGrid.h"

#include "forms/DataSetModel.h"
#include "platform/DataSet.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelection>
#include <QMouseEvent>

DataSetGrid::DataSetGrid(QWidget* parent) : QTableView(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The view selects nothing by itself; the selection is set from FSelection only.
    setSelectionMode(QAbstractItemView::NoSelection);
    setTabKeyNavigation(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setMinimumWidth(12);
}

void DataSetGrid::SetDataSet(DataSet& dataSet, const QList<GridColumn>& columns) {
    FModel = new DataSetModel(dataSet, columns, this);
    setModel(FModel);
    const int charWidth = fontMetrics().averageCharWidth();
    for (int i = 0; i < columns.size(); ++i)
        setColumnWidth(i, columns.at(i).Width * charWidth + 8);
    horizontalHeader()->setStretchLastSection(true);
    connect(verticalHeader(), &QHeaderView::sectionPressed, this,
            [this](int row) { ClickRow(row, QGuiApplication::keyboardModifiers()); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &DataSetGrid::TakeCurrentFromView);
}

void DataSetGrid::Reload() {
    FSelection.Clear();
    FShowing = true;
    FModel->Reset();
    FShowing = false;
    GotoRow(CurrentRow());
}

void DataSetGrid::SetSelection(const RowSelection& selection) {
    FSelection = selection;
    ShowSelection();
}

void DataSetGrid::SelectRow(int row, bool selected) {
    if (selected)
        FSelection.Select(row);
    else
        FSelection.Deselect(row);
    ShowSelection();
}

void DataSetGrid::ClearSelection() {
    FSelection.Clear();
    ShowSelection();
}

int DataSetGrid::CurrentRow() const {
    return FModel ? FModel->Data().RecNo() - 1 : -1;
}

void DataSetGrid::GotoRow(int row) {
    DataSet& data = FModel->Data();
    if (row < 0 || row >= data.RecordCount())
        return;
    data.SetRecNo(row + 1);
    FShowing = true;
    selectionModel()->setCurrentIndex(FModel->index(row, 0), QItemSelectionModel::NoUpdate);
    FShowing = false;
    scrollTo(FModel->index(row, 0));
}

void DataSetGrid::ShowSelection() {
    QItemSelection shown;
    const int lastColumn = FModel->columnCount() - 1;
    for (int row : FSelection.Rows())
        shown.select(FModel->index(row, 0), FModel->index(row, lastColumn));
    selectionModel()->select(shown, QItemSelectionModel::ClearAndSelect);
}

void DataSetGrid::mousePressEvent(QMouseEvent* event) {
    // Moves the current row; in this selection mode the view selects nothing.
    QTableView::mousePressEvent(event);
    const QModelIndex pressed = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && pressed.isValid())
        ClickRow(pressed.row(), event->modifiers());
}

QModelIndex DataSetGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // The grid has whole rows and no cells to walk, so Home and End go to the first and the
    // last row, as Ctrl+Home and Ctrl+End do.
    if (action == MoveHome || action == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
}

void DataSetGrid::ClickRow(int row, Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::ControlModifier) {
        FSelection.Toggle(row);
    } else {
        FSelection.Clear();
        FSelection.Select(row);
    }
    ShowSelection();
}

void DataSetGrid::TakeCurrentFromView(const QModelIndex& current) {
    FModel->SetCurrentRow(current.isValid() ? current.row() : -1);
    if (FShowing || !current.isValid())
        return;
    FModel->Data().SetRecNo(current.row() + 1);
}
