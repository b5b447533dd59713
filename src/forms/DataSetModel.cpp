/*
 * Presents a DataSet as a read-only table. Reset resolves each column's field index once, data
 * reads the text by that index, and the vertical header marks the current row.
 */
#include "forms/DataSetModel.h"

#include "platform/DataSet.h"

DataSetModel::DataSetModel(DataSet& dataSet, QList<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), FDataSet(dataSet), FColumns(std::move(columns)) {
    // Reset runs at construction so the field indexes exist before the view first reads.
    Reset();
}

void DataSetModel::Reset() {
    beginResetModel();
    // The mark is dropped on reset, because row numbers may now name other records.
    FCurrentRow = -1;
    FFieldIndexes.clear();
    for (const GridColumn& column : FColumns) {
        const Field* field = FDataSet.FindField(column.FieldName);
        FFieldIndexes.append(field ? field->Index() : -1);
    }
    endResetModel();
}

int DataSetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FDataSet.RecordCount();
}

int DataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    // value() gives -1 for a column beyond FFieldIndexes, and a field of -1 shows as empty text.
    const int field = FFieldIndexes.value(index.column(), -1);
    return field < 0 ? QString() : FDataSet.TextAt(index.row(), field);
}

void DataSetModel::SetCurrentRow(int row) {
    if (row == FCurrentRow)
        return;
    const int previous = FCurrentRow;
    FCurrentRow = row;
    // Both the row that loses the mark and the row that gains it are redrawn: moving from 3 to 5
    // refreshes headers 3 and 5. A value of -1, or a row past the end, is skipped.
    for (int changed : {previous, row})
        if (changed >= 0 && changed < rowCount())
            emit headerDataChanged(Qt::Vertical, changed, changed);
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section == FCurrentRow ? QStringLiteral("\u25B6") : QString();
    return FColumns.value(section).Title;
}
