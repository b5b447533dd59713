#include "core/LookupDate.h"

#include "platform/Exceptions.h"

#include <QRegularExpression>

namespace {

constexpr int CenturyWindow = 50;

struct DateOrder {
    QString Fields; // "dMy", "Mdy", "ydM", ... as the format names them
    QChar Separator;
};

// The order of day, month and year in the locale's short format and the first character
// between them.
DateOrder ShortDateOrder(const QLocale& locale) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    DateOrder order{QString(), QChar(u'/')};
    bool separatorFound = false;
    for (const QChar c : format) {
        if (c == u'd' || c == u'M' || c == u'y') {
            if (!order.Fields.contains(c))
                order.Fields += c;
        } else if (!separatorFound && !order.Fields.isEmpty() && c != u'\'') {
            order.Separator = c;
            separatorFound = true;
        }
    }
    if (order.Fields.size() != 3)
        order.Fields = QStringLiteral("dMy");
    return order;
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
    const QStringList parts = text.split(order.Separator);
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
