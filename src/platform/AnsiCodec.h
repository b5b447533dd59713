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
    // Characters the code page cannot hold become "?".
    static QByteArray Encode(const QString& text);
    // True when Encode keeps every character of text.
    static bool CanEncode(const QString& text);
    // OEM code page (e.g. 850, 437) as used by zip entry names without the UTF-8 flag.
    static QString DecodeOem(const QByteArray& bytes, int codePage = 850);

    // Whole-file helpers; reading a missing file raises EFOpenError, a failed write
    // EFCreateError. Writes replace the file as SharedFile does, keeping its owner, group
    // and mode; rights apply to a file the write creates.
    static QString ReadTextFile(const QString& fileName);
    static void WriteTextFile(const QString& fileName, const QString& text,
                              NewFileRights rights = NewFileRights::Shared);
};
