#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

// Readable failure messages for Qt values in tests.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        *out << (i ? ",\n " : "");
        PrintTo(list.at(i), out);
    }
    *out << '}';
}

inline void PrintTo(const QDateTime& value, std::ostream* out) {
    *out << value.toString(Qt::ISODate).toStdString();
}

inline void PrintTo(const QDate& value, std::ostream* out) {
    *out << value.toString(Qt::ISODate).toStdString();
}

// Row lists compared as vectors: Qt 6.4 compares two empty integer lists with memcmp on a
// null pointer, which the undefined-behaviour sanitizer stops.
inline std::vector<int> AsVector(const QList<int>& rows) {
    return std::vector<int>(rows.cbegin(), rows.cend());
}
