#include "forms/DataSetGrid.h"

#include "core/SelectableList.h"
#include "forms/DataSetModel.h"
#include "platform/DataSet.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelection>

DataSetGrid::DataSetGrid(QWidget* parent) : QTableView(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setTabKeyNavigation(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setMinimumWidth(12);
}

void DataSetGrid::SetList(SelectableList& list, const QList<GridColumn>& columns) {
    FList = &list;
    FModel = new DataSetModel(list.Data(), columns, this);
    setModel(FModel);
    const int charWidth = fontMetrics().averageCharWidth();
    for (int i = 0; i < columns.size(); ++i)
        setColumnWidth(i, columns.at(i).Width * charWidth + 8);
    horizontalHeader()->setStretchLastSection(true);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DataSetGrid::TakeSelectionFromView);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &DataSetGrid::TakeCurrentFromView);
    connect(&list, &SelectableList::SelectionChanged, this, [this] {
        if (!FShowing)
            ShowSelection();
    });
    connect(&list, &SelectableList::RowsReset, this, &DataSetGrid::ShowRows);
    connect(&list, &SelectableList::CurrentRowMoved, this, &DataSetGrid::ShowCurrentRow);
}

void DataSetGrid::Reload() {
    FList->RowsChanged();
}

const RowSelection& DataSetGrid::Selection() const {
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
    FShowing = true;
    FModel->Reset();
    FShowing = false;
    GotoRow(CurrentRow());
}

void DataSetGrid::ShowCurrentRow(int row) {
    FShowing = true;
    selectionModel()->setCurrentIndex(FModel->index(row, 0), QItemSelectionModel::NoUpdate);
    FShowing = false;
    scrollTo(FModel->index(row, 0));
}

void DataSetGrid::ShowSelection() {
    QItemSelection shown;
    const int lastColumn = FModel->columnCount() - 1;
    for (int row : FList->Selection().Rows())
        shown.select(FModel->index(row, 0), FModel->index(row, lastColumn));
    FShowing = true;
    selectionModel()->select(shown, QItemSelectionModel::ClearAndSelect);
    FShowing = false;
}

void DataSetGrid::TakeSelectionFromView() {
    if (FShowing)
        return;
    RowSelection taken;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        taken.Select(index.row());
    FShowing = true;
    FList->SetSelection(taken);
    FShowing = false;
}

void DataSetGrid::TakeCurrentFromView(const QModelIndex& current) {
    if (FShowing || !current.isValid())
        return;
    FList->Data().SetRecNo(current.row() + 1);
}
