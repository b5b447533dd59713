#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

// Writes text to stream at once, in UTF-8, so that its lines are out before whatever the
// program does next.
inline void WriteText(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A line on standard output.
inline void WriteLine(const QString& line) {
    WriteText(stdout, line + u'\n');
}

// An error on standard error: on one line, after the program's name.
inline void WriteError(const QString& text) {
    WriteText(stderr, QStringLiteral("vorgo: ") + text.simplified() + u'\n');
}
