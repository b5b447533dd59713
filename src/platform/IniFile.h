#pragma once

#include "platform/SharedFile.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// A profile (INI) file accessed one value at a time, as the Windows profile functions do:
// sections and keys without regard to letter case, the first match wins, and everything
// else in the file is kept byte for byte. Text is Windows-1252; new lines end in CR LF, and
// CR LF, LF and a lone CR are all read as line ends.
// Each write reads the file, changes one line and replaces the file under the file's lock
// (see SharedFile), so that concurrent writers (both programs, several users) never lose each
// other's values, and the file keeps its owner, group and mode. Reads take no lock: the file
// is only ever replaced whole. A link or anything but a regular file in the file's place, or
// a file longer than kMaxBytes, raises EFOpenError.
class IniFile {
public:
    static constexpr qint64 kMaxBytes = 1024 * 1024;

    explicit IniFile(const QString& fileName, NewFileRights rights = NewFileRights::Shared,
                     std::chrono::milliseconds lockWait = SharedFile::kDefaultLockWait);

    const QString& FileName() const { return FFileName; }

    // The value of the key, or defaultValue when the file, section or key is missing.
    // A key present with nothing after "=" gives the empty text.
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    bool KeyExists(const QString& section, const QString& key) const;
    QStringList ReadSectionKeys(const QString& section) const;

    // Returns false when the file cannot be written (for example a missing folder), and
    // when section, key or value holds a line break, which the file cannot keep.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    // Why the last write failed, naming the file (empty when it was refused for a line break),
    // and whether it failed because another program held the file's lock for the whole wait.
    const QString& ErrorString() const { return FError; }
    bool LockBusy() const { return FLockBusy; }

    // Pure text operations, used by the file operations above.
    static std::optional<QString> FindValue(const QString& text, const QString& section,
                                            const QString& key);
    static QByteArray SetValue(const QByteArray& bytes, const QString& section, const QString& key,
                               const QString& value);

private:
    QString FFileName;
    NewFileRights FRights;
    std::chrono::milliseconds FLockWait;
    QString FError;
    bool FLockBusy = false;
};
