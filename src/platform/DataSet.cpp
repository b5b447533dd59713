/*
 * Keeps a table in memory: FRows holds the stored rows in id order, FView lists the storage
 * indexes of the rows that pass the filter, sorted by the index fields, and FCurrent is the
 * cursor, a position in FView. Field objects read and write through CellValue and SetCellValue,
 * which use the edit buffer while Edit or Append is pending; Post moves that buffer into FRows. A
 * copy of the rows taken before the first change lets CancelUpdates undo everything since loading
 * or MergeChangeLog. FViewPositions and FLocateIndex are caches: each step that changes FView or
 * FRows clears or extends them. Files are read into a DataPacket, normalized and then opened
 * through OpenWithRows.
 */
#include "platform/DataSet.h"

#include "platform/BinaryPacket.h"
#include "platform/FieldValue.h"
#include "platform/FileErrors.h"
#include "platform/FilterExpression.h"
#include "platform/TextRanks.h"
#include "platform/XmlPacket.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace {

[[noreturn]] void ThrowFieldNotFound(const QString& name) {
    throw EDatabaseError(QStringLiteral("Field '%1' not found.").arg(name));
}

// Blank or whitespace-only names are rejected, and each name is compared, ignoring case, with the
// ones before it, so the later of two clashing names is reported: "ID" then "id" throws "Duplicate
// field name 'id'.". The field number in the message is 1-based.
void CheckFieldNames(const QList<FieldDef>& defs) {
    for (qsizetype i = 0; i < defs.size(); ++i) {
        if (defs.at(i).Name.trimmed().isEmpty())
            throw EDatabaseError(QStringLiteral("Field %1 has no name.").arg(i + 1));
        for (qsizetype j = 0; j < i; ++j) {
            if (defs.at(j).Name.compare(defs.at(i).Name, Qt::CaseInsensitive) == 0)
                throw EDatabaseError(
                    QStringLiteral("Duplicate field name '%1'.").arg(defs.at(i).Name));
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Field

const FieldDef& Field::Def() const {
    // Field objects are rebuilt whenever FFieldDefs is replaced, so FIndex always falls within the
    // definitions it was made for.
    return FDataSet->FFieldDefs.at(FIndex);
}

bool Field::IsNull() const {
    // Reads through CellValue, so during Edit or Insert this reports the edit buffer rather than
    // the stored row; with no current row it reads as NULL.
    return !FDataSet->CellValue(FIndex).isValid();
}

QVariant Field::Value() const {
    return FDataSet->CellValue(FIndex);
}

void Field::SetValue(const QVariant& value) {
    // The value is converted to the field's type before it is stored; SetCellValue throws unless
    // an edit or insert is pending.
    FDataSet->SetCellValue(FIndex, FieldValue::Normalize(Def(), value));
}

void Field::Clear() {
    // An invalid QVariant is NULL, so it is stored without normalization.
    FDataSet->SetCellValue(FIndex, QVariant());
}

QString Field::AsString() const {
    return FieldValue::ToText(Def(), Value());
}

void Field::SetAsString(const QString& value) {
    // Text is parsed by FromText rather than converted by Normalize.
    FDataSet->SetCellValue(FIndex, FieldValue::FromText(Def(), value));
}

bool Field::AsBoolean() const {
    return FieldValue::ToBoolean(Def(), Value());
}

void Field::SetAsBoolean(bool value) {
    // Text fields store "T" or "F" instead of a boolean; both cases then pass through SetValue's
    // normalization.
    if (Def().IsText())
        SetValue(value ? QStringLiteral("T") : QStringLiteral("F"));
    else
        SetValue(QVariant(value));
}

qint64 Field::AsInteger() const {
    return FieldValue::ToInteger(Def(), Value());
}

void Field::SetAsInteger(qint64 value) {
    SetValue(QVariant(qlonglong(value)));
}

// ---------------------------------------------------------------------------------------
// Structure

DataSet::DataSet() = default;
DataSet::~DataSet() = default;

// Names are checked before Close, so a bad list leaves the open data set untouched. RebuildFields
// then destroys every Field object handed out before.
void DataSet::SetFieldDefs(const QList<FieldDef>& defs) {
    CheckFieldNames(defs);
    Close();
    FFieldDefs = defs;
    RebuildFields();
}

// Opens with no rows and forgets any sort locale taken from a loaded packet.
void DataSet::CreateDataSet() {
    if (FFieldDefs.isEmpty())
        throw EDatabaseError(QStringLiteral("Cannot create a data set without fields."));
    Close();
    FLcid.reset();
    OpenWithRows({});
}

void DataSet::RebuildFields() {
    FFields.clear();
    for (int i = 0; i < FFieldDefs.size(); ++i)
        FFields.push_back(std::make_unique<Field>(*this, i));
}

// Throws rather than returning null for an index outside 0 to FieldCount() - 1.
Field& DataSet::Fields(int index) {
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError(QStringLiteral("Field index %1 out of range.").arg(index));
    return *FFields[size_t(index)];
}

const Field& DataSet::Fields(int index) const {
    // The const overloads share the non-const implementations; those only look fields up and
    // change nothing.
    return const_cast<DataSet*>(this)->Fields(index);
}

// The exact pass finds the usual spelling cheaply; the case-insensitive pass can match at most one
// field, because CheckFieldNames rejects names that differ in letter case alone.
Field* DataSet::FindField(const QString& name) {
    const QString trimmed = name.trimmed();
    // Names are mostly spelt as defined, and no two differ in letter case alone.
    for (const auto& field : FFields) {
        if (field->FieldName() == trimmed)
            return field.get();
    }
    for (const auto& field : FFields) {
        if (field->FieldName().compare(trimmed, Qt::CaseInsensitive) == 0)
            return field.get();
    }
    return nullptr;
}

const Field* DataSet::FindField(const QString& name) const {
    return const_cast<DataSet*>(this)->FindField(name);
}

Field& DataSet::FieldByName(const QString& name) {
    Field* field = FindField(name);
    if (!field)
        ThrowFieldNotFound(name);
    return *field;
}

const Field& DataSet::FieldByName(const QString& name) const {
    return const_cast<DataSet*>(this)->FieldByName(name);
}

// Semicolon-separated names; empty parts are skipped, so "A;;B;" gives the indexes of A and B, and
// an empty string gives an empty list. Repeated names are kept, and an unknown name throws with
// the name trimmed.
QList<int> DataSet::ResolveFieldList(const QString& names) const {
    QList<int> indexes;
    for (const QString& part : names.split(u';')) {
        if (part.trimmed().isEmpty())
            continue;
        const Field* field = FindField(part);
        if (!field)
            ThrowFieldNotFound(part.trimmed());
        indexes.append(field->Index());
    }
    return indexes;
}

// Field definitions, index names, filter and sort locale survive Close. FNextId is never reset, so
// ids given out later are always larger and an old bookmark cannot name a row of new contents.
void DataSet::Close() {
    FState = State::Inactive;
    FRows.clear();
    FView.clear();
    FCurrent = -1;
    FBof = FEof = true;
    FEditBuffer.clear();
    FEditId = -1;
    FBaseline.reset();
    FChangeCount = 0;
    FViewPositions.clear();
    FLocateIndex.reset();
}

void DataSet::OpenWithRows(QList<PacketRow> rows) {
    // Resolved before any row is stored: an unknown index name throws while the data set is still
    // inactive and empty.
    FIndexFields = ResolveFieldList(FIndexFieldNames);
    FRows.reserve(size_t(rows.size()));
    for (PacketRow& values : rows) {
        // Rows shorter than the field list are padded with NULLs; longer ones are cut.
        values.resize(FFieldDefs.size());
        // Ids are given in storage order, which keeps FRows sorted by id as StorageIndexOf
        // requires.
        FRows.push_back({FNextId++, std::move(values)});
    }
    FState = State::Browse;
    RebuildView(std::nullopt);
    First();
}

void DataSet::CheckActive() const {
    if (!Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset."));
}

// A pending edit or insert is posted implicitly; if Post throws on a required field, the calling
// operation does not happen.
void DataSet::CheckBrowseMode() {
    CheckActive();
    if (FState == State::Edit || FState == State::Insert)
        Post();
}

// ---------------------------------------------------------------------------------------
// View and cursor

bool DataSet::RowLess(const Row& a, const Row& b) const {
    // Compares field by field; rows equal on every index field give false, which the stable sorts
    // leave in storage order.
    for (int field : FIndexFields) {
        const int order =
            FieldValue::Compare(FFieldDefs.at(field), a.Values.at(field), b.Values.at(field));
        if (order != 0)
            return order < 0;
    }
    return false;
}

// The field the active filter tests; null while no filter applies.
const Field* DataSet::FilterField() const {
    if (!FFiltered || !FFilter)
        return nullptr;
    const Field* field = FindField(FFilter->FieldName());
    if (!field)
        ThrowFieldNotFound(FFilter->FieldName());
    return field;
}

bool DataSet::RowPasses(const Row& row, const Field* filterField) const {
    if (!filterField)
        return true;
    const QVariant& value = row.Values.at(filterField->Index());
    QString scratch;
    // The NULL flag goes to the filter separately; TextRef may render into scratch instead of
    // returning a stored string.
    return FFilter->Matches(!value.isValid(),
                            FieldValue::TextRef(filterField->Def(), value, scratch));
}

// The cursor keeps its position where it can: with 5 rows and the cursor on the fifth, removing
// one clamps it to the fourth. When keep is given, the cursor moves to the row with that id if it
// is still visible. Bof and Eof are both true only for an empty view.
void DataSet::RebuildView(std::optional<Bookmark> keep) {
    std::vector<int> view;
    view.reserve(FRows.size());
    const Field* filterField = FilterField();
    for (int i = 0; i < int(FRows.size()); ++i) {
        if (RowPasses(FRows[size_t(i)], filterField))
            view.push_back(i);
    }
    // The text-rank sort is tried first; it returns false for an index with any non-text field,
    // and the comparison sort runs instead.
    if (!FIndexFields.isEmpty() && !SortByTextKeys(view))
        std::stable_sort(view.begin(), view.end(), [this](int a, int b) {
            return RowLess(FRows[size_t(a)], FRows[size_t(b)]);
        });
    FView = std::move(view);
    // Positions have changed, so the lazily built position map must be rebuilt on its next use.
    FViewPositions.clear();
    const int count = int(FView.size());
    FCurrent = count == 0 ? -1 : std::clamp(FCurrent, 0, count - 1);
    if (keep) {
        for (int i = 0; i < count; ++i) {
            if (FRows[size_t(FView[size_t(i)])].Id == *keep)
                FCurrent = i;
        }
    }
    FBof = FEof = count == 0;
}

// Sorts the rows of view as RowLess does when every index field compares as text, by the
// ranks of their texts, which a large sort compares much faster than the texts.
// Returns false, leaving view alone, for any other index.
bool DataSet::SortByTextKeys(std::vector<int>& view) const {
    // Per index field: the rank of each row of view.
    std::vector<std::vector<int>> ranks;
    for (const int field : FIndexFields) {
        if (!FieldValue::ComparesAsText(FFieldDefs.at(field)))
            return false;
        std::vector<std::optional<QStringView>> texts;
        texts.reserve(view.size());
        for (const int storage : view) {
            const QVariant& value = FRows[size_t(storage)].Values.at(field);
            // NULLs take part as absent texts.
            if (!value.isValid())
                texts.emplace_back(std::nullopt);
            else if (value.typeId() == QMetaType::QString)
                texts.emplace_back(*static_cast<const QString*>(value.constData()));
            else
                return false;
        }
        ranks.push_back(TextRanks(texts));
    }
    // order holds positions within view, mapped back here to storage indexes.
    const std::vector<int> order = StableOrderByRanks(ranks, view.size());
    std::vector<int> sorted;
    sorted.reserve(view.size());
    for (const int i : order)
        sorted.push_back(view[size_t(i)]);
    view = std::move(sorted);
    return true;
}

// The view's order: by the index fields, rows of equal keys in the order they were added.
bool DataSet::ViewLess(int a, int b) const {
    if (RowLess(FRows[size_t(a)], FRows[size_t(b)]))
        return true;
    if (RowLess(FRows[size_t(b)], FRows[size_t(a)]))
        return false;
    // Ties are broken by storage index, which follows id order, making this a strict total order
    // that agrees with the stable sort, so the binary search in PlaceInView lands where
    // RebuildView would.
    return a < b;
}

// Puts one added or changed row where RebuildView would, without rebuilding the view; the
// changed row is found at the cursor, where Edit took it.
void DataSet::PlaceInView(int storage, bool added) {
    FViewPositions.clear();
    auto at = FView.end();
    // A new row is not yet in the view, so at stays at the end and the row goes straight to
    // insertion.
    if (!added)
        at = FCurrent >= 0 && FCurrent < int(FView.size()) && FView[size_t(FCurrent)] == storage
                 ? FView.begin() + FCurrent
                 : std::find(FView.begin(), FView.end(), storage);
    const bool passes = RowPasses(FRows[size_t(storage)], FilterField());
    if (at != FView.end()) {
        // An edited row that still passes the filter and still sits between its neighbours stays
        // put. Example: sorted by name as Ann, Bob, Cid, renaming Bob to Zed fails beforeNext, so
        // Bob's slot is erased and lower_bound places Zed after Cid, with the cursor at position
        // 2.
        const bool afterPrevious = at == FView.begin() || ViewLess(*(at - 1), storage);
        const bool beforeNext = at + 1 == FView.end() || ViewLess(storage, *(at + 1));
        if (passes && afterPrevious && beforeNext) {
            FCurrent = int(at - FView.begin());
            return;
        }
        FView.erase(at);
    }
    if (passes) {
        const auto place = std::lower_bound(FView.begin(), FView.end(), storage,
                                            [this](int a, int b) { return ViewLess(a, b); });
        FCurrent = int(place - FView.begin());
        FView.insert(place, storage);
        return;
    }
    // The row left the view through the filter; the cursor is clamped onto whatever now holds its
    // position.
    const int count = int(FView.size());
    FCurrent = count == 0 ? -1 : std::clamp(FCurrent, 0, count - 1);
}

int DataSet::RecordCount() const {
    return Active() ? int(FView.size()) : 0;
}

// 1-based; 0 when there is no current row.
int DataSet::RecNo() const {
    return FCurrent + 1;
}

void DataSet::SetRecNo(int recNo) {
    CheckBrowseMode();
    // A number outside 1 to RecordCount() is ignored without an error.
    if (recNo < 1 || recNo > RecordCount())
        return;
    FCurrent = recNo - 1;
    FBof = FEof = false;
}

void DataSet::First() {
    CheckBrowseMode();
    // Bof is set even when rows exist; Eof only when the view is empty. Last mirrors this, leaving
    // the cursor at -1 on an empty view.
    FCurrent = FView.empty() ? -1 : 0;
    FBof = true;
    FEof = FView.empty();
}

void DataSet::Last() {
    CheckBrowseMode();
    FCurrent = int(FView.size()) - 1;
    FEof = true;
    FBof = FView.empty();
}

void DataSet::Next() {
    CheckBrowseMode();
    FBof = FView.empty();
    // On the last row the cursor stays and Eof is set, which ends the usual First-then-Next loop;
    // Prior does the same at the first row with Bof.
    if (FCurrent + 1 < int(FView.size()))
        ++FCurrent;
    else
        FEof = true;
}

void DataSet::Prior() {
    CheckBrowseMode();
    FEof = FView.empty();
    if (FCurrent > 0)
        --FCurrent;
    else
        FBof = true;
}

// A closed data set reads as both Bof and Eof, so browsing loops end at once.
bool DataSet::Eof() const {
    return !Active() || FEof;
}

bool DataSet::Bof() const {
    return !Active() || FBof;
}

const DataSet::Row* DataSet::CurrentRow() const {
    if (!Active() || FCurrent < 0 || FCurrent >= int(FView.size()))
        return nullptr;
    // The pointer into FRows is only valid until FRows next changes.
    return &FRows[size_t(FView[size_t(FCurrent)])];
}

DataSet::Bookmark DataSet::GetBookmark() const {
    const Row* row = CurrentRow();
    return row ? row->Id : -1;
}

// Fails for a row that was deleted or that the filter now hides, leaving the cursor where it was.
bool DataSet::GotoBookmark(Bookmark bookmark) {
    CheckBrowseMode();
    const int storage = StorageIndexOf(bookmark);
    const int position = storage < 0 ? -1 : ViewPositionOf(storage);
    if (position < 0)
        return false;
    FCurrent = position;
    FBof = FEof = false;
    return true;
}

int DataSet::ViewPositionOf(int storage) {
    // Built once after each change of the view, mapping each storage index to its view position,
    // -1 for hidden rows; later lookups cost one access.
    if (FViewPositions.empty()) {
        FViewPositions.assign(FRows.size(), -1);
        for (int i = 0; i < int(FView.size()); ++i)
            FViewPositions[size_t(FView[size_t(i)])] = i;
    }
    return FViewPositions[size_t(storage)];
}

// Addresses the view by position and reads the stored row, never the edit buffer; anything out of
// range reads as NULL.
QVariant DataSet::ValueAt(int row, int fieldIndex) const {
    if (row < 0 || row >= RecordCount() || fieldIndex < 0 || fieldIndex >= FieldCount())
        return {};
    return FRows[size_t(FView[size_t(row)])].Values.at(fieldIndex);
}

QString DataSet::TextAt(int row, int fieldIndex) const {
    if (fieldIndex < 0 || fieldIndex >= FieldCount())
        return {};
    return FieldValue::ToText(FFieldDefs.at(fieldIndex), ValueAt(row, fieldIndex));
}

const QVariant& DataSet::CellValue(int fieldIndex) const {
    // A static NULL lets the function return a reference even with no current row.
    static const QVariant null;
    if (FState == State::Edit || FState == State::Insert)
        return FEditBuffer.at(fieldIndex);
    const Row* row = CurrentRow();
    return row ? row->Values.at(fieldIndex) : null;
}

void DataSet::SetCellValue(int fieldIndex, const QVariant& value) {
    if (FState != State::Edit && FState != State::Insert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode."));
    // The value is stored as given; Field::SetValue normalizes before it gets here.
    FEditBuffer[fieldIndex] = value;
}

// ---------------------------------------------------------------------------------------
// Editing

// Rows are stored in the order of their ids: new rows get the next id and go to the end,
// and deleting or restoring rows keeps that order.
int DataSet::StorageIndexOf(Bookmark id) const {
    // Binary search by id over FRows; -1 when the id is no longer stored.
    const auto found = std::lower_bound(FRows.begin(), FRows.end(), id,
                                        [](const Row& row, Bookmark key) { return row.Id < key; });
    if (found == FRows.end() || found->Id != id)
        return -1;
    return int(found - FRows.begin());
}

void DataSet::MarkChanged() {
    // Copies every row once, before the first change since loading or merging; CancelUpdates
    // restores this copy.
    if (!FBaseline)
        FBaseline = FRows;
    ++FChangeCount;
}

void DataSet::Append() {
    CheckBrowseMode();
    // The new row is all NULLs and reaches FRows only on Post; FEditId -1 marks it as not stored.
    FEditBuffer = PacketRow(FFieldDefs.size());
    FEditId = -1;
    FState = State::Insert;
}

void DataSet::Edit() {
    CheckActive();
    // Does nothing while an edit or insert is already pending; on an empty view it becomes Append.
    if (FState != State::Browse)
        return;
    const Row* row = CurrentRow();
    if (!row) {
        Append();
        return;
    }
    FEditBuffer = row->Values;
    FEditId = row->Id;
    FState = State::Edit;
}

void DataSet::Post() {
    if (FState != State::Edit && FState != State::Insert)
        return;
    // Required fields are checked before anything changes, so a throw keeps the edit mode and its
    // buffer for correction.
    for (int i = 0; i < FieldCount(); ++i) {
        if (FFieldDefs.at(i).Required && !FEditBuffer.at(i).isValid())
            throw EDatabaseError(
                QStringLiteral("Field '%1' must have a value.").arg(FFieldDefs.at(i).Name));
    }
    // MarkChanged runs before FRows is touched so that the saved copy holds the rows as they were.
    MarkChanged();
    int storage = FState == State::Insert ? -1 : StorageIndexOf(FEditId);
    // A row whose id is no longer stored is added as a new row.
    const bool added = storage < 0;
    if (added) {
        FRows.push_back({FNextId++, std::move(FEditBuffer)});
        storage = int(FRows.size()) - 1;
        // A new row extends the locate index; an edited one may have changed its key, so the index
        // is dropped and rebuilt when next needed.
        IndexNewRow(storage);
    } else {
        FRows[size_t(storage)].Values = std::move(FEditBuffer);
        FLocateIndex.reset();
    }
    // Returns the state to Browse before the row is placed; FEditBuffer has already been moved
    // out.
    Cancel();
    PlaceInView(storage, added);
    FBof = FEof = FView.empty();
}

void DataSet::Cancel() {
    if (FState == State::Edit || FState == State::Insert)
        FState = State::Browse;
    FEditBuffer.clear();
    FEditId = -1;
}

void DataSet::Delete() {
    CheckActive();
    // An unposted insert is just discarded; a pending edit is discarded too rather than posted.
    if (FState == State::Insert) {
        Cancel();
        return;
    }
    Cancel();
    const Row* row = CurrentRow();
    if (!row)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset."));
    MarkChanged();
    FRows.erase(FRows.begin() + StorageIndexOf(row->Id));
    FLocateIndex.reset();
    // The cursor index is kept and clamped, so it lands on the row that followed the deleted one,
    // or on the new last row.
    RebuildView(std::nullopt);
    FBof = FEof = FView.empty();
}

void DataSet::EmptyDataSet() {
    CheckActive();
    Cancel();
    FRows.clear();
    FLocateIndex.reset();
    // The saved copy is dropped as well, so CancelUpdates cannot bring these rows back.
    FBaseline.reset();
    FChangeCount = 0;
    RebuildView(std::nullopt);
}

// Matches fields by name, exactly or ignoring case, and reads the source's current values, its
// edit buffer if editing. This data set must be in edit or insert mode, or the first SetValue
// throws; returns how many fields were copied.
int DataSet::CopyFields(const DataSet& source) {
    int copied = 0;
    for (int i = 0; i < source.FieldCount(); ++i) {
        const Field& from = source.Fields(i);
        if (Field* to = FindField(from.FieldName())) {
            to->SetValue(from.Value());
            ++copied;
        }
    }
    return copied;
}

void DataSet::MergeChangeLog() {
    CheckBrowseMode();
    // Accepts all changes: the current rows become the state CancelUpdates returns to.
    FBaseline.reset();
    FChangeCount = 0;
}

void DataSet::CancelUpdates() {
    CheckActive();
    Cancel();
    if (FBaseline) {
        const Bookmark current = GetBookmark();
        // The cursor follows its row when that id survives in the restored rows, else it keeps its
        // clamped position. FNextId is not rolled back, so later rows still get fresh ids.
        FRows = std::move(*FBaseline);
        FBaseline.reset();
        FLocateIndex.reset();
        RebuildView(current);
    }
    FChangeCount = 0;
}

// ---------------------------------------------------------------------------------------
// Order, search, filter

void DataSet::SetIndexFieldNames(const QString& fieldNames) {
    // While closed, the names are only kept; OpenWithRows resolves them, and throws there for an
    // unknown one.
    if (!Active()) {
        FIndexFieldNames = fieldNames;
        return;
    }
    CheckBrowseMode();
    // Resolved before FIndexFieldNames changes, so an unknown name leaves the old order in force;
    // the cursor stays on the same row.
    FIndexFields = ResolveFieldList(fieldNames);
    FIndexFieldNames = fieldNames;
    RebuildView(GetBookmark());
    FBof = FEof = FView.empty();
}

bool DataSet::Locate(const QString& keyFields, const QStringList& keyValues,
                     LocateOptions options) {
    CheckBrowseMode();
    const QList<int> fields = ResolveFieldList(keyFields);
    if (fields.isEmpty() || fields.size() != keyValues.size())
        throw EDatabaseError(
            QStringLiteral("Locate needs one value for each of the fields '%1'.").arg(keyFields));
    // Exact matches use the hashed locate index; case-insensitive or partial searches scan the
    // view. Key values pair with fields by position, as in Locate("Last;First", {"Smith", "Ann"}).
    // On failure the cursor does not move.
    const int position = options.CaseInsensitive || options.PartialKey
                             ? ScanLocate(fields, keyValues, options)
                             : IndexedLocate(fields, keyValues);
    if (position < 0)
        return false;
    FCurrent = position;
    FBof = FEof = false;
    return true;
}

// The first visible row whose texts equal the key, found through the locate index.
int DataSet::IndexedLocate(const QList<int>& fields, const QStringList& keyValues) {
    // The index covers every stored row, hidden ones too, and is rebuilt when asked for a
    // different field list.
    if (!FLocateIndex || FLocateIndex->Fields != fields) {
        FLocateIndex = LocateIndex{fields, {}};
        for (int i = 0; i < int(FRows.size()); ++i)
            IndexNewRow(i);
    }
    const auto found = FLocateIndex->Rows.constFind(keyValues);
    if (found == FLocateIndex->Rows.cend())
        return -1;
    int first = -1;
    // Of the rows with equal key, the one earliest in the view wins; hidden rows map to -1 and are
    // skipped.
    for (const int storage : *found) {
        const int position = ViewPositionOf(storage);
        if (position >= 0 && (first < 0 || position < first))
            first = position;
    }
    return first;
}

void DataSet::IndexNewRow(int storage) {
    // Nothing to extend until IndexedLocate has built an index.
    if (FLocateIndex)
        FLocateIndex->Rows[LocateKey(FRows[size_t(storage)], FLocateIndex->Fields)].push_back(
            storage);
}

QStringList DataSet::LocateKey(const Row& row, const QList<int>& fields) const {
    QStringList key;
    key.reserve(fields.size());
    for (const int field : fields)
        key.append(FieldValue::ToText(FFieldDefs.at(field), row.Values.at(field)));
    return key;
}

int DataSet::ScanLocate(const QList<int>& fields, const QStringList& keyValues,
                        LocateOptions options) const {
    const Qt::CaseSensitivity sensitivity =
        options.CaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString scratch;
    for (int i = 0; i < int(FView.size()); ++i) {
        const Row& row = FRows[size_t(FView[size_t(i)])];
        bool matches = true;
        for (qsizetype k = 0; k < fields.size() && matches; ++k) {
            const int field = fields.at(k);
            const QString& text =
                FieldValue::TextRef(FFieldDefs.at(field), row.Values.at(field), scratch);
            // A partial key matches by prefix, so "Sm" finds "Smith"; every key field must match.
            matches = options.PartialKey ? text.startsWith(keyValues.at(k), sensitivity)
                                         : text.compare(keyValues.at(k), sensitivity) == 0;
        }
        if (matches)
            return i;
    }
    return -1;
}

bool DataSet::Locate(const QString& keyField, const QString& keyValue, LocateOptions options) {
    return Locate(keyField, QStringList{keyValue}, options);
}

void DataSet::CheckFilterField(const FilterExpression* filter) const {
    // Only checked while open; on a closed data set FilterField throws at the next RebuildView.
    if (Active() && filter && !FindField(filter->FieldName()))
        ThrowFieldNotFound(filter->FieldName());
}

void DataSet::SetFilter(const QString& expression) {
    std::unique_ptr<FilterExpression> filter;
    // Parsed first, so a syntax error leaves the old filter in place; a blank expression clears
    // the filter.
    if (!expression.trimmed().isEmpty())
        filter = std::make_unique<FilterExpression>(FilterExpression::Parse(expression));
    if (FFiltered)
        CheckFilterField(filter.get());
    if (Active())
        CheckBrowseMode();
    FFilter = std::move(filter);
    FFilterText = expression;
    if (Active() && FFiltered) {
        // The view changes only when the filter is in use, and the cursor goes to the first row.
        RebuildView(std::nullopt);
        First();
    }
}

void DataSet::SetFiltered(bool filtered) {
    if (filtered)
        CheckFilterField(FFilter.get());
    if (Active())
        CheckBrowseMode();
    FFiltered = filtered;
    if (Active()) {
        RebuildView(std::nullopt);
        First();
    }
}

// ---------------------------------------------------------------------------------------
// Files

void DataSet::LoadFromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw FileOpenError(fileName);
    // The whole file is read into memory before parsing.
    LoadFromBytes(file.readAll());
}

void DataSet::SaveToFile(const QString& fileName, PacketFormat format) {
    // Encoded before the file is opened, so a failing encoding creates no file; QSaveFile replaces
    // the target only on commit, leaving the old file in place on any failure.
    const QByteArray bytes = SaveToBytes(format);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
}

void DataSet::LoadFromBytes(const QByteArray& bytes) {
    // The magic number picks the binary reader; anything else goes to the XML reader.
    LoadFromPacket(BinaryPacket::HasMagic(bytes) ? BinaryPacket::Read(bytes)
                                                 : XmlPacket::Read(bytes));
}

QByteArray DataSet::SaveToBytes(PacketFormat format) {
    // Posts a pending edit first, so the saved rows include it.
    CheckBrowseMode();
    const DataPacket packet = ToPacket();
    switch (format) {
    case PacketFormat::Binary:
        return BinaryPacket::Write(packet);
    case PacketFormat::Xml:
        return XmlPacket::Write(packet, false);
    case PacketFormat::XmlUtf8:
        return XmlPacket::Write(packet, true);
    }
    return {};
}

void DataSet::LoadFromPacket(DataPacket packet) {
    // Names are checked before Close, so a bad packet leaves the current contents open.
    CheckFieldNames(packet.Fields);
    Close();
    FFieldDefs = std::move(packet.Fields);
    RebuildFields();
    for (PacketRow& row : packet.Rows) {
        row.resize(FFieldDefs.size());
        for (int i = 0; i < FFieldDefs.size(); ++i)
            FieldValue::NormalizeInPlace(FFieldDefs.at(i), row[i]);
    }
    FLcid = packet.Lcid;
    OpenWithRows(std::move(packet.Rows));
}

DataPacket DataSet::ToPacket() const {
    CheckActive();
    // Saves every stored row, filtered ones included, in index order; equal keys stay in id order
    // because the sort is stable.
    std::vector<int> order(FRows.size());
    for (int i = 0; i < int(order.size()); ++i)
        order[size_t(i)] = i;
    if (!FIndexFields.isEmpty())
        std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
            return RowLess(FRows[size_t(a)], FRows[size_t(b)]);
        });
    DataPacket packet;
    packet.Fields = FFieldDefs;
    packet.Lcid = FLcid;
    for (int index : order)
        packet.Rows.append(FRows[size_t(index)].Values);
    return packet;
}
