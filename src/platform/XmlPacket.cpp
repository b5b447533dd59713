/*
 * Reads and writes data packets in their XML form. Read decodes the bytes by byte-order mark, by a
 * declared UTF-8, or else through the ANSI code page, then finds the DATAPACKET element. Field
 * definitions come from METADATA/FIELDS through ReadColumn, and each row from ROWDATA through
 * ReadRow and ParseValue. ChangeLog::VisibleRows then picks the rows to keep, using the CHANGE_LOG
 * numbers. Write normalizes the rows through PacketRules and builds the whole document as one
 * string. TypeNames serves both directions.
 */
#include "platform/XmlPacket.h"

#include "platform/AnsiCodec.h"
#include "platform/ChangeLog.h"
#include "platform/FieldValue.h"
#include "platform/PacketRules.h"
#include "platform/XmlElementTree.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace {

// One row of the type table: the writer's name, the field type, and its size. A size of 0 means
// the name does not fix the size.
struct TypeName {
    const char* Name;
    FieldType Type;
    int Size;
};

// Type names as the writer spells them; reading ignores letter case.
constexpr TypeName TypeNames[] = {
    {"string", FieldType::String, 0},
    {"string.uni", FieldType::WideString, 0},
    {"i1", FieldType::Integer, 1},
    {"i2", FieldType::Integer, 2},
    {"i4", FieldType::Integer, 4},
    {"i8", FieldType::Integer, 8},
    {"int", FieldType::Integer, 4},
    {"ui1", FieldType::Unsigned, 1},
    {"ui2", FieldType::Unsigned, 2},
    {"ui4", FieldType::Unsigned, 4},
    {"ui8", FieldType::Unsigned, 8},
    {"uint", FieldType::Unsigned, 4},
    {"boolean", FieldType::Boolean, 0},
    {"r4", FieldType::Float, 4},
    {"r8", FieldType::Float, 8},
    {"r10", FieldType::Float, 10},
    {"fixed", FieldType::Bcd, 0},
    {"fixedFMT", FieldType::FmtBcd, 0},
    {"date", FieldType::Date, 0},
    {"time", FieldType::Time, 0},
    {"dateTime", FieldType::DateTime, 0},
    {"SQLdateTime", FieldType::SqlTimeStamp, 0},
    {"SQLdateTimeOffset", FieldType::SqlTimeStampOffset, 0},
    {"bin.hex", FieldType::Blob, 0},
};

// Field types the reader refuses, compared ignoring case. A FIELD holding its own FIELDS is
// refused too.
const QStringList CompositeTypes = {QStringLiteral("nested"), QStringLiteral("struct"),
                                    QStringLiteral("array"), QStringLiteral("ref")};

// The writer's list, and the characters that would end an attribute name early.
const QString FieldNameSpecials = QStringLiteral(" ()#*!$%?/=<>\"'&\t");

// Accepts "true" in any case, or "1". A missing attribute is false, and so is any other text such
// as "yes".
bool IsTrue(const std::optional<QString>& text) {
    return text && (text->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
                    *text == QLatin1String("1"));
}

// A memo whose SUBTYPE is WideText keeps its characters as Unicode. Other memos go through the
// code page like String fields.
bool IsWideMemo(const FieldDef& def) {
    return def.IsMemo() && def.SubType.compare(QLatin1String("WideText"), Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------------------------------
// Reading

bool HasWidth(FieldType type) {
    // The types whose size comes from the WIDTH attribute rather than the type name. For every
    // other type, WIDTH is ignored.
    switch (type) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Bcd:
    case FieldType::FmtBcd:
    case FieldType::Bytes:
    case FieldType::VarBytes:
    case FieldType::Blob:
        return true;
    default:
        return false;
    }
}

// A field as the rows name it: by attribute, or (tagname form) by child element.
struct XmlColumn {
    FieldDef Def;
    // The attribute or child element name each row uses. It may differ from Def.Name when the
    // writer replaced characters.
    QString Key;
    // True in tagname form, where the value is the text of a child element of each row.
    bool AsElement = false;
};

XmlColumn ReadColumn(const XmlElement& field) {
    XmlColumn column;
    // When both attributes are given, attrname wins.
    const std::optional<QString> attrName = field.Attribute(u"attrname");
    const std::optional<QString> tagName = field.Attribute(u"tagname");
    if (!attrName && !tagName)
        PacketRules::ThrowDamaged(QStringLiteral("a FIELD without attrname"));
    column.Key = attrName ? *attrName : *tagName;
    column.AsElement = !attrName;
    FieldDef& def = column.Def;
    // A name ends at its first NUL, as the writer cuts it.
    def.Name = field.Attribute(u"fieldname").value_or(column.Key).section(QChar(0), 0, 0);
    const QString typeName = field.Attribute(u"fieldtype").value_or(QString());
    // A composite type or a nested FIELDS raises ThrowUnsupportedField before the type table is
    // searched.
    if (CompositeTypes.contains(typeName, Qt::CaseInsensitive) || field.Child(u"FIELDS"))
        PacketRules::ThrowUnsupportedField(def.Name);
    // Looks the name up ignoring case, so "I4" and "i4" both give a 4-byte Integer. A missing
    // fieldtype is empty and raises the unknown-type error.
    const auto* type = std::find_if(
        std::begin(TypeNames), std::end(TypeNames), [&typeName](const TypeName& entry) {
            return typeName.compare(QLatin1String(entry.Name), Qt::CaseInsensitive) == 0;
        });
    if (type == std::end(TypeNames))
        PacketRules::ThrowDamaged(
            QStringLiteral("field '%1' has the unknown type '%2'").arg(def.Name, typeName));
    def.Type = type->Type;
    def.Size = type->Size;
    const std::optional<QString> width = field.Attribute(u"WIDTH");
    // WIDTH overrides the table size only for HasWidth types, bounded to 0..65535. "string" with
    // WIDTH="40" gets Size 40, while "i2" keeps 2 whatever WIDTH says.
    if (width && HasWidth(def.Type))
        def.Size = qBound(0, width->toInt(), 0xFFFF);
    // DECIMALS is clamped to 0..63. A missing or non-numeric value gives 0.
    def.Decimals = qBound(0, field.Attribute(u"DECIMALS").value_or(QString()).toInt(), 63);
    def.SubType = field.Attribute(u"SUBTYPE").value_or(QString());
    def.ReadOnly = IsTrue(field.Attribute(u"readonly"));
    def.Required = IsTrue(field.Attribute(u"required"));
    // A link field is read as hidden, so it is written back as hidden="true".
    def.Hidden = IsTrue(field.Attribute(u"hidden")) || IsTrue(field.Attribute(u"linkfield"));
    return column;
}

// ANSI fields read a character reference as one byte of the code page, so &#128; is the
// euro sign; raw text decoded from Windows-1252 already is what it says. The result is
// always a copy of its own: the rows' texts then lie together instead of among the freed
// element tree, which later passes over the rows read much faster.
QString AnsiFromXml(const QString& text) {
    // Only units 0x80 to 0x9F are mapped, each as one byte through the code page. Other characters
    // are kept as they are.
    QString result = text;
    for (QChar& c : result) {
        if (c.unicode() >= 0x80 && c.unicode() <= 0x9F)
            c = AnsiCodec::Decode(QByteArray(1, char(c.unicode()))).at(0);
    }
    return result;
}

QDate ParseDate(const QString& text) {
    // The last four digits are month and day, and all the digits before them are the year, which
    // may be negative. An impossible day gives an invalid QDate, which the callers reject.
    static const QRegularExpression pattern(QStringLiteral("^(-?\\d+)(\\d\\d)(\\d\\d)$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    return QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
}

// "HH:MM:SSmmm": the last group is seconds and milliseconds together.
QTime ParseTime(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,2}):(\\d\\d):(\\d\\d)(\\d{0,3})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    // The fraction is padded on the right: "08:05:307" gives 30 seconds and 700 milliseconds. With
    // no fraction it is 0.
    const QString ms = match.captured(4).leftJustified(3, u'0');
    return QTime(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                 ms.toInt());
}

QDateTime ParseDateTime(const QString& text, bool withOffset) {
    static const QRegularExpression offsetPattern(QStringLiteral("([+-])(\\d\\d):(\\d\\d)$"));
    QString rest = text;
    int offset = 0;
    if (withOffset) {
        const QRegularExpressionMatch match = offsetPattern.match(rest);
        if (match.hasMatch()) {
            // A trailing "+HH:MM" or "-HH:MM" becomes seconds east of UTC: "-05:30" gives
            // -(5*60+30)*60 = -19800. Without such a suffix the offset stays 0.
            offset = (match.captured(2).toInt() * 60 + match.captured(3).toInt()) * 60;
            offset = match.captured(1) == QLatin1String("-") ? -offset : offset;
            rest.chop(match.capturedLength());
        }
    }
    const qsizetype t = rest.indexOf(u'T');
    const QDate date = ParseDate(t < 0 ? rest : rest.left(t));
    // A value without "T" is a date alone, taken as midnight.
    const QTime time = t < 0 ? QTime(0, 0) : ParseTime(rest.mid(t + 1));
    if (!date.isValid() || !time.isValid())
        return {};
    // Without an offset, the value is read as UTC.
    return withOffset ? QDateTime(date, time, Qt::OffsetFromUTC, offset)
                      : QDateTime(date, time, Qt::UTC);
}

QVariant TypedValue(const FieldDef& def, const QString& text) {
    switch (def.Type) {
    case FieldType::Boolean:
        // Any text starting with T or t is true. Everything else, "1" included, is false.
        return QVariant(text.startsWith(u'T') || text.startsWith(u't'));
    case FieldType::Date: {
        const QDate date = ParseDate(text);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    case FieldType::Time: {
        const QTime time = ParseTime(text);
        return time.isValid() ? QVariant(time) : QVariant();
    }
    case FieldType::DateTime:
    case FieldType::SqlTimeStamp:
    case FieldType::SqlTimeStampOffset: {
        const QDateTime dateTime = ParseDateTime(text, def.Type == FieldType::SqlTimeStampOffset);
        return dateTime.isValid() ? QVariant(dateTime) : QVariant();
    }
    case FieldType::Blob:
        // Memos are text, not base64. Wide memos are kept as they are; the others are mapped like
        // String fields.
        if (def.IsMemo())
            return IsWideMemo(def) ? text : AnsiFromXml(text);
        [[fallthrough]];
    case FieldType::Bytes:
    case FieldType::VarBytes: {
        QByteArray base64 = text.toLatin1();
        // Spaces and line breaks inside the base64 are dropped. Any other stray character makes
        // the decode fail, so the value is invalid and ParseValue raises the damaged-packet error.
        base64.replace(' ', QByteArray()).replace('\n', QByteArray()).replace('\r', QByteArray());
        const auto decoded =
            QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? QVariant(*decoded) : QVariant();
    }
    case FieldType::String:
        return AnsiFromXml(text);
    default:
        // Numbers and the remaining types stay as trimmed text here, for FieldValue::Normalize to
        // convert.
        return text.trimmed();
    }
}

QVariant ParseValue(const FieldDef& def, const QString& text) {
    // An empty value is NULL for any field whose IsText is false. Text fields parse it as empty
    // text.
    if (text.isEmpty() && !def.IsText())
        return {};
    const QVariant typed = TypedValue(def, text);
    if (!typed.isValid())
        PacketRules::ThrowDamaged(
            QStringLiteral("'%1' is not a valid value for field '%2'").arg(text, def.Name));
    // A conversion error from Normalize is raised again as a damaged-packet error carrying its
    // message.
    try {
        return FieldValue::Normalize(def, typed);
    } catch (const EConvertError& error) {
        PacketRules::ThrowDamaged(error.Message());
    }
}

StoredRow ReadRow(const XmlElement& element, const QList<XmlColumn>& columns) {
    StoredRow row;
    row.Status.reserve(columns.size());
    row.Values.reserve(columns.size());
    // RowState is a bit set, read as a number. A missing or non-numeric value gives 0.
    row.State = quint8(element.Attribute(u"RowState").value_or(QString()).toUInt());
    for (const XmlColumn& column : columns) {
        std::optional<QString> text;
        // Attribute form reads the row's attribute. Tagname form reads the child's text, CDATA
        // included.
        if (!column.AsElement) {
            text = element.Attribute(column.Key);
        } else if (const XmlElement* child = element.Child(column.Key)) {
            text = child->Text;
        }
        if (text) {
            const QVariant value = ParseValue(column.Def, *text);
            // Status and Values stay parallel, with one entry per column in column order.
            row.Status.append(value.isValid() ? ChangeLog::HasValue : ChangeLog::IsNull);
            row.Values.append(value);
            continue;
        }
        // A modified row leaves out the blobs it shares with the row it replaces.
        const bool inherits =
            column.Def.Type == FieldType::Blob && (row.State & ChangeLog::Modified);
        // So a missing blob in a modified row is NotChanged, and any other missing value is NULL.
        row.Status.append(inherits ? ChangeLog::NotChanged : ChangeLog::IsNull);
        row.Values.append(QVariant());
    }
    return row;
}

// Splits on single spaces and skips empty parts. A part toUInt rejects becomes 0.
QList<quint32> ParseNumbers(const QString& text) {
    QList<quint32> numbers;
    for (const QString& part : text.split(u' ', Qt::SkipEmptyParts))
        numbers.append(part.toUInt());
    return numbers;
}

// ---------------------------------------------------------------------------------------
// Writing

QString Escape(QStringView text, bool wide) {
    // The five markup characters become entities, and the backslash a character reference. Units
    // below 0x20 become decimal references of at least three digits, and so do units from 0x80 up
    // when wide is set. A tab gives "&#009;", and a character outside the BMP gives one reference
    // per surrogate unit, which the reader accepts.
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'<':
            result += QLatin1String("&lt;");
            break;
        case u'>':
            result += QLatin1String("&gt;");
            break;
        case u'&':
            result += QLatin1String("&amp;");
            break;
        case u'"':
            result += QLatin1String("&quot;");
            break;
        case u'\'':
            result += QLatin1String("&apos;");
            break;
        case u'\\':
            result += QLatin1String("&#092;");
            break;
        default:
            if (u < 0x20 || (wide && u >= 0x80))
                result += QStringLiteral("&#%1;").arg(int(u), 3, 10, QLatin1Char('0'));
            else
                result += c;
        }
    }
    return result;
}

QString TimeText(const QTime& time) {
    // Milliseconds follow the seconds without a separator, the form ParseTime reads back.
    return time.toString(QStringLiteral("HH:mm:sszzz"));
}

QString DateTimeText(const QDateTime& value, bool withOffset) {
    QString text = value.date().toString(QStringLiteral("yyyyMMdd"));
    // Midnight without an offset writes the date alone. With an offset, the time is always
    // written.
    if (value.time() != QTime(0, 0) || withOffset)
        text += u'T' + TimeText(value.time());
    if (withOffset) {
        text += FieldValue::UtcOffsetText(value);
    }
    return text;
}

QString ValueText(const FieldDef& def, const QVariant& value) {
    switch (def.Type) {
    case FieldType::String:
        return Escape(value.toString(), false);
    case FieldType::WideString:
        return Escape(value.toString(), true);
    case FieldType::Boolean:
        return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case FieldType::Float:
        // The shortest text that reads back as the same double.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case FieldType::Date:
        return value.toDate().toString(QStringLiteral("yyyyMMdd"));
    case FieldType::Time:
        return TimeText(value.toTime());
    case FieldType::DateTime:
    case FieldType::SqlTimeStamp:
    case FieldType::SqlTimeStampOffset:
        return DateTimeText(value.toDateTime(), def.Type == FieldType::SqlTimeStampOffset);
    case FieldType::Blob:
        if (def.IsMemo())
            return Escape(value.toString(), IsWideMemo(def));
        [[fallthrough]];
    case FieldType::Bytes:
    case FieldType::VarBytes:
        // Base64 without line breaks, which TypedValue decodes.
        return QString::fromLatin1(value.toByteArray().toBase64());
    default:
        // Integers, unsigned and BCD values are written as their QVariant text.
        return value.toString();
    }
}

QString TypeNameOf(const FieldDef& def) {
    for (const TypeName& entry : TypeNames) {
        // Takes the first table entry of the type whose size matches or is 0. An Integer of size 2
        // gives "i2"; one of size 3 matches no entry and falls through to "i4". A Float of size 8
        // gives "r8".
        if (entry.Type == def.Type && (entry.Size == 0 || entry.Size == def.Size))
            return QLatin1String(entry.Name);
    }
    // Bytes and VarBytes have no table entry and share the blob name. Read back, that name gives
    // Blob.
    if (def.Type == FieldType::Bytes || def.Type == FieldType::VarBytes)
        return QStringLiteral("bin.hex");
    return def.Type == FieldType::Float ? QStringLiteral("r8") : QStringLiteral("i4");
}

// A character a row attribute's name cannot hold as it is: punctuation, white space,
// invisible characters, and those either form would write as a character reference.
bool NeedsNameReplacement(QChar c) {
    // A character the code page cannot encode comes back from Encode as "?" and is replaced as
    // well.
    return FieldNameSpecials.contains(c) || c.isSpace() || !c.isPrint() ||
           AnsiCodec::Encode(QString(c)) == "?";
}

// Names with such characters get "_" in their place, the real name aside.
QString AttributeName(const QString& name) {
    // For example, "Qty/Box #" becomes "Qty_Box__".
    QString result = name;
    for (QChar& c : result) {
        if (NeedsNameReplacement(c))
            c = u'_';
    }
    return result;
}

QString FieldElement(const DataPacket& packet, qsizetype index) {
    const FieldDef& def = packet.Fields.at(index);
    const QString attrName = AttributeName(def.Name);
    // The replaced name goes in attrname, and the real one in fieldname only when the two differ.
    // ReadColumn takes fieldname first, so the real name is the one read back.
    QString xml = QStringLiteral("<FIELD attrname=\"%1\"").arg(Escape(attrName, false));
    if (attrName != def.Name)
        xml += QStringLiteral(" fieldname=\"%1\"").arg(Escape(def.Name, false));
    xml += QStringLiteral(" fieldtype=\"%1\"").arg(TypeNameOf(def));
    if (def.ReadOnly)
        xml += QLatin1String(" readonly=\"true\"");
    if (def.Required)
        xml += QLatin1String(" required=\"true\"");
    if (def.Hidden)
        xml += QLatin1String(" hidden=\"true\"");
    if (!def.SubType.isEmpty())
        xml += QStringLiteral(" SUBTYPE=\"%1\"").arg(Escape(def.SubType, false));
    const bool isBcd = def.Type == FieldType::Bcd || def.Type == FieldType::FmtBcd;
    // String, wide string and byte fields write the effective width from PacketRules. Blobs and
    // BCD write WIDTH only when Size is positive.
    if (def.Type == FieldType::String || def.Type == FieldType::WideString ||
        def.Type == FieldType::VarBytes || def.Type == FieldType::Bytes)
        xml += QStringLiteral(" WIDTH=\"%1\"").arg(PacketRules::EffectiveWidth(packet, index));
    else if ((def.Type == FieldType::Blob || isBcd) && def.Size > 0)
        xml += QStringLiteral(" WIDTH=\"%1\"").arg(def.Size);
    if (isBcd)
        xml += QStringLiteral(" DECIMALS=\"%1\"").arg(def.Decimals);
    return xml + QLatin1String("/>");
}

// What each row writes before a field's value: ' name="', the name as an attribute.
QStringList RowAttributeStarts(const DataPacket& packet) {
    QStringList starts;
    for (const FieldDef& def : packet.Fields)
        starts.append(u' ' + Escape(AttributeName(def.Name), false) + QLatin1String("=\""));
    return starts;
}

void AppendRowElement(QString& xml, const DataPacket& packet, const QStringList& attributeStarts,
                      const PacketRow& row) {
    xml += QLatin1String("<ROW");
    for (qsizetype i = 0; i < packet.Fields.size(); ++i) {
        // An invalid QVariant is NULL and writes no attribute. ReadRow reads it back as NULL,
        // since written rows carry no RowState.
        if (!row.at(i).isValid())
            continue;
        xml += attributeStarts.at(i);
        xml += ValueText(packet.Fields.at(i), row.at(i));
        xml += u'"';
    }
    xml += QLatin1String("/>");
}

} // namespace

QString XmlPacket::DecodeBytes(const QByteArray& bytes) {
    // After a UTF-8 byte-order mark, the rest is decoded as UTF-8.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    // After a UTF-16 byte-order mark, its byte order picks the decoder.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                            : QStringDecoder::Utf16BE);
        return decoder.decode(bytes.mid(2));
    }
    static const QRegularExpression declaration(
        QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']utf-?8[\"']"),
        QRegularExpression::CaseInsensitiveOption);
    // Only the first 200 bytes, read as Latin-1, are searched for a declaration naming UTF-8, with
    // or without the hyphen. Bytes that are not valid UTF-8 after all fall back to the code page.
    if (declaration.match(QString::fromLatin1(bytes.left(200))).hasMatch()) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
    }
    // Everything else is read with the code page, including declarations of other encodings.
    return AnsiCodec::Decode(bytes);
}

DataPacket XmlPacket::Read(const QByteArray& bytes) {
    const QString text = DecodeBytes(bytes);
    // The tag must be followed by white space, '/' or '>', so a longer name starting with
    // DATAPACKET does not match. Anything before the tag is skipped.
    static const QRegularExpression start(QStringLiteral("<DATAPACKET[\\s/>]"));
    const QRegularExpressionMatch found = start.match(text);
    if (!found.hasMatch())
        throw EMissingDataPacket();
    // Parse reads this one element. Anything after its end tag is ignored.
    const XmlElement root = XmlElementTree::Parse(text, found.capturedStart());

    const XmlElement* metadata = root.Child(u"METADATA");
    const XmlElement* fields = metadata ? metadata->Child(u"FIELDS") : nullptr;
    if (!fields)
        PacketRules::ThrowDamaged(QStringLiteral("no field definitions"));
    DataPacket packet;
    QList<XmlColumn> columns;
    for (const XmlElement& field : fields->Children) {
        // Only FIELD children count. columns and packet.Fields stay in step, one entry each.
        if (field.Name != QLatin1String("FIELD"))
            continue;
        columns.append(ReadColumn(field));
        packet.Fields.append(columns.last().Def);
    }

    QList<quint32> changeLog;
    if (const XmlElement* params = metadata->Child(u"PARAMS")) {
        // Delta packets are refused through PacketRules::ThrowDelta.
        if (IsTrue(params->Attribute(u"DATASET_DELTA")))
            PacketRules::ThrowDelta();
        if (const std::optional<QString> lcid = params->Attribute(u"LCID"))
            packet.Lcid = lcid->toInt();
        // Without a PARAMS element, LCID stays unset and the change log stays empty.
        changeLog = ParseNumbers(params->Attribute(u"CHANGE_LOG").value_or(QString()));
    }

    QList<StoredRow> rows;
    if (const XmlElement* rowData = root.Child(u"ROWDATA")) {
        for (const XmlElement& row : rowData->Children) {
            // Any element whose name begins with ROW is a row, whatever follows. Other children
            // are skipped.
            if (row.Name.startsWith(QLatin1String("ROW")))
                rows.append(ReadRow(row, columns));
        }
    }
    // The stored rows, with their states and statuses, go to ChangeLog::VisibleRows together with
    // the change-log numbers. Its result becomes the packet's rows.
    packet.Rows = ChangeLog::VisibleRows(rows, changeLog);
    return packet;
}

QByteArray XmlPacket::Write(const DataPacket& packet, bool utf8) {
    // Works on a copy, so the caller's packet is left as given. Only Rows are replaced, by
    // PacketRules::NormalizedRows.
    DataPacket normalized = packet;
    normalized.Rows = PacketRules::NormalizedRows(packet);
    // The declaration names UTF-8 only in UTF-8 form, which DecodeBytes looks for when reading
    // back. Without it, the reader falls to the code page, matching the ANSI encoding at the end.
    QString xml =
        utf8 ? QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>")
             : QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>");
    xml += QLatin1String("  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>");
    for (qsizetype i = 0; i < normalized.Fields.size(); ++i)
        xml += FieldElement(normalized, i);
    xml += QLatin1String("</FIELDS>");
    // LCID is written only when the packet has one. No CHANGE_LOG or DATASET_DELTA is written.
    xml += normalized.Lcid ? QStringLiteral("<PARAMS LCID=\"%1\"/>").arg(*normalized.Lcid)
                           : QStringLiteral("<PARAMS/>");
    xml += QLatin1String("</METADATA><ROWDATA>");
    const QStringList attributeStarts = RowAttributeStarts(normalized);
    for (const PacketRow& row : normalized.Rows)
        AppendRowElement(xml, normalized, attributeStarts, row);
    xml += QLatin1String("</ROWDATA></DATAPACKET>");
    // The whole document is encoded at once, either as UTF-8 or through the code page.
    return utf8 ? xml.toUtf8() : AnsiCodec::Encode(xml);
}
