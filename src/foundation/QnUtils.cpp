/*
 * Finds the installation root from the running executable and builds the configuration file and
 * data folder paths below it. Reads go through a fresh IniFile on each call. Writes open the file
 * with shared rights and the configured lock wait, and reject text that Windows-1252 cannot hold
 * before anything is written. The database script count and the admin check look below the
 * registry main directory from InstallParams, so that must be created first.
 */
#include "foundation/QnUtils.h"

#include "foundation/QnExceptions.h"
#include "foundation/QnParam.h"
#include "foundation/Settings.h"
#include "platform/AnsiCodec.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

bool SetExeDirCurrent() {
    return QDir::setCurrent(QCoreApplication::applicationDirPath());
}

QString InstallRootOfExecutable(const QString& executablePath) {
    const QFileInfo executable(executablePath);
    // canonicalFilePath is empty for a file that does not exist, and then the absolute path is
    // used with its links unresolved.
    const QString resolved = executable.canonicalFilePath().isEmpty()
                                 ? executable.absoluteFilePath()
                                 : executable.canonicalFilePath();
    // For /opt/q/bin/app the folder is /opt/q/bin and the root becomes /opt/q.
    const QString folder = QFileInfo(resolved).absolutePath();
    // The parent of a root folder is the root itself.
    QString root = QDir(folder).isRoot() ? folder : QDir::cleanPath(folder + QStringLiteral("/.."));
#ifdef Q_OS_WIN
    root = root.toLower();
#endif
    return QDir::toNativeSeparators(root);
}

QString GetInstallRoot() {
    return InstallRootOfExecutable(QCoreApplication::applicationFilePath());
}

QString GetIniFileName() {
    return FilePaths::Join(GetInstallRoot(), QStringLiteral("etc\\vorgo\\vorgo.ini"));
}

QString GetDataDir() {
    return FilePaths::Join(GetInstallRoot(), QStringLiteral("usr\\dati\\vorgo\\"));
}

QString ReadIniString(const QString& section, const QString& key, const QString& defaultValue) {
    // Nothing is cached here, so a value another program wrote is seen on the next read.
    return IniFile(GetIniFileName()).ReadString(section, key, defaultValue);
}

void WriteIniString(const QString& section, const QString& key, const QString& value) {
    // Another program holding the file's lock delays this write by up to LockWaitSeconds before
    // the write fails.
    IniFile file(GetIniFileName(), NewFileRights::Shared, Settings::LockWait());
    // The file holds Windows-1252 text, where any other character would turn into "?".
    for (const QString& text : {section, key, value}) {
        // All three texts are checked before WriteString is called, so a rejected key or value
        // never reaches the file.
        if (!AnsiCodec::FirstUnencodable(text).isEmpty())
            throw EQnError(QStringLiteral("Unable to write to %1: [%2] %3 holds characters that "
                                          "Windows-1252 cannot represent")
                               .arg(file.FileName(), section, key),
                           0);
    }
    // The lock's error text is added to the message only when LockBusy reports that the lock was
    // the obstacle.
    if (!file.WriteString(section, key, value))
        throw EInOutError(
            QStringLiteral("Unable to write to %1").arg(file.FileName()) +
            (file.LockBusy() ? QStringLiteral(": ") + file.ErrorString() : QString()));
}

int CountDbScripts() {
    const QString folder = FilePaths::ResolveCase(
        FilePaths::Join(InstallParams->GetMainDir(), QStringLiteral("ETC\\DBSCRIPT\\")));
    // Folders whose names match DSQL_KA_*.* count as well as files.
    return static_cast<int>(FilePaths::ListMatching(folder, QStringLiteral("DSQL_KA_*.*"),
                                                    FilePaths::Kind::FilesAndFolders)
                                .size());
}

bool IsAdminClient() {
    // All three programs must exist under BIN; the first one missing returns false at once.
    for (const char* name : {"QnDbSave.exe", "QnMaster.exe", "Vtr.exe"}) {
        const QString path = FilePaths::Join(InstallParams->GetMainDir(),
                                             QStringLiteral("BIN\\") + QLatin1String(name));
        if (!FilePaths::FileExistsAnyCase(path))
            return false;
    }
    return true;
}
