/*
 * Scrambles byte strings under a 16-bit running key: each byte is XORed with the key's high byte,
 * then the key advances from the clear byte by a multiply-add. The constants of that step, like
 * the password key, come from the settings or fall back to the built-in values. Both directions
 * advance from the clear byte, so UnscrambleStr with the same key and constants inverts
 * ScrambleStr.
 */
#include "comm/Scramble.h"

#include "foundation/QnUtils.h"
#include "foundation/Settings.h"
#include "platform/Exceptions.h"

namespace {

constexpr quint16 kBuiltInKey = 0xB16E;
constexpr ScrambleConstants kBuiltInConstants{0x6F4D, 0x3A97};

quint16 ValueOr(const Setting& setting, quint16 builtIn) {
    // The bounds 0 and 0xFFFF keep the value within quint16, so the cast loses nothing.
    return static_cast<quint16>(setting.ReadIntOr(0, 0xFFFF, builtIn));
}

// With Multiplier 2 and Addend 3, key 0x0100 and clear byte 1 give (256 + 1) * 2 + 3 = 517, that
// is key 0x0205.
quint16 Advance(quint16 key, quint8 clearByte, ScrambleConstants constants) {
    // Unsigned arithmetic wraps modulo 2^32; keeping the low 16 bits gives the value modulo 65536.
    const quint32 next = (quint32{key} + clearByte) * constants.Multiplier + constants.Addend;
    return static_cast<quint16>(next);
}

quint8 HighByte(quint16 key) {
    return static_cast<quint8>(key >> 8);
}

} // namespace

namespace ScrambleSettings {

quint16 PasswordKey() {
    return ValueOr(Settings::PasswordKey, kBuiltInKey);
}

ScrambleConstants Constants() {
    return {ValueOr(Settings::ScrambleMultiplier, kBuiltInConstants.Multiplier),
            ValueOr(Settings::ScrambleAddend, kBuiltInConstants.Addend)};
}

} // namespace ScrambleSettings

QByteArray ScrambleStr(const QByteArray& text, quint16 key, ScrambleConstants constants) {
    QByteArray result(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto clear = static_cast<quint8>(text.at(i));
        result[i] = static_cast<char>(clear ^ HighByte(key));
        key = Advance(key, clear, constants);
    }
    return result;
}

QByteArray UnscrambleStr(const QByteArray& text, quint16 key, ScrambleConstants constants) {
    QByteArray result(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto clear = static_cast<quint8>(static_cast<quint8>(text.at(i)) ^ HighByte(key));
        result[i] = static_cast<char>(clear);
        key = Advance(key, clear, constants);
    }
    return result;
}
