/*
 * A read-only table model over rows of strings with fixed column titles. SetRows replaces all rows
 * inside a model reset, so attached views reload everything. The column count comes from the
 * titles, not from the rows.
 */
#include "forms/TextTableModel.h"

TextTableModel::TextTableModel(QStringList titles, QObject* parent)
    : QAbstractTableModel(parent), FTitles(std::move(titles)) {
}

void TextTableModel::SetRows(QList<QStringList> rows) {
    beginResetModel();
    FRows = std::move(rows);
    endResetModel();
}

int TextTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : int(FRows.size());
}

int TextTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FTitles.size());
}

QVariant TextTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const QStringList& row = FRows.at(index.row());
    // Example: with three titles and a row holding only "a", column 2 shows an empty string.
    return index.column() < row.size() ? row.at(index.column()) : QString();
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= FTitles.size())
        return {};
    return FTitles.at(section);
}
