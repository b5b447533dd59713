#pragma once

#include "platform/DataPacket.h"

// Rules the binary and the XML encoding share.
class PacketRules {
public:
    [[noreturn]] static void ThrowDamaged(const QString& detail);
    [[noreturn]] static void ThrowUnsupportedField(const QString& fieldName);
    [[noreturn]] static void ThrowDelta();

    // The width written for a text or byte field: its Size, or when that is 0 the longest
    // value of the column (at least 1).
    static int EffectiveWidth(const DataPacket& packet, qsizetype fieldIndex);
    // Every value of the packet converted to its field's type (EConvertError otherwise).
    static QList<PacketRow> NormalizedRows(const DataPacket& packet);
    // Values read from a file: ANSI text cut at NUL and to the width.
    static QVariant FitToField(const FieldDef& def, const QVariant& value);
};
