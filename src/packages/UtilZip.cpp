#include "packages/UtilZip.h"

#include "foundation/QnMessageBox.h"
#include "foundation/QnUtils.h"
#include "packages/ProgramLauncher.h"
#include "packages/Zip.h"
#include "platform/FilePaths.h"
#include "platform/PrivateTempFolder.h"
#include "platform/UserName.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

void RemoveContents(const QString& folder) {
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

const QString RunningMarkerSuffix = QStringLiteral(".running");

// Removes a folder with everything in it; a link in place of the folder, or a folder of
// another user, is left alone. Safe on any thread: the current folder is not touched.
void RemoveFolderTree(const QString& folder) {
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir() || info.ownerId() != EffectiveUserId())
        return;
    RemoveContents(folder);
    QDir().rmdir(folder);
}

void MakeExeDirCurrent() {
    if (!SetExeDirCurrent())
        throw EInOutError(QStringLiteral("Unable to make \"%1\" the current folder")
                              .arg(QCoreApplication::applicationDirPath()));
}

} // namespace

QString ExtractToTempFolder(const QString& archive, const QString& entryName, bool showProgress,
                            ZipProgressSink* progress) {
    const QString folder = NewTempFolder();
    auto removeFolder = qScopeGuard([&] {
        QDir(folder).removeRecursively();
        SetExeDirCurrent();
    });
    try {
        TZip zip;
        zip.ShowProgressDialog = showProgress;
        zip.SetProgressSink(progress);
        zip.OpenExisting(FilePaths::ResolveCase(archive));
        zip.FileMasks << entryName << QStringLiteral("readme.txt");
        zip.ExtractFolder = folder;
        zip.Extract();
    } catch (const ZipNotValidException&) {
        AskDeleteInvalidZip(archive, true);
        return QString();
    }
    removeFolder.dismiss();
    return folder;
}

void RemoveTempFolder(const QString& folder) {
    if (folder.isEmpty())
        return;
    RemoveContents(folder);
    MakeExeDirCurrent();
    QDir().rmdir(folder);
}

void RemoveTempFolderWhenEnded(const QString& folder, qint64 processId) {
    if (folder.isEmpty())
        return;
    const QString marker =
        QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(folder))) +
        RunningMarkerSuffix;
    QFile markerFile(marker);
    if (markerFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        markerFile.write(QByteArray::number(processId));
    markerFile.close();
    // The end of this run must not remove them under the program.
    if (PrivateTempFolder* run = PrivateTempFolder::OfRun()) {
        run->KeepAfterRun(folder);
        run->KeepAfterRun(marker);
    }
    MakeExeDirCurrent();
    WhenProgramEnds(processId, [folder, marker] {
        RemoveFolderTree(folder);
        QFile::remove(marker);
    });
}

namespace {

// Removes the extraction folders of ended programs in the temporary folder of an earlier
// run; true when that folder held any.
bool RemoveEndedProgramFolders(const QString& runFolder) {
    const QString pattern = QStringLiteral("zzz*") + RunningMarkerSuffix;
    const QStringList markers = FilePaths::ListMatching(runFolder, pattern);
    for (const QString& marker : markers) {
        const QFileInfo markerInfo(marker);
        if (markerInfo.isSymLink() || markerInfo.ownerId() != EffectiveUserId())
            continue;
        QFile markerFile(marker);
        if (!markerFile.open(QIODevice::ReadOnly))
            continue;
        const qint64 processId = markerFile.read(32).trimmed().toLongLong();
        markerFile.close();
        // A marker that names no process is not ours to judge.
        if (processId <= 0 || IsProcessRunning(processId))
            continue;
        RemoveFolderTree(marker.chopped(RunningMarkerSuffix.size()));
        QFile::remove(marker);
    }
    return !markers.isEmpty();
}

// Removes what the temporary folder of a run that has gone holds, except the extraction
// folders (and their markers) of programs that may still run.
void RemoveAbandonedEntries(const QString& runFolder) {
    QStringList kept;
    for (const QString& marker :
         FilePaths::ListMatching(runFolder, QStringLiteral("zzz*") + RunningMarkerSuffix))
        kept << QFileInfo(marker).fileName()
             << QFileInfo(marker.chopped(RunningMarkerSuffix.size())).fileName();
    QDirIterator entries(runFolder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        if (kept.contains(entry.fileName()))
            continue;
        if (entry.isDir() && !entry.isSymLink())
            RemoveFolderTree(entry.filePath());
        else
            QFile::remove(entry.filePath());
    }
}

} // namespace

void RemoveStaleTempFolders() {
    // Markers are left only by an updater, and no other updater of this user runs now; a
    // folder without markers may belong to another program of this user that still runs,
    // unless the process that made it has gone.
    for (const QString& runFolder : PrivateTempFolder::EarlierRunFolders()) {
        const bool hadMarkers = RemoveEndedProgramFolders(runFolder);
        const bool abandoned = PrivateTempFolder::IsAbandoned(runFolder);
        if (abandoned)
            RemoveAbandonedEntries(runFolder);
        if (hadMarkers || abandoned)
            QDir().rmdir(runFolder);
    }
}

void AskDeleteInvalidZip(const QString& archive, bool ask) {
    if (ask &&
        ShowMsgBox(
            QStringLiteral("Il file %1\nnon risulta essere uno zip valido\n\nSi vuole eliminarlo ?")
                .arg(archive),
            MsgBox::YesNo | MsgBox::IconQuestion | MsgBox::DefaultButton2, 0) != MsgBox::IdYes)
        return;
    QFile::remove(archive);
}

void ListFiles(const QString& mask, int attributes, QStringList& list, bool withFolder) {
    const QString native = FilePaths::ToNative(mask);
    const qsizetype slash = native.lastIndexOf(FilePaths::Separator());
    const QString folder = slash < 0 ? QString() : native.left(slash + 1);
    const QString pattern = native.mid(slash + 1);
    const auto kind = (attributes & FileAttr::Directory) ? FilePaths::Kind::FilesAndFolders
                                                         : FilePaths::Kind::Files;
    for (const QString& path : FilePaths::ListMatching(folder, pattern, kind)) {
        const QString name = QFileInfo(path).fileName();
        if (name.startsWith(QLatin1Char('.')) && !(attributes & FileAttr::Hidden))
            continue;
        list.append(withFolder ? folder + name : name);
    }
}

QString NewTempFolder() {
    const PrivateTempFolder* run = PrivateTempFolder::OfRun();
    if (!run)
        throw Exception(QStringLiteral("Can't create temporary directory"));
    return QDir::toNativeSeparators(run->NewFolder(QStringLiteral("zzz")));
}

QString NewTempFileName() {
    return FilePaths::CreateTempFileName(QStringLiteral("zzz"));
}

QString GetTempFolder() {
    return FilePaths::WithTrailingSeparator(
        QDir::toNativeSeparators(PrivateTempFolder::SystemTempFolder()));
}

QString FormatFileSize(qint64 bytes) {
    const bool megabytes = bytes >= 1048576;
    const quint64 unit = megabytes ? 1048576 : 1024;
    const quint64 magnitude = bytes < 0 ? 0 - quint64(bytes) : quint64(bytes);
    // Tenths of the unit, half rounded away from zero; the whole units are taken apart
    // first so that no size overflows.
    const quint64 tenths = magnitude / unit * 10 + (magnitude % unit * 20 + unit) / (2 * unit);
    const QString number = QStringLiteral("%1%2.%3")
                               .arg(bytes < 0 && tenths > 0 ? QStringLiteral("-") : QString())
                               .arg(tenths / 10)
                               .arg(tenths % 10);
    return number.rightJustified(6) + (megabytes ? QStringLiteral(" Mb") : QStringLiteral(" Kb"));
}
