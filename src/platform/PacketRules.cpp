/*
 * Holds the checks and conversions shared by the binary and XML packet encodings. The Throw
 * functions raise EDatabaseError with fixed texts. EffectiveWidth measures a column,
 * NormalizedRows converts every row through FieldValue::Normalize, and FitToField trims text read
 * from a file.
 */
#include "platform/PacketRules.h"

#include "platform/FieldValue.h"

void PacketRules::ThrowDamaged(const QString& detail) {
    throw EDatabaseError(QStringLiteral("Invalid data packet: %1.").arg(detail));
}

void PacketRules::ThrowUnsupportedField(const QString& fieldName) {
    throw EDatabaseError(QStringLiteral("Field '%1' is a nested data set, ADT, array or "
                                        "reference field; such fields are not supported.")
                             .arg(fieldName));
}

void PacketRules::ThrowDelta() {
    throw EDatabaseError(QStringLiteral("The data packet is a delta packet (changed rows only); "
                                        "delta packets are not supported."));
}

int PacketRules::EffectiveWidth(const DataPacket& packet, qsizetype fieldIndex) {
    const FieldDef& def = packet.Fields.at(fieldIndex);
    if (def.Size > 0)
        return def.Size;
    // Starting at 1 keeps an empty or all-NULL column at width 1.
    qsizetype longest = 1;
    for (const PacketRow& row : packet.Rows) {
        // Rows shorter than the field list are skipped here, not treated as errors.
        if (fieldIndex >= row.size())
            continue;
        const QVariant& value = row.at(fieldIndex);
        const qsizetype length = value.typeId() == QMetaType::QByteArray
                                     ? value.toByteArray().size()
                                     : value.toString().size();
        longest = qMax(longest, length);
    }
    // Clamps to the int range so very long values cannot overflow the return type.
    return int(qMin<qsizetype>(longest, 0x7FFFFFFF));
}

QList<PacketRow> PacketRules::NormalizedRows(const DataPacket& packet) {
    QList<PacketRow> rows;
    rows.reserve(packet.Rows.size());
    for (const PacketRow& row : packet.Rows) {
        PacketRow normalized;
        normalized.reserve(packet.Fields.size());
        for (qsizetype i = 0; i < packet.Fields.size(); ++i)
            normalized.append(FieldValue::Normalize(packet.Fields.at(i),
                                                    i < row.size() ? row.at(i) : QVariant()));
        rows.append(normalized);
    }
    return rows;
}

QVariant PacketRules::FitToField(const FieldDef& def, const QVariant& value) {
    // Only string values are cut; invalid and other types pass unchanged.
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return value;
    QString text = value.toString();
    if (def.Type == FieldType::String || def.Type == FieldType::WideString) {
        // Only String and WideString fields end at the first NUL; the text is then cut to the
        // field width.
        const qsizetype nul = text.indexOf(QChar(u'\0'));
        if (nul >= 0)
            text.truncate(nul);
    }
    return QVariant(FieldValue::CutToWidth(def, text));
}
