#pragma once

#include <QString>

// The folder-selection dialog (through the message box's presenter). When directory names
// an existing folder it is preselected, otherwise it is cleared first. True and the chosen
// folder on confirmation; false on cancel.
bool SelectFolder(const QString& caption, const QString& root, QString& directory);
bool DirectoryExists(const QString& path);
bool ForceDirectories(const QString& path);
