/*
 * Supplies googletest printers for QVariant and FieldDef, plus byte builders that nest: LE
 * underlies every field, Named and Param form parameters, Column holds them, and Packet joins
 * columns, table parameters and rows behind a header. The builders keep no state and only return
 * new byte arrays.
 */
#pragma once

// Byte-level builders for data-packet fixtures, written from the published layout rather
// than from the reader, so the tests check the reader and writer against the format.

#include "QtPrinters.h"
#include "platform/FieldDef.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstring>
#include <ostream>

// googletest picks this overload to print QVariant values in failure messages; an invalid variant
// prints as NULL.
inline void PrintTo(const QVariant& value, std::ostream* os) {
    if (!value.isValid())
        *os << "NULL";
    else
        *os << value.typeName() << "(" << value.toString().toStdString() << ")";
}

inline void PrintTo(const FieldDef& def, std::ostream* os) {
    *os << def.Name.toStdString() << ":" << int(def.Type) << "(" << def.Size << "," << def.Decimals
        << ") " << def.SubType.toStdString() << (def.Required ? " required" : "")
        << (def.ReadOnly ? " readonly" : "") << (def.Hidden ? " hidden" : "");
}

namespace Fixture {

// Emits the low size bytes of value, least significant first, so LE(0x0102, 2) gives 02 01 and any
// higher bits are dropped.
inline QByteArray LE(quint64 value, int size) {
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
    return bytes;
}

inline QByteArray Double(double value) {
    quint64 bits = 0;
    // Copies the double's bits into an integer so LE can write them least significant byte first.
    std::memcpy(&bits, &value, sizeof bits);
    return LE(bits, 8);
}

inline QByteArray Named(const QByteArray& name) {
    return LE(quint64(name.size()), 1) + name;
}

inline QByteArray Param(const QByteArray& name, quint32 typeWord, const QByteArray& value) {
    return Named(name) + LE(typeWord, 4) + value;
}

inline QByteArray Width(int width) {
    return Param("WIDTH", 0x00020002, LE(quint64(width), 2));
}

inline QByteArray SubType(const QByteArray& subType) {
    // The length counts the closing NUL: SubType("ab") writes length 3, then a, b and 0.
    return Param("SUBTYPE", 0x00490002, LE(quint64(subType.size() + 1), 2) + subType + '\0');
}

inline QByteArray Column(const QByteArray& name, quint32 typeWord,
                         const QList<QByteArray>& params = {}, quint16 attributes = 0) {
    // Column layout: name, 4-byte type word, 2-byte attributes, 2-byte parameter count, then the
    // parameters in order.
    QByteArray bytes =
        Named(name) + LE(typeWord, 4) + LE(attributes, 2) + LE(quint64(params.size()), 2);
    for (const QByteArray& param : params)
        bytes += param;
    return bytes;
}

inline QByteArray StringColumn(const QByteArray& name, int width) {
    return Column(name, width <= 253 ? 0x00490001 : 0x00490002, {Width(width)});
}

// A row: state byte, status bytes (two bits per column), then the values.
inline QByteArray Row(quint8 state, const QList<int>& status, const QByteArray& values) {
    // Four columns share a byte, column i at bits (i%4)*2: status {1,2,3,0,1} packs to 0x39, then
    // 0x01.
    QByteArray statusBytes((status.size() + 3) / 4, '\0');
    for (qsizetype i = 0; i < status.size(); ++i)
        statusBytes[i / 4] = char(quint8(statusBytes.at(i / 4)) | (status.at(i) << ((i % 4) * 2)));
    return LE(state, 1) + statusBytes + values;
}

inline QByteArray Str1(const QByteArray& text) {
    return LE(quint64(text.size()), 1) + text;
}

// A whole packet with a header that states the data offset (flags 3).
inline QByteArray Packet(const QList<QByteArray>& columns, const QList<QByteArray>& tableParams,
                         quint32 rowCount, const QByteArray& rows, quint16 major = 1) {
    QByteArray metadata;
    for (const QByteArray& column : columns)
        metadata += column;
    metadata += LE(quint64(tableParams.size()), 2);
    for (const QByteArray& param : tableParams)
        metadata += param;
    // The header fields add up to 4+2+2+4+2+4+4+2 = 24 bytes, so the data offset is 24 plus the
    // metadata length.
    const QByteArray header = LE(0xBDE01996, 4) + LE(major, 2) + LE(0, 2) + LE(24, 4) +
                              LE(quint64(columns.size()), 2) + LE(rowCount, 4) + LE(3, 4) +
                              LE(quint64(24 + metadata.size()), 2);
    return header + metadata + rows;
}

inline QDateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace Fixture
