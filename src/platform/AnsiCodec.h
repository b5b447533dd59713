#pragma once

#include "platform/SharedFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Every text file the programs read or write is in the Windows-1252 code page; this is
// the one place that converts between those bytes and QString.
class AnsiCodec {
public:
    static QString Decode(QByteArrayView bytes);
    static QByteArray Encode(const QString& text);
    // The first character of text that the code page cannot hold (Encode writes "?" for it),
    // as a whole code point; an empty text when there is none.
    static QString FirstUnencodable(const QString& text);
    // OEM code page (e.g. 850, 437) as used by zip entry names without the UTF-8 flag.
    static QString DecodeOem(const QByteArray& bytes, int codePage = 850);

    static constexpr qint64 kMaxTextFileBytes = 64 * 1024 * 1024;

    // Whole-file helpers through SharedFile; reading a missing file, a link, a special file
    // or one longer than maxBytes raises EFOpenError, a failed write EFCreateError. Writes
    // replace the file as SharedFile does, keeping its owner, group and mode; rights apply to
    // a file the write creates.
    static QString ReadTextFile(const QString& fileName, qint64 maxBytes = kMaxTextFileBytes);
    static void WriteTextFile(const QString& fileName, const QString& text,
                              NewFileRights rights = NewFileRights::Shared,
                              std::chrono::milliseconds lockWait = SharedFile::kDefaultLockWait);
};
