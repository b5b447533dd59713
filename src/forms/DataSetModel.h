#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

class DataSet;

// A grid column: the field shown, its title and its width in characters.
struct GridColumn {
    QString FieldName;
    QString Title;
    int Width = 10;
};

// The rows of a data set in its current order, read-only, one column per GridColumn. The
// data set is not a QObject: whoever loads, closes or sorts it calls Reset afterwards.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    DataSetModel(DataSet& dataSet, QList<GridColumn> columns, QObject* parent = nullptr);

    DataSet& Data() const { return FDataSet; }
    const QList<GridColumn>& Columns() const { return FColumns; }
    void Reset();
    // Marks a row as the grid's current one in its row header (-1: none). The selection
    // alone does not show where the keys are, since moving does not select.
    void SetCurrentRow(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    DataSet& FDataSet;
    QList<GridColumn> FColumns;
    QList<int> FFieldIndexes; // -1 for a column whose field the data set lacks
    int FCurrentRow = -1;
};
