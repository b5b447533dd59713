#pragma once

#include <QString>

#include <optional>

// Read-only access to string values under HKEY_LOCAL_MACHINE. Off Windows the values live
// in an INI file named by the environment variable QUENDRA_REGISTRY (default
// /etc/quendra/registry.ini), one section per key, e.g.
// [HKEY_LOCAL_MACHINE\SOFTWARE\QuendraMorlena] MainDir=/opt/quendra
class Registry {
public:
    static QString StandInFileName();
    // keyPath like "SOFTWARE\QuendraMorlena\" (a trailing backslash is ignored).
    static std::optional<QString> ReadMachineString(const QString& keyPath, const QString& name);
};
