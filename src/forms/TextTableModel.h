#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

// Rows of text under fixed column titles, read-only. A row shorter than the titles shows
// empty cells; its texts past the last title are not shown.
class TextTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TextTableModel(QStringList titles, QObject* parent = nullptr);

    void SetRows(QList<QStringList> rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // The cell's text, also as its tool tip, since a narrow column cuts it short.
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList FTitles;
    QList<QStringList> FRows;
};
