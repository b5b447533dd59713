/*
 * Tests reading and writing the XML data-packet form: both the Windows-1252 and UTF-8 encodings,
 * entity escapes, every field type, change-log rows, the tag-name form and field names needing
 * escapes. Packets are built as text by the Document and CityDocument helpers, or as DataPacket
 * values from the Fixture namespace. Results are compared row by row as QVariant lists. It also
 * checks that missing, truncated, garbled, composite and delta input fails with EDatabaseError,
 * and that typed values survive XML-to-binary round trips through BinaryPacket and DataSet.
 */
#include "PacketFixtures.h"

#include "platform/AnsiCodec.h"
#include "platform/BinaryPacket.h"
#include "platform/DataSet.h"
#include "platform/XmlPacket.h"

#include <gtest/gtest.h>

#include <random>

using namespace Fixture;

namespace {

// Both prologs end in two spaces, the exact bytes Write puts before the packet element, so written
// output can be compared byte for byte.
const QByteArray RawProlog = R"(<?xml version="1.0" standalone="yes"?>  )";
const QByteArray Utf8Prolog = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>  )";

// Wraps field, parameter and row fragments into one complete packet; params is inserted as given,
// so it may be "<PARAMS/>" or carry attributes.
QByteArray Document(const QByteArray& prolog, const QByteArray& fields, const QByteArray& params,
                    const QByteArray& rows) {
    return prolog + R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)" + fields + "</FIELDS>" +
           params + "</METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

// The second row has no Sym attribute, which must read as NULL, and an empty City, which must read
// as an empty string.
QByteArray CityDocument(const QByteArray& prolog, const QByteArray& city) {
    return Document(prolog,
                    R"(<FIELD attrname="City" fieldtype="string" WIDTH="20"/>)"
                    R"(<FIELD attrname="Sym" fieldtype="string" WIDTH="5"/>)"
                    R"(<FIELD attrname="Ok" fieldtype="boolean"/>)",
                    R"(<PARAMS LCID="1033"/>)",
                    "<ROW City=\"" + city +
                        R"(" Sym="&#128;" Ok="TRUE"/><ROW City="" Ok="false"/>)");
}

// The third row mixes empty strings with a NULL boolean, so Write must emit empty attributes for
// the strings and omit the boolean.
DataPacket MinimalPacket() {
    DataPacket packet;
    packet.Fields = {FieldDef::String(QStringLiteral("PkgName"), 50),
                     FieldDef::String(QStringLiteral("SWName"), 50),
                     FieldDef::Boolean(QStringLiteral("_ReadmeExists"))};
    packet.Lcid = 1033;
    packet.Rows = {{QStringLiteral("AGGRAPIDO"), QString::fromUtf8("Città"), true},
                   {QStringLiteral("X"), QVariant(), false},
                   {QString(""), QString(""), QVariant()}};
    return packet;
}

// Reading must throw EDatabaseError whose message contains the missing-packet text in any letter
// case; returning normally is a failure.
void ExpectMissingPacket(const QByteArray& bytes) {
    try {
        XmlPacket::Read(bytes);
        ADD_FAILURE() << "read a packet from " << bytes.toStdString();
    } catch (const EDatabaseError& error) {
        EXPECT_TRUE(error.Message().toUpper().contains(
            QLatin1String("MISSING DATA PROVIDER OR DATA PACKET")));
    }
}

} // namespace

// The last case declares UTF-8 but holds a lone Windows-1252 byte, so reading must fall back to
// the code page rather than fail or garble the text.
TEST(XmlPacket, ReadsBothEncodingsAndFallsBackFromFalseUtf8) {
    const struct {
        const char* Name;
        QByteArray Bytes;
    } cases[] = {
        {"raw Windows-1252", CityDocument(RawProlog, "Ribeir\xE3o")},
        {"UTF-8 declared", CityDocument(Utf8Prolog, "Ribeir\xC3\xA3o")},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + CityDocument(RawProlog, "Ribeir\xC3\xA3o")},
        {"UTF-8 declared, bytes are not", CityDocument(Utf8Prolog, "Ribeir\xE3o")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const DataPacket packet = XmlPacket::Read(c.Bytes);
        ASSERT_EQ(packet.Fields.size(), 3);
        EXPECT_EQ(packet.Fields.at(0), FieldDef::String(QStringLiteral("City"), 20));
        EXPECT_EQ(packet.Fields.at(2), FieldDef::Boolean(QStringLiteral("Ok")));
        EXPECT_EQ(packet.Lcid, 1033);
        ASSERT_EQ(packet.Rows.size(), 2);
        // A reference in an ANSI field is one byte of the code page: &#128; is the euro sign.
        const PacketRow first = {QString::fromUtf8("Ribeirão"), QString::fromUtf8("€"), true};
        EXPECT_EQ(packet.Rows.at(0), first);
        const PacketRow second = {QString(""), QVariant(), false};
        EXPECT_EQ(packet.Rows.at(1), second);
        // Compares against QVariant validity because an empty QString and a NULL could otherwise
        // be confused.
        EXPECT_TRUE(packet.Rows.at(1).at(0).isValid()); // empty, not NULL
    }
}

TEST(XmlPacket, EscapesAreReadAndWrittenAsTheWriterDoes) {
    // CR, LF, tab and backslash are escaped as three-digit decimal references, e.g. "&#013;" for
    // CR, alongside the five named XML entities.
    const QByteArray escaped = "a&lt;b&gt;c&amp;d&quot;e&apos;f&#013;&#010;&#009;&#092;g";
    const QString plain = QStringLiteral("a<b>c&d\"e'f\r\n\t\\g");
    const QByteArray bytes =
        Document(RawProlog, R"(<FIELD attrname="S" fieldtype="string" WIDTH="40"/>)", "<PARAMS/>",
                 "<ROW S=\"" + escaped + "\"/><ROW S=\"&#x41;&nbsp;&#65\"/>");
    const DataPacket packet = XmlPacket::Read(bytes);
    ASSERT_EQ(packet.Rows.size(), 2);
    EXPECT_EQ(packet.Rows.at(0).at(0), plain);
    // "&#x41;" is a hex reference read as "A"; the undeclared "&nbsp;" and "&#65" without its
    // semicolon are kept as literal text.
    EXPECT_EQ(packet.Rows.at(1).at(0), QStringLiteral("A&nbsp;&#65")); // unknown stays as is

    DataPacket out;
    out.Fields = {FieldDef::String(QStringLiteral("S"), 40)};
    out.Rows = {{plain}};
    // Writing the plain text must give back exactly the escaped form read above, so escaping is
    // symmetric.
    EXPECT_TRUE(XmlPacket::Write(out, false).contains("<ROW S=\"" + escaped + "\"/>"));
}

TEST(XmlPacket, WritesTheMinimalProfileInBothForms) {
    const QByteArray body = R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)"
                            R"(<FIELD attrname="PkgName" fieldtype="string" WIDTH="50"/>)"
                            R"(<FIELD attrname="SWName" fieldtype="string" WIDTH="50"/>)"
                            R"(<FIELD attrname="_ReadmeExists" fieldtype="boolean"/>)"
                            R"(</FIELDS><PARAMS LCID="1033"/></METADATA><ROWDATA>)"
                            R"(<ROW PkgName="AGGRAPIDO" SWName="Citt%1" _ReadmeExists="TRUE"/>)"
                            R"(<ROW PkgName="X" _ReadmeExists="FALSE"/>)"
                            R"(<ROW PkgName="" SWName=""/>)"
                            R"(</ROWDATA></DATAPACKET>)";
    // The raw form writes "à" as its single code-page byte, while the UTF-8 form writes its
    // two-byte sequence; the rest of the output is identical.
    EXPECT_EQ(XmlPacket::Write(MinimalPacket(), false),
              RawProlog + QByteArray(body).replace("%1", "\xE0"));
    EXPECT_EQ(XmlPacket::Write(MinimalPacket(), true),
              Utf8Prolog + QByteArray(body).replace("%1", "\xC3\xA0"));

    DataPacket empty;
    empty.Fields = {FieldDef::String(QStringLiteral("A"), 5)};
    // A packet with no rows and no LCID still writes an empty PARAMS element and an empty ROWDATA.
    EXPECT_TRUE(XmlPacket::Write(empty, false)
                    .endsWith("<PARAMS/></METADATA><ROWDATA></ROWDATA></DATAPACKET>"));
}

TEST(XmlPacket, ReadsEveryValueForm) {
    const QByteArray bytes = Document(
        RawProlog,
        R"(<FIELD attrname="I2" fieldtype="i2"/><FIELD attrname="I8" fieldtype="i8"/>)"
        R"(<FIELD attrname="U4" fieldtype="ui4"/><FIELD attrname="R8" fieldtype="r8"/>)"
        R"(<FIELD attrname="Area" fieldtype="r8"/><FIELD attrname="R4" fieldtype="r4"/>)"
        R"(<FIELD attrname="B" fieldtype="boolean"/><FIELD attrname="D" fieldtype="date"/>)"
        R"(<FIELD attrname="Hire" fieldtype="dateTime"/><FIELD attrname="Last" fieldtype="dateTime"/>)"
        R"(<FIELD attrname="T" fieldtype="time"/>)"
        R"(<FIELD attrname="Fix" fieldtype="fixed" DECIMALS="3" WIDTH="10"/>)"
        R"(<FIELD attrname="Remarks" fieldtype="bin.hex" SUBTYPE="Text" WIDTH="200"/>)"
        R"(<FIELD attrname="Pic" fieldtype="bin.hex" SUBTYPE="Binary"/>)"
        R"(<FIELD attrname="Uni" fieldtype="string.uni" WIDTH="20"/>)"
        R"(<FIELD attrname="Sql" fieldtype="SQLdateTime"/><FIELD attrname="N" fieldtype="I4"/>)",
        "<PARAMS/>",
        R"(<ROW I2="-7" I8="-9000000000" U4="4000000000" R8="8.5" Area="2777815" R4="0.25")"
        R"( B="true" D="19961130" Hire="19881228" Last="19950202T01:05:03000" T="01:02:03004")"
        R"( Fix="-123.450" Remarks="Interested in acquatics &amp; polo." Pic="AAEC")"
        R"( Uni="caf&#233; &#55357;&#56832;" Sql="20200506T07:08:09010" N=""/>)");
    const DataPacket packet = XmlPacket::Read(bytes);
    ASSERT_EQ(packet.Rows.size(), 1);
    // Integers read as qlonglong, ui4 as qulonglong, and "fixed" as a string with trailing zeros
    // dropped ("-123.450" becomes "-123.45"). Times carry milliseconds as three digits after the
    // seconds ("01:02:03004" is 1:02:03.004), binary blobs are base64 ("AAEC" is bytes 0, 1, 2),
    // and an empty i4 attribute is NULL.
    const PacketRow expected = {qlonglong(-7),
                                qlonglong(-9000000000),
                                qulonglong(4000000000u),
                                8.5,
                                2777815.0,
                                0.25,
                                true,
                                QDate(1996, 11, 30),
                                Utc(1988, 12, 28),
                                Utc(1995, 2, 2, 1, 5, 3),
                                QTime(1, 2, 3, 4),
                                QStringLiteral("-123.45"),
                                QStringLiteral("Interested in acquatics & polo."),
                                QByteArray("\0\1\2", 3),
                                QString::fromUtf8("café 😀"),
                                Utc(2020, 5, 6, 7, 8, 9, 10),
                                QVariant()};
    EXPECT_EQ(packet.Rows.at(0), expected);
    EXPECT_EQ(packet.Fields.at(11).Type, FieldType::Bcd);
    EXPECT_EQ(packet.Fields.at(11).Size, 10);
    EXPECT_EQ(packet.Fields.at(11).Decimals, 3);
    EXPECT_EQ(packet.Fields.at(16).Type, FieldType::Integer); // type names ignore case
}

TEST(XmlPacket, ChangeLogRowsAndInheritedBlobs) {
    // The change log is read in triples: "3 1 8" makes modified row 3 replace row 1, "2 0 4" marks
    // row 2 inserted and "4 0 2" marks row 4 deleted, so "Gone" disappears. The replacing row
    // takes Memo from the row it replaced because it has no Memo of its own.
    const QByteArray bytes =
        Document(RawProlog,
                 R"(<FIELD attrname="Name" fieldtype="string" WIDTH="10"/>)"
                 R"(<FIELD attrname="Memo" fieldtype="bin.hex" SUBTYPE="Text"/>)",
                 R"(<PARAMS CHANGE_LOG="2 0 4 3 1 8 4 0 2"/>)",
                 R"(<ROW RowState="1" Name="Beta" Memo="m1"/>)"
                 R"(<ROW RowState="4" Name="New"/>)"
                 R"(<ROW RowState="8" Name="Beta2"/>)"
                 R"(<ROW RowState="2" Name="Gone" Memo="x"/>)"
                 R"(<ROW Name="Keep"/>)");
    const QList<PacketRow> expected = {
        {QStringLiteral("Beta2"), QStringLiteral("m1")}, // in the place of the row it replaced
        {QStringLiteral("New"), QVariant()},
        {QStringLiteral("Keep"), QVariant()},
    };
    EXPECT_EQ(XmlPacket::Read(bytes).Rows, expected);
}

TEST(XmlPacket, ReadsTheTagNameFormAndOriginalFieldNames) {
    const QByteArray bytes = Document(
        RawProlog,
        R"(<FIELD tagname="Name" fieldtype="string" WIDTH="10"/>)"
        R"(<FIELD attrname="Area_Code" fieldname="Area Code" fieldtype="string" WIDTH="5"/>)",
        "<PARAMS/>", R"(<ROW Area_Code="01"><Name>a &amp; b</Name></ROW>)");
    const DataPacket packet = XmlPacket::Read(bytes);
    EXPECT_EQ(packet.Fields.at(1).Name, QStringLiteral("Area Code"));
    const PacketRow expected = {QStringLiteral("a & b"), QStringLiteral("01")};
    EXPECT_EQ(packet.Rows.at(0), expected);

    DataPacket out;
    out.Fields = {FieldDef::String(QStringLiteral("Area Code"), 5)};
    out.Rows = {{QStringLiteral("01")}};
    const QByteArray written = XmlPacket::Write(out, false);
    // A space cannot appear in an XML attribute name, so Write uses an underscore in attrname and
    // keeps the real name in fieldname, which reading prefers.
    EXPECT_TRUE(written.contains(R"(attrname="Area_Code" fieldname="Area Code")"));
    EXPECT_TRUE(written.contains(R"(<ROW Area_Code="01"/>)"));
    EXPECT_EQ(XmlPacket::Read(written).Fields.at(0).Name, QStringLiteral("Area Code"));
}

TEST(XmlPacket, RefusesCompositeUnknownAndDeltaPackets) {
    const QByteArray nested =
        Document(RawProlog,
                 R"(<FIELD attrname="Items" fieldtype="nested"><FIELDS>)"
                 R"(<FIELD attrname="X" fieldtype="i4"/></FIELDS><PARAMS/></FIELD>)",
                 "<PARAMS/>", "");
    const QByteArray adt =
        Document(RawProlog, R"(<FIELD attrname="Items" fieldtype="struct"/>)", "<PARAMS/>", "");
    // Nested and struct fields must be refused with a message naming the field in quotes; an
    // unknown type name or a DATASET_DELTA packet must also throw.
    for (const QByteArray& bytes : {nested, adt}) {
        try {
            XmlPacket::Read(bytes);
            ADD_FAILURE() << "read a composite field";
        } catch (const EDatabaseError& error) {
            EXPECT_TRUE(error.Message().contains(QLatin1String("'Items'")));
            EXPECT_TRUE(error.Message().contains(QLatin1String("not supported")));
        }
    }
    EXPECT_THROW(XmlPacket::Read(Document(RawProlog, R"(<FIELD attrname="A" fieldtype="weird"/>)",
                                          "<PARAMS/>", "")),
                 EDatabaseError);
    EXPECT_THROW(XmlPacket::Read(Document(RawProlog, R"(<FIELD attrname="A" fieldtype="i4"/>)",
                                          R"(<PARAMS DATASET_DELTA="1"/>)", "")),
                 EDatabaseError);
}

TEST(XmlPacket, InputWithoutPacketSaysSo) {
    ExpectMissingPacket("");
    ExpectMissingPacket("<html><head><title>502 Bad Gateway</title></head><body></body></html>");
    ExpectMissingPacket(QByteArray("garbage\0\1\2", 10));
    // A document whose root is DATAPACKETS, not DATAPACKET, counts as having no packet.
    ExpectMissingPacket(R"(<?xml version="1.0"?><DATAPACKETS/>)");
}

TEST(XmlPacket, TruncatedOrGarbledInputFailsCleanly) {
    const QByteArray whole = XmlPacket::Write(MinimalPacket(), true);
    const qsizetype start = whole.indexOf("<DATAPACKET");
    for (qsizetype size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        try {
            XmlPacket::Read(whole.left(size));
            ADD_FAILURE() << "read a truncated packet";
        } catch (const EDatabaseError& error) {
            // Every prefix must fail, but with the missing-packet message only while at most
            // "<DATAPACKET" itself is present: at start + 11 bytes the name is just complete, and
            // from start + 12 a different error must be given.
            EXPECT_EQ(error.Message() == MissingPacketMessage, size <= start + 11);
        }
    }
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        QByteArray garbled = whole;
        // Rounds cycle through 1 to 4 changed bytes (round 5 changes 2), each set to a character
        // from the table at a random position.
        for (int flips = 1 + round % 4; flips > 0; --flips)
            garbled[qsizetype(random() % garbled.size())] = "<>/=\"'&#; A\xE9\0"[random() % 14];
        // Garbled input may read or fail, but any failure must be an Exception, and reading must
        // not crash.
        try {
            XmlPacket::Read(garbled);
        } catch (const Exception&) {
        }
    }
    // 100000 open elements with no end must be rejected with EDatabaseError.
    const QByteArray deep = "<DATAPACKET>" + QByteArray("<a>").repeated(100000);
    EXPECT_THROW(XmlPacket::Read(deep), EDatabaseError);
}

TEST(XmlPacket, TypedValuesSurviveXmlAndBinaryRoundTrips) {
    DataPacket packet;
    FieldDef bcd{QStringLiteral("Bcd"), FieldType::Bcd, 12, 2, {}, false, false, false};
    FieldDef memo{QStringLiteral("Memo"), FieldType::Blob, 0,     0,
                  QStringLiteral("Text"), false,           false, false};
    FieldDef wideMemo = memo;
    wideMemo.Name = QStringLiteral("WideMemo");
    wideMemo.SubType = QStringLiteral("WideText");
    FieldDef blob = memo;
    blob.Name = QStringLiteral("Blob");
    blob.SubType = QStringLiteral("Binary");
    packet.Fields = {
        FieldDef::String(QStringLiteral("S"), 20),
        {QStringLiteral("W"), FieldType::WideString, 20, 0, {}, false, false, false},
        {QStringLiteral("I1"), FieldType::Integer, 1, 0, {}, false, false, false},
        {QStringLiteral("I8"), FieldType::Integer, 8, 0, {}, true, false, false},
        {QStringLiteral("U2"), FieldType::Unsigned, 2, 0, {}, false, true, false},
        FieldDef::Boolean(QStringLiteral("B")),
        {QStringLiteral("F8"), FieldType::Float, 8, 0, QStringLiteral("Money"), false, false, true},
        {QStringLiteral("F4"), FieldType::Float, 4, 0, {}, false, false, false},
        {QStringLiteral("F10"), FieldType::Float, 10, 0, {}, false, false, false},
        bcd,
        {QStringLiteral("D"), FieldType::Date, 0, 0, {}, false, false, false},
        {QStringLiteral("T"), FieldType::Time, 0, 0, {}, false, false, false},
        {QStringLiteral("DT"), FieldType::DateTime, 0, 0, {}, false, false, false},
        {QStringLiteral("Sql"), FieldType::SqlTimeStamp, 0, 0, {}, false, false, false},
        memo,
        wideMemo,
        blob,
    };
    packet.Rows = {
        {QString::fromUtf8("Città <&>"), QString::fromUtf8("Zürich 😀 \\"), qlonglong(-128),
         qlonglong(-9000000000000), qulonglong(65535), true, 0.1 + 0.2, 0.5, -1234.5,
         QStringLiteral("-1234.56"), QDate(1, 1, 1), QTime(23, 59, 59, 999),
         Utc(2002, 12, 31, 13, 14, 15, 16), Utc(1999, 1, 2, 3, 4, 5, 6),
         QStringLiteral("line 1\r\nline 2\t\"x\""), QString::fromUtf8("ωμέγα"),
         QByteArray("\0\xFF\x10", 3)},
        {QString(""), QString(""), QVariant(), qlonglong(0), QVariant(), false, QVariant(), 0.0,
         QVariant(), QStringLiteral("0"), QDate(2024, 2, 29), QTime(0, 0), Utc(2024, 2, 29),
         QVariant(), QString(""), QVariant(), QByteArray()},
    };
    // The expectation is a copy of the input rows, so only the noted blob difference is allowed.
    QList<PacketRow> expected = packet.Rows;
    expected[1][16] = QVariant(); // an empty binary blob is NULL, as the packets store it
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "raw");
        // Each encoding goes XML to binary to XML; the field definitions must come back equal, not
        // just the values.
        const DataPacket fromXml = XmlPacket::Read(XmlPacket::Write(packet, utf8));
        EXPECT_EQ(fromXml.Fields, packet.Fields);
        EXPECT_EQ(fromXml.Rows, expected);
        const QByteArray binary = BinaryPacket::Write(fromXml);
        const DataPacket fromBinary = BinaryPacket::Read(binary);
        EXPECT_EQ(fromBinary.Rows, expected);
        // A second binary write after another XML pass must give the same bytes, so neither form
        // loses or alters anything the other holds.
        EXPECT_EQ(BinaryPacket::Write(XmlPacket::Read(XmlPacket::Write(fromBinary, utf8))), binary);
    }
}

// A field name the binary form allows, with characters an XML name cannot hold as they are,
// is written so that the packet reads back with its value, and with its name as far as the
// form's code page holds it.
TEST(XmlPacket, FieldNamesOfAnyCharactersReadBack) {
    // Names with a byte-order mark, CR, LF, no-break space, line separator, entity-like characters
    // and a character outside the code page, none usable as raw XML names.
    const QString names[] = {QStringLiteral("O\uFEFFr"), QStringLiteral("a\nb"),
                             QStringLiteral("a\rb"),     QStringLiteral("a\u00A0b"),
                             QStringLiteral("a&b"),      QStringLiteral("a;b"),
                             QStringLiteral("a\u2028b"), QStringLiteral("\u4e2d")};
    for (const QString& name : names) {
        for (const bool utf8 : {false, true}) {
            SCOPED_TRACE(name.toStdString() + (utf8 ? " UTF-8" : " ANSI"));
            DataPacket packet;
            packet.Fields = {FieldDef::String(name, 10)};
            packet.Rows = {PacketRow{QVariant(QStringLiteral("v"))}};
            DataPacket read;
            try {
                read = XmlPacket::Read(XmlPacket::Write(packet, utf8));
            } catch (const Exception& error) {
                ADD_FAILURE() << qPrintable(error.Message());
                continue;
            }
            ASSERT_EQ(read.Fields.size(), 1);
            // In the ANSI form the name can only return as the code page maps it, so the expected
            // value goes through the same encode and decode.
            EXPECT_EQ(read.Fields.at(0).Name,
                      utf8 ? name : AnsiCodec::Decode(AnsiCodec::Encode(name)));
            ASSERT_EQ(read.Rows.size(), 1);
            EXPECT_EQ(read.Rows.at(0).value(0), QVariant(QStringLiteral("v")));
        }
    }
}

// A field name ends at its first NUL, so that a loaded packet can be saved and loaded again;
// a name that is blank up to there is refused when loaded.
TEST(XmlPacket, FieldNamesEndAtTheirFirstNul) {
    const auto packetNamed = [](const QByteArray& name) {
        return QByteArray("<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\">"
                          "<METADATA><FIELDS><FIELD attrname=\"A\" fieldname=\"") +
               name +
               "\" fieldtype=\"string\" WIDTH=\"5\"/></FIELDS><PARAMS/></METADATA>"
               "<ROWDATA><ROW A=\"01\"/></ROWDATA></DATAPACKET>";
    };
    DataSet dataSet;
    // The 9-byte name has a NUL after "Area", so the loaded field is named "Area".
    dataSet.LoadFromBytes(packetNamed(QByteArray("Area\0Code", 9)));
    EXPECT_EQ(dataSet.Fields(0).FieldName(), QStringLiteral("Area"));
    for (const PacketFormat format : {PacketFormat::Binary, PacketFormat::Xml}) {
        DataSet reloaded;
        // Saving in both formats and reloading must keep the cut name and the value "01".
        reloaded.LoadFromBytes(dataSet.SaveToBytes(format));
        EXPECT_EQ(reloaded.Fields(0).FieldName(), QStringLiteral("Area"));
        EXPECT_EQ(reloaded.Fields(0).AsString(), QStringLiteral("01"));
    }
    // Two form feeds before the NUL leave a blank name, which loading must refuse with
    // EDatabaseError.
    EXPECT_THROW(dataSet.LoadFromBytes(packetNamed(QByteArray("\f\f\0Code", 7))), EDatabaseError);
}
