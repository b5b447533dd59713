/*
 * Keeps the workstation's install history as one tab-separated text file. Line turns an entry into
 * a row whose fields cannot break the layout, and Appended merges that row into the file's current
 * bytes, dropping the oldest rows to stay under the size limit. Append reads and rewrites the file
 * while holding its lock. LastLines and Fields go the other way, reading rows back for display and
 * splitting a row into one value per column. Each failure is stored through Fail and read back
 * with ErrorString.
 */
#include "core/InstallHistory.h"

#include "foundation/QnFolders.h"
#include "foundation/QnUtils.h"
#include "foundation/Settings.h"
#include "platform/FilePaths.h"
#include "platform/SharedFile.h"

#include <QFileInfo>

#include <algorithm>

namespace {

constexpr qsizetype LongestField = 1000;

// A field may hold neither the column separator nor a line break, nor anything that would
// steer the terminal it is shown on.
QString Field(const QString& text) {
    // The text is cut to 1000 characters first. Tab and line feed are Other_Control characters, so
    // the replacement below also keeps each entry on a single row with its columns aligned.
    QString field = text.left(LongestField);
    for (QChar& c : field)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    // Only the emptiness test trims. A field that is nothing but blanks after the replacement,
    // such as a lone tab, becomes "-", while any other field keeps its leading and trailing
    // spaces.
    return field.trimmed().isEmpty() ? QStringLiteral("-") : field;
}

// A line of the file as shown: control characters but tabs made spaces.
QString Shown(const QByteArray& line) {
    QString text = QString::fromUtf8(line);
    for (QChar& c : text)
        if (c != u'\t' && c.category() == QChar::Other_Control)
            c = u' ';
    return text;
}

QString Seconds(std::chrono::milliseconds duration) {
    // Milliseconds are shown as seconds with one decimal, for example 1534 ms gives "1.5".
    return QString::number(double(duration.count()) / 1000.0, 'f', 1);
}

} // namespace

QString InstallHistory::DefaultFileName() {
    return FilePaths::Join(GetDataDir(), QStringLiteral("install-history.tsv"));
}

QString InstallHistory::Header() {
    return QStringLiteral("TIME\tWORKSTATION\tUSER\tPACKAGE\tBEFORE\tAFTER\tRESULT\tEXIT\tSECONDS\t"
                          "DETAIL");
}

QByteArray InstallHistory::Line(const InstallHistoryEntry& entry) {
    // An absent exit code or duration gives an empty string here, which Field then writes as "-".
    const QStringList fields{
        entry.Time.toUTC().toString(Qt::ISODate),
        entry.Workstation,
        entry.User,
        entry.Package,
        entry.VersionBefore,
        entry.VersionAfter,
        entry.Result,
        entry.ExitCode ? QString::number(*entry.ExitCode) : QString(),
        entry.Duration ? Seconds(*entry.Duration) : QString(),
        entry.Detail,
    };
    QStringList cells;
    for (const QString& field : fields)
        cells.append(Field(field));
    return cells.join(u'\t').toUtf8() + '\n';
}

QByteArray InstallHistory::Appended(const QByteArray& content, const QByteArray& line,
                                    qint64 maxBytes) {
    const QByteArray header = Header().toUtf8() + '\n';
    // A file that does not begin with the header keeps every line it has as a history line.
    const qsizetype headerSize =
        content.isEmpty() || content.startsWith(header) ? header.size() : 0;
    QByteArray lines = content.mid(headerSize);
    // Finishing an unterminated last line keeps the new row on a line of its own, and it also
    // means the trimming search below always finds a line feed.
    if (!lines.isEmpty() && !lines.endsWith('\n'))
        lines += '\n';
    const qint64 excess = headerSize + lines.size() + line.size() - maxBytes;
    if (excess > 0 && !lines.isEmpty()) {
        // The first line break at or after the excess ends the last line that goes.
        const qsizetype end =
            lines.indexOf('\n', qsizetype(std::min<qint64>(excess, lines.size())) - 1);
        lines.remove(0, end + 1);
    }
    return header.left(headerSize) + lines + line;
}

QStringList InstallHistory::Columns() {
    return Header().split(u'\t');
}

QStringList InstallHistory::Fields(const QString& line) {
    const qsizetype columns = Columns().size();
    QStringList fields = line.split(u'\t');
    // Example: 12 tab-separated values with 10 columns put values 9 to 11, joined by spaces, into
    // the last column. resize then pads a shorter row with empty strings.
    if (fields.size() > columns)
        fields.replace(columns - 1, fields.sliced(columns - 1).join(u' '));
    fields.resize(columns);
    return fields;
}

InstallHistory::InstallHistory(QString fileName, qint64 maxBytes,
                               std::chrono::milliseconds lockWait)
    : FFileName(std::move(fileName)), FMaxBytes(maxBytes), FLockWait(lockWait) {
}

InstallHistory InstallHistory::OfThisWorkstation() {
    // The limit and lock wait are read from the settings each time this is called.
    return {DefaultFileName(), Settings::HistoryMaxBytes.ReadInt(1024, 8 * 1024 * 1024),
            Settings::LockWait()};
}

bool InstallHistory::Append(const InstallHistoryEntry& entry) {
    // Creating the folder first lets the very first entry create the file.
    ForceDirectories(QFileInfo(FFileName).absolutePath());
    SharedFile file(FFileName, NewFileRights::Shared, FLockWait);
    if (!file.Lock())
        return Fail(file.ErrorString());
    const std::optional<QByteArray> content = file.ReadAll(ReadLimit);
    if (!content)
        return Fail(file.ErrorString());
    if (!file.Replace(Appended(*content, Line(entry), FMaxBytes)))
        return Fail(file.ErrorString());
    return true;
}

std::optional<QStringList> InstallHistory::LastLines(int count) {
    SharedFile file(FFileName);
    const std::optional<QByteArray> content = file.ReadAll(ReadLimit);
    if (!content) {
        Fail(file.ErrorString());
        return std::nullopt;
    }
    // Content ending in a line feed splits into a trailing empty element, which is dropped. Empty
    // content gives one empty element, so the result is no lines.
    QList<QByteArray> lines = content->split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    // Only a first line whose bytes match the header exactly is treated as the header.
    if (!lines.isEmpty() && lines.first() == Header().toUtf8())
        lines.removeFirst();
    // A count of 0 removes every line, and a negative count keeps them all.
    if (count >= 0 && lines.size() > count)
        lines.remove(0, lines.size() - count);
    QStringList shown;
    for (const QByteArray& line : lines)
        shown.append(Shown(line));
    return shown;
}

// Returns false so that callers can end with return Fail(...).
bool InstallHistory::Fail(const QString& why) {
    FError = why;
    return false;
}
