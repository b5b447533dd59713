/*
 * Holds lines as a list and finds entries by scanning for the first line whose text before "="
 * matches the name without regard to case. Setters rewrite or append single lines, leaving other
 * lines and their order untouched.
 */
#include "comm/NameValueList.h"

#include "platform/Exceptions.h"

#include <QRegularExpression>

void NameValueList::SetText(const QString& text) {
    // "\r\n" comes first in the pattern so that the pair counts as one break.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    FLines = text.split(lineBreak);
    // "a=1\r\nb=2\r\n" splits into "a=1", "b=2" and "", and only that last empty line goes, so
    // empty text yields no lines and "a\n\n" keeps one empty line.
    if (!FLines.isEmpty() && FLines.last().isEmpty())
        FLines.removeLast();
}

QString NameValueList::Text() const {
    QString text;
    for (const QString& line : FLines)
        text += line + QStringLiteral("\r\n");
    return text;
}

QString NameValueList::Name(qsizetype index) const {
    const QString& line = FLines.at(index);
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // The name ends at the first "=", so "x=y=z" has name "x" and value "y=z".
    return equals < 0 ? QString() : line.left(equals);
}

qsizetype NameValueList::IndexOfName(const QString& name) const {
    for (qsizetype i = 0; i < FLines.size(); ++i) {
        // Lines without "=" are skipped, so an empty name matches only lines starting with "=".
        if (FLines.at(i).contains(QLatin1Char('=')) &&
            Name(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString NameValueList::Value(const QString& name) const {
    const qsizetype index = IndexOfName(name);
    return index < 0 ? QString() : FLines.at(index).mid(Name(index).size() + 1);
}

void NameValueList::SetValue(const QString& name, const QString& value) {
    const qsizetype index = IndexOfName(name);
    if (value.isEmpty()) {
        if (index >= 0)
            FLines.removeAt(index);
    } else if (index >= 0) {
        // The existing spelling of the name is kept; only the value changes.
        FLines[index] = Name(index) + QLatin1Char('=') + value;
    } else {
        FLines.append(name + QLatin1Char('=') + value);
    }
}

bool NameValueList::BoolValue(const QString& name) const {
    const QString value = Value(name).trimmed();
    if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    return StrToIntDef(value, 0) != 0;
}

void NameValueList::SetBoolValue(const QString& name, bool value) {
    // "-1" reads back as yes through the number check in BoolValue.
    SetValue(name, value ? QStringLiteral("-1") : QStringLiteral("0"));
}
