#pragma once

#include <QByteArray>

#include <algorithm>

// Little-endian numbers inside byte blocks read from files (zip directories, PE headers,
// data packets). Reads that would go past the end of the block give 0, so damaged sizes and
// offsets never read outside the data.
namespace LittleEndian {

// The unsigned number of size bytes (at most 8) at position at.
inline quint64 Read(const QByteArray& data, qint64 at, int size) {
    if (at < 0 || size < 0 || size > 8 || at + size > data.size())
        return 0;
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(data.at(qsizetype(at + i)));
    return value;
}

inline quint16 U16(const QByteArray& data, qint64 at) {
    return quint16(Read(data, at, 2));
}

inline quint32 U32(const QByteArray& data, qint64 at) {
    return quint32(Read(data, at, 4));
}

inline quint64 U64(const QByteArray& data, qint64 at) {
    return Read(data, at, 8);
}

// The whole block (its first 8 bytes when longer) as one unsigned number.
inline quint64 Value(const QByteArray& bytes) {
    return Read(bytes, 0, int(std::min<qsizetype>(bytes.size(), 8)));
}

// The whole block (at most 8 bytes) as one two's-complement number.
inline qint64 SignedValue(const QByteArray& bytes) {
    const quint64 value = Value(bytes);
    const int bits = int(std::min<qsizetype>(bytes.size(), 8)) * 8;
    if (bits == 0 || bits == 64)
        return qint64(value);
    const quint64 sign = quint64(1) << (bits - 1);
    return qint64((value ^ sign) - sign);
}

} // namespace LittleEndian
