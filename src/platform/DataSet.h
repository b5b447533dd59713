#pragma once

#include "platform/DataPacket.h"
#include "platform/FieldDef.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class DataSet;
class FilterExpression;

// Access to one column's value in the current row (or in the row being edited). Field
// objects belong to their data set and live until its fields are defined anew
// (CreateDataSet, LoadFromFile, LoadFromBytes, LoadFromPacket).
class Field {
public:
    Field(DataSet& dataSet, int index) : FDataSet(&dataSet), FIndex(index) {}

    const FieldDef& Def() const;
    const QString& FieldName() const { return Def().Name; }
    FieldType DataType() const { return Def().Type; }
    int Size() const { return Def().Size; }
    int Index() const { return FIndex; }

    bool IsNull() const;
    QVariant Value() const; // invalid QVariant = NULL
    // Stores a value converted to the field's type; a text longer than the width is cut.
    // Raises EDatabaseError unless the data set is being edited, EConvertError when the
    // value does not convert.
    void SetValue(const QVariant& value);
    void Clear();

    // Text form of the value: NULL gives "", booleans "True"/"False", dates ISO 8601.
    QString AsString() const;
    // For a non-text field the empty text stores NULL.
    void SetAsString(const QString& value);
    // Text fields are true when they begin with T, t, Y or y; NULL is false.
    // SetAsBoolean stores "T" or "F" in a text field.
    bool AsBoolean() const;
    void SetAsBoolean(bool value);
    qint64 AsInteger() const;
    void SetAsInteger(qint64 value);

private:
    DataSet* FDataSet;
    int FIndex;
};

struct LocateOptions {
    bool CaseInsensitive = false;
    bool PartialKey = false; // the field's text need only begin with the key
};

// The in-memory table behind every package list: field definitions, rows, a current row,
// an optional sort order and filter, and the data-packet files in binary and XML form.
//
// Rows are shown in the order of IndexFieldNames (stable; otherwise in the order they were
// added) and, while Filtered is set, only those passing Filter. Record numbers are 1-based
// positions in that view; a Bookmark names a row for as long as it exists, whatever the
// order. Changes since the last load, CreateDataSet or MergeChangeLog are
// pending until merged; CancelUpdates returns to that state. Saved files always hold the
// current rows as plain, unchanged rows.
class DataSet {
public:
    enum class State { Inactive, Browse, Edit, Insert };
    using Bookmark = qint64;

    DataSet();
    ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    // Structure. SetFieldDefs closes the data set; CreateDataSet opens it empty.
    const QList<FieldDef>& FieldDefs() const { return FFieldDefs; }
    void SetFieldDefs(const QList<FieldDef>& defs);
    void CreateDataSet();
    int FieldCount() const { return static_cast<int>(FFields.size()); }
    Field& Fields(int index);
    const Field& Fields(int index) const;
    // Field names are matched without regard to letter case.
    Field* FindField(const QString& name);
    const Field* FindField(const QString& name) const;
    Field& FieldByName(const QString& name); // raises EDatabaseError when missing
    const Field& FieldByName(const QString& name) const;

    bool Active() const { return FState != State::Inactive; }
    State GetState() const { return FState; }
    // Drops the rows and cancels an edit; the field definitions stay.
    void Close();

    // Cursor over the visible rows.
    int RecordCount() const; // 0 while closed
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecNo() const; // 1-based; 0 when there is no current row
    void SetRecNo(int recNo);
    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const;
    bool Bof() const;
    Bookmark GetBookmark() const; // -1 without a current row
    bool GotoBookmark(Bookmark bookmark);
    // Values of any visible row without moving the cursor (row is 0-based).
    QVariant ValueAt(int row, int fieldIndex) const;
    QString TextAt(int row, int fieldIndex) const;

    // Editing. Navigation, sorting, filtering, merging and saving post a pending edit first;
    // Edit on an empty data set appends.
    void Append();
    void Edit();
    void Post(); // raises EDatabaseError when a required field is NULL
    void Cancel();
    void Delete();
    void EmptyDataSet();
    // Copies the values of the source's current row into the fields of the same name of
    // the row being edited here; returns the number of fields copied.
    int CopyFields(const DataSet& source);

    int ChangeCount() const { return FChangeCount; }
    void MergeChangeLog();
    void AcceptChanges() { MergeChangeLog(); }
    void CancelUpdates();

    // "AreaCode;Order" or "AreaCode; Order"; the empty text restores the insertion order.
    // Text fields compare as text: letter case first ignored, then lower case first.
    QString IndexFieldNames() const { return FIndexFieldNames; }
    void SetIndexFieldNames(const QString& fieldNames);

    // Moves to the first visible row whose fields (names separated by ";") hold the
    // values; their text forms are compared. Returns false and stays put when none does.
    bool Locate(const QString& keyFields, const QStringList& keyValues, LocateOptions options = {});
    bool Locate(const QString& keyField, const QString& keyValue, LocateOptions options = {});

    // Filter expressions "Field = 'text'" and "Field LIKE 'pattern'" (quotes inside the
    // text doubled; % and _ as in SQL). SetFilter raises EConvertError for anything else.
    QString Filter() const { return FFilterText; }
    void SetFilter(const QString& expression);
    bool Filtered() const { return FFiltered; }
    void SetFiltered(bool filtered);

    // Files. Loading replaces the field definitions with those of the packet and opens the
    // data set; a missing file raises EFOpenError, a file with no packet EDatabaseError
    // with MissingPacketMessage, a damaged packet EDatabaseError. Saving replaces the file
    // atomically (EFCreateError on failure).
    void LoadFromFile(const QString& fileName);
    void SaveToFile(const QString& fileName, PacketFormat format = PacketFormat::Binary);
    void LoadFromBytes(const QByteArray& bytes);
    QByteArray SaveToBytes(PacketFormat format = PacketFormat::Binary);
    void LoadFromPacket(DataPacket packet);
    // Every row in the current sort order; the filter does not apply.
    DataPacket ToPacket() const;

    std::optional<qint32> Lcid() const { return FLcid; }

private:
    friend class Field;
    struct Row {
        Bookmark Id;
        PacketRow Values;
    };

    void RebuildFields();
    void OpenWithRows(QList<PacketRow> rows);
    void RebuildView(std::optional<Bookmark> keep);
    void PlaceInView(int storage, bool added);
    bool ViewLess(int a, int b) const;
    bool SortByTextKeys(std::vector<int>& view) const;
    const Field* FilterField() const;
    bool RowPasses(const Row& row, const Field* filterField) const;
    void CheckFilterField(const FilterExpression* filter) const;
    bool RowLess(const Row& a, const Row& b) const;
    QList<int> ResolveFieldList(const QString& names) const;
    void CheckActive() const;
    void CheckBrowseMode();
    void MarkChanged();
    const Row* CurrentRow() const;
    int StorageIndexOf(Bookmark id) const;
    const QVariant& CellValue(int fieldIndex) const;
    void SetCellValue(int fieldIndex, const QVariant& value);
    int ViewPositionOf(int storage);
    QStringList LocateKey(const Row& row, const QList<int>& fields) const;
    int IndexedLocate(const QList<int>& fields, const QStringList& keyValues);
    int ScanLocate(const QList<int>& fields, const QStringList& keyValues,
                   LocateOptions options) const;
    void IndexNewRow(int storage);

    QList<FieldDef> FFieldDefs;
    std::vector<std::unique_ptr<Field>> FFields;
    State FState = State::Inactive;
    std::vector<Row> FRows; // storage, in insertion order
    std::vector<int> FView; // indexes into FRows, in display order
    int FCurrent = -1;      // index into FView
    bool FBof = true;
    bool FEof = true;
    PacketRow FEditBuffer;
    Bookmark FEditId = -1; // the row being edited; -1 while inserting
    Bookmark FNextId = 1;
    std::optional<std::vector<Row>> FBaseline; // rows before the first pending change
    int FChangeCount = 0;
    QString FIndexFieldNames;
    QList<int> FIndexFields;
    QString FFilterText;
    std::unique_ptr<FilterExpression> FFilter;
    bool FFiltered = false;
    std::optional<qint32> FLcid;
    // For each row of FRows its position in FView, -1 when filtered out; empty when FView
    // changed since it was last needed.
    std::vector<int> FViewPositions;
    // The rows by the texts of the fields the last exact Locate searched: indexes into
    // FRows, in storage order. Kept up to date while rows are only added; any other change
    // of the rows drops it.
    struct LocateIndex {
        QList<int> Fields;
        QHash<QStringList, std::vector<int>> Rows;
    };
    std::optional<LocateIndex> FLocateIndex;
};
