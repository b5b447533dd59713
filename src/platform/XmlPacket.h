#pragma once

#include "platform/DataPacket.h"

#include <QByteArray>

// The XML data-packet encoding: one DATAPACKET element with the field definitions in
// METADATA and one ROW element per row in ROWDATA, NULL values left out. Two byte forms:
// raw Windows-1252 without an encoding declaration, and UTF-8 declared as such.
class XmlPacket {
public:
    // Reads either form (a UTF-8 declaration that the bytes do not honour falls back to
    // Windows-1252). Input with no DATAPACKET element raises EDatabaseError with
    // MissingPacketMessage; a damaged or unsupported packet raises EDatabaseError.
    static DataPacket Read(const QByteArray& bytes);
    // Writes the whole packet on one line, every row unchanged, no change log.
    static QByteArray Write(const DataPacket& packet, bool utf8);

    static QString DecodeBytes(const QByteArray& bytes);
};
