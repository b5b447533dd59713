/*
 * Reads and writes a binary data packet: a little-endian header, one descriptor per column with
 * its own named parameters, a packet-level parameter list, then one record per row. Read checks
 * the header, maps each column's type word to a FieldDef through MapColumn, and reads each row's
 * two-bit field statuses and values through ReadRow. It then hands the rows and the CHANGE_LOG
 * numbers to ChangeLog::VisibleRows. Write normalizes the rows through PacketRules, picks a Layout
 * per field with WriteLayout, and writes header, columns and LCID. It then patches the header's
 * flags and data offset once the metadata length is known.
 */
#include "platform/BinaryPacket.h"

#include "platform/AnsiCodec.h"
#include "platform/ChangeLog.h"
#include "platform/FieldValue.h"
#include "platform/LittleEndian.h"
#include "platform/PacketRules.h"

#include <QDateTime>
#include <QStringDecoder>

#include <cmath>
#include <cstring>

namespace {

// Size of the header as Write lays it out: magic 4 + major 2 + minor 2 + header size 4 + column
// count 2 + row count 4 + flags 4 + data offset 2 = 24 bytes. Read accepts a larger stored header
// size and seeks past the extra bytes.
constexpr int HeaderSize = 24;
// Read rejects a packet that starts with this value, with its own message, before it compares
// against Magic.
constexpr quint32 LegacyMagic = 0x0000ABCD;
// Read refuses a packet without this flag; Write always sets it.
constexpr quint32 FlagMetadata = 0x0001;
// When set, the header's 16-bit data offset must equal the byte where the rows begin. Write sets
// it only when the metadata ends within 0xFFFF bytes.
constexpr quint32 FlagDataOffset = 0x0002;
constexpr quint32 FlagXmlRows = 0x8000;
// Bits of the 16-bit attribute word that follows each column's type word.
constexpr quint16 AttrHidden = 0x01;
constexpr quint16 AttrReadOnly = 0x02;
constexpr quint16 AttrRequired = 0x04;
// Column names are written with a one-byte length and cut to this many UTF-8 bytes; WriteColumn
// then carries the whole name in a FIELDNAME parameter.
constexpr int MaxNameBytes = 31;
constexpr qint64 JulianDayBeforeDayOne = 1721425; // day number 1 is 0001-01-01
// 24 × 60 × 60 × 1000 milliseconds.
constexpr qint64 MsPerDay = 86400000;

// Base type codes of the type word.
enum TypeCode {
    CodeInteger = 1,
    CodeUnsigned = 2,
    CodeBoolean = 3,
    CodeFloat = 4,
    CodeBcd = 5,
    CodeDate = 6,
    CodeTime = 7,
    CodeDateTime = 8,
    CodeString = 9,
    CodeWideString = 10,
    CodeBytes = 11,
    // MapColumn rejects these four codes through PacketRules::ThrowUnsupportedField.
    CodeAdt = 12,
    CodeArray = 13,
    CodeNested = 14,
    CodeReference = 15,
    // Write marks the packet as major version 2 when any column code is above CodeBytes, so these
    // later codes raise the version.
    CodeSqlTimeStamp = 17,
    CodeFmtBcd = 18,
    CodeSingle = 27,
    CodeSqlTimeStampOffset = 36,
};

// How a value is laid out in the file, from the type word.
struct Layout {
    // Base type code from bits 16 to 21 of the type word.
    int Code = 0;
    // For a fixed value, its byte count; for a varying value, the width of its length prefix (1, 2
    // or 4); for an array, the size of each element.
    int Size = 0;
    // Bit 22 of the type word: the value is preceded by a length prefix of Size bytes.
    bool Varying = false;
    // Bit 23 of the type word: the value is a 32-bit element count followed by that many Size-byte
    // elements.
    bool Array = false;

    // Splits a type word into its fields; for example 0x00490002 gives Code 9 (CodeString), Size 2
    // and Varying, that is a string with a two-byte length prefix.
    static Layout FromTypeWord(quint32 word) {
        return {int((word >> 16) & 0x3F), int(word & 0xFFFF), (word & 0x00400000) != 0,
                (word & 0x00800000) != 0};
    }
    // Inverse of FromTypeWord without the Array bit, so a column that Write produces is never an
    // array.
    quint32 TypeWord() const {
        return quint32(Size) | (quint32(Code) << 16) | (Varying ? 0x00400000u : 0u);
    }
};

// Takes the bytes' little-endian 64-bit value and copies its bits into a double; memcpy
// reinterprets the bit pattern without any numeric conversion.
double DoubleFromBytes(const QByteArray& bytes) {
    const quint64 bits = LittleEndian::Value(bytes);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Same bit copy as DoubleFromBytes for a 32-bit single, keeping only the low 32 bits of the value.
float FloatFromBytes(const QByteArray& bytes) {
    const quint32 bits = quint32(LittleEndian::Value(bytes));
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// 80-bit extended: 64-bit mantissa with explicit integer bit, 15-bit exponent, sign.
double ExtendedFromBytes(const QByteArray& bytes) {
    // Bytes 0 to 7 hold the mantissa, bytes 8 and 9 the sign bit and the 15-bit biased exponent.
    const quint64 mantissa = LittleEndian::Value(bytes.left(8));
    const int signAndExponent = int(LittleEndian::Value(bytes.mid(8, 2)));
    const int exponent = signAndExponent & 0x7FFF;
    const double sign = (signAndExponent & 0x8000) ? -1.0 : 1.0;
    // Shifting out the explicit integer bit leaves only the fraction bits: any fraction bit set
    // means NaN, none means infinity.
    if (exponent == 0x7FFF)
        return mantissa << 1 ? std::nan("") : sign * HUGE_VAL;
    // The integer bit sits at bit 63, so the value is mantissa × 2^(exponent − 16383 − 63); for
    // 1.0 the mantissa is 2^63 and the exponent 16383, giving 2^63 × 2^−63 = 1.
    return sign * std::ldexp(double(mantissa), exponent - 16383 - 63);
}

// frexp yields |value| = fraction × 2^e with fraction in [0.5, 1); scaling the fraction by 2^64
// puts its leading bit at bit 63, the explicit integer bit. The biased exponent is therefore e − 1
// + 16383. For 1.0, frexp gives 0.5 and e = 1, so the mantissa is 2^63 and the exponent field
// 16383, which ExtendedFromBytes reads back as 1.0. Zero keeps both fields at 0.
QByteArray ExtendedToBytes(double value) {
    quint64 mantissa = 0;
    int exponentField = 0;
    // NaN carries the integer bit and the top fraction bit, infinity only the integer bit, so the
    // mantissa << 1 test in ExtendedFromBytes tells them apart.
    if (std::isnan(value)) {
        mantissa = 0xC000000000000000ull;
        exponentField = 0x7FFF;
    } else if (std::isinf(value)) {
        mantissa = 0x8000000000000000ull;
        exponentField = 0x7FFF;
    } else if (value != 0) {
        int exponent = 0;
        const double fraction = std::frexp(std::fabs(value), &exponent);
        mantissa = quint64(std::ldexp(fraction, 64));
        exponentField = exponent - 1 + 16383;
    }
    // signbit also marks negative zero, so −0.0 keeps its sign in the 80-bit form.
    if (std::signbit(value))
        exponentField |= 0x8000;
    // Eight mantissa bytes then two exponent bytes, least significant first: the ten bytes of a
    // Size 10 float layout.
    QByteArray bytes;
    for (int i = 0; i < 8; ++i)
        bytes.append(char((mantissa >> (8 * i)) & 0xFF));
    bytes.append(char(exponentField & 0xFF));
    bytes.append(char((exponentField >> 8) & 0xFF));
    return bytes;
}

// Day number 1 maps to 0001-01-01 and day 0 to the day before; DayNumber is the exact inverse.
QDate DateFromDayNumber(qint64 day) {
    return QDate::fromJulianDay(JulianDayBeforeDayOne + day);
}

qint64 DayNumber(const QDate& date) {
    return date.toJulianDay() - JulianDayBeforeDayOne;
}

// A name ends at its first NUL, as every other text of the packet does; the XML form could
// not hold the rest.
QString DecodeName(QByteArray bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    // Names are tried as UTF-8, the form WriteColumn writes; bytes that are not valid UTF-8 are
    // decoded from the code page instead.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString name = utf8.decode(bytes);
    return utf8.hasError() ? AnsiCodec::Decode(bytes) : name;
}

// An odd trailing byte is dropped, so the remaining bytes form whole 16-bit units; only trailing
// NULs are removed, and NULs inside the text stay.
QString DecodeUtf16(QByteArray bytes) {
    if (bytes.size() % 2)
        bytes.chop(1);
    QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    while (text.endsWith(QChar(u'\0')))
        text.chop(1);
    return text;
}

// Writes each UTF-16 code unit low byte first; a character outside the basic plane goes out as its
// two surrogate units, because iterating a QString yields code units.
QByteArray EncodeUtf16(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// Unlike DecodeUtf16 this cuts at the first NUL anywhere, so everything after it is lost, then
// decodes from the code page.
QString StripNuls(const QByteArray& bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    return AnsiCodec::Decode(QByteArrayView(bytes).first(nul >= 0 ? nul : bytes.size()));
}

// ---------------------------------------------------------------------------------------
// Reading

class ByteReader {
public:
    // Keeps a reference to the bytes, so the array must outlive the reader; reading starts at
    // position 0.
    explicit ByteReader(const QByteArray& bytes) : FBytes(bytes) {}

    qsizetype Pos() const { return FPos; }
    qsizetype Remaining() const { return FBytes.size() - FPos; }
    // Position equal to the size is allowed: it is the end of the data with nothing left to read.
    void Seek(qsizetype pos) {
        if (pos < 0 || pos > FBytes.size())
            PacketRules::ThrowDamaged(QStringLiteral("offset beyond the end of the data"));
        FPos = pos;
    }
    // The count is checked before copying, so a short packet raises ThrowDamaged instead of
    // yielding fewer bytes.
    QByteArray Take(qint64 count) {
        CheckAvailable(count);
        const QByteArray bytes = FBytes.mid(FPos, qsizetype(count));
        FPos += qsizetype(count);
        return bytes;
    }
    // Reads in place: a copy of a few bytes for every number would cost a row's worth of
    // allocations.
    quint64 Unsigned(int size) {
        // At most eight bytes form the value, but the position still advances by the full size, so
        // wider fields are skipped past.
        CheckAvailable(size);
        const quint64 value = LittleEndian::Read(FBytes, FPos, std::min(size, 8));
        FPos += size;
        return value;
    }
    quint8 U8() { return quint8(Unsigned(1)); }
    quint16 U16() { return quint16(Unsigned(2)); }
    quint32 U32() { return quint32(Unsigned(4)); }

private:
    // Also rejects a negative count.
    void CheckAvailable(qint64 count) const {
        if (count < 0 || count > Remaining())
            PacketRules::ThrowDamaged(
                QStringLiteral("unexpected end of data at byte %1").arg(FPos));
    }

    // Reference to the caller's bytes, not a copy; see the constructor.
    const QByteArray& FBytes;
    qsizetype FPos = 0;
};

// The bytes of one value (without length prefix or count); empty optional for a blob
// whose length says it was not included.
std::optional<QByteArray> ReadRaw(ByteReader& reader, const Layout& layout) {
    // For an array the total is count × Size; for example 3 elements of 4 bytes take 12 bytes
    // after the count.
    if (layout.Array) {
        const quint32 count = reader.U32();
        return reader.Take(qint64(count) * layout.Size);
    }
    if (!layout.Varying)
        return reader.Take(layout.Size);
    // A varying layout's Size is the prefix width, and only these three widths are read.
    if (layout.Size != 1 && layout.Size != 2 && layout.Size != 4)
        PacketRules::ThrowDamaged(QStringLiteral("length prefix of %1 bytes").arg(layout.Size));
    const quint32 length = quint32(reader.Unsigned(layout.Size));
    // With a four-byte prefix the top bit means the blob bytes were left out; ReadRow stores such
    // a value as null.
    if (layout.Size == 4 && (length & 0x80000000u))
        return std::nullopt;
    return reader.Take(length);
}

// One named, typed value from a column's or the packet's parameter list; Raw is empty when a blob
// value was left out.
struct Parameter {
    QString Name;
    Layout Type;
    std::optional<QByteArray> Raw;

    // Sign-extends only for CodeInteger; other codes are read unsigned, and a missing value counts
    // as 0.
    qint64 Integer() const {
        return Raw ? (Type.Code == CodeInteger ? LittleEndian::SignedValue(*Raw)
                                               : qint64(LittleEndian::Value(*Raw)))
                   : 0;
    }
    // Cuts at the first NUL, decodes from the code page and trims surrounding white space.
    QString Text() const { return Raw ? StripNuls(*Raw).trimmed() : QString(); }
    // Splits the value into Size-byte little-endian units, each truncated to 32 bits; a trailing
    // partial unit is ignored. For example 12 bytes with Size 4 give three numbers. Read uses this
    // for the CHANGE_LOG list.
    QList<quint32> Numbers() const {
        QList<quint32> numbers;
        const int size = Type.Size;
        if (!Raw || size < 1 || size > 8)
            return numbers;
        for (qsizetype i = 0; i + size <= Raw->size(); i += size)
            numbers.append(quint32(LittleEndian::Value(Raw->mid(i, size))));
        return numbers;
    }
};

Parameter ReadParameter(ByteReader& reader) {
    const quint8 nameLength = reader.U8();
    Parameter parameter;
    // Parameter names are read as Latin-1, unlike column names.
    parameter.Name = QString::fromLatin1(reader.Take(nameLength));
    parameter.Type = Layout::FromTypeWord(reader.U32());
    parameter.Raw = ReadRaw(reader, parameter.Type);
    return parameter;
}

QList<Parameter> ReadParameters(ByteReader& reader) {
    // A 16-bit count precedes the parameters, so a list holds at most 65535 of them.
    const quint16 count = reader.U16();
    QList<Parameter> parameters;
    for (quint16 i = 0; i < count; ++i)
        parameters.append(ReadParameter(reader));
    return parameters;
}

// Passes only for a fixed, non-array layout whose Size is one of sizes; an empty list always
// throws, which MapColumn uses to reject a BCD size out of range.
void CheckFixedSize(const QString& name, const Layout& layout, std::initializer_list<int> sizes) {
    if (!layout.Varying && !layout.Array &&
        std::find(sizes.begin(), sizes.end(), layout.Size) != sizes.end())
        return;
    PacketRules::ThrowDamaged(
        QStringLiteral("field '%1' has an invalid size (%2)").arg(name).arg(layout.Size));
}

// A fixed layout is Bytes, a four-byte length prefix is Blob (the form WriteLayout gives a Blob),
// and any other prefix or an array is VarBytes.
FieldType BytesType(const Layout& layout) {
    if (!layout.Varying && !layout.Array)
        return FieldType::Bytes;
    return layout.Varying && layout.Size == 4 ? FieldType::Blob : FieldType::VarBytes;
}

// The field definition for a column descriptor; checks that the layout suits the type.
FieldDef MapColumn(const QString& name, const Layout& layout) {
    FieldDef def;
    def.Name = name;
    // Dispatches on the layout's code; each case first checks the sizes that ConvertValue relies
    // on when it decodes the row values.
    switch (layout.Code) {
    case CodeInteger:
    case CodeUnsigned:
        CheckFixedSize(name, layout, {1, 2, 4, 8});
        def.Type = layout.Code == CodeInteger ? FieldType::Integer : FieldType::Unsigned;
        def.Size = layout.Size;
        return def;
    case CodeBoolean:
        CheckFixedSize(name, layout, {1, 2, 4, 8});
        def.Type = FieldType::Boolean;
        return def;
    case CodeFloat:
    case CodeSingle:
        CheckFixedSize(name, layout, {4, 8, 10});
        def.Type = FieldType::Float;
        def.Size = layout.Size;
        return def;
    case CodeBcd:
    case CodeFmtBcd:
        // Below 3 bytes no digits fit after the two header bytes, and 34 bytes hold the 64-digit
        // maximum that BcdByteSize writes.
        if (layout.Size < 3 || layout.Size > 34)
            CheckFixedSize(name, layout, {});
        CheckFixedSize(name, layout, {layout.Size});
        def.Type = layout.Code == CodeBcd ? FieldType::Bcd : FieldType::FmtBcd;
        // Two header bytes, then two digits per byte: a 10-byte value gives 16 digits. A WIDTH
        // parameter may later replace this with the stored precision.
        def.Size = (layout.Size - 2) * 2;
        return def;
    case CodeDate:
    case CodeTime:
        CheckFixedSize(name, layout, {4});
        def.Type = layout.Code == CodeDate ? FieldType::Date : FieldType::Time;
        return def;
    case CodeDateTime:
        CheckFixedSize(name, layout, {8});
        def.Type = FieldType::DateTime;
        return def;
    case CodeSqlTimeStamp:
        CheckFixedSize(name, layout, {16});
        def.Type = FieldType::SqlTimeStamp;
        return def;
    case CodeSqlTimeStampOffset:
        CheckFixedSize(name, layout, {20});
        def.Type = FieldType::SqlTimeStampOffset;
        return def;
    case CodeString:
    case CodeWideString:
        def.Type = layout.Code == CodeString ? FieldType::String : FieldType::WideString;
        // A varying string gets Size 0 here; its WIDTH parameter supplies the width.
        def.Size = layout.Varying ? 0 : layout.Size;
        return def;
    case CodeAdt:
    case CodeArray:
    case CodeNested:
    case CodeReference:
        PacketRules::ThrowUnsupportedField(name);
    default:
        // Bytes, and any other type: kept as its raw bytes.
        def.Type = BytesType(layout);
        def.Size = layout.Varying ? 0 : layout.Size;
        return def;
    }
}

void ApplyFieldParameters(FieldDef& def, const QList<Parameter>& parameters) {
    // Parameters are applied in order, so a later parameter of the same name overrides an earlier
    // one; unknown names are ignored.
    for (const Parameter& parameter : parameters) {
        // Fixed Bytes keep the byte count from the type word; other widths are clamped to 0 to
        // 65535.
        if (parameter.Name == QLatin1String("WIDTH") && def.Type != FieldType::Bytes)
            def.Size = int(qBound<qint64>(0, parameter.Integer(), qint64(0xFFFF)));
        else if (parameter.Name == QLatin1String("DECIMALS"))
            def.Decimals = int(qBound<qint64>(0, parameter.Integer(), qint64(63)));
        else if (parameter.Name == QLatin1String("SUBTYPE"))
            def.SubType = parameter.Text();
        else if (parameter.Name == QLatin1String("FIELDNAME") && !parameter.Text().isEmpty())
            def.Name = parameter.Text();
    }
}

QString DecodeBcd(const QByteArray& raw) {
    // Byte 0 is the digit count, byte 1 holds the scale in its low six bits and the sign in bit 7,
    // and the digits follow two per byte with the high nibble first. MapColumn guarantees at least
    // three bytes.
    const int precision = quint8(raw.at(0));
    const int signAndScale = quint8(raw.at(1));
    const int scale = signAndScale & 0x3F;
    if (precision > (raw.size() - 2) * 2 || scale > precision)
        PacketRules::ThrowDamaged(QStringLiteral("invalid BCD value"));
    QString digits;
    for (int i = 0; i < precision; ++i) {
        const int byte = quint8(raw.at(2 + i / 2));
        const int digit = i % 2 ? byte & 0x0F : byte >> 4;
        if (digit > 9)
            PacketRules::ThrowDamaged(QStringLiteral("invalid BCD digit"));
        digits += QChar(u'0' + digit);
    }
    // Worked example: bytes 3, 0x81, 0x12, 0x30 give digits "123", scale 1 and a set sign bit, so
    // the text is "-12.3". The result goes through FieldValue::NormalizeDecimal, and "0" is used
    // when that yields nothing.
    const QString text = (signAndScale & 0x80 ? QStringLiteral("-") : QString()) +
                         digits.left(precision - scale) + u'.' + digits.mid(precision - scale);
    return FieldValue::NormalizeDecimal(text).value_or(QStringLiteral("0"));
}

QDateTime DateTimeFromMilliseconds(double ms) {
    // The bound keeps llround within the range of qint64.
    if (!std::isfinite(ms) || std::fabs(ms) > 1e17)
        PacketRules::ThrowDamaged(QStringLiteral("invalid date and time"));
    const qint64 total = std::llround(ms);
    // The value counts milliseconds from midnight of day number 0, the inverse of WriteValue's
    // DateTime case.
    qint64 days = total / MsPerDay;
    qint64 msOfDay = total % MsPerDay;
    // Division truncates toward zero, so a negative remainder is moved into the previous day: −1
    // ms gives day −1 at 86399999 ms.
    if (msOfDay < 0) {
        msOfDay += MsPerDay;
        --days;
    }
    return QDateTime(DateFromDayNumber(days), QTime::fromMSecsSinceStartOfDay(int(msOfDay)),
                     Qt::UTC);
}

QVariant SqlTimeStampValue(const QByteArray& raw, bool withOffset) {
    // An all-zero time stamp means no value; ReadRow then marks the field as null.
    if (raw.count('\0') == raw.size())
        return {};
    // Layout: signed 16-bit year, then 16-bit month, day, hour, minute and second, then a 32-bit
    // millisecond count at byte 12, which QTime accepts only up to 999.
    const int year = int(LittleEndian::SignedValue(raw.mid(0, 2)));
    const auto part = [&raw](int offset) { return int(LittleEndian::Value(raw.mid(offset, 2))); };
    const QDate date(year, part(2), part(4));
    const QTime time(part(6), part(8), part(10), int(LittleEndian::Value(raw.mid(12, 4))));
    if (!date.isValid() || !time.isValid())
        PacketRules::ThrowDamaged(QStringLiteral("invalid SQL time stamp"));
    if (!withOffset)
        return QDateTime(date, time, Qt::UTC);
    const int hours = int(LittleEndian::SignedValue(raw.mid(16, 2)));
    // The minutes take the sign of the hours: hours −5 with minutes 30 give (−300 − 30) × 60 =
    // −19800 seconds.
    const int minutes = std::abs(int(LittleEndian::SignedValue(raw.mid(18, 2))));
    const int offset = (hours * 60 + (hours < 0 ? -minutes : minutes)) * 60;
    // Offsets beyond ±18 hours are rejected.
    if (std::abs(offset) > 18 * 3600)
        PacketRules::ThrowDamaged(QStringLiteral("invalid time zone offset"));
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

QVariant TimeValue(const QByteArray& raw) {
    const qint64 ms = LittleEndian::SignedValue(raw);
    // Milliseconds since midnight must lie in 0 to 86399999.
    if (ms < 0 || ms >= MsPerDay)
        PacketRules::ThrowDamaged(QStringLiteral("invalid time of day"));
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

QVariant BlobValue(const FieldDef& def, const QByteArray& raw) {
    // Only memo blobs become text: the WideText subtype as UTF-16, others from the code page after
    // trailing NULs are removed. Other blobs stay as bytes.
    if (!def.IsMemo())
        return raw;
    if (def.SubType.compare(QLatin1String("WideText"), Qt::CaseInsensitive) == 0)
        return DecodeUtf16(raw);
    QByteArray text = raw;
    while (text.endsWith('\0'))
        text.chop(1);
    return AnsiCodec::Decode(text);
}

QVariant ConvertValue(const FieldDef& def, const Layout& layout, const QByteArray& raw) {
    // Dispatches on the layout code from the file rather than on def.Type; MapColumn has already
    // checked the sizes each case expects.
    switch (layout.Code) {
    case CodeInteger:
        return qlonglong(LittleEndian::SignedValue(raw));
    case CodeUnsigned:
        return qulonglong(LittleEndian::Value(raw));
    case CodeBoolean:
        // True when any byte is nonzero.
        return raw.count('\0') != raw.size();
    case CodeFloat:
    case CodeSingle:
        // Size 4 is a single, 10 an 80-bit extended and anything else (8) a double.
        if (layout.Size == 4)
            return double(FloatFromBytes(raw));
        return layout.Size == 10 ? ExtendedFromBytes(raw) : DoubleFromBytes(raw);
    case CodeBcd:
    case CodeFmtBcd:
        return DecodeBcd(raw);
    case CodeDate:
        return DateFromDayNumber(LittleEndian::SignedValue(raw));
    case CodeTime:
        return TimeValue(raw);
    case CodeDateTime:
        return DateTimeFromMilliseconds(DoubleFromBytes(raw));
    case CodeSqlTimeStamp:
    case CodeSqlTimeStampOffset:
        return SqlTimeStampValue(raw, layout.Code == CodeSqlTimeStampOffset);
    case CodeString:
        // The decoded text is passed through PacketRules::FitToField together with the field
        // definition.
        return PacketRules::FitToField(def, StripNuls(raw));
    case CodeWideString:
        return PacketRules::FitToField(def, DecodeUtf16(raw));
    default:
        return def.Type == FieldType::Blob ? BlobValue(def, raw) : QVariant(raw);
    }
}

// A column's field definition together with the layout its row values are read with.
struct Column {
    FieldDef Def;
    Layout Type;
};

// Reads in the order WriteColumn writes: name length, name, type word, attribute word, then the
// parameter list.
Column ReadColumn(ByteReader& reader) {
    const quint8 nameLength = reader.U8();
    if (nameLength == 0)
        PacketRules::ThrowDamaged(QStringLiteral("a field without name"));
    const QString name = DecodeName(reader.Take(nameLength));
    const Layout layout = Layout::FromTypeWord(reader.U32());
    const quint16 attributes = reader.U16();
    Column column{MapColumn(name, layout), layout};
    column.Def.Hidden = attributes & AttrHidden;
    column.Def.ReadOnly = attributes & AttrReadOnly;
    column.Def.Required = attributes & AttrRequired;
    ApplyFieldParameters(column.Def, ReadParameters(reader));
    if (column.Def.Type == FieldType::Bytes)
        column.Def.Size = layout.Size;
    return column;
}

// Each row is a state byte, a status block and then the values of the fields that have one.
StoredRow ReadRow(ByteReader& reader, const QList<Column>& columns) {
    StoredRow row;
    row.Status.reserve(columns.size());
    row.Values.reserve(columns.size());
    row.State = reader.U8();
    // Two status bits per column, four columns per byte: five columns need (5 + 3) / 4 = 2 bytes.
    const QByteArray statusBytes = reader.Take((columns.size() + 3) / 4);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        // The lowest bits come first, so column index 4 uses bits 0 and 1 of the second byte.
        const quint8 status = (quint8(statusBytes.at(i / 4)) >> ((i % 4) * 2)) & 3;
        QVariant value;
        if (status == ChangeLog::HasValue) {
            const std::optional<QByteArray> raw = ReadRaw(reader, columns.at(i).Type);
            if (raw)
                value = ConvertValue(columns.at(i).Def, columns.at(i).Type, *raw);
        }
        // A value marked present that converted to nothing, such as an omitted blob or an all-zero
        // time stamp, is stored with IsNull status.
        const bool missing = status == ChangeLog::HasValue && !value.isValid();
        row.Status.append(missing ? quint8(ChangeLog::IsNull) : status);
        row.Values.append(value);
    }
    return row;
}

// ---------------------------------------------------------------------------------------
// Writing

class ByteWriter {
public:
    // Appends the low size bytes of value, least significant first, so a wider value is cut to
    // size bytes.
    void Unsigned(quint64 value, int size) {
        for (int i = 0; i < size; ++i)
            FBytes.append(char((value >> (8 * i)) & 0xFF));
    }
    void U8(quint8 value) { Unsigned(value, 1); }
    void U16(quint16 value) { Unsigned(value, 2); }
    void U32(quint32 value) { Unsigned(value, 4); }
    void Bytes(const QByteArray& bytes) { FBytes.append(bytes); }
    // Writes the length in prefixSize bytes followed by the bytes themselves, the form ReadRaw
    // reads for a varying layout.
    void Prefixed(const QByteArray& bytes, int prefixSize) {
        Unsigned(quint64(bytes.size()), prefixSize);
        Bytes(bytes);
    }
    // Overwrites bytes already written; at must point inside the buffer, as the flags position
    // recorded in Write does.
    void PatchU16(qsizetype at, quint16 value) {
        FBytes[at] = char(value & 0xFF);
        FBytes[at + 1] = char(value >> 8);
    }
    void PatchU32(qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            FBytes[at + i] = char((value >> (8 * i)) & 0xFF);
    }
    qsizetype Size() const { return FBytes.size(); }
    const QByteArray& Result() const { return FBytes; }

private:
    QByteArray FBytes;
};

// Width of the length prefix for a value of up to maxBytes bytes: 300 bytes, for example, need a
// 2-byte prefix.
int PrefixSize(qint64 maxBytes) {
    if (maxBytes <= 253)
        return 1;
    return maxBytes <= 0xFFFF ? 2 : 4;
}

int BcdByteSize(const FieldDef& def) {
    // Precision is def.Size capped at 64, or 32 when the size is unknown.
    const int precision = def.Size > 0 ? qMin(def.Size, 64) : 32;
    const int digitBytes = (precision + 1) / 2;
    // Digit bytes are rounded up to an even count after two header bytes: precision 5 gives 3
    // digit bytes, padded to 4, so 6 bytes in all; precision 64 gives 34, the largest size
    // MapColumn accepts.
    return 2 + digitBytes + digitBytes % 2;
}

// Picks how each field's values are stored; width is the field's effective width in characters or
// bytes.
Layout WriteLayout(const FieldDef& def, int width) {
    switch (def.Type) {
    case FieldType::String:
        return {CodeString, PrefixSize(width), true, false};
    case FieldType::WideString:
        // A wide string's prefix is sized for its byte length: width 200 means 400 bytes and a
        // 2-byte prefix.
        return {CodeWideString, PrefixSize(qint64(width) * 2), true, false};
    case FieldType::Integer:
    case FieldType::Unsigned: {
        const bool known = def.Size == 1 || def.Size == 2 || def.Size == 4 || def.Size == 8;
        // An integer of an unknown size is written as 4 bytes.
        return {def.Type == FieldType::Integer ? CodeInteger : CodeUnsigned, known ? def.Size : 4,
                false, false};
    }
    case FieldType::Boolean:
        return {CodeBoolean, 2, false, false};
    case FieldType::Float:
        if (def.Size == 4)
            return {CodeSingle, 4, false, false};
        return {CodeFloat, def.Size == 10 ? 10 : 8, false, false};
    case FieldType::Bcd:
        return {CodeBcd, BcdByteSize(def), false, false};
    case FieldType::FmtBcd:
        return {CodeFmtBcd, BcdByteSize(def), false, false};
    case FieldType::Date:
        return {CodeDate, 4, false, false};
    case FieldType::Time:
        return {CodeTime, 4, false, false};
    case FieldType::DateTime:
        return {CodeDateTime, 8, false, false};
    case FieldType::SqlTimeStamp:
        return {CodeSqlTimeStamp, 16, false, false};
    case FieldType::SqlTimeStampOffset:
        return {CodeSqlTimeStampOffset, 20, false, false};
    case FieldType::Bytes:
        // Bytes with a usable size stay fixed; otherwise they become varying with a 2- or 4-byte
        // prefix, never a 1-byte one.
        if (def.Size > 0 && def.Size <= 0xFFFF)
            return {CodeBytes, def.Size, false, false};
        return {CodeBytes, PrefixSize(width) == 1 ? 2 : 4, true, false};
    case FieldType::VarBytes:
        return {CodeBytes, PrefixSize(width) == 1 ? 2 : 4, true, false};
    case FieldType::Blob:
        // A four-byte prefix is what BytesType reads back as Blob.
        return {CodeBytes, 4, true, false};
    }
    return {};
}

// Writes a parameter's length byte, name and type word; the caller writes the value that must
// match the type word.
void WriteParameterName(ByteWriter& writer, const char* name, quint32 typeWord) {
    const QByteArray bytes(name);
    writer.U8(quint8(bytes.size()));
    writer.Bytes(bytes);
    writer.U32(typeWord);
}

void WriteWordParameter(ByteWriter& writer, const char* name, int value) {
    // By Layout::FromTypeWord, 0x00020002 is Code 2 (unsigned) of fixed Size 2, matching the U16
    // written after it.
    WriteParameterName(writer, name, 0x00020002);
    writer.U16(quint16(qBound(0, value, 0xFFFF)));
}

// String parameters carry a trailing NUL inside their length.
void WriteTextParameter(ByteWriter& writer, const char* name, const QByteArray& value) {
    // 0x00490002 is a string with a two-byte length prefix; cutting to 0xFFFE bytes leaves room
    // for the NUL so the length fits in 16 bits.
    WriteParameterName(writer, name, 0x00490002);
    writer.Prefixed(value.left(0xFFFE) + '\0', 2);
}

QByteArray CutUtf8(const QString& name, int maxBytes) {
    QByteArray bytes = name.toUtf8();
    if (bytes.size() <= maxBytes)
        return bytes;
    qsizetype cut = maxBytes;
    // Backs up over UTF-8 continuation bytes (10xxxxxx) so the cut falls at the start of a
    // character; if byte 31 is the second byte of a two-byte character, 30 bytes are kept.
    while (cut > 0 && (quint8(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    return bytes.left(cut);
}

// The WIDTH parameter of a column, for the types that have one.
std::optional<int> WidthParameter(const FieldDef& def, const Layout& layout, int width) {
    switch (def.Type) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::VarBytes:
        return width;
    case FieldType::Bytes:
        return layout.Varying ? std::optional<int>(width) : std::nullopt;
    case FieldType::Blob:
        return def.Size > 0 ? std::optional<int>(def.Size) : std::nullopt;
    case FieldType::Bcd:
    case FieldType::FmtBcd:
        // Written so that reading back restores the precision: precision 15 gives a 10-byte
        // layout, which MapColumn turns into 16 digits before WIDTH sets 15 again.
        return def.Size > 0 ? qMin(def.Size, 64) : 32;
    default:
        return std::nullopt;
    }
}

void WriteColumn(ByteWriter& writer, const FieldDef& def, const Layout& layout, int width) {
    const QByteArray fullName = def.Name.toUtf8();
    // ReadColumn rejects a name of length 0, so an unnamed field is refused here.
    if (fullName.isEmpty())
        throw EDatabaseError(QStringLiteral("A field without name cannot be saved."));
    const QByteArray name = CutUtf8(def.Name, MaxNameBytes);
    writer.U8(quint8(name.size()));
    writer.Bytes(name);
    writer.U32(layout.TypeWord());
    writer.U16(quint16((def.Hidden ? AttrHidden : 0) | (def.ReadOnly ? AttrReadOnly : 0) |
                       (def.Required ? AttrRequired : 0)));

    const bool isBcd = def.Type == FieldType::Bcd || def.Type == FieldType::FmtBcd;
    const std::optional<int> widthParameter = WidthParameter(def, layout, width);
    const bool hasName = name != fullName;
    // The count must equal the parameters written below, so it is built from the same four
    // conditions.
    writer.U16(quint16(int(widthParameter.has_value()) + int(isBcd) + int(!def.SubType.isEmpty()) +
                       int(hasName)));
    if (widthParameter)
        WriteWordParameter(writer, "WIDTH", *widthParameter);
    if (isBcd)
        WriteWordParameter(writer, "DECIMALS", def.Decimals);
    if (!def.SubType.isEmpty())
        WriteTextParameter(writer, "SUBTYPE", def.SubType.toLatin1());
    if (hasName)
        WriteTextParameter(writer, "FIELDNAME", fullName);
}

// Expects an optional "-", digits and an optional "." with a fraction. A lone leading "0" before a
// fraction is dropped, so "0.25" is stored as precision 2 and scale 2.
QByteArray EncodeBcd(const FieldDef& def, const QString& text, int size) {
    const bool negative = text.startsWith(u'-');
    const QString unsignedText = negative ? text.mid(1) : text;
    const qsizetype point = unsignedText.indexOf(u'.');
    const QString fraction = point >= 0 ? unsignedText.mid(point + 1) : QString();
    QString digits = point >= 0 ? unsignedText.left(point) : unsignedText;
    if (digits == QLatin1String("0") && !fraction.isEmpty())
        digits.clear();
    digits += fraction;
    // The digits must fit the bytes after the header and the scale its six bits.
    if (digits.size() > (size - 2) * 2 || fraction.size() > 63)
        throw EConvertError(
            QStringLiteral("'%1' does not fit the BCD field '%2'").arg(text, def.Name));
    QByteArray bytes(size, '\0');
    bytes[0] = char(digits.size());
    // Mirrors DecodeBcd: "-12.3" in 4 bytes gives 3, 0x81, 0x12, 0x30.
    bytes[1] = char(fraction.size() | (negative ? 0x80 : 0));
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const int digit = digits.at(i).digitValue();
        bytes[2 + i / 2] = char(quint8(bytes.at(2 + i / 2)) | (i % 2 ? digit : digit << 4));
    }
    return bytes;
}

// The double's bit pattern as eight little-endian bytes, the form DoubleFromBytes reads.
QByteArray DoubleBytes(double value) {
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    ByteWriter writer;
    writer.Unsigned(bits, 8);
    return writer.Result();
}

QByteArray SqlTimeStampBytes(const QDateTime& value, bool withOffset) {
    ByteWriter writer;
    const QDate date = value.date();
    const QTime time = value.time();
    // The year is written as its 16-bit two's complement so that negative years read back through
    // SignedValue.
    writer.Unsigned(quint64(date.year()), 2);
    for (int part : {date.month(), date.day(), time.hour(), time.minute(), time.second()})
        writer.U16(quint16(part));
    writer.U32(quint32(time.msec()));
    if (withOffset) {
        // −19800 seconds give −330 minutes, written as hours −5 and minutes −30; SqlTimeStampValue
        // reads the minutes with abs and the sign of the hours.
        const int minutes = value.offsetFromUtc() / 60;
        writer.Unsigned(quint64(qint64(minutes / 60)), 2);
        writer.Unsigned(quint64(qint64(minutes % 60)), 2);
    }
    return writer.Result();
}

void WriteValue(ByteWriter& writer, const FieldDef& def, const Layout& layout,
                const QVariant& value) {
    // Dispatches on the field type, with layout as chosen by WriteLayout for the same field.
    switch (def.Type) {
    case FieldType::String: {
        const QByteArray bytes = AnsiCodec::Encode(value.toString());
        // An empty text is written as a single NUL (two for a wide string); StripNuls and
        // DecodeUtf16 read it back as an empty text.
        writer.Prefixed(bytes.isEmpty() ? QByteArray(1, '\0') : bytes, layout.Size);
        return;
    }
    case FieldType::WideString: {
        const QByteArray bytes = EncodeUtf16(value.toString());
        writer.Prefixed(bytes.isEmpty() ? QByteArray(2, '\0') : bytes, layout.Size);
        return;
    }
    case FieldType::Integer:
        // The two's complement value is cut to layout.Size bytes.
        writer.Unsigned(quint64(value.toLongLong()), layout.Size);
        return;
    case FieldType::Unsigned:
        writer.Unsigned(value.toULongLong(), layout.Size);
        return;
    case FieldType::Boolean:
        writer.U16(value.toBool() ? 1 : 0);
        return;
    case FieldType::Float:
        if (layout.Size == 4) {
            const float single = float(value.toDouble());
            quint32 bits = 0;
            std::memcpy(&bits, &single, sizeof bits);
            writer.U32(bits);
        } else {
            writer.Bytes(layout.Size == 10 ? ExtendedToBytes(value.toDouble())
                                           : DoubleBytes(value.toDouble()));
        }
        return;
    case FieldType::Bcd:
    case FieldType::FmtBcd:
        writer.Bytes(EncodeBcd(def, value.toString(), layout.Size));
        return;
    case FieldType::Date:
        writer.U32(quint32(DayNumber(value.toDate())));
        return;
    case FieldType::Time:
        writer.U32(quint32(value.toTime().msecsSinceStartOfDay()));
        return;
    case FieldType::DateTime: {
        const QDateTime dateTime = value.toDateTime();
        // Milliseconds since midnight of day number 0: 0001-01-01 00:00:01 is day 1, giving
        // 86400000 + 1000 = 86401000.
        writer.Bytes(DoubleBytes(double(DayNumber(dateTime.date()) * MsPerDay +
                                        dateTime.time().msecsSinceStartOfDay())));
        return;
    }
    case FieldType::SqlTimeStamp:
    case FieldType::SqlTimeStampOffset:
        writer.Bytes(
            SqlTimeStampBytes(value.toDateTime(), def.Type == FieldType::SqlTimeStampOffset));
        return;
    case FieldType::Bytes:
    case FieldType::VarBytes:
    case FieldType::Blob: {
        QByteArray bytes = value.toByteArray();
        // Memo text is encoded the way BlobValue decodes it: UTF-16 for WideText, otherwise the
        // code page.
        if (def.IsMemo())
            bytes = def.SubType.compare(QLatin1String("WideText"), Qt::CaseInsensitive) == 0
                        ? EncodeUtf16(value.toString())
                        : AnsiCodec::Encode(value.toString());
        // A fixed layout is padded with NULs or cut to exactly layout.Size bytes.
        if (layout.Varying)
            writer.Prefixed(bytes, layout.Size);
        else
            writer.Bytes(bytes.leftJustified(layout.Size, '\0', true));
        return;
    }
    }
}

void WriteRow(ByteWriter& writer, const DataPacket& packet, const QList<Layout>& layouts,
              const PacketRow& row) {
    const qsizetype fieldCount = packet.Fields.size();
    // The row state byte is always written as 0.
    writer.U8(0);
    QByteArray status((fieldCount + 3) / 4, '\0');
    for (qsizetype i = 0; i < fieldCount; ++i) {
        // Only null fields get status bits; a present value leaves its two bits at zero.
        if (!row.at(i).isValid())
            status[i / 4] = char(quint8(status.at(i / 4)) | (ChangeLog::IsNull << ((i % 4) * 2)));
    }
    writer.Bytes(status);
    // Values follow in field order, and only for fields that are not null, matching the status
    // block.
    for (qsizetype i = 0; i < fieldCount; ++i) {
        if (row.at(i).isValid())
            WriteValue(writer, packet.Fields.at(i), layouts.at(i), row.at(i));
    }
}

} // namespace

// True when the data holds at least four bytes and the first four, read little-endian, equal
// Magic.
bool BinaryPacket::HasMagic(const QByteArray& bytes) {
    return bytes.size() >= 4 && LittleEndian::Value(bytes.left(4)) == Magic;
}

DataPacket BinaryPacket::Read(const QByteArray& bytes) {
    ByteReader reader(bytes);
    const quint32 magic = reader.U32();
    if (magic == LegacyMagic)
        PacketRules::ThrowDamaged(QStringLiteral("legacy packet format"));
    if (magic != Magic)
        PacketRules::ThrowDamaged(QStringLiteral("not a binary packet"));
    const quint16 major = reader.U16();
    const quint16 minor = reader.U16();
    // Each part of the version may be at most 3.
    if (major > 3 || minor > 3)
        PacketRules::ThrowDamaged(
            QStringLiteral("unsupported version %1.%2").arg(major).arg(minor));
    const quint32 headerSize = reader.U32();
    const quint16 columnCount = reader.U16();
    const quint32 rowCount = reader.U32();
    const quint32 flags = reader.U32();
    const quint16 dataOffset = reader.U16();
    if (flags & FlagXmlRows)
        PacketRules::ThrowDamaged(QStringLiteral("rows in XML form are not supported"));
    if (!(flags & FlagMetadata))
        PacketRules::ThrowDamaged(QStringLiteral("no field definitions"));
    if (headerSize < HeaderSize)
        PacketRules::ThrowDamaged(QStringLiteral("header size %1").arg(headerSize));
    // The stored header size must lie within the data before the reader seeks past it.
    if (headerSize > quint32(bytes.size()))
        PacketRules::ThrowDamaged(QStringLiteral("header size %1").arg(headerSize));
    reader.Seek(qsizetype(headerSize));

    DataPacket packet;
    QList<Column> columns;
    for (quint16 i = 0; i < columnCount; ++i) {
        columns.append(ReadColumn(reader));
        packet.Fields.append(columns.last().Def);
    }
    QList<quint32> changeLog;
    // Only three packet parameters are used; others are skipped. A nonzero DATASET_DELTA is
    // refused through PacketRules::ThrowDelta.
    for (const Parameter& parameter : ReadParameters(reader)) {
        if (parameter.Name == QLatin1String("CHANGE_LOG"))
            changeLog = parameter.Numbers();
        else if (parameter.Name == QLatin1String("LCID"))
            packet.Lcid = qint32(parameter.Integer());
        else if (parameter.Name == QLatin1String("DATASET_DELTA") && parameter.Integer() != 0)
            PacketRules::ThrowDelta();
    }
    // The offset is checked only when the flag is set, because Write leaves it clear when the
    // metadata passes 0xFFFF bytes.
    if ((flags & FlagDataOffset) && dataOffset != reader.Pos())
        PacketRules::ThrowDamaged(QStringLiteral("rows expected at byte %1, found at byte %2")
                                      .arg(dataOffset)
                                      .arg(reader.Pos()));

    QList<StoredRow> rows;
    for (quint32 i = 0; i < rowCount; ++i)
        rows.append(ReadRow(reader, columns));
    // The stored rows and the change log numbers go to ChangeLog::VisibleRows, which yields the
    // packet's rows.
    packet.Rows = ChangeLog::VisibleRows(rows, changeLog);
    return packet;
}

QByteArray BinaryPacket::Write(const DataPacket& packet) {
    // The column count is written in 16 bits, and the row count must stay within 0x7FFFFFFF.
    if (packet.Fields.size() > 0xFFFF || packet.Rows.size() > 0x7FFFFFFF)
        throw EDatabaseError(QStringLiteral("Too many fields or rows for a data packet."));
    DataPacket normalized = packet;
    normalized.Rows = PacketRules::NormalizedRows(packet);
    QList<Layout> layouts;
    bool newTypes = false;
    // Layouts come from the original field definitions, with widths taken from the normalized
    // rows.
    for (qsizetype i = 0; i < packet.Fields.size(); ++i) {
        layouts.append(
            WriteLayout(packet.Fields.at(i), PacketRules::EffectiveWidth(normalized, i)));
        newTypes = newTypes || layouts.last().Code > CodeBytes;
    }

    ByteWriter writer;
    writer.U32(Magic);
    // Major version 2 only when a layout uses a code above CodeBytes, otherwise 1; the minor
    // version is 0.
    writer.U16(newTypes ? 2 : 1);
    writer.U16(0);
    writer.U32(HeaderSize);
    writer.U16(quint16(packet.Fields.size()));
    writer.U32(quint32(normalized.Rows.size()));
    // The flags and data offset are written as placeholders and patched once the metadata length
    // is known.
    const qsizetype flagsAt = writer.Size();
    writer.U32(FlagMetadata);
    writer.U16(0);

    for (qsizetype i = 0; i < packet.Fields.size(); ++i)
        WriteColumn(writer, packet.Fields.at(i), layouts.at(i),
                    PacketRules::EffectiveWidth(normalized, i));
    writer.U16(packet.Lcid ? 1 : 0);
    if (packet.Lcid) {
        // 0x00010004 is Code 1 (integer) of fixed Size 4, matching the 32-bit LCID value written
        // after it.
        WriteParameterName(writer, "LCID", 0x00010004);
        writer.U32(quint32(*packet.Lcid));
    }
    // The data offset is a 16-bit field, so it and FlagDataOffset are set only when the rows start
    // within 0xFFFF bytes.
    if (writer.Size() <= 0xFFFF) {
        writer.PatchU32(flagsAt, FlagMetadata | FlagDataOffset);
        writer.PatchU16(flagsAt + 4, quint16(writer.Size()));
    }
    for (const PacketRow& row : normalized.Rows)
        WriteRow(writer, normalized, layouts, row);
    return writer.Result();
}
