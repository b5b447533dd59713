/*
 * Reads a string value for a key path from an INI file whose name an environment variable can
 * override; the section is "HKEY_LOCAL_MACHINE\" followed by the key path.
 */
#include "platform/Registry.h"

#include "platform/IniFile.h"

QString Registry::StandInFileName() {
    const QString fromEnvironment = qEnvironmentVariable("QUENDRA_REGISTRY");
    return fromEnvironment.isEmpty() ? QStringLiteral("/etc/quendra/registry.ini")
                                     : fromEnvironment;
}

std::optional<QString> Registry::ReadMachineString(const QString& keyPath, const QString& name) {
    QString key = keyPath;
    // Strips trailing backslashes so the section name matches. A value that is absent gives
    // nullopt, and a value that is present but empty gives an empty string.
    while (key.endsWith(QLatin1Char('\\')))
        key.chop(1);
    const IniFile file(StandInFileName());
    const QString section = QStringLiteral("HKEY_LOCAL_MACHINE\\") + key;
    if (!file.KeyExists(section, name))
        return std::nullopt;
    return file.ReadString(section, name, QString());
}
