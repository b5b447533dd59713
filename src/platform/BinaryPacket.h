#pragma once

#include "platform/DataPacket.h"

#include <QByteArray>

// The binary data-packet encoding: a 24-byte header, the column descriptors with their
// parameters, the table parameters, then the rows (state byte, two status bits per column,
// the values). Everything is little-endian.
class BinaryPacket {
public:
    static constexpr quint32 Magic = 0xBDE01996;

    static bool HasMagic(const QByteArray& bytes);
    // Raises EDatabaseError for a damaged packet or one using nested, ADT, array or
    // reference fields, which are not supported.
    static DataPacket Read(const QByteArray& bytes);
    // Writes a clean packet: every row unchanged, no change log.
    static QByteArray Write(const DataPacket& packet);
};
