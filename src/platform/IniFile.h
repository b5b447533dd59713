#pragma once

#include "platform/SharedFile.h"

#include <QString>
#include <QStringList>

#include <optional>

// A profile (INI) file accessed one value at a time, as the Windows profile functions do:
// sections and keys without regard to letter case, the first match wins, and everything
// else in the file is kept byte for byte. Text is Windows-1252; new lines end in CR LF, and
// CR LF, LF and a lone CR are all read as line ends.
// Each write reads the file, changes one line and replaces the file under a lock on the file
// (see SharedFile), so that concurrent writers (both programs, several users) never lose each
// other's values, and the file keeps its owner, group and mode.
class IniFile {
public:
    explicit IniFile(const QString& fileName, NewFileRights rights = NewFileRights::Shared);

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

    // Pure text operations, used by the file operations above.
    static std::optional<QString> FindValue(const QString& text, const QString& section,
                                            const QString& key);
    static QByteArray SetValue(const QByteArray& bytes, const QString& section, const QString& key,
                               const QString& value);

private:
    QString FFileName;
    NewFileRights FRights;
};
