#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Files in a folder that others may write to as well (the update folder), opened so that a
// link or a special file put in a name's place is never followed or used.

// Opens the plain file fileName for reading and writing, creating it when missing (mode
// 0666 less the umask), and takes an exclusive lock on it without waiting. Once locked, the
// file is checked to be still the one under that name. Returns the handle (closing it
// releases the lock), or -1 when the name is a link or no plain file, the file cannot be
// opened, or another open holds the lock.
int OpenLockedPlainFile(const QString& fileName);

// The contents of the plain file fileName, read without following a link; nothing when it
// is missing, a link, no plain file, unreadable or longer than maxBytes.
std::optional<QByteArray> ReadPlainFile(const QString& fileName, qint64 maxBytes);
