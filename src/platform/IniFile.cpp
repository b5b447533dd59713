#include "platform/IniFile.h"

#include "platform/AnsiCodec.h"
#include "platform/SharedFile.h"

#include <QFile>

namespace {

struct Line {
    qsizetype start; // offset of the first character
    qsizetype end;   // offset just past the line's content, before its line end
    qsizetype next;  // offset of the next line; equals end when the line has no line end
};

// CR LF, LF and a lone CR each end a line, so that reading and writing agree on every file.
QList<Line> SplitLines(const QString& text) {
    QList<Line> lines;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text.at(end) != QLatin1Char('\r') &&
               text.at(end) != QLatin1Char('\n'))
            ++end;
        qsizetype next = end;
        if (next < text.size() && text.at(next) == QLatin1Char('\r'))
            ++next;
        if (next < text.size() && text.at(next) == QLatin1Char('\n'))
            ++next;
        lines.append({pos, end, next});
        pos = next;
    }
    return lines;
}

bool HasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// The section name of a header line, or nullopt when the line is no header.
std::optional<QString> SectionName(QStringView line) {
    const QStringView trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    return trimmed.mid(1, close - 1).trimmed().toString();
}

struct KeyLine {
    QString key;
    QString value;
};

std::optional<KeyLine> ParseKeyLine(QStringView line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    QString value = line.mid(eq + 1).trimmed().toString();
    if (value.size() >= 2 &&
        ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) ||
         (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
        value = value.mid(1, value.size() - 2);
    return KeyLine{line.left(eq).trimmed().toString(), value};
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index range [first, last) of the key lines of the first section with the given name;
// first = -1 when there is no such section.
struct SectionRange {
    qsizetype header = -1;
    qsizetype first = -1;
    qsizetype last = -1;
};

SectionRange FindSection(const QString& text, const QList<Line>& lines, const QString& section) {
    SectionRange range;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line =
            QStringView(text).mid(lines[i].start, lines[i].end - lines[i].start);
        const auto name = SectionName(line);
        if (!name)
            continue;
        if (range.header >= 0) {
            range.last = i;
            return range;
        }
        if (SameName(*name, section.trimmed())) {
            range.header = i;
            range.first = i + 1;
        }
    }
    if (range.header >= 0)
        range.last = lines.size();
    return range;
}

QString ReadFileText(const QString& fileName) {
    return AnsiCodec::Decode(
        SharedFile::ReadIfPresent(fileName, IniFile::kMaxBytes).value_or(QByteArray()));
}

} // namespace

IniFile::IniFile(const QString& fileName, NewFileRights rights, std::chrono::milliseconds lockWait)
    : FFileName(fileName), FRights(rights), FLockWait(lockWait) {
}

std::optional<QString> IniFile::FindValue(const QString& text, const QString& section,
                                          const QString& key) {
    const QList<Line> lines = SplitLines(text);
    const SectionRange range = FindSection(text, lines, section);
    if (range.header < 0)
        return std::nullopt;
    for (qsizetype i = range.first; i < range.last; ++i) {
        const auto parsed =
            ParseKeyLine(QStringView(text).mid(lines[i].start, lines[i].end - lines[i].start));
        if (parsed && SameName(parsed->key, key.trimmed()))
            return parsed->value;
    }
    return std::nullopt;
}

QByteArray IniFile::SetValue(const QByteArray& bytes, const QString& section, const QString& key,
                             const QString& value) {
    // Windows-1252 maps every byte to one UTF-16 unit, so offsets found in the decoded
    // text are byte offsets: the bytes outside the changed line stay exactly as they were.
    const QString text = AnsiCodec::Decode(bytes);
    const QByteArray crlf("\r\n");
    const QByteArray newLine = AnsiCodec::Encode(key.trimmed() + QLatin1Char('=') + value);
    const QList<Line> lines = SplitLines(text);
    const SectionRange range = FindSection(text, lines, section);
    QByteArray result = bytes;
    if (range.header < 0) {
        if (!lines.isEmpty() && lines.last().next == lines.last().end)
            result += crlf;
        return result + '[' + AnsiCodec::Encode(section.trimmed()) + ']' + crlf + newLine + crlf;
    }
    qsizetype lastContent = range.header;
    for (qsizetype i = range.first; i < range.last; ++i) {
        const QStringView line =
            QStringView(text).mid(lines[i].start, lines[i].end - lines[i].start);
        if (!line.trimmed().isEmpty())
            lastContent = i;
        const auto parsed = ParseKeyLine(line);
        if (parsed && SameName(parsed->key, key.trimmed()))
            return result.replace(lines[i].start, lines[i].end - lines[i].start, newLine);
    }
    const Line& after = lines[lastContent];
    if (after.next == after.end) // the last line of the file has no line end
        return result.insert(after.end, crlf + newLine);
    return result.insert(after.next, newLine + crlf);
}

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    return FindValue(ReadFileText(FFileName), section, key).value_or(defaultValue);
}

bool IniFile::KeyExists(const QString& section, const QString& key) const {
    return FindValue(ReadFileText(FFileName), section, key).has_value();
}

QStringList IniFile::ReadSectionKeys(const QString& section) const {
    const QString text = ReadFileText(FFileName);
    const QList<Line> lines = SplitLines(text);
    const SectionRange range = FindSection(text, lines, section);
    QStringList keys;
    for (qsizetype i = range.first; range.header >= 0 && i < range.last; ++i) {
        const auto parsed =
            ParseKeyLine(QStringView(text).mid(lines[i].start, lines[i].end - lines[i].start));
        if (parsed && !parsed->key.isEmpty())
            keys.append(parsed->key);
    }
    return keys;
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // A line break would end the line early and turn the rest into a line of its own.
    FError.clear();
    FLockBusy = false;
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        return false;
    SharedFile file(FFileName, FRights, FLockWait);
    const std::optional<QByteArray> original =
        file.Lock() ? file.ReadAll(kMaxBytes) : std::optional<QByteArray>();
    if (original && file.Replace(SetValue(*original, section, key, value)))
        return true;
    FError = file.ErrorString();
    FLockBusy = file.Busy();
    return false;
}
