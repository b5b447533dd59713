#include "core/LookupDate.h"

#include "platform/Exceptions.h"

#include <QRegularExpression>

namespace {

constexpr int CenturyWindow = 50;

// The separators a numeric date may use where the locale writes its short date with names.
const QString NumericSeparators = QStringLiteral("/.-");

struct DateOrder {
    QString Fields;     // "dMy", "Mdy", "ydM", ... as the format names them
    QString Separators; // the one the format uses, or any numeric one
};

// A format with a month or day name ("d MMM yyyy", the short date of the C locale that a
// session without LANG gets) gives the order only: numbers are then read with any of the
// usual separators.
bool IsNumericFormat(const QString& format) {
    return !format.contains(QStringLiteral("MMM")) && !format.contains(QStringLiteral("ddd"));
}

// The order of day, month and year in the locale's short format and the first character
// between them.
DateOrder ShortDateOrder(const QLocale& locale) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    DateOrder order{QString(), QStringLiteral("/")};
    bool separatorFound = false;
    for (const QChar c : format) {
        if (c == u'd' || c == u'M' || c == u'y') {
            if (!order.Fields.contains(c))
                order.Fields += c;
        } else if (!separatorFound && !order.Fields.isEmpty() && c != u'\'') {
            order.Separators = c;
            separatorFound = true;
        }
    }
    if (order.Fields.size() != 3)
        order.Fields = QStringLiteral("dMy");
    if (!IsNumericFormat(format))
        order.Separators = NumericSeparators;
    return order;
}

// The first of the order's separators that the text holds; the other parts must use it too.
QChar SeparatorOf(const QString& text, const DateOrder& order) {
    for (const QChar c : text) {
        if (order.Separators.contains(c))
            return c;
    }
    return order.Separators.front();
}

int FullYear(int year, int digits, int referenceYear) {
    if (digits > 2)
        return year;
    const int threshold = referenceYear - CenturyWindow;
    year += threshold / 100 * 100;
    if (year < threshold)
        year += 100;
    return year;
}

[[noreturn]] void ThrowInvalid(const QString& text) {
    throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
}

QTime ReadTime(const QString& text, const QString& whole) {
    if (text.isEmpty())
        return QTime(0, 0);
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        ThrowInvalid(whole);
    const QTime time(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).isEmpty() ? 0 : match.captured(3).toInt());
    if (!time.isValid())
        ThrowInvalid(whole);
    return time;
}

QDate ReadLocaleDate(const QString& text, const DateOrder& order, int referenceYear,
                     const QString& whole) {
    const QStringList parts = text.split(SeparatorOf(text, order));
    if (parts.size() != 3)
        ThrowInvalid(whole);
    int day = 0;
    int month = 0;
    int year = 0;
    for (int i = 0; i < 3; ++i) {
        const QString part = parts.at(i).trimmed();
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || part.isEmpty() || part.size() > 4 || part.startsWith(u'+') ||
            part.startsWith(u'-'))
            ThrowInvalid(whole);
        switch (order.Fields.at(i).unicode()) {
        case u'd':
            day = value;
            break;
        case u'M':
            month = value;
            break;
        default:
            year = FullYear(value, int(part.size()), referenceYear);
            break;
        }
    }
    const QDate date(year, month, day);
    if (!date.isValid())
        ThrowInvalid(whole);
    return date;
}

} // namespace

namespace LookupDate {

QDateTime TextToDateTime(const QString& text, const QLocale& locale, int referenceYear) {
    const QString trimmed = text.trimmed();
    const QDateTime iso = QDateTime::fromString(trimmed, Qt::ISODate);
    if (iso.isValid() && trimmed.size() >= 10 && trimmed.at(4) == u'-')
        return iso;
    const qsizetype blank = trimmed.indexOf(u' ');
    const QString datePart = blank < 0 ? trimmed : trimmed.left(blank);
    const QString timePart = blank < 0 ? QString() : trimmed.mid(blank + 1).trimmed();
    const QDate date = ReadLocaleDate(datePart, ShortDateOrder(locale), referenceYear, text);
    return QDateTime(date, ReadTime(timePart, text));
}

QDateTime TextToDateTime(const QString& text, const QLocale& locale) {
    return TextToDateTime(text, locale, QDate::currentDate().year());
}

QString ShortDateText(const QDateTime& value, const QLocale& locale) {
    if (!value.isValid())
        return QString();
    return locale.toString(value.date(), QLocale::ShortFormat);
}

} // namespace LookupDate
