#pragma once

#include <QString>

// The kinds of value a data set column can hold. Values are kept in QVariants of one
// fixed C++ type per kind (an invalid QVariant is NULL):
//   String, WideString, Bcd, FmtBcd      QString (BCD as plain decimal text, "-12.50")
//   Integer                              qlonglong
//   Unsigned                             qulonglong
//   Boolean                              bool
//   Float                                double
//   Date                                 QDate
//   Time                                 QTime
//   DateTime, SqlTimeStamp               QDateTime in UTC (the packets hold no zone)
//   SqlTimeStampOffset                   QDateTime with its offset from UTC
//   Bytes, VarBytes                      QByteArray
//   Blob                                 QString for memos (SubType "Text" or "WideText"),
//                                        QByteArray otherwise
enum class FieldType {
    String,
    WideString,
    Integer,
    Unsigned,
    Boolean,
    Float,
    Bcd,
    FmtBcd,
    Date,
    Time,
    DateTime,
    SqlTimeStamp,
    SqlTimeStampOffset,
    Bytes,
    VarBytes,
    Blob,
};

// One column of a data set. Size depends on the type:
//   String, WideString   the width in characters; longer values are cut when stored
//                        (0: no limit; files then get the longest value's width)
//   Integer, Unsigned    bytes: 1, 2, 4 or 8
//   Float                bytes: 4 (single), 8 (double) or 10 (extended)
//   Bcd, FmtBcd          the precision in digits (Decimals holds the scale)
//   Bytes                the fixed byte count
//   VarBytes, Blob       the declared width, 0 when none
//   other types          ignored
struct FieldDef {
    QString Name;
    FieldType Type = FieldType::String;
    int Size = 0;
    int Decimals = 0;
    QString SubType; // "Text", "WideText", "Binary", "Money", "Autoinc", "FixedChar", ...
    bool Required = false;
    bool ReadOnly = false;
    bool Hidden = false;

    static FieldDef String(const QString& name, int width) {
        return {name, FieldType::String, width, 0, {}, false, false, false};
    }
    static FieldDef Boolean(const QString& name) {
        return {name, FieldType::Boolean, 0, 0, {}, false, false, false};
    }

    bool IsMemo() const {
        return Type == FieldType::Blob &&
               (SubType.compare(QLatin1String("Text"), Qt::CaseInsensitive) == 0 ||
                SubType.compare(QLatin1String("WideText"), Qt::CaseInsensitive) == 0);
    }
    bool IsText() const {
        return Type == FieldType::String || Type == FieldType::WideString || IsMemo();
    }

    friend bool operator==(const FieldDef&, const FieldDef&) = default;
};
