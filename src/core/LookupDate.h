#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// Dates of package records as the workstation's locale writes them.
namespace LookupDate {

// Reads a date as the locale's short date format orders day, month and year, with the
// format's separator (where the format writes the month or day by name, as the C locale
// does, with "/", "." or "-", the same one throughout); the year may have two digits (taken within
// 50 years before the reference year and 49 after) or four. A time "hh:mm" or "hh:mm:ss" may follow
// after a blank. A date field of a data packet reads as ISO 8601 text, which is accepted too.
// Raises EConvertError "'%s' is not a valid date" for anything else.
QDateTime TextToDateTime(const QString& text, const QLocale& locale, int referenceYear);
// The same with the current year as reference.
QDateTime TextToDateTime(const QString& text, const QLocale& locale);

// The date in the locale's short format; empty for an invalid date.
QString ShortDateText(const QDateTime& value, const QLocale& locale);

} // namespace LookupDate
