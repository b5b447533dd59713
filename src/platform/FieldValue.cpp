/*
 * Converts values handed to a field into the single Qt type that each field type keeps, turns them
 * back into text, booleans and integers, and orders them for sorting. Normalize dispatches on
 * FieldDef::Type to one converter per type. Most converters parse text, check the value against
 * FieldDef::Size and raise EConvertError through ThrowConvert when it fails. NormalizeInPlace and
 * TextRef avoid copying String and WideString values that are already in stored form; they use the
 * code-page table that AnsiCharacters builds on first use. Compare orders by the stored type and
 * falls back to CompareText for text, memo and the remaining types.
 */
#include "platform/FieldValue.h"

#include "platform/AnsiCodec.h"
#include "platform/Exceptions.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Every conversion failure goes through here, so the message names the rejected text, the target
// kind and the field. Because it is [[noreturn]], the converters below can end on a call to it
// without a return.
[[noreturn]] void ThrowConvert(const FieldDef& def, const QString& text, const char* kind) {
    throw EConvertError(QStringLiteral("'%1' is not a valid %2 value for field '%3'")
                            .arg(text, QLatin1String(kind), def.Name));
}

// For every UTF-16 unit: whether the code page holds that character.
const std::vector<char>& AnsiCharacters() {
    // Built once, on first use, by decoding the bytes 1 to 255 through AnsiCodec and marking every
    // UTF-16 unit that results. Byte 0 is left out, so NUL is never marked. The table has one
    // entry for each of the 65536 units, so any QChar can index it without a bounds check.
    static const std::vector<char> characters = [] {
        QByteArray all;
        for (int b = 1; b < 256; ++b)
            all.append(static_cast<char>(b));
        std::vector<char> held(0x10000, 0);
        for (const QChar c : AnsiCodec::Decode(all))
            held[c.unicode()] = 1;
        return held;
    }();
    return characters;
}

QVariant CheckIntegerRange(const FieldDef& def, qlonglong value) {
    // Size is the width in bytes. A Size of 1 to 7 limits the value to that many signed bits;
    // anything else (0, negative, 8 or more) means the full 64 bits and no check. Example: Size 2
    // gives 16 bits and a limit of 32768, so -32768 through 32767 pass and 32768 throws.
    const int bits = def.Size >= 1 && def.Size < 8 ? def.Size * 8 : 64;
    if (bits < 64) {
        const qlonglong limit = qlonglong(1) << (bits - 1);
        if (value < -limit || value >= limit)
            ThrowConvert(def, QString::number(value), "integer");
    }
    return QVariant(value);
}

QVariant CheckUnsignedRange(const FieldDef& def, qulonglong value) {
    const int bits = def.Size >= 1 && def.Size < 8 ? def.Size * 8 : 64;
    // Uses the same width rule as the signed check: Size 1 admits 0 to 255 and 256 throws. The
    // shift stays below 64, so it is always defined.
    if (bits < 64 && value >= (qulonglong(1) << bits))
        ThrowConvert(def, QString::number(value), "unsigned integer");
    return QVariant(value);
}

QVariant IntegerValue(const FieldDef& def, const QVariant& value) {
    bool ok = false;
    qlonglong n = 0;
    // Text is trimmed and must be a whole integer, so "12.0" fails here rather than being rounded.
    if (value.typeId() == QMetaType::QString) {
        n = value.toString().trimmed().toLongLong(&ok);
    } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // 9.2e18 lies just below 2^63 (about 9.223e18), so llround cannot overflow, and NaN and
        // infinities fail. llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
        ok = std::isfinite(d) && std::fabs(d) < 9.2e18;
        n = ok ? std::llround(d) : 0;
    } else {
        n = value.toLongLong(&ok);
    }
    if (!ok)
        ThrowConvert(def, value.toString(), "integer");
    return CheckIntegerRange(def, n);
}

QVariant UnsignedValue(const FieldDef& def, const QVariant& value) {
    bool ok = false;
    qulonglong n = 0;
    // Text must parse as unsigned, and unsigned Qt types convert directly. Any other value is read
    // as signed and accepted only when it is zero or more, so -1 throws instead of wrapping to
    // 2^64-1.
    if (value.typeId() == QMetaType::QString)
        n = value.toString().trimmed().toULongLong(&ok);
    else if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::UInt)
        n = value.toULongLong(&ok);
    else if (const qlonglong signedValue = value.toLongLong(&ok); ok && signedValue >= 0)
        n = static_cast<qulonglong>(signedValue);
    else
        ok = false;
    if (!ok)
        ThrowConvert(def, value.toString(), "unsigned integer");
    return CheckUnsignedRange(def, n);
}

QVariant ToBooleanValue(const FieldDef& def, const QVariant& value) {
    // Non-text values follow QVariant's own truth rule. Only text goes through the word lists,
    // trimmed and lowercased, so " Yes " is true and anything outside both lists throws.
    if (value.typeId() != QMetaType::QString)
        return QVariant(value.toBool());
    const QString text = value.toString().trimmed().toLower();
    static const QStringList yes = {QStringLiteral("true"), QStringLiteral("t"),
                                    QStringLiteral("yes"), QStringLiteral("y"),
                                    QStringLiteral("1")};
    static const QStringList no = {QStringLiteral("false"), QStringLiteral("f"),
                                   QStringLiteral("no"), QStringLiteral("n"), QStringLiteral("0")};
    if (yes.contains(text))
        return QVariant(true);
    if (no.contains(text))
        return QVariant(false);
    ThrowConvert(def, value.toString(), "boolean");
}

QVariant FloatValue(const FieldDef& def, const QVariant& value) {
    bool ok = false;
    double d = value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok)
                                                    : value.toDouble(&ok);
    if (!ok)
        ThrowConvert(def, value.toString(), "floating point");
    // A 4-byte field keeps single precision: the value is rounded through float and widened again,
    // so 0.1 becomes the double nearest to the float 0.1.
    if (def.Size == 4)
        d = static_cast<double>(static_cast<float>(d));
    return QVariant(d);
}

QVariant DecimalValue(const FieldDef& def, const QVariant& value) {
    // A double is first written with the field's Decimals as fixed fraction digits, a negative
    // Decimals counting as 0. For example, 12.5 with Decimals 2 becomes "12.50", which
    // NormalizeDecimal then turns into "12.5".
    const QString text = value.typeId() == QMetaType::Double
                             ? QString::number(value.toDouble(), 'f', qMax(def.Decimals, 0))
                             : value.toString();
    const std::optional<QString> decimal = FieldValue::NormalizeDecimal(text);
    if (!decimal)
        ThrowConvert(def, text, "BCD");
    // Only digits count toward the 64-digit limit; the sign and the point do not.
    qsizetype digits = 0;
    for (QChar c : *decimal)
        digits += c.isDigit() ? 1 : 0;
    if (digits > 64)
        ThrowConvert(def, text, "BCD");
    return QVariant(*decimal);
}

// Keeps the wall-clock date and time and relabels them as UTC without shifting them, so 10:00 at
// +02:00 stays 10:00 UTC.
QDateTime AsUtc(const QDateTime& value) {
    return QDateTime(value.date(), value.time(), Qt::UTC);
}

QVariant DateValue(const FieldDef& def, const QVariant& value) {
    // A QDate or QDateTime is cut to its date. An invalid one becomes NULL rather than an error,
    // unlike text that does not parse.
    if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime)
        return value.toDate().isValid() ? QVariant(value.toDate()) : QVariant();
    const QDate date = QDate::fromString(value.toString().trimmed(), Qt::ISODate);
    if (!date.isValid())
        ThrowConvert(def, value.toString(), "date");
    return QVariant(date);
}

QVariant TimeValue(const FieldDef& def, const QVariant& value) {
    if (value.typeId() == QMetaType::QTime)
        return value.toTime().isValid() ? value : QVariant();
    // Text must be in ISO form, with optional milliseconds, for example "13:45:10.250".
    const QTime time = QTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
    if (!time.isValid())
        ThrowConvert(def, value.toString(), "time");
    return QVariant(time);
}

QVariant DateTimeValue(const FieldDef& def, const QVariant& value) {
    QDateTime dateTime;
    // A bare date becomes midnight UTC. Text is parsed as ISO and keeps whatever offset it states.
    if (value.typeId() == QMetaType::QDateTime)
        dateTime = value.toDateTime();
    else if (value.typeId() == QMetaType::QDate)
        dateTime = QDateTime(value.toDate(), QTime(0, 0), Qt::UTC);
    else
        dateTime = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
    if (!dateTime.isValid())
        ThrowConvert(def, value.toString(), "date and time");
    // The offset type keeps the value's own offset, fixed as a number of seconds, so a local-time
    // value no longer follows time-zone rules. The other date-time types drop the offset through
    // AsUtc.
    if (def.Type == FieldType::SqlTimeStampOffset)
        return QVariant(dateTime.toOffsetFromUtc(dateTime.offsetFromUtc()));
    return QVariant(AsUtc(dateTime));
}

QByteArray BytesOf(const QVariant& value) {
    // Byte arrays pass through unchanged; any other value is taken as text and encoded to the code
    // page.
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray()
                                                   : AnsiCodec::Encode(value.toString());
}

QVariant ByteValue(const FieldDef& def, const QVariant& value) {
    QByteArray bytes = BytesOf(value);
    // Bytes fields have a fixed width: the value is cut to Size and padded with NUL, so Size 4 and
    // "ab" give "ab" followed by two NUL bytes. VarBytes is only cut, and Size 0 leaves both types
    // as they are.
    if (def.Type == FieldType::Bytes && def.Size > 0) {
        bytes.truncate(def.Size);
        bytes.append(QByteArray(def.Size - bytes.size(), '\0'));
    } else if (def.Type == FieldType::VarBytes && def.Size > 0) {
        bytes.truncate(def.Size);
    }
    return QVariant(bytes);
}

QString DateTimeText(const QDateTime& value, bool withOffset) {
    // Milliseconds appear only when they are nonzero, so whole seconds print without a fraction.
    QString text = value.toString(value.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                                      : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (withOffset) {
        text += FieldValue::UtcOffsetText(value);
    }
    return text;
}

// The types whose text form is the QString they keep.
bool KeepsText(const FieldDef& def) {
    switch (def.Type) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Bcd:
    case FieldType::FmtBcd:
        return true;
    case FieldType::Blob:
        // A memo blob keeps a QString; a binary blob keeps bytes and needs conversion.
        return def.IsMemo();
    default:
        return false;
    }
}

const QString* HeldText(const QVariant& value) {
    // Points into the variant's own storage without copying. The pointer is valid only while that
    // variant is neither changed nor destroyed.
    return value.typeId() == QMetaType::QString ? static_cast<const QString*>(value.constData())
                                                : nullptr;
}

bool IsAnsiText(const QString& text) {
    const std::vector<char>& ansi = AnsiCharacters();
    // The empty text counts as code-page text. A text holding a NUL does not, since the table
    // never marks NUL.
    return std::all_of(text.cbegin(), text.cend(), [&](QChar c) { return ansi[c.unicode()]; });
}

// A text value the field stores as it is: most values that come from a file or that are
// stored again, taken without converting them anew.
bool StoredAsItIs(const FieldDef& def, const QVariant& value) {
    const QString* text = HeldText(value);
    // Only a QString that already fits the width qualifies; other variant types and overlong text
    // go through full conversion.
    if (!text || (def.Size > 0 && text->size() > def.Size))
        return false;
    // WideString accepts any characters, while String accepts only those the code page holds.
    return def.Type == FieldType::WideString || IsAnsiText(*text);
}

int CompareText(QStringView a, QStringView b) {
    // The case-insensitive order decides first. Only texts that are equal apart from letter case
    // are split, by the negated case-sensitive result, so "abc" sorts before "ABC".
    const int folded = a.compare(b, Qt::CaseInsensitive);
    if (folded != 0)
        return folded;
    return -a.compare(b, Qt::CaseSensitive);
}

template <typename T> int Order(const T& a, const T& b) {
    // Builds a three-way result from operator< alone, so a type used with it needs only that
    // operator.
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

QString FieldValue::ToAnsiText(const QString& text) {
    // Most texts hold only such characters and stay as they are, shared.
    if (IsAnsiText(text))
        return text;
    // The slow path copies unit by unit, stops at the first NUL, and turns each unit that the
    // table does not hold into '?'.
    const std::vector<char>& ansi = AnsiCharacters();
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isNull())
            break;
        // A surrogate pair is taken as one character: its low half is skipped, and the high half
        // alone decides the single output character.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        result += ansi[c.unicode()] ? c : QChar(u'?');
    }
    return result;
}

QString FieldValue::CutToWidth(const FieldDef& def, const QString& text) {
    // Width counts UTF-16 units, and a Size of 0 or less means no limit.
    if (def.Size <= 0 || text.size() <= def.Size)
        return text;
    return text.left(def.Size);
}

void FieldValue::NormalizeInPlace(const FieldDef& def, QVariant& value) {
    const bool text = def.Type == FieldType::String || def.Type == FieldType::WideString;
    // Only the text types take this shortcut: a value already in stored form is left untouched,
    // which avoids assigning back a copy. NULL and every other type are replaced by the result of
    // Normalize.
    if (text && value.isValid() && !value.isNull() && StoredAsItIs(def, value))
        return;
    value = Normalize(def, value);
}

std::optional<QString> FieldValue::NormalizeDecimal(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^([-+]?)(\\d*)(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    // Rejects a lone sign or a lone point, since both digit groups are then empty; "-.5" and "5."
    // pass.
    if (!match.hasMatch() || (match.captured(2).isEmpty() && match.captured(3).isEmpty()))
        return std::nullopt;
    QString whole = match.captured(2);
    QString fraction = match.captured(3);
    // Leading zeros are stripped but one digit is kept, an empty whole part becomes "0", and
    // trailing fraction zeros are dropped. Example: "+007.50" gives "7.5", and "-.5" gives "-0.5".
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    QString result = fraction.isEmpty() ? whole : whole + u'.' + fraction;
    // The minus is put back only when the result is nonzero, so "-0.00" normalizes to "0".
    if (match.captured(1) == QLatin1String("-") && result != QLatin1String("0"))
        result.prepend(u'-');
    return result;
}

QVariant FieldValue::Normalize(const FieldDef& def, const QVariant& value) {
    // A NULL in either form stays NULL for every type.
    if (!value.isValid() || value.isNull())
        return {};
    switch (def.Type) {
    case FieldType::String:
        // Text that is not already in stored form is first reduced to code-page characters and
        // then cut to the width. In that order, each '?' replacement counts toward the width and a
        // NUL ends the text before the cut.
        if (StoredAsItIs(def, value))
            return value;
        return QVariant(CutToWidth(def, ToAnsiText(value.toString())));
    case FieldType::WideString:
        if (StoredAsItIs(def, value))
            return value;
        return QVariant(CutToWidth(def, value.toString()));
    case FieldType::Integer:
        return IntegerValue(def, value);
    case FieldType::Unsigned:
        return UnsignedValue(def, value);
    case FieldType::Boolean:
        return ToBooleanValue(def, value);
    case FieldType::Float:
        return FloatValue(def, value);
    case FieldType::Bcd:
    case FieldType::FmtBcd:
        return DecimalValue(def, value);
    case FieldType::Date:
        return DateValue(def, value);
    case FieldType::Time:
        return TimeValue(def, value);
    case FieldType::DateTime:
    case FieldType::SqlTimeStamp:
    case FieldType::SqlTimeStampOffset:
        return DateTimeValue(def, value);
    case FieldType::Bytes:
        return ByteValue(def, value);
    case FieldType::VarBytes: {
        const QVariant bytes = ByteValue(def, value);
        // An empty VarBytes value is stored as NULL.
        return bytes.toByteArray().isEmpty() ? QVariant() : bytes;
    }
    case FieldType::Blob:
        if (!def.IsMemo()) // an empty blob is NULL, as the packets store it
            return BytesOf(value).isEmpty() ? QVariant() : QVariant(BytesOf(value));
        // A memo whose SubType is "Text", in any letter case, is limited to the code page; other
        // memos keep every character.
        if (def.SubType.compare(QLatin1String("Text"), Qt::CaseInsensitive) == 0)
            return QVariant(ToAnsiText(value.toString()));
        return QVariant(value.toString());
    }
    // Types without a case above normalize to NULL.
    return {};
}

QString FieldValue::ToText(const FieldDef& def, const QVariant& value) {
    if (!value.isValid())
        return {};
    switch (def.Type) {
    case FieldType::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Float:
        // Precision follows the stored width: 7 significant digits for 4-byte floats and 15
        // otherwise.
        return QString::number(value.toDouble(), 'g', def.Size == 4 ? 7 : 15);
    case FieldType::Date:
        return value.toDate().toString(Qt::ISODate);
    case FieldType::Time:
        // Milliseconds are written only when they are nonzero.
        return value.toTime().toString(value.toTime().msec() ? Qt::ISODateWithMs : Qt::ISODate);
    case FieldType::DateTime:
    case FieldType::SqlTimeStamp:
        return DateTimeText(value.toDateTime(), false);
    case FieldType::SqlTimeStampOffset:
        return DateTimeText(value.toDateTime(), true);
    case FieldType::Bytes:
    case FieldType::VarBytes:
        // Byte fields show their bytes decoded from the code page.
        return AnsiCodec::Decode(value.toByteArray());
    case FieldType::Blob:
        return def.IsMemo() ? value.toString() : AnsiCodec::Decode(value.toByteArray());
    default:
        return value.toString();
    }
}

const QString& FieldValue::TextRef(const FieldDef& def, const QVariant& value, QString& scratch) {
    // Returns a reference into value when it holds a QString and the type keeps text. Otherwise
    // the text is built into scratch, so the caller's scratch must outlive the returned reference.
    if (const QString* text = HeldText(value); text && KeepsText(def))
        return *text;
    scratch = ToText(def, value);
    return scratch;
}

QVariant FieldValue::FromText(const FieldDef& def, const QString& text) {
    // Empty text is NULL for non-text types, so an empty integer field reads back as NULL rather
    // than failing to parse.
    if (text.isEmpty() && !def.IsText())
        return {};
    return Normalize(def, QVariant(text));
}

bool FieldValue::ToBoolean(const FieldDef& def, const QVariant& value) {
    if (!value.isValid())
        return false;
    // A text field is true when its first character is T, t, Y or y; empty text is false.
    if (def.IsText()) {
        const QString text = value.toString();
        return !text.isEmpty() && QStringLiteral("TtYy").contains(text.at(0));
    }
    // Numeric and boolean fields follow QVariant's truth rule, where nonzero is true. Any other
    // type throws, with the value's text form in the message.
    if (def.Type == FieldType::Boolean || def.Type == FieldType::Integer ||
        def.Type == FieldType::Unsigned || def.Type == FieldType::Float)
        return value.toBool();
    ThrowConvert(def, ToText(def, value), "boolean");
}

qint64 FieldValue::ToInteger(const FieldDef& def, const QVariant& value) {
    if (!value.isValid())
        return 0;
    switch (def.Type) {
    case FieldType::Integer:
    case FieldType::Unsigned:
    case FieldType::Boolean:
        return value.toLongLong();
    default: {
        // Other types go through their text form and are parsed as a 64-bit Integer, Size 8, with
        // no range check. A Float holding 3 gives "3" and so 3, while 2.5 gives "2.5", which does
        // not parse and raises EConvertError.
        const FieldDef integer{def.Name, FieldType::Integer, 8, 0, {}, false, false, false};
        const QVariant text(ToText(def, value));
        return IntegerValue(integer, text).toLongLong();
    }
    }
}

int FieldValue::Compare(const FieldDef& def, const QVariant& a, const QVariant& b) {
    // NULL sorts before any value and two NULLs are equal; for example, Order(false, true) is -1.
    if (!a.isValid() || !b.isValid())
        return Order(a.isValid(), b.isValid());
    switch (def.Type) {
    case FieldType::Integer:
        return Order(a.toLongLong(), b.toLongLong());
    case FieldType::Unsigned:
        return Order(a.toULongLong(), b.toULongLong());
    case FieldType::Boolean:
        return Order(a.toBool(), b.toBool());
    case FieldType::Float:
        return Order(a.toDouble(), b.toDouble());
    case FieldType::Bcd:
    case FieldType::FmtBcd:
        // BCD text is compared as doubles, so "1.50" and "1.5" tie, and digits beyond double
        // precision do not affect the order.
        return Order(a.toString().toDouble(), b.toString().toDouble());
    case FieldType::Date:
        return Order(a.toDate(), b.toDate());
    case FieldType::Time:
        return Order(a.toTime(), b.toTime());
    case FieldType::DateTime:
    case FieldType::SqlTimeStamp:
    case FieldType::SqlTimeStampOffset:
        return Order(a.toDateTime(), b.toDateTime());
    case FieldType::Bytes:
    case FieldType::VarBytes:
        // Byte arrays are ordered bytewise, with a prefix sorting before the longer array.
        return Order(a.toByteArray(), b.toByteArray());
    default: {
        QString scratchA;
        QString scratchB;
        // Text, memo and the remaining types compare by their text form; TextRef borrows held
        // strings, so no copy is made for them.
        return CompareText(TextRef(def, a, scratchA), TextRef(def, b, scratchB));
    }
    }
}

bool FieldValue::ComparesAsText(const FieldDef& def) {
    // Memo blobs count as text here as well.
    return def.Type == FieldType::String || def.Type == FieldType::WideString || def.IsMemo();
}

int FieldValue::CompareTexts(std::optional<QStringView> a, std::optional<QStringView> b) {
    // nullopt stands for NULL and sorts first, which matches Compare.
    if (!a || !b)
        return Order(a.has_value(), b.has_value());
    return CompareText(*a, *b);
}

QString FieldValue::UtcOffsetText(const QDateTime& value) {
    // Turns the offset in seconds into whole minutes and prints the sign separately: -5400 s gives
    // -90 minutes and "-01:30".
    const int minutes = value.offsetFromUtc() / 60;
    return QStringLiteral("%1%2:%3")
        .arg(minutes < 0 ? u'-' : u'+')
        .arg(std::abs(minutes) / 60, 2, 10, QLatin1Char('0'))
        .arg(std::abs(minutes) % 60, 2, 10, QLatin1Char('0'));
}
