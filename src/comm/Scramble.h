#pragma once

#include <QByteArray>
#include <QtGlobal>

// The running-key scrambling of the passwords kept in the settings files. The key
// advances by each clear byte, so unscrambling a prefix gives the prefix of the clear text.
struct ScrambleConstants {
    quint16 Multiplier;
    quint16 Addend;
};

// The password key and the constants are settings shared by both programs: section
// [Comm] of the configuration file, keys PasswordKey, ScrambleMultiplier and
// ScrambleAddend (decimal or $-hexadecimal, 0 to 65535). A missing or unusable value
// gives the built-in one. Read at each use.
namespace ScrambleSettings {
quint16 PasswordKey();
ScrambleConstants Constants();
} // namespace ScrambleSettings

QByteArray ScrambleStr(const QByteArray& text, quint16 key,
                       ScrambleConstants constants = ScrambleSettings::Constants());
QByteArray UnscrambleStr(const QByteArray& text, quint16 key,
                         ScrambleConstants constants = ScrambleSettings::Constants());
