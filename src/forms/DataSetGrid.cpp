/*
 * Shows a SelectableList in a table and keeps the two in step. The operator's clicks go into the
 * list's selection, and the view's current index goes into the data set's record number. The
 * list's three signals drive ShowSelection, ShowRows and ShowCurrentRow back into the view.
 * SetList must come before every operation that reaches FList or FModel without a null check.
 * FShowing breaks the loop between the view's currentRowChanged and the list while the grid moves
 * the view itself.
 */
#include "forms/DataSetGrid.h"

#include "core/SelectableList.h"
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
    // Row height follows the font, plus 4 pixels of padding.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setMinimumWidth(12);
}

void DataSetGrid::SetList(SelectableList& list, const QList<GridColumn>& columns) {
    FList = &list;
    FModel = new DataSetModel(list.Data(), columns, this);
    setModel(FModel);
    const int charWidth = fontMetrics().averageCharWidth();
    // Width counts characters: 10 characters at an average of 7 pixels gives 10 * 7 + 8 = 78
    // pixels, the 8 being cell padding.
    for (int i = 0; i < columns.size(); ++i)
        setColumnWidth(i, columns.at(i).Width * charWidth + 8);
    horizontalHeader()->setStretchLastSection(true);
    // A press on a row header counts as a click on that row, with the modifiers held at that
    // moment.
    connect(verticalHeader(), &QHeaderView::sectionPressed, this,
            [this](int row) { ClickRow(row, QGuiApplication::keyboardModifiers()); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &DataSetGrid::TakeCurrentFromView);
    connect(&list, &SelectableList::SelectionChanged, this, &DataSetGrid::ShowSelection);
    connect(&list, &SelectableList::RowsReset, this, &DataSetGrid::ShowRows);
    connect(&list, &SelectableList::CurrentRowMoved, this, &DataSetGrid::ShowCurrentRow);
}

void DataSetGrid::Reload() {
    FList->RowsChanged();
}

const RowSelection& DataSetGrid::Selection() const {
    // Before SetList there is no list, so an empty static selection is returned.
    static const RowSelection none;
    return FList ? FList->Selection() : none;
}

void DataSetGrid::SetSelection(const RowSelection& selection) {
    FList->SetSelection(selection);
}

void DataSetGrid::SelectRow(int row, bool selected) {
    FList->SelectRow(row, selected);
}

void DataSetGrid::ClearSelection() {
    FList->ClearSelection();
}

int DataSetGrid::CurrentRow() const {
    return FList ? FList->CurrentRow() : -1;
}

void DataSetGrid::GotoRow(int row) {
    FList->GotoRow(row);
}

void DataSetGrid::ShowRows() {
    // FShowing is set around the reset so that any current-row change the view reports meanwhile
    // is not written into the data set.
    FShowing = true;
    FModel->Reset();
    FShowing = false;
    // Going through the list makes it emit CurrentRowMoved, which puts back the view's current
    // index and the header mark. With no record (-1), GotoRow ignores the call.
    GotoRow(CurrentRow());
}

void DataSetGrid::ShowCurrentRow(int row) {
    FShowing = true;
    // NoUpdate moves the current index without touching the selection. FShowing stops
    // TakeCurrentFromView from writing the same row back into the data set.
    selectionModel()->setCurrentIndex(FModel->index(row, 0), QItemSelectionModel::NoUpdate);
    FShowing = false;
    scrollTo(FModel->index(row, 0));
}

void DataSetGrid::ShowSelection() {
    QItemSelection shown;
    const int lastColumn = FModel->columnCount() - 1;
    for (int row : FList->Selection().Rows())
        shown.select(FModel->index(row, 0), FModel->index(row, lastColumn));
    // ClearAndSelect replaces the view's selection as a whole; the view's NoSelection mode limits
    // only user input, not this call.
    selectionModel()->select(shown, QItemSelectionModel::ClearAndSelect);
}

void DataSetGrid::mousePressEvent(QMouseEvent* event) {
    // Moves the current row; in this selection mode the view selects nothing.
    QTableView::mousePressEvent(event);
    const QModelIndex pressed = indexAt(event->position().toPoint());
    // Only a left press on a cell becomes a click, so a press below the last row changes no
    // selection.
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
        // Ctrl toggles this row alone and leaves the other rows as they are.
        FList->SelectRow(row, !FList->Selection().Contains(row));
        return;
    }
    // Without Ctrl, the selection becomes this single row and replaces any pre-selection.
    RowSelection single;
    single.Select(row);
    FList->SetSelection(single);
}

void DataSetGrid::TakeCurrentFromView(const QModelIndex& current) {
    // The header mark follows the view even while FShowing is set; only writing into the data set
    // is held back.
    FModel->SetCurrentRow(current.isValid() ? current.row() : -1);
    if (FShowing || !current.isValid())
        return;
    // RecNo is set directly rather than through GotoRow, so no CurrentRowMoved comes back into the
    // view.
    FList->Data().SetRecNo(current.row() + 1);
}
