#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

// The fuzzer's bytes, shared without copying.
inline QByteArray InputBytes(const uint8_t* data, size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Readers that take a file name get the input as a file of this process's own.
inline QString WriteInputFile(const uint8_t* data, size_t size, const char* suffix) {
    const QString name = QDir::temp().filePath(
        QStringLiteral("vorgo-fuzz-%1%2").arg(::getpid()).arg(QLatin1String(suffix)));
    QFile file(name);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    return name;
}
