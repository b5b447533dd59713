#pragma once

#include "platform/FieldDef.h"

#include <QDateTime>
#include <QVariant>

#include <optional>

// Conversions between the values a caller hands a field and the one C++ type each field
// type keeps (see FieldDef.h). An invalid QVariant stands for NULL throughout.
class FieldValue {
public:
    // The value as the field stores it: converted to its type, text cut to the width,
    // ANSI text reduced to what Windows-1252 can hold. Raises EConvertError when the value
    // does not convert or does not fit.
    static QVariant Normalize(const FieldDef& def, const QVariant& value);
    // As Normalize, leaving a text that already is in its stored form as it is.
    static void NormalizeInPlace(const FieldDef& def, QVariant& value);
    // Text form; parsing it with FromText gives the value back.
    static QString ToText(const FieldDef& def, const QVariant& value);
    // The same text without copying it out of a value that holds it (text, BCD, memo);
    // other values are converted into scratch. The result lives as long as both.
    static const QString& TextRef(const FieldDef& def, const QVariant& value, QString& scratch);
    // The empty text is NULL for every type but the text types.
    static QVariant FromText(const FieldDef& def, const QString& text);
    static bool ToBoolean(const FieldDef& def, const QVariant& value);
    static qint64 ToInteger(const FieldDef& def, const QVariant& value);
    // Sort order of two values of the field (NULL first); text as described by DataSet.
    static int Compare(const FieldDef& def, const QVariant& a, const QVariant& b);
    // Whether Compare orders the field's values by their text (text and memo fields), and
    // that order for two such texts, nullopt standing for NULL.
    static bool ComparesAsText(const FieldDef& def);
    static int CompareTexts(std::optional<QStringView> a, std::optional<QStringView> b);

    // Decimal text as BCD fields keep it: "-12.5", "0", no "+", no leading zeros, no
    // trailing fraction zeros. Empty optional when the text is no decimal number.
    static std::optional<QString> NormalizeDecimal(const QString& text);
    // Cuts a text to the field's width (0 = no limit).
    static QString CutToWidth(const FieldDef& def, const QString& text);
    // "+hh:mm" or "-hh:mm", the offset from UTC of a time stamp with offset.
    static QString UtcOffsetText(const QDateTime& value);
    // The text Windows-1252 can store: unmappable characters become "?", a NUL ends it.
    static QString ToAnsiText(const QString& text);
};
