/*
 * Gives gtest PrintTo overloads so that failing assertions on QString, QStringList, QDateTime and
 * QDate show readable text.
 */
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for Qt values in this folder's tests.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// Items go through the QString overload, so each appears quoted and comma-separated inside braces.
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        *out << (i ? ", " : "");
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
