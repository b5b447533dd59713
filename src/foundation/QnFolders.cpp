/*
 * Folder helpers over QFileInfo and QDir, plus SelectFolder, which asks the message box's current
 * presenter for a folder and writes it back into directory only when one is chosen.
 */
#include "foundation/QnFolders.h"

#include "foundation/DialogPresenter.h"
#include "foundation/QnMessageBox.h"

#include <QDir>
#include <QFileInfo>

bool DirectoryExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool ForceDirectories(const QString& path) {
    // mkpath creates missing parents too and also succeeds when the folder already exists.
    return !path.isEmpty() && QDir().mkpath(path);
}

bool SelectFolder(const QString& caption, const QString& root, QString& directory) {
    // A start folder that does not exist is cleared, so the presenter starts at the root; the
    // cleared value stays even when nothing is chosen.
    if (!DirectoryExists(directory))
        directory.clear();
    DialogPresenter* presenter = AppMessageBox->Presenter();
    if (!presenter)
        return false;
    const auto chosen = presenter->SelectFolder(caption, root, directory);
    if (!chosen)
        return false;
    directory = *chosen;
    return true;
}
