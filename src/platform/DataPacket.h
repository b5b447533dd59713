#pragma once

#include "platform/Exceptions.h"
#include "platform/FieldDef.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

#include <optional>

// Failures of data sets and their packet files.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

inline const QString MissingPacketMessage = QStringLiteral("Missing data provider or data packet.");

// A file that holds no packet at all (for instance an error page saved in its place).
class EMissingDataPacket : public EDatabaseError {
public:
    EMissingDataPacket() : EDatabaseError(MissingPacketMessage) {}
};

using PacketRow = QList<QVariant>; // one value per field; an invalid QVariant is NULL

// The content of a data-packet file as the data set sees it: the field definitions, the
// visible rows in display order (a change log in the file is already applied) and the one
// table parameter worth carrying over, the sort locale.
struct DataPacket {
    QList<FieldDef> Fields;
    QList<PacketRow> Rows;
    std::optional<qint32> Lcid;
};

// The encodings of a packet file: binary, XML with the raw Windows-1252 bytes and no
// encoding declaration, XML in UTF-8 with a declaration.
enum class PacketFormat { Binary, Xml, XmlUtf8 };
