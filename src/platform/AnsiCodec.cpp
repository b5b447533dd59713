/*
 * Converts between text and the Windows-1252 code page through two tables built once on first use,
 * and reads and writes whole text files in that code page through SharedFile. Decode and Encode
 * map one byte to one UTF-16 unit and back, so lengths match. OEM bytes take a separate path
 * through Qt's decoder for the named IBM code page.
 */
#include "platform/AnsiCodec.h"

#include "platform/Exceptions.h"
#include "platform/FileErrors.h"
#include "platform/SharedFile.h"

#include <QFile>
#include <QStringDecoder>

#include <array>
#include <vector>

namespace {

// The code page maps each byte to one character on its own, so a table made once from the
// system's decoder decodes as that decoder does.
struct CodePageTables {
    std::array<char16_t, 256> ToUnicode{};
    // One byte per UTF-16 code unit; every unit the code page lacks stays "?".
    std::vector<char> FromUnicode = std::vector<char>(0x10000, '?');

    CodePageTables() {
        QStringDecoder decoder("windows-1252");
        for (int byte = 0; byte < 256; ++byte) {
            const QString decoded = decoder.decode(QByteArray(1, static_cast<char>(byte)));
            // A byte the decoder does not turn into exactly one character decodes as U+FFFD.
            ToUnicode[size_t(byte)] = decoded.size() == 1 ? decoded.at(0).unicode() : u'\uFFFD';
        }
        // Characters the code page cannot hold become "?", as Windows writes them.
        for (int byte = 255; byte >= 0; --byte) {
            const char16_t c = ToUnicode[size_t(byte)];
            // Running from 255 down lets the lowest byte win when two bytes decode to the same
            // character, since it is written last.
            if (c != u'\uFFFD')
                FromUnicode[c] = static_cast<char>(byte);
        }
    }
};

const CodePageTables& Tables() {
    // Built on first call; C++ makes this static's initialisation happen once even across threads.
    static const CodePageTables tables;
    return tables;
}

} // namespace

QString AnsiCodec::Decode(QByteArrayView bytes) {
    const auto& table = Tables().ToUnicode;
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const char byte : bytes)
        *out++ = table[static_cast<unsigned char>(byte)];
    return text;
}

QByteArray AnsiCodec::Encode(const QString& text) {
    const auto& table = Tables().FromUnicode;
    // A surrogate pair becomes two "?" bytes.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    for (const QChar c : text)
        *out++ = table[c.unicode()];
    return bytes;
}

QString AnsiCodec::FirstUnencodable(const QString& text) {
    const auto& table = Tables().FromUnicode;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // "?" itself can be encoded, so only another character whose table entry is "?" cannot.
        if (c == QLatin1Char('?') || table[c.unicode()] != '?')
            continue;
        const bool pair =
            c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        return text.mid(i, pair ? 2 : 1);
    }
    return QString();
}

QString AnsiCodec::DecodeOem(const QByteArray& bytes, int codePage) {
    // Code page 850 names the decoder "IBM850"; a name Qt does not know falls back to
    // Windows-1252.
    QStringDecoder decoder(QStringLiteral("IBM%1").arg(codePage).toLatin1().constData());
    if (!decoder.isValid())
        return Decode(bytes);
    return decoder.decode(bytes);
}

QString AnsiCodec::ReadTextFile(const QString& fileName, qint64 maxBytes) {
    const std::optional<QByteArray> bytes = SharedFile::ReadIfPresent(fileName, maxBytes);
    if (!bytes)
        throw FileOpenError(fileName);
    return Decode(*bytes);
}

void AnsiCodec::WriteTextFile(const QString& fileName, const QString& text, NewFileRights rights,
                              std::chrono::milliseconds lockWait) {
    SharedFile::Write(fileName, Encode(text), rights, lockWait);
}
