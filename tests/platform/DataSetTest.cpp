/*
 * Tests an in-memory table of typed fields: a cursor, edit states, a sort index, a filter, a
 * change log, and saving and loading in three packet formats. The fixture gives each test an
 * empty, active table of five package fields. AddPackage fills and posts one row, and Column reads
 * one field down the visible rows by moving the cursor. The last three tests make hundreds of
 * seeded random changes. They check that rows placed one at a time match a full re-sort, and that
 * Locate and bookmarks match a plain walk of the view.
 */
#include "PacketFixtures.h"

#include "platform/DataSet.h"

#include "TestRoot.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Four text fields with widths and one boolean. The list is the fixture's schema and also the
// expected FieldDefs after a load, so its order and widths must stay in step with those checks.
QList<FieldDef> PackageFields() {
    return {FieldDef::String(QStringLiteral("PkgName"), 50),
            FieldDef::String(QStringLiteral("AreaCode"), 10),
            FieldDef::String(QStringLiteral("Order"), 10),
            FieldDef::String(QStringLiteral("SWVersion"), 10),
            FieldDef::Boolean(QStringLiteral("_ReadmeExists"))};
}

// Leaves SWVersion unset, so it stays NULL. It always sets _ReadmeExists, to false by default, so
// rows added here never have a NULL boolean.
void AddPackage(DataSet& data, const QString& name, const QString& area, const QString& order,
                bool readme = false) {
    data.Append();
    data.FieldByName(QStringLiteral("PkgName")).SetAsString(name);
    data.FieldByName(QStringLiteral("AreaCode")).SetAsString(area);
    data.FieldByName(QStringLiteral("Order")).SetAsString(order);
    data.FieldByName(QStringLiteral("_ReadmeExists")).SetAsBoolean(readme);
    // Post places the row by the current index, and the cursor stays on it. Later tests depend on
    // that when they read RecNo or GetBookmark straight after adding a row.
    data.Post();
}

// The values of one field over the visible rows, walking the cursor as callers do.
QStringList Column(DataSet& data, const QString& field) {
    QStringList values;
    // First throws on a closed table. The walk leaves the cursor at Eof, so callers that need
    // their row back must return to it, as the randomized tests do with GotoBookmark.
    for (data.First(); !data.Eof(); data.Next())
        values.append(data.FieldByName(field).AsString());
    return values;
}

// Every test gets a fresh table with the package fields, already active and holding no rows.
class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Field definitions must be set before CreateDataSet opens the table. Calling the pair
        // again, as the Required test does, replaces the schema.
        Data.SetFieldDefs(PackageFields());
        Data.CreateDataSet();
    }
    DataSet Data;
};

} // namespace

TEST_F(DataSetTest, TextLongerThanTheWidthIsCutWhenStored) {
    Data.Append();
    // Thirteen characters go into a field of width 10, and only the first ten, "0010020030", are
    // kept on Post.
    Data.FieldByName(QStringLiteral("SWVersion")).SetAsString(QStringLiteral("0010020030004"));
    Data.FieldByName(QStringLiteral("PkgName")).SetValue(QString::fromUtf8("Città 😀"));
    Data.Post();
    // The value is read after Post, which is where the width cut and character conversion are
    // checked.
    EXPECT_EQ(Data.FieldByName(QStringLiteral("SWVersion")).AsString(),
              QStringLiteral("0010020030"));
    // Text fields hold what Windows-1252 can: other characters become "?".
    EXPECT_EQ(Data.FieldByName(QStringLiteral("PkgName")).AsString(), QString::fromUtf8("Città ?"));
}

// Both lookups ignore case. FindField reports a miss as nullptr, while FieldByName throws
// EDatabaseError. Fields(i) follows definition order, so index 4 is the boolean.
TEST_F(DataSetTest, FieldsAreFoundWithoutRegardToCase) {
    EXPECT_EQ(Data.FindField(QStringLiteral("pkgname")), &Data.Fields(0));
    EXPECT_EQ(&Data.FieldByName(QStringLiteral("_READMEEXISTS")), &Data.Fields(4));
    EXPECT_EQ(Data.FindField(QStringLiteral("Missing")), nullptr);
    EXPECT_THROW(Data.FieldByName(QStringLiteral("Missing")), EDatabaseError);
    EXPECT_EQ(Data.FieldCount(), 5);
    EXPECT_EQ(Data.FieldDefs(), PackageFields());
}

TEST_F(DataSetTest, ValuesChangeOnlyWhileEditing) {
    AddPackage(Data, QStringLiteral("A"), QStringLiteral("01"), QStringLiteral("1"));
    // In Browse state a field cannot be written, so a change needs Edit or Append first.
    EXPECT_THROW(Data.FieldByName(QStringLiteral("PkgName")).SetAsString(QStringLiteral("B")),
                 EDatabaseError);
    Data.Edit();
    Data.FieldByName(QStringLiteral("PkgName")).SetAsString(QStringLiteral("B"));
    EXPECT_EQ(Data.GetState(), DataSet::State::Edit);
    // Cancel throws away the pending value and restores "A".
    Data.Cancel();
    EXPECT_EQ(Data.FieldByName(QStringLiteral("PkgName")).AsString(), QStringLiteral("A"));
    Data.Edit();
    Data.FieldByName(QStringLiteral("PkgName")).SetAsString(QStringLiteral("C"));
    // Moving the cursor posts the pending edit rather than dropping it, so "C" stays.
    Data.Next(); // navigation posts the pending edit
    EXPECT_EQ(Data.GetState(), DataSet::State::Browse);
    EXPECT_EQ(Data.FieldByName(QStringLiteral("PkgName")).AsString(), QStringLiteral("C"));
}

TEST_F(DataSetTest, BooleansNullsAndTextForms) {
    Data.Append();
    Field& readme = Data.FieldByName(QStringLiteral("_ReadmeExists"));
    Field& name = Data.FieldByName(QStringLiteral("PkgName"));
    // A new row's boolean starts NULL, and reads as false and as an empty text.
    EXPECT_TRUE(readme.IsNull());
    EXPECT_FALSE(readme.AsBoolean());
    EXPECT_EQ(readme.AsString(), QString());
    readme.SetAsBoolean(true);
    // A boolean field shows true as "True".
    EXPECT_EQ(readme.AsString(), QStringLiteral("True"));
    // Text is parsed without regard to case, so "false" is read as false.
    readme.SetAsString(QStringLiteral("false"));
    EXPECT_FALSE(readme.AsBoolean());
    EXPECT_FALSE(readme.IsNull());
    readme.SetAsString(QString());
    EXPECT_TRUE(readme.IsNull()); // empty text is NULL for a non-text field
    // Text that is not a boolean form is refused with EConvertError, not stored as NULL.
    EXPECT_THROW(readme.SetAsString(QStringLiteral("maybe")), EConvertError);

    // A non-null empty QString is used here, and it stays a value in a text field.
    name.SetAsString(QString(""));
    EXPECT_FALSE(name.IsNull()); // but an empty text for a text field
    name.SetAsBoolean(true);
    // A text field holding a boolean stores the one-letter form "T". It reads back as true, and
    // "no" reads as false.
    EXPECT_EQ(name.AsString(), QStringLiteral("T"));
    EXPECT_TRUE(name.AsBoolean());
    name.SetAsString(QStringLiteral("no"));
    EXPECT_FALSE(name.AsBoolean());
    // An integer stored in a text field converts back to the same number.
    name.SetAsInteger(42);
    EXPECT_EQ(name.AsInteger(), 42);
    name.Clear();
    EXPECT_TRUE(name.IsNull());
}

// Each text must come back unchanged after it is stored in a field of its type. It then checks
// that values out of range or in the wrong format are refused.
TEST(DataSetFieldTypes, TextFormsConvertBackToTheSameValue) {
    // Field sizes matter here: the Integer field has width 2 and the Unsigned field width 1. The
    // Bcd field has width 10 with 2 decimals.
    const QList<FieldDef> defs = {
        {QStringLiteral("I2"), FieldType::Integer, 2, 0, {}, false, false, false},
        {QStringLiteral("U1"), FieldType::Unsigned, 1, 0, {}, false, false, false},
        {QStringLiteral("F"), FieldType::Float, 8, 0, {}, false, false, false},
        {QStringLiteral("Bcd"), FieldType::Bcd, 10, 2, {}, false, false, false},
        {QStringLiteral("D"), FieldType::Date, 0, 0, {}, false, false, false},
        {QStringLiteral("T"), FieldType::Time, 0, 0, {}, false, false, false},
        {QStringLiteral("DT"), FieldType::DateTime, 0, 0, {}, false, false, false},
    };
    const QStringList texts = {QStringLiteral("-300"),
                               QStringLiteral("255"),
                               QStringLiteral("0.1"),
                               QStringLiteral("-12.5"),
                               QStringLiteral("2002-12-31"),
                               QStringLiteral("01:02:03.004"),
                               QStringLiteral("1995-02-02 01:05:03")};
    DataSet data;
    data.SetFieldDefs(defs);
    data.CreateDataSet();
    data.Append();
    // The loop pairs defs and texts by index, so both lists must keep the same order and length.
    for (int i = 0; i < defs.size(); ++i) {
        SCOPED_TRACE(texts.at(i).toStdString());
        data.Fields(i).SetAsString(texts.at(i));
        EXPECT_EQ(data.Fields(i).AsString(), texts.at(i));
    }
    // The DateTime text, which has no zone, is read as that UTC moment.
    EXPECT_EQ(data.Fields(6).Value(), Fixture::Utc(1995, 2, 2, 1, 5, 3));
    // 40000 is above 32767, the largest value of a 2-byte signed integer, so the store is refused.
    EXPECT_THROW(data.Fields(0).SetAsString(QStringLiteral("40000")), EConvertError);
    // A width-1 unsigned field takes 0 to 255: 255 fits, and -1 is refused.
    EXPECT_THROW(data.Fields(1).SetAsInteger(-1), EConvertError);
    // Only a dot is accepted as the decimal mark, so "1,5" is refused.
    EXPECT_THROW(data.Fields(3).SetAsString(QStringLiteral("1,5")), EConvertError);
    // Only the year-month-day form is read, so "31/12/2002" is refused.
    EXPECT_THROW(data.Fields(4).SetAsString(QStringLiteral("31/12/2002")), EConvertError);
}

// Keys compare as text, so "10" sorts before "9". Lower-case "a" sorts before "B", so the order is
// not raw character codes. Rows with equal keys keep the order they were added in, as same-a
// before same-b shows.
TEST_F(DataSetTest, SortsByAFieldListAsText) {
    AddPackage(Data, QStringLiteral("p9"), QStringLiteral("02"), QStringLiteral("9"));
    AddPackage(Data, QStringLiteral("p10"), QStringLiteral("02"), QStringLiteral("10"));
    AddPackage(Data, QStringLiteral("first"), QStringLiteral("01"), QStringLiteral("5"));
    AddPackage(Data, QStringLiteral("same-a"), QStringLiteral("03"), QStringLiteral("1"));
    AddPackage(Data, QStringLiteral("same-b"), QStringLiteral("03"), QStringLiteral("1"));
    AddPackage(Data, QStringLiteral("lower"), QStringLiteral("a"), QStringLiteral("1"));
    AddPackage(Data, QStringLiteral("upper"), QStringLiteral("B"), QStringLiteral("1"));
    // Blanks after the semicolon in the field list are ignored, so both spellings give the same
    // order.
    for (const QString& names :
         {QStringLiteral("AreaCode;Order"), QStringLiteral("AreaCode; Order")}) {
        SCOPED_TRACE(names.toStdString());
        Data.SetIndexFieldNames(names);
        EXPECT_EQ(Column(Data, QStringLiteral("PkgName")),
                  QStringList({"first", "p10", "p9", "same-a", "same-b", "lower", "upper"}));
    }
    // An empty index returns to insertion order, which puts p9 first.
    Data.SetIndexFieldNames(QString());
    EXPECT_EQ(Column(Data, QStringLiteral("PkgName")).first(), QStringLiteral("p9"));
    // An index naming an unknown field throws EDatabaseError.
    EXPECT_THROW(Data.SetIndexFieldNames(QStringLiteral("AreaCode;Nope")), EDatabaseError);
}

// After an edit the row moves to its sorted place, and the cursor and bookmark follow it.
TEST_F(DataSetTest, PostedRowsTakeTheirSortedPlaceAndKeepTheCursor) {
    Data.SetIndexFieldNames(QStringLiteral("AreaCode;Order"));
    AddPackage(Data, QStringLiteral("b"), QStringLiteral("02"), QStringLiteral("1"));
    AddPackage(Data, QStringLiteral("a"), QStringLiteral("01"), QStringLiteral("1"));
    // After its Post, "a" (area 01) sorts ahead of "b" (area 02) and the cursor is on it at RecNo
    // 1.
    EXPECT_EQ(Data.RecNo(), 1);
    EXPECT_EQ(Data.FieldByName(QStringLiteral("PkgName")).AsString(), QStringLiteral("a"));
    const DataSet::Bookmark bookmarkA = Data.GetBookmark();
    Data.Edit();
    Data.FieldByName(QStringLiteral("AreaCode")).SetAsString(QStringLiteral("03"));
    Data.Post();
    // Changing the area to 03 moves "a" after "b", so the cursor now reads RecNo 2 and the
    // bookmark is unchanged.
    EXPECT_EQ(Data.RecNo(), 2);
    EXPECT_EQ(Data.GetBookmark(), bookmarkA);
    Data.First();
    EXPECT_TRUE(Data.GotoBookmark(bookmarkA));
    EXPECT_EQ(Data.FieldByName(QStringLiteral("PkgName")).AsString(), QStringLiteral("a"));
    // TextAt and ValueAt take a 0-based row and column in view order and do not move the cursor.
    EXPECT_EQ(Data.TextAt(0, 0), QStringLiteral("b"));
    EXPECT_EQ(Data.ValueAt(1, 4), QVariant(false));
    // Reading past the last row gives an invalid QVariant rather than throwing.
    EXPECT_FALSE(Data.ValueAt(2, 0).isValid());
}

TEST_F(DataSetTest, CursorWalksFromBofToEof) {
    // An empty table is at both Bof and Eof, with RecNo 0.
    EXPECT_TRUE(Data.Bof());
    EXPECT_TRUE(Data.Eof());
    EXPECT_EQ(Data.RecNo(), 0);
    AddPackage(Data, QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("1"));
    AddPackage(Data, QStringLiteral("b"), QStringLiteral("1"), QStringLiteral("1"));
    Data.First();
    EXPECT_TRUE(Data.Bof());
    EXPECT_FALSE(Data.Eof());
    Data.Next();
    EXPECT_FALSE(Data.Eof());
    Data.Next();
    // Moving past the last row sets Eof, and RecNo stays at the last row, 2.
    EXPECT_TRUE(Data.Eof());
    EXPECT_EQ(Data.RecNo(), 2);
    Data.Prior();
    Data.Prior();
    // Prior on the first row sets Bof and stays on row 1.
    EXPECT_TRUE(Data.Bof());
    EXPECT_EQ(Data.RecNo(), 1);
    // SetRecNo counts from 1.
    Data.SetRecNo(2);
    EXPECT_EQ(Data.FieldByName(QStringLiteral("PkgName")).AsString(), QStringLiteral("b"));
    Data.Last();
    // Last also reports Eof here, not only a Next past the end.
    EXPECT_TRUE(Data.Eof());
}

TEST_F(DataSetTest, LocatesWithOrWithoutRegardToCase) {
    AddPackage(Data, QStringLiteral("Alpha"), QStringLiteral("01"), QStringLiteral("1"));
    AddPackage(Data, QStringLiteral("beta"), QStringLiteral("01"), QStringLiteral("2"));
    AddPackage(Data, QStringLiteral("BETA"), QStringLiteral("02"), QStringLiteral("3"));
    Data.First();
    // By default the match is exact and case-sensitive, so "ALPHA" misses "Alpha".
    EXPECT_FALSE(Data.Locate(QStringLiteral("PkgName"), QStringLiteral("ALPHA")));
    // A failed Locate leaves the cursor where it was.
    EXPECT_EQ(Data.RecNo(), 1); // stays put
    EXPECT_TRUE(Data.Locate(QStringLiteral("PkgName"), QStringLiteral("BETA")));
    EXPECT_EQ(Data.FieldByName(QStringLiteral("Order")).AsString(), QStringLiteral("3"));
    // Ignoring case, the first match in view order wins: "beta" with Order 2, ahead of "BETA".
    EXPECT_TRUE(
        Data.Locate(QStringLiteral("pkgname"), QStringLiteral("BETA"), {.CaseInsensitive = true}));
    EXPECT_EQ(Data.FieldByName(QStringLiteral("Order")).AsString(), QStringLiteral("2"));
    // Several fields are joined with semicolons and matched to a list of values in the same order.
    EXPECT_TRUE(Data.Locate(QStringLiteral("PkgName;AreaCode"),
                            QStringList{QStringLiteral("beta"), QStringLiteral("02")},
                            {.CaseInsensitive = true}));
    EXPECT_EQ(Data.FieldByName(QStringLiteral("Order")).AsString(), QStringLiteral("3"));
    // PartialKey matches values that start with the key, so "al" finds "Alpha" on row 1.
    EXPECT_TRUE(Data.Locate(QStringLiteral("PkgName"), QStringLiteral("al"),
                            {.CaseInsensitive = true, .PartialKey = true}));
    EXPECT_EQ(Data.RecNo(), 1);
}

// The filter takes only "field = 'text'" and "field LIKE 'pattern'". A doubled quote stands for
// one quote, and blanks around the parts are ignored. Field names ignore case and may be
// bracketed, while values are compared exactly.
TEST(DataSetFilter, EqualityAndLikeExpressions) {
    const struct {
        // The expression string, passed to SetFilter through QString::fromUtf8.
        const char* Expression;
        // True when the single row "O'Brien" / "MIA1234" should stay visible under the expression.
        bool Passes;
    } cases[] = {
        {"QnCode = 'O''Brien'", true},
        {"QnCode='O''Brien'", true},
        {"  QnCode   =   'O''Brien'  ", true},
        {"QnCode = 'o''brien'", false},  // exact and case-sensitive
        {"QnCode = 'O''Brien '", false}, // blanks count
        {"qncode = 'O''Brien'", true},   // field names ignore case
        {"[QnCode] = 'O''Brien'", true},
        {"CodMin LIKE 'MI%'", true},
        {"CodMin like 'MI%'", true},
        {"CodMin LIKE '%12%'", true},
        {"CodMin LIKE 'MI_123'", false},
        {"CodMin LIKE 'MI_1234'", true},
        {"CodMin LIKE 'MI%4'", true},
        {"CodMin LIKE 'mi%'", false},
        {"CodMin LIKE '%'", true},
        {"CodMin LIKE ''", false},
        {"CodMin LIKE 'MI%%X'", false},
        {"CodMin LIKE '%A%A%A'", false},
    };
    DataSet data;
    data.SetFieldDefs({FieldDef::String(QStringLiteral("QnCode"), 50),
                       FieldDef::String(QStringLiteral("CodMin"), 50)});
    data.CreateDataSet();
    data.Append();
    data.FieldByName(QStringLiteral("QnCode")).SetAsString(QStringLiteral("O'Brien"));
    data.FieldByName(QStringLiteral("CodMin")).SetAsString(QStringLiteral("MIA1234"));
    data.Post();
    // Filtering is switched on before the loop, and each SetFilter re-applies at once, which is
    // why RecordCount changes per case.
    data.SetFiltered(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expression);
        data.SetFilter(QString::fromUtf8(c.Expression));
        EXPECT_EQ(data.RecordCount(), c.Passes ? 1 : 0);
    }
    // Switching the filter off brings the hidden row back.
    data.SetFiltered(false);
    EXPECT_EQ(data.RecordCount(), 1);
}

// An expression outside the two accepted forms throws EConvertError naming the expression. The
// filter already set is kept.
TEST(DataSetFilter, AnyOtherExpressionIsRefused) {
    const char* const expressions[] = {
        "QnCode",           "QnCode = ",       "QnCode = 'open",
        "QnCode == 'x'",    "QnCode <> 'x'",   "QnCode = 'x' AND CodMin = 'y'",
        "QnCode = \"x\"",   "= 'x'",           "QnCode LIKE'x'",
        "QnCode = 'x' 'y'", "QnCode IN ('x')", "QnCode LIKEWISE 'x'",
    };
    DataSet data;
    data.SetFieldDefs({FieldDef::String(QStringLiteral("QnCode"), 50)});
    data.CreateDataSet();
    // This valid filter is the one that must survive every refused expression.
    data.SetFilter(QStringLiteral("QnCode = 'kept'"));
    for (const char* expression : expressions) {
        SCOPED_TRACE(expression);
        try {
            data.SetFilter(QString::fromUtf8(expression));
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError& error) {
            // The message must quote the refused expression, so a caller can report which one
            // failed.
            EXPECT_TRUE(error.Message().contains(QString::fromUtf8(expression)));
        }
    }
    EXPECT_EQ(data.Filter(), QStringLiteral("QnCode = 'kept'"));
    // A filter naming an unknown field is accepted when set. It is refused only when filtering is
    // switched on, and Filtered then stays false.
    data.SetFilter(QStringLiteral("Nope = 'x'"));
    EXPECT_THROW(data.SetFiltered(true), EDatabaseError);
    EXPECT_FALSE(data.Filtered());
}

// A NULL value passes no condition, not even LIKE '%', which any text passes.
TEST(DataSetFilter, NullNeverPasses) {
    DataSet data;
    data.SetFieldDefs({FieldDef::String(QStringLiteral("A"), 5)});
    data.CreateDataSet();
    data.Append();
    data.Post();
    data.SetFilter(QStringLiteral("A LIKE '%'"));
    data.SetFiltered(true);
    EXPECT_EQ(data.RecordCount(), 0);
}

// The change log counts each posted append, edit and delete. AcceptChanges clears the count and
// keeps the rows. CancelUpdates returns to the state after the last accept.
TEST_F(DataSetTest, DeleteEmptyAndTheChangeLog) {
    AddPackage(Data, QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("1"));
    AddPackage(Data, QStringLiteral("b"), QStringLiteral("1"), QStringLiteral("2"));
    EXPECT_EQ(Data.ChangeCount(), 2);
    Data.AcceptChanges();
    EXPECT_EQ(Data.ChangeCount(), 0);

    Data.First();
    Data.Delete();
    // After the accept, a is deleted and b changed to "changed". Adding c gives the three changes
    // that CancelUpdates undoes, bringing back a and b.
    EXPECT_EQ(Column(Data, QStringLiteral("PkgName")), QStringList{QStringLiteral("b")});
    Data.Edit();
    Data.FieldByName(QStringLiteral("PkgName")).SetAsString(QStringLiteral("changed"));
    Data.Post();
    AddPackage(Data, QStringLiteral("c"), QStringLiteral("1"), QStringLiteral("3"));
    EXPECT_EQ(Data.ChangeCount(), 3);
    Data.CancelUpdates();
    EXPECT_EQ(Data.ChangeCount(), 0);
    EXPECT_EQ(Column(Data, QStringLiteral("PkgName")), QStringList({"a", "b"}));

    Data.Append();
    // Deleting a row still being inserted only cancels it, so RecordCount stays 2.
    Data.Delete(); // deleting the row being inserted only cancels it
    EXPECT_EQ(Data.RecordCount(), 2);
    Data.EmptyDataSet();
    EXPECT_EQ(Data.RecordCount(), 0);
    EXPECT_TRUE(Data.IsEmpty());
    // Delete with no rows throws.
    EXPECT_THROW(Data.Delete(), EDatabaseError);
}

TEST_F(DataSetTest, RequiredFieldsMustHaveAValue) {
    QList<FieldDef> defs = PackageFields();
    // Only PkgName is made required. The schema is then replaced on the fixture's table before
    // Append.
    defs[0].Required = true;
    Data.SetFieldDefs(defs);
    Data.CreateDataSet();
    Data.Append();
    // A failed Post keeps Insert state and the typed values, so the caller can fill the field and
    // post again.
    EXPECT_THROW(Data.Post(), EDatabaseError);
    EXPECT_EQ(Data.GetState(), DataSet::State::Insert);
    Data.FieldByName(QStringLiteral("PkgName")).SetAsString(QStringLiteral("x"));
    Data.Post();
    EXPECT_EQ(Data.RecordCount(), 1);
}

// CopyFields copies into the current row the fields whose names match, ignoring case, and returns
// how many. Values are cut to the target width: "07" into width 1 gives "0". Target fields with no
// match stay NULL.
TEST_F(DataSetTest, CopyFieldsByName) {
    AddPackage(Data, QStringLiteral("src"), QStringLiteral("07"), QStringLiteral("8"), true);
    DataSet other;
    other.SetFieldDefs({FieldDef::String(QStringLiteral("areacode"), 1),
                        FieldDef::Boolean(QStringLiteral("_ReadmeExists")),
                        FieldDef::String(QStringLiteral("Extra"), 5)});
    other.CreateDataSet();
    other.Append();
    EXPECT_EQ(other.CopyFields(Data), 2);
    other.Post();
    EXPECT_EQ(other.FieldByName(QStringLiteral("AreaCode")).AsString(), QStringLiteral("0")); // cut
    EXPECT_TRUE(other.FieldByName(QStringLiteral("_ReadmeExists")).AsBoolean());
    EXPECT_TRUE(other.FieldByName(QStringLiteral("Extra")).IsNull());
}

TEST_F(DataSetTest, ClosedDataSetsHaveNoRows) {
    AddPackage(Data, QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("1"));
    // Closing keeps the field definitions but hides all rows. RecordCount and Eof answer quietly,
    // while navigation, Append and saving throw.
    Data.Close();
    EXPECT_FALSE(Data.Active());
    EXPECT_EQ(Data.RecordCount(), 0);
    EXPECT_TRUE(Data.Eof());
    EXPECT_THROW(Data.First(), EDatabaseError);
    EXPECT_THROW(Data.Append(), EDatabaseError);
    EXPECT_THROW(Data.SaveToBytes(), EDatabaseError);
    EXPECT_EQ(Data.FieldCount(), 5); // the fields stay
}

// The rows are written in the order the index shows them: first, Città, nulls. Rows the filter
// hides are written too. Every format must load back the same schema, values, NULLs and empty
// texts. Re-saving a loaded table must give the same bytes.
TEST_F(DataSetTest, SavesAndLoadsFilesInEveryFormat) {
    Data.SetIndexFieldNames(QStringLiteral("AreaCode;Order"));
    AddPackage(Data, QString::fromUtf8("Città"), QStringLiteral("02"), QStringLiteral("1"), true);
    AddPackage(Data, QStringLiteral("first"), QStringLiteral("01"), QStringLiteral("1"));
    Data.Append();
    Data.FieldByName(QStringLiteral("PkgName")).SetAsString(QStringLiteral("nulls"));
    Data.FieldByName(QStringLiteral("AreaCode")).SetAsString(QStringLiteral("03"));
    // An empty, non-null Order must come back as empty and not as NULL.
    Data.FieldByName(QStringLiteral("Order")).SetAsString(QString(""));
    Data.Post();
    Data.SetFilter(QStringLiteral("PkgName = 'first'"));
    Data.SetFiltered(true); // saving keeps the rows the filter hides

    const auto scratch = TestRoot::NewScratchDir();
    for (const PacketFormat format :
         {PacketFormat::Binary, PacketFormat::Xml, PacketFormat::XmlUtf8}) {
        SCOPED_TRACE(int(format));
        const QString fileName = scratch->filePath(QStringLiteral("list.cds"));
        Data.SaveToFile(fileName, format);
        DataSet loaded;
        // No format is given, so loading finds the format from the file itself.
        loaded.LoadFromFile(fileName);
        EXPECT_EQ(loaded.FieldDefs(), PackageFields());
        // Loaded rows are not changes.
        EXPECT_EQ(loaded.ChangeCount(), 0);
        EXPECT_EQ(Column(loaded, QStringLiteral("PkgName")),
                  QStringList({"first", QString::fromUtf8("Città"), "nulls"}));
        // The third row, "nulls", has an empty Order, never had SWVersion set, and never had
        // _ReadmeExists set.
        loaded.Last();
        EXPECT_FALSE(loaded.FieldByName(QStringLiteral("Order")).IsNull());
        EXPECT_TRUE(loaded.FieldByName(QStringLiteral("SWVersion")).IsNull());
        EXPECT_TRUE(loaded.FieldByName(QStringLiteral("_ReadmeExists")).IsNull());
        EXPECT_EQ(loaded.SaveToBytes(format), TestRoot::ReadBytes(fileName));
    }
}

// Binary to XML and back gives the same binary bytes in both XML encodings, with non-ASCII text,
// "&" and "<" in the values. A row with an empty AreaCode is included.
TEST_F(DataSetTest, BinaryAndXmlFilesConvertIntoEachOther) {
    AddPackage(Data, QString::fromUtf8("Ärger & <Co>"), QStringLiteral("01"), QStringLiteral("1"),
               true);
    AddPackage(Data, QStringLiteral("b"), QString(""), QStringLiteral("2"));
    const QByteArray binary = Data.SaveToBytes(PacketFormat::Binary);
    DataSet viaXml;
    viaXml.LoadFromBytes(binary);
    DataSet back;
    back.LoadFromBytes(viaXml.SaveToBytes(PacketFormat::Xml));
    EXPECT_EQ(back.SaveToBytes(PacketFormat::Binary), binary);
    back.LoadFromBytes(viaXml.SaveToBytes(PacketFormat::XmlUtf8));
    EXPECT_EQ(back.SaveToBytes(PacketFormat::Binary), binary);
}

TEST(DataSetFiles, ReportsMissingFilesAndFilesWithoutPacket) {
    const auto scratch = TestRoot::NewScratchDir();
    DataSet data;
    // A file that does not exist throws EFOpenError, not EDatabaseError.
    EXPECT_THROW(data.LoadFromFile(scratch->filePath(QStringLiteral("none.cds"))), EFOpenError);

    // An empty file and a file holding other text both fail to load with EDatabaseError. The
    // message is upper-cased before the check, so only its wording is fixed.
    for (const QByteArray& content : {QByteArray(), QByteArray("<html>Proxy error</html>")}) {
        const QString fileName = scratch->filePath(QStringLiteral("page.cds"));
        TestRoot::WriteBytes(fileName, content);
        try {
            data.LoadFromFile(fileName);
            ADD_FAILURE() << "loaded " << content.toStdString();
        } catch (const EDatabaseError& error) {
            EXPECT_TRUE(error.Message().toUpper().contains(
                QLatin1String("MISSING DATA PROVIDER OR DATA PACKET")));
        }
    }

    data.SetFieldDefs({FieldDef::String(QStringLiteral("A"), 5)});
    data.CreateDataSet();
    // The save goes into a folder that does not exist, which must throw EFCreateError.
    EXPECT_THROW(data.SaveToFile(scratch->filePath(QStringLiteral("no/such/folder/x.cds"))),
                 EFCreateError);
}

// Loading replaces the table's fields with those in the packet. A closed table whose index names a
// field the packet lacks refuses the load and stays closed.
TEST(DataSetFiles, LoadingReplacesTheFieldsAndMayRefuseTheSortOrder) {
    DataSet source;
    source.SetFieldDefs({FieldDef::String(QStringLiteral("Other"), 5)});
    source.CreateDataSet();
    const QByteArray bytes = source.SaveToBytes();

    DataSet data;
    data.SetFieldDefs({FieldDef::String(QStringLiteral("A"), 5)});
    data.CreateDataSet();
    Field* old = data.FindField(QStringLiteral("A"));
    ASSERT_NE(old, nullptr);
    // After this load, the field A is gone and only Other can be found.
    data.LoadFromBytes(bytes);
    EXPECT_EQ(data.FindField(QStringLiteral("A")), nullptr);
    EXPECT_NE(data.FindField(QStringLiteral("Other")), nullptr);

    data.Close();
    // The index is set while the table is closed, so the missing field is only found at the load.
    data.SetIndexFieldNames(QStringLiteral("Missing"));
    EXPECT_THROW(data.LoadFromBytes(bytes), EDatabaseError);
    EXPECT_FALSE(data.Active());
}

// Rows added and changed one at a time land where a full re-sort of the view puts them,
// with equal keys in the order they were added, and the filter still applied.
TEST_F(DataSetTest, PostedRowsPlaceAsAFullSortWould) {
    // One run per index and filter setting, including no index, no filter and both together.
    struct Case {
        const char* Index;
        const char* Filter;
    };
    // Each pair is an index field list and a filter expression, and an empty filter means
    // filtering stays off.
    const Case cases[] = {{"", ""},
                          {"AreaCode", ""},
                          {"AreaCode;Order", ""},
                          {"AreaCode", "Order LIKE '1%'"},
                          {"", "Order = '2'"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Index) + " / " + c.Filter);
        DataSet data;
        data.SetFieldDefs(PackageFields());
        data.CreateDataSet();
        data.SetIndexFieldNames(QLatin1String(c.Index));
        data.SetFilter(QLatin1String(c.Filter));
        data.SetFiltered(!QLatin1String(c.Filter).isEmpty());
        quint32 seed = 7;
        // A fixed linear congruential generator, so every run makes the same steps. Using the bits
        // above the 16th gives better spread. From seed 7 the first call sets seed to 3429651764
        // and returns 52332 modulo range.
        const auto next = [&seed](int range) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 16) % quint32(range));
        };
        for (int step = 0; step < 300; ++step) {
            // The emptiness check comes first, so an edit is only tried when a row exists to pick.
            // About one step in three is an edit once rows exist.
            if (data.IsEmpty() || next(3) != 0) {
                AddPackage(data, QString::number(step), QString::number(next(5)),
                           QString::number(next(3)));
            } else {
                // RecordCount counts visible rows, so 1 + next(count) always picks a row in the
                // current view.
                data.SetRecNo(1 + next(data.RecordCount()));
                data.Edit();
                data.FieldByName(QStringLiteral("AreaCode")).SetAsString(QString::number(next(5)));
                data.FieldByName(QStringLiteral("Order")).SetAsString(QString::number(next(3)));
                data.Post();
            }
            // The bookmark of the row just posted, taken before Column moves the cursor away.
            const DataSet::Bookmark posted = data.GetBookmark();
            const QStringList placed = Column(data, QStringLiteral("PkgName"));
            // Setting the same index again forces a full re-sort, whose order must equal the one
            // built by placing each row as it was posted.
            data.SetIndexFieldNames(QLatin1String(c.Index));
            ASSERT_EQ(Column(data, QStringLiteral("PkgName")), placed) << "step " << step;
            // Only a non-negative bookmark is passed back to GotoBookmark.
            if (posted >= 0)
                data.GotoBookmark(posted);
        }
    }
}

// Exact searches and bookmarks find the row a walk over the visible rows finds, whatever
// was added, changed, deleted, sorted, filtered or undone between them.
TEST_F(DataSetTest, LocateAndBookmarksAgreeWithAWalkOfTheView) {
    // The same generator as above with a different seed, so the 400 steps repeat on every run.
    quint32 seed = 11;
    const auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % quint32(range));
    };
    // The row number a plain scan of the view gives for the first row with this name and area, or
    // 0 when there is none.
    const auto walkFind = [this](const QString& name, const QString& area) {
        for (int row = 0; row < Data.RecordCount(); ++row)
            if (Data.TextAt(row, 0) == name && Data.TextAt(row, 1) == area)
                return row + 1;
        return 0;
    };
    // The row number a cursor walk finds for the bookmark, or 0 when the row is deleted, undone or
    // hidden by the filter.
    const auto walkBookmark = [this](DataSet::Bookmark bookmark) {
        for (Data.First(); !Data.Eof(); Data.Next())
            if (Data.GetBookmark() == bookmark)
                return Data.RecNo();
        return 0;
    };
    const QStringList orders = {QString(), QStringLiteral("AreaCode"),
                                QStringLiteral("Order;PkgName")};
    // Bookmarks are never removed from this list, so later checks also try rows that are no longer
    // visible or no longer exist.
    QList<DataSet::Bookmark> bookmarks;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        // Values 5 to 7 fall to the default and add a row, so three steps in eight add one.
        switch (next(8)) {
        case 0:
            if (!Data.IsEmpty()) {
                Data.SetRecNo(1 + next(Data.RecordCount()));
                Data.Edit();
                Data.FieldByName(QStringLiteral("PkgName")).SetAsString(QString::number(next(20)));
                Data.Post();
            }
            break;
        case 1:
            if (!Data.IsEmpty()) {
                Data.SetRecNo(1 + next(Data.RecordCount()));
                Data.Delete();
            }
            break;
        case 2:
            Data.SetIndexFieldNames(orders.at(next(3)));
            break;
        case 3:
            Data.SetFilter(QStringLiteral("AreaCode = '%1'").arg(next(3)));
            Data.SetFiltered(next(2) == 0);
            break;
        case 4:
            // One time in four the log is thrown away with CancelUpdates, which can bring back
            // deleted rows and remove added ones. Otherwise it is merged.
            if (next(4) == 0)
                Data.CancelUpdates();
            else
                Data.MergeChangeLog();
            break;
        default:
            AddPackage(Data, QString::number(next(20)), QString::number(next(3)),
                       QString::number(next(5)));
            bookmarks.append(Data.GetBookmark());
        }
        // Names and areas come from the same ranges as the added rows, so searches often hit.
        const QString name = QString::number(next(20));
        const QString area = QString::number(next(3));
        const int expected = walkFind(name, area);
        Data.First();
        ASSERT_EQ(Data.Locate(QStringLiteral("PkgName;AreaCode"), {name, area}), expected > 0);
        // After a miss the cursor stays where First put it: row 1, or 0 when the view is empty.
        EXPECT_EQ(Data.RecNo(), expected > 0 ? expected : (Data.IsEmpty() ? 0 : 1));
        if (!bookmarks.isEmpty()) {
            const DataSet::Bookmark bookmark = bookmarks.at(next(int(bookmarks.size())));
            const int place = walkBookmark(bookmark);
            Data.First();
            // GotoBookmark must succeed exactly when the walk found the row, and land on the same
            // row number.
            ASSERT_EQ(Data.GotoBookmark(bookmark), place > 0);
            EXPECT_EQ(Data.RecNo(), place > 0 ? place : (Data.IsEmpty() ? 0 : 1));
        }
    }
}

// A full sort orders NULLs, empty texts and letter-case variants as rows placed one at a
// time do, for text indexes and for indexes with other types of field.
TEST_F(DataSetTest, AFullSortOrdersNullsAndCaseAsPlacementDoes) {
    // Areas cover two NULLs, two empty texts, case pairs, a non-ASCII letter and a longer text.
    // These are the cases where a full sort and one-at-a-time placement could disagree.
    const char* areas[] = {"b", "B", "", nullptr, "a", "A", "\xc3\xa4", "ab", "Ab", nullptr, ""};
    // The second index puts a boolean between the two text fields, so mixed field types are
    // compared too.
    for (const QString& index :
         {QStringLiteral("AreaCode;PkgName"), QStringLiteral("AreaCode;_ReadmeExists;PkgName")}) {
        SCOPED_TRACE(index.toStdString());
        Data.EmptyDataSet();
        Data.SetIndexFieldNames(index);
        int number = 0;
        for (const char* area : areas) {
            Data.Append();
            // PkgName cycles through 0, 1 and 2, and _ReadmeExists alternates, so rows with equal
            // areas still differ in later keys.
            Data.FieldByName(QStringLiteral("PkgName")).SetAsString(QString::number(number % 3));
            // A null entry leaves AreaCode unset, so it stays NULL rather than becoming empty.
            if (area)
                Data.FieldByName(QStringLiteral("AreaCode")).SetValue(QString::fromUtf8(area));
            Data.FieldByName(QStringLiteral("_ReadmeExists")).SetAsBoolean(number % 2 == 0);
            Data.Post();
            ++number;
        }
        const QStringList placed =
            Column(Data, QStringLiteral("AreaCode")) + Column(Data, QStringLiteral("PkgName"));
        // Setting the same index again re-sorts in full, and the result must match the order built
        // one row at a time.
        Data.SetIndexFieldNames(index);
        EXPECT_EQ(Column(Data, QStringLiteral("AreaCode")) +
                      Column(Data, QStringLiteral("PkgName")),
                  placed);
        Data.First();
        // NULL sorts before every value, empty text included, so the first row's area is NULL.
        EXPECT_TRUE(Data.FieldByName(QStringLiteral("AreaCode")).IsNull());
    }
}
