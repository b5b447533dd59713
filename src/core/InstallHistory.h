#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// What an install run did about one package, as the install history keeps it.
struct InstallHistoryEntry {
    QDateTime Time; // UTC
    QString Workstation;
    QString User;
    QString Package; // as the run's log names it
    // The installed test file's version before and after: "-" not installed, "?" no version,
    // "n/a" no test file.
    QString VersionBefore;
    QString VersionAfter;
    QString Result; // installed, skipped, left-out, timeout, failed or stopped
    // Of the setup program, when one ran: its exit code when it ended in time, and how long it
    // was waited for.
    std::optional<int> ExitCode;
    std::optional<std::chrono::milliseconds> Duration;
    QString Detail; // the reason, message or note in the run's own words
};

// The install history of the workstation: one shared file of UTF-8 text, a header line and one
// tab-separated line per package in the order the install runs handled them, oldest first.
// Lines are added under the file's lock; past its size limit the oldest lines go. The file is
// read and written only as a regular file of at most ReadLimit bytes, never through a link.
class InstallHistory {
public:
    static constexpr qint64 ReadLimit = 16 * 1024 * 1024;

    // usr/dati/vorgo/install-history.tsv below the installation root.
    static QString DefaultFileName();
    // The column names, tab-separated, without a line feed.
    static QString Header();
    // The entry's line with its line feed. Tabs, line breaks and other control characters in
    // a field become spaces; an empty field is "-".
    static QByteArray Line(const InstallHistoryEntry& entry);
    // content (a history file's bytes) with line added at its end, and the oldest whole lines
    // after the header dropped while it is longer than maxBytes (the new line always stays).
    static QByteArray Appended(const QByteArray& content, const QByteArray& line, qint64 maxBytes);
    // The column names, in the order of a line's fields.
    static QStringList Columns();
    // A line's fields, one per column: a line with fewer (a damaged or older file) gets empty
    // ones at its end, and one with more keeps the rest, space-separated, in the last column.
    static QStringList Fields(const QString& line);

    InstallHistory(QString fileName, qint64 maxBytes, std::chrono::milliseconds lockWait);
    // The workstation's history, with the size limit and lock wait the settings give now.
    static InstallHistory OfThisWorkstation();

    const QString& FileName() const { return FFileName; }
    // Adds the entry's line. False, and nothing changed, when the file could not be locked,
    // read (a link, a special file, a file past ReadLimit) or written: see ErrorString.
    bool Append(const InstallHistoryEntry& entry);
    // The last count lines (all of them when count is negative), oldest first, without the
    // header, their control characters but tabs made spaces; none yet when the file does not
    // exist. Nothing when it could not be read: see ErrorString.
    std::optional<QStringList> LastLines(int count);
    const QString& ErrorString() const { return FError; }

private:
    bool Fail(const QString& why);

    QString FFileName;
    qint64 FMaxBytes;
    std::chrono::milliseconds FLockWait;
    QString FError;
};
