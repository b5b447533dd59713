#include "platform/AnsiCodec.h"

#include "platform/Exceptions.h"
#include "platform/SharedFile.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

QString AnsiCodec::Decode(const QByteArray& bytes) {
    QStringDecoder decoder("windows-1252");
    return decoder.decode(bytes);
}

QByteArray AnsiCodec::Encode(const QString& text) {
    // Built from the decoder so both directions agree; characters the code page cannot hold
    // become "?", as Windows writes them.
    static const QHash<char16_t, char> table = [] {
        QHash<char16_t, char> map;
        for (int byte = 0; byte < 256; ++byte) {
            const QString decoded = Decode(QByteArray(1, static_cast<char>(byte)));
            if (decoded.size() == 1 && decoded.at(0) != QChar::ReplacementCharacter)
                map.insert(decoded.at(0).unicode(), static_cast<char>(byte));
        }
        return map;
    }();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text)
        bytes.append(table.value(c.unicode(), '?'));
    return bytes;
}

QString AnsiCodec::DecodeOem(const QByteArray& bytes, int codePage) {
    QStringDecoder decoder(QStringLiteral("IBM%1").arg(codePage).toLatin1().constData());
    if (!decoder.isValid())
        return Decode(bytes);
    return decoder.decode(bytes);
}

QString AnsiCodec::ReadTextFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    return Decode(SharedFile::ReadLocked(file));
}

void AnsiCodec::WriteTextFile(const QString& fileName, const QString& text, NewFileRights rights) {
    SharedFile file(fileName, rights);
    if (!file.Lock() || !file.Replace(Encode(text)))
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.ErrorString()));
}
