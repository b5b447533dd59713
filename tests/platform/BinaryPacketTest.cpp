/*
 * Checks that BinaryPacket reads and writes the binary packet form, using packets assembled byte
 * by byte with the Fixture helpers (Packet, Column, Row, LE, Str1). Each packet is read through
 * BinaryPacket::Read and compared field by field and row by row. The cases cover every field type,
 * NULL and status values, the change log being folded into current rows, and refused layouts.
 * Truncated and randomly garbled input, exact write output, a write-read round trip and the shared
 * LittleEndian reader are covered too.
 */
#include "PacketFixtures.h"

#include "platform/BinaryPacket.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"
#include "platform/LittleEndian.h"
#include "platform/XmlPacket.h"

#include <gtest/gtest.h>

#include <random>

using namespace Fixture;

namespace {

// Two rows. In the second, status 1 for the last two columns marks them NULL, so no bytes follow
// for them. The bytes \xE3 and \xE7 must decode through the code page to "ã" and "ç", as the
// expected rows show.
const QByteArray VendorRows = Row(0, {0, 0, 0, 0, 0},
                                  Double(2014.0) + Str1("Cacor Corporation") + Str1("Ribeir\xE3o") +
                                      Str1("Suite 1") + LE(1, 2)) +
                              Row(0, {0, 0, 0, 1, 1},
                                  Double(2017.0) + Str1("Maca") +
                                      Str1("Ma\xE7"
                                           "aranduba"));

// The layout of the annotated demo file: float key, strings with WIDTH, boolean, and the
// table parameters of a provider packet plus parameters no reader knows.
QByteArray VendorPacket() {
    // MYSTERY is a parameter no reader knows, so the reader has to skip its bytes and still reach
    // LCID, which must come out as Lcid 1033.
    return Packet({Column("VendorNo", 0x00040008), StringColumn("VendorName", 30),
                   StringColumn("City", 20), StringColumn("Address2", 30),
                   Column("Preferred", 0x00030002)},
                  {Param("DEFAULT_ORDER", 0x00820002, LE(1, 4) + LE(1, 2)),
                   Param("PRIMARY_KEY", 0x00820002, LE(1, 4) + LE(1, 2)),
                   Param("MYSTERY", 0x80490002, LE(4, 2) + "abc" + '\0'),
                   Param("LCID", 0x00010004, LE(1033, 4))},
                  2, VendorRows);
}

// One column of the EveryType packet: its descriptor, its raw bytes in the row, and the value the
// reader must produce for it.
struct TypedColumn {
    const char* Name;
    QByteArray Descriptor;
    QByteArray Value; // empty: the column is NULL in the row
    QVariant Expected;
};

// One column of every type the format has, each followed by the next, so a type skipped
// with the wrong size shows up in every later value.
QList<TypedColumn> EveryType() {
    // The value occupies an 18-byte slot that is consumed whole, since the next column's bytes
    // start right after it. With DECIMALS 2 it must read as "-123.45".
    QByteArray bcd(18, '\0');
    bcd[0] = 5;
    bcd[1] = char(0x82);
    bcd[2] = 0x12;
    bcd[3] = 0x34;
    bcd[4] = 0x50;
    QByteArray fmtBcd(4, '\0');
    fmtBcd[0] = 1;
    fmtBcd[1] = 1;
    fmtBcd[2] = 0x50;
    // Shared by the Sql and SqlOff columns. SqlOff appends two more words, 2 and 30, which must
    // give an offset of 2*3600 + 30*60 = 9000 seconds.
    const QByteArray sqlStamp =
        LE(2020, 2) + LE(5, 2) + LE(6, 2) + LE(7, 2) + LE(8, 2) + LE(9, 2) + LE(10, 4);
    return {
        {"I1", Column("I1", 0x00010001), LE(quint8(-5), 1), qlonglong(-5)},
        {"I2", Column("I2", 0x00010002), LE(quint16(-2), 2), qlonglong(-2)},
        {"I4", Column("I4", 0x00010004), LE(123456, 4), qlonglong(123456)},
        {"I8", Column("I8", 0x00010008), LE(quint64(-1), 8), qlonglong(-1)},
        {"U1", Column("U1", 0x00020001), LE(200, 1), qulonglong(200)},
        {"U4", Column("U4", 0x00020004), LE(4000000000u, 4), qulonglong(4000000000u)},
        {"B", Column("B", 0x00030002), LE(1, 2), true},
        {"F8", Column("F8", 0x00040008, {SubType("Money")}), Double(8.5), 8.5},
        {"F10", Column("F10", 0x0004000A), LE(0xC000000000000000ull, 8) + LE(0x3FFF, 2), 1.5},
        {"F4", Column("F4", 0x001B0004), LE(0x40200000, 4), 2.5},
        {"Bcd", Column("Bcd", 0x00050012, {Width(32), Param("DECIMALS", 0x00020002, LE(2, 2))}),
         bcd, QStringLiteral("-123.45")},
        {"FmtBcd", Column("FmtBcd", 0x00120004), fmtBcd, QStringLiteral("0.5")},
        {"D", Column("D", 0x00060004), LE(731215, 4), QDate(2002, 12, 31)},
        {"T", Column("T", 0x00070004), LE(3723004, 4), QTime(1, 2, 3, 4)},
        {"DT", Column("DT", 0x00080008), Double(62927370303000.0), Utc(1995, 2, 2, 1, 5, 3)},
        {"Sql", Column("Sql", 0x00110010), sqlStamp, Utc(2020, 5, 6, 7, 8, 9, 10)},
        {"SqlOff", Column("SqlOff", 0x00240014), sqlStamp + LE(2, 2) + LE(30, 2),
         QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9, 10), Qt::OffsetFromUTC, 9000)},
        {"W", Column("W", 0x004A0002, {Width(10)}), LE(4, 2) + LE(0xE9, 2) + LE(0x20AC, 2),
         QString::fromUtf8("é€")},
        {"Memo", Column("Memo", 0x004B0004, {SubType("Text")}), LE(4, 4) + "n\xF6te",
         QString::fromUtf8("nöte")},
        {"Bin", Column("Bin", 0x004B0004, {SubType("Binary")}), LE(3, 4) + QByteArray("\0\1\2", 3),
         QByteArray("\0\1\2", 3)},
        {"Delayed", Column("Delayed", 0x004B0004, {SubType("Binary")}), LE(0x80000000u, 4),
         QVariant()},
        {"Fixed", Column("Fixed", 0x000B0004), QByteArray("\xDE\xAD\xBE\xEF"),
         QByteArray("\xDE\xAD\xBE\xEF")},
        {"Var", Column("Var", 0x004B0002, {Width(8)}), LE(3, 2) + "xyz", QByteArray("xyz")},
        {"Big", Column("Big", 0x00500001), Str1("ab"), QByteArray("ab")},
        {"Nul", StringColumn("Nul", 10), QByteArray(), QVariant()},
        {"End", StringColumn("End", 10), Str1("end"), QStringLiteral("end")},
    };
}

// Builds a single row from EveryType. An empty Value gets status 1 (NULL) and contributes no
// bytes, and all other values are concatenated in column order.
QByteArray EveryTypePacket() {
    QList<QByteArray> columns;
    QList<int> status;
    QByteArray values;
    for (const TypedColumn& column : EveryType()) {
        columns.append(column.Descriptor);
        status.append(column.Value.isEmpty() ? 1 : 0);
        values += column.Value;
    }
    return Packet(columns, {}, 1, Row(0, status, values), 2);
}

// A file saved with pending changes: every row version plus the change log.
QByteArray ChangeLogPacket(const QList<quint32>& extraLog = {}) {
    const QByteArray rows =
        Row(0, {0, 0, 0}, Str1("Alpha") + Str1("a1") + LE(1, 2)) + // 1 unchanged
        Row(1, {0, 0, 0}, Str1("Beta") + Str1("b1") + LE(0, 2)) +  // 2 superseded by 5
        Row(2, {0, 0, 0}, Str1("Gamma") + Str1("g1") + LE(1, 2)) + // 3 deleted
        Row(4, {0, 0, 2}, Str1("Delta") + Str1("d1")) +            // 4 inserted
        Row(8, {2, 0, 2}, Str1("b2")) +                            // 5 modifies 2
        Row(5, {0, 0, 0}, Str1("Eps") + Str1("e1") + LE(1, 2)) +   // 6 inserted, superseded
        Row(12, {2, 0, 2}, Str1("e2"));                            // 7 modifies 6
    // Read as triplets, rows numbered from 1. For example, {5, 2, 8} is row 5 modifying row 2, {3,
    // 0, 2} deletes row 3, and {4, 0, 4} inserts row 4.
    const QList<quint32> log =
        QList<quint32>{3, 0, 2, 4, 0, 4, 5, 2, 8, 6, 0, 4, 7, 6, 8} + extraLog;
    // The prefix holds the number of 4-byte words, 15 for the base log, not the number of
    // triplets.
    QByteArray logBytes = LE(quint64(log.size()), 4);
    for (quint32 n : log)
        logBytes += LE(n, 4);
    return Packet({StringColumn("Name", 20), StringColumn("Note", 20), Column("Flag", 0x00030002)},
                  {Param("CHANGE_LOG", 0x00820004, logBytes)}, 7, rows);
}

} // namespace

// The second row's NULL Address2 and Preferred must come back as invalid QVariants, not as empty
// strings or false.
TEST(BinaryPacket, ReadsProviderPacketWithNullsAndUnknownParameters) {
    const DataPacket packet = BinaryPacket::Read(VendorPacket());
    ASSERT_EQ(packet.Fields.size(), 5);
    EXPECT_EQ(packet.Fields.at(0).Type, FieldType::Float);
    EXPECT_EQ(packet.Fields.at(1), FieldDef::String(QStringLiteral("VendorName"), 30));
    EXPECT_EQ(packet.Fields.at(4), FieldDef::Boolean(QStringLiteral("Preferred")));
    EXPECT_EQ(packet.Lcid, 1033);
    ASSERT_EQ(packet.Rows.size(), 2);
    const PacketRow expected1 = {2014.0, QStringLiteral("Cacor Corporation"),
                                 QString::fromUtf8("Ribeirão"), QStringLiteral("Suite 1"), true};
    EXPECT_EQ(packet.Rows.at(0), expected1);
    const PacketRow expected2 = {2017.0, QStringLiteral("Maca"), QString::fromUtf8("Maçaranduba"),
                                 QVariant(), QVariant()};
    EXPECT_EQ(packet.Rows.at(1), expected2);
}

// Long has width 300, so its values carry a 2-byte length, while the narrower columns use a 1-byte
// length. A mix-up shifts every later value in the row.
TEST(BinaryPacket, LengthPrefixesEmptyStringsAndStatusValues) {
    const QByteArray long300(300, 'x');
    // Row 0 stores Short as length 1 holding only NUL. Row 3 gives Short status 3, which like 1
    // and 2 has no bytes after it.
    const QByteArray rows =
        Row(0, {0, 0, 0}, LE(1, 1) + '\0' + LE(300, 2) + long300 + Str1("a")) +
        Row(0, {0, 0, 0}, LE(0, 1) + LE(3, 2) + "abc" + Str1("b")) +
        Row(0, {1, 2, 0}, Str1("c")) + // NULL and "not changed": no bytes follow
        Row(0, {3, 0, 0}, LE(0, 2) + Str1("d"));
    const QByteArray bytes =
        Packet({StringColumn("Short", 20), StringColumn("Long", 300), StringColumn("Tail", 5)}, {},
               4, rows);

    const DataPacket packet = BinaryPacket::Read(bytes);
    ASSERT_EQ(packet.Rows.size(), 4);
    EXPECT_EQ(packet.Fields.at(1).Size, 300);
    EXPECT_EQ(packet.Rows.at(0).at(0), QString()); // length 1 + NUL: empty, not NULL
    EXPECT_TRUE(packet.Rows.at(0).at(0).isValid());
    EXPECT_EQ(packet.Rows.at(0).at(1).toString().size(), 300);
    EXPECT_EQ(packet.Rows.at(1).at(0), QString()); // length 0 is empty too
    EXPECT_TRUE(packet.Rows.at(1).at(0).isValid());
    EXPECT_EQ(packet.Rows.at(1).at(1), QStringLiteral("abc"));
    EXPECT_FALSE(packet.Rows.at(2).at(0).isValid());
    EXPECT_FALSE(packet.Rows.at(2).at(1).isValid()); // status 2 without predecessor
    EXPECT_EQ(packet.Rows.at(2).at(2), QStringLiteral("c"));
    EXPECT_FALSE(packet.Rows.at(3).at(0).isValid());
    EXPECT_EQ(packet.Rows.at(3).at(2), QStringLiteral("d"));
}

// A stored string longer than the declared width of 3 is kept to its first three characters, not
// refused.
TEST(BinaryPacket, StringsLongerThanTheirWidthAreCutOnLoad) {
    const QByteArray bytes = Packet({StringColumn("Code", 3)}, {}, 1, Row(0, {0}, Str1("ABCDEF")));
    EXPECT_EQ(BinaryPacket::Read(bytes).Rows.at(0).at(0), QStringLiteral("ABC"));
}

TEST(BinaryPacket, EveryFieldTypeIsReadInPlace) {
    const DataPacket packet = BinaryPacket::Read(EveryTypePacket());
    const QList<TypedColumn> columns = EveryType();
    ASSERT_EQ(packet.Rows.size(), 1);
    ASSERT_EQ(packet.Fields.size(), columns.size());
    for (qsizetype i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(columns.at(i).Name);
        EXPECT_EQ(packet.Fields.at(i).Name, QLatin1String(columns.at(i).Name));
        EXPECT_EQ(packet.Rows.at(0).at(i), columns.at(i).Expected);
        // QDateTime equality compares instants only, so the UTC offset of SqlOff must be checked
        // separately.
        if (columns.at(i).Expected.typeId() == QMetaType::QDateTime) {
            EXPECT_EQ(packet.Rows.at(0).at(i).toDateTime().offsetFromUtc(),
                      columns.at(i).Expected.toDateTime().offsetFromUtc());
        }
    }
    // Indices follow EveryType: 7 is F8, 10 is Bcd and 18 is Memo.
    EXPECT_EQ(packet.Fields.at(10).Type, FieldType::Bcd);
    EXPECT_EQ(packet.Fields.at(10).Size, 32);
    EXPECT_EQ(packet.Fields.at(10).Decimals, 2);
    EXPECT_EQ(packet.Fields.at(7).SubType, QStringLiteral("Money"));
    EXPECT_EQ(packet.Fields.at(18).SubType, QStringLiteral("Text"));
    EXPECT_TRUE(packet.Fields.at(18).IsMemo());
}

// Gamma is gone because row 3 is deleted. Beta takes "b2" from row 5 and keeps Name and Flag from
// row 2 through their status 2. Delta's Flag has status 2 with no predecessor, so it is NULL. Eps
// comes from row 7 over row 6.
TEST(BinaryPacket, ChangeLogLeavesTheCurrentRowsInPlace) {
    const QList<PacketRow> expected = {
        {QStringLiteral("Alpha"), QStringLiteral("a1"), true},
        {QStringLiteral("Beta"), QStringLiteral("b2"), false}, // unchanged fields inherited
        {QStringLiteral("Delta"), QStringLiteral("d1"), QVariant()},
        {QStringLiteral("Eps"), QStringLiteral("e2"), true},
    };
    EXPECT_EQ(BinaryPacket::Read(ChangeLogPacket()).Rows, expected);
    // Entries naming no row, a row replacing itself or a later row, or a cut-off triplet.
    EXPECT_EQ(BinaryPacket::Read(ChangeLogPacket({1, 7, 8, 99, 1, 8, 2, 2, 8, 0, 0, 8, 4})).Rows,
              expected);
}

// A composite column in the middle must be refused with an EDatabaseError that names the field in
// quotes, for each of the four type words.
TEST(BinaryPacket, CompositeFieldsAreRefusedByName) {
    for (const quint32 typeWord : {0x000C0002u, 0x000D0001u, 0x000E0001u, 0x000F0001u}) {
        SCOPED_TRACE(typeWord);
        const QByteArray bytes =
            Packet({StringColumn("Id", 5), Column("Items", typeWord), StringColumn("Child", 5)}, {},
                   0, {});
        try {
            BinaryPacket::Read(bytes);
            FAIL() << "read a composite field";
        } catch (const EDatabaseError& error) {
            EXPECT_TRUE(error.Message().contains(QLatin1String("'Items'")));
            EXPECT_TRUE(error.Message().contains(QLatin1String("not supported")));
        }
    }
}

TEST(BinaryPacket, RefusesDeltaLegacyAndMisplacedRows) {
    const QByteArray delta =
        Packet({StringColumn("A", 5)}, {Param("DATASET_DELTA", 0x00010004, LE(1, 4))}, 0, {});
    EXPECT_THROW(BinaryPacket::Read(delta), EDatabaseError);

    QByteArray legacy = VendorPacket();
    // Replacing the first four bytes gives the header a different leading word, which must be
    // refused.
    legacy.replace(0, 4, LE(0x0000ABCD, 4));
    EXPECT_THROW(BinaryPacket::Read(legacy), EDatabaseError);

    QByteArray misplaced = VendorPacket();
    // Changing this single byte of an otherwise valid vendor packet must also be refused.
    misplaced[22] = char(misplaced.at(22) + 1);
    EXPECT_THROW(BinaryPacket::Read(misplaced), EDatabaseError);
}

// Every proper prefix of each packet must throw EDatabaseError.
TEST(BinaryPacket, TruncatedOrGarbledInputFailsCleanly) {
    for (const QByteArray& whole : {VendorPacket(), EveryTypePacket(), ChangeLogPacket()}) {
        for (qsizetype size = 0; size < whole.size(); ++size) {
            SCOPED_TRACE(size);
            EXPECT_THROW(BinaryPacket::Read(whole.left(size)), EDatabaseError);
        }
        // The fixed seed makes the garbling repeatable, and each round changes 1 to 4 bytes,
        // cycling with round % 4. Any Exception counts as handled, but any other exception escapes
        // and fails the test.
        std::mt19937 random(7);
        for (int round = 0; round < 3000; ++round) {
            QByteArray garbled = whole;
            for (int flips = 1 + round % 4; flips > 0; --flips)
                garbled[qsizetype(random() % garbled.size())] = char(random());
            try {
                BinaryPacket::Read(garbled);
            } catch (const Exception&) {
            }
        }
    }
}

// Note has width 300, so its 2-byte length is used: "" is written as length 1 plus a NUL, and NULL
// as status 1 with no bytes. Only LCID is written as a parameter.
TEST(BinaryPacket, WritesTheMinimalProfileByteForByte) {
    DataPacket packet;
    packet.Fields = {FieldDef::String(QStringLiteral("PkgName"), 50),
                     FieldDef::String(QStringLiteral("Note"), 300),
                     FieldDef::Boolean(QStringLiteral("_ReadmeExists"))};
    packet.Lcid = 1033;
    packet.Rows = {{QStringLiteral("AGGRAPIDO"), QString(""), true},
                   {QStringLiteral("X"), QVariant(), false}};

    const QByteArray expected =
        Packet({StringColumn("PkgName", 50), StringColumn("Note", 300),
                Column("_ReadmeExists", 0x00030002)},
               {Param("LCID", 0x00010004, LE(1033, 4))}, 2,
               Row(0, {0, 0, 0}, Str1("AGGRAPIDO") + LE(1, 2) + '\0' + LE(1, 2)) +
                   Row(0, {0, 1, 0}, Str1("X") + LE(0, 2)));
    // Comparing hex dumps with spaces makes a mismatch show as readable bytes.
    EXPECT_EQ(BinaryPacket::Write(packet).toHex(' '), expected.toHex(' '));
}

TEST(BinaryPacket, WriteThenReadKeepsEveryType) {
    const DataPacket original = BinaryPacket::Read(EveryTypePacket());
    const DataPacket again = BinaryPacket::Read(BinaryPacket::Write(original));
    // A column without declared width is written with the width of its longest value.
    QList<FieldDef> expectedFields = original.Fields;
    ASSERT_EQ(expectedFields[23].Name, QStringLiteral("Big"));
    expectedFields[23].Size = 2;
    EXPECT_EQ(again.Fields, expectedFields);
    EXPECT_EQ(again.Rows, original.Rows);
}

// The name is longer than 31 bytes. Only its first 31 bytes may appear in the column's name, and
// the reader must still return the whole name.
TEST(BinaryPacket, LongFieldNamesTravelInFieldName) {
    DataPacket packet;
    const QString longName = QStringLiteral("AVeryLongFieldNameThatGoesBeyondThirtyOneBytes");
    packet.Fields = {FieldDef::String(longName, 5)};
    packet.Rows = {{QStringLiteral("v")}};
    const QByteArray bytes = BinaryPacket::Write(packet);
    EXPECT_TRUE(bytes.contains(Named(longName.left(31).toLatin1())));
    EXPECT_EQ(BinaryPacket::Read(bytes).Fields.at(0).Name, longName);
}

// The reader the packet, zip and PE code share: reads past the end give 0, never a byte
// outside the block.
TEST(LittleEndian, ReadsInsideTheBlockOnly) {
    // The cases are {1, 8}, which reads bytes 1 through 8; {8, 2} and {2, 8}, which would pass the
    // ninth byte and give 0; a negative offset, which gives 0; and a zero size, which also gives
    // 0.
    const QByteArray bytes("\x01\x02\x03\x04\x05\x06\x07\x08\xFF", 9);
    const struct {
        qint64 at;
        int size;
        quint64 value;
    } cases[] = {
        {0, 2, 0x0201}, {0, 4, 0x04030201}, {1, 8, 0xFF08070605040302ull},
        {8, 1, 0xFF},   {8, 2, 0},          {2, 8, 0},
        {-1, 2, 0},     {9, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LittleEndian::Read(bytes, c.at, c.size), c.value) << c.at << "+" << c.size;
    // U16 at 7 reads 0x08 then 0xFF, giving 0xFF08. U32 at 6 would need a byte past the end, so it
    // gives 0.
    EXPECT_EQ(LittleEndian::U16(bytes, 7), 0xFF08);
    EXPECT_EQ(LittleEndian::U32(bytes, 6), 0u);
    EXPECT_EQ(LittleEndian::U64(bytes, 0), 0x0807060504030201ull);

    // Only the first eight of the nine bytes count.
    EXPECT_EQ(LittleEndian::Value(bytes), 0x0807060504030201ull);
    // The top bit of the last byte is the sign: 0xFF gives -1 and 0x0080 gives -32768, while
    // 0x7FFE stays positive.
    EXPECT_EQ(LittleEndian::SignedValue(QByteArray("\xFF", 1)), -1);
    EXPECT_EQ(LittleEndian::SignedValue(QByteArray("\xFE\x7F", 2)), 0x7FFE);
    EXPECT_EQ(LittleEndian::SignedValue(QByteArray("\x00\x80", 2)), -32768);
    EXPECT_EQ(LittleEndian::SignedValue(QByteArray(8, '\xFF')), -1);
    EXPECT_EQ(LittleEndian::SignedValue(QByteArray()), 0);
}

// A field name ends at its first NUL, so that what is loaded can be saved in the XML form and
// loaded again; a name that is blank up to there is refused when loaded.
TEST(BinaryPacket, FieldNamesEndAtTheirFirstNul) {
    // "Area\0Code" must load as "Area".
    const QByteArray named =
        Packet({StringColumn(QByteArray("Area\0Code", 9), 5)}, {}, 1, Row(0, {0}, Str1("01")));
    const DataPacket packet = BinaryPacket::Read(named);
    ASSERT_EQ(packet.Fields.size(), 1);
    EXPECT_EQ(packet.Fields.at(0).Name, QStringLiteral("Area"));
    // The same DataSet is reloaded for the Latin-1 and the UTF-8 XML forms, so each load has to
    // replace what the last one left.
    DataSet dataSet;
    for (const bool utf8 : {false, true}) {
        dataSet.LoadFromPacket(XmlPacket::Read(XmlPacket::Write(packet, utf8)));
        EXPECT_EQ(dataSet.Fields(0).FieldName(), QStringLiteral("Area"));
        EXPECT_EQ(dataSet.Fields(0).AsString(), QStringLiteral("01"));
    }
    // The name up to its NUL is two form feeds, which counts as blank, so LoadFromBytes must
    // throw.
    const QByteArray blank =
        Packet({StringColumn(QByteArray("\f\f\0Code", 7), 5)}, {}, 1, Row(0, {0}, Str1("01")));
    EXPECT_THROW(dataSet.LoadFromBytes(blank), EDatabaseError);
}
