#include "platform/AnsiCodec.h"

#include "platform/Exceptions.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

QString AnsiCodec::Decode(const QByteArray& bytes) {
    QStringDecoder decoder("windows-1252");
    return decoder.decode(bytes);
}

QByteArray AnsiCodec::Encode(const QString& text) {
    QStringEncoder encoder("windows-1252");
    return encoder.encode(text);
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
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    return Decode(file.readAll());
}

void AnsiCodec::WriteTextFile(const QString& fileName, const QString& text) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(Encode(text)) < 0 || !file.commit())
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
}
