// Profile (INI) file text: looking a value up, and setting one in the file's bytes.
#include "FuzzInput.h"

#include "platform/AnsiCodec.h"
#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = InputBytes(data, size);
    const QString text = AnsiCodec::Decode(bytes);
    const QString section = QStringLiteral("Settings");
    const QString key = QStringLiteral("UpdateDir");
    IniFile::FindValue(text, section, key);
    const QByteArray changed = IniFile::SetValue(bytes, section, key, QStringLiteral("x"));
    // A value just set is found again.
    const std::optional<QString> found =
        IniFile::FindValue(AnsiCodec::Decode(changed), section, key);
    if (!found || *found != QLatin1String("x"))
        __builtin_trap();
    return 0;
}
