/*
 * String helpers with 1-based positions: trimming blanks and control characters, padding on the
 * left to a fixed width, and copying a substring.
 */
#include "foundation/QnStrings.h"

namespace {
bool IsBlankOrControl(QChar c) {
    return c.unicode() <= 0x20;
}
} // namespace

QString TrimText(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    // The two scans stop where they meet, so a text of only blanks gives an empty string.
    while (first < last && IsBlankOrControl(text.at(first)))
        ++first;
    while (last > first && IsBlankOrControl(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

QString PadLeft(const QString& text, const QString& filler, int width) {
    // An empty or NUL filler becomes a space, and a width below 1 becomes 80. A text at least
    // width long is cut to its first width characters: "abcdef" with width 4 gives "abcd".
    const QString fill =
        (filler.isEmpty() || filler == QString(QChar(0))) ? QStringLiteral(" ") : filler;
    if (width < 1)
        width = 80;
    if (text.size() >= width)
        return CopyFrom(text, 1, width);
    QString result = text;
    while (result.size() < width)
        result.prepend(fill);
    return result;
}

QString CopyFrom(const QString& text, int from, int count) {
    if (from > text.size())
        return QString();
    // A from below 1 starts at the first character; a from past the end gives an empty string. For
    // example, CopyFrom("hello", 2, 3) gives "ell".
    const qsizetype start = from < 1 ? 0 : from - 1;
    return count < 1 ? text.mid(start) : text.mid(start, count);
}
