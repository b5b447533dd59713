#pragma once

#include <QString>

// Shared utilities of both programs: paths below the installation root and the
// configuration file etc/vorgo/vorgo.ini.

bool SetExeDirCurrent();

// The parent of the executable's folder (links resolved), without trailing separator
// except for a root. Lower-cased on Windows only.
QString GetInstallRoot();
QString InstallRootOfExecutable(const QString& executablePath);

QString GetIniFileName();
// Folders below the installation root, with a trailing separator.
QString GetDataDir(); // usr/dati/vorgo/

QString ReadIniString(const QString& section, const QString& key, const QString& defaultValue);
// Raises EInOutError "Unable to write to %s" when the file cannot be written.
void WriteIniString(const QString& section, const QString& key, const QString& value);

int CountDbScripts();
bool IsAdminClient();
