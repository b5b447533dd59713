/*
 * Turns the selected catalogue rows into archive requests and downloads them one by one into the
 * update folder, reporting each step to the sink. DownloadPackages checks the folder first. For
 * each archive, DownloadPackage clears any copies already present and points dmINet's work
 * callback at DownloadProgress, then restores the previous callback afterwards. An error inside
 * one archive becomes a sink message and an error suffix on its line, and the loop moves on.
 */
#include "core/ArchiveDownloadRun.h"

#include "core/RowSelection.h"
#include "packages/ArchiveHash.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/SharedFile.h"
#include "platform/UserName.h"

#include <QFile>
#include <QFileInfo>

// ZipName must exist. Without the hash or size field, every archive gets an empty hash or -1,
// meaning no check and any length.
QList<ArchiveToDownload> SelectedArchives(const DataSet& catalogue, const RowSelection& selection) {
    const int name = catalogue.FieldByName(QStringLiteral("ZipName")).Index();
    const Field* hash = catalogue.FindField(ArchiveHash::FieldName());
    const Field* size = catalogue.FindField(QStringLiteral("ZipByteSize"));
    QList<ArchiveToDownload> archives;
    for (const int row : selection.Rows())
        archives.append(
            {catalogue.TextAt(row, name), hash ? catalogue.TextAt(row, hash->Index()) : QString(),
             size ? DownloadPlan::ListedSize(catalogue.TextAt(row, size->Index())) : -1});
    return archives;
}

ArchiveDownloadRun::ArchiveDownloadRun(Options options, ArchiveDownloadSink& sink)
    : FOptions(std::move(options)), FPlan(FOptions.ReposUrl, FOptions.ZipFolder), FSink(sink) {
}

void ArchiveDownloadRun::DownloadPackages(const QList<ArchiveToDownload>& archives) {
    FSink.AddLine(DownloadLog::StartLine());
    CheckFolderRights();
    const int total = int(archives.size());
    FSink.RunBegins(total);
    for (int i = 0; i < total; ++i) {
        // Checked only before each archive; EAbort skips the closing lines.
        if (FSink.StopRequested())
            throw EAbort();
        DownloadPackage(archives.at(i));
        // Reported for failed archives too, since DownloadPackage returns normally after a
        // failure.
        FSink.PackagesDone(i + 1, total);
    }
    for (const QString& line : DownloadLog::ClosingLines(FOptions.ZipFolder, FOptions.PromptToGoOn))
        FSink.AddLine(line);
}

void ArchiveDownloadRun::CheckFolderRights() const {
    using DownloadLog::FolderRight;
    const auto fail = [&](FolderRight right) {
        throw Exception(DownloadLog::FolderRightsMessage(FOptions.ZipFolder, LoginUserName(),
                                                         DownloadLog::FolderRightWord(right)));
    };
    const QFileInfo info(FPlan.ZipFolder());
    // On a folder, executable means it can be entered.
    if (!info.isDir() || !info.isExecutable())
        fail(FolderRight::Access);
    const QString rightName = FilePaths::Join(FPlan.ZipFolder(), QStringLiteral("right.txt"));
    if (QFileInfo(rightName).exists() && !QFile::remove(rightName))
        fail(FolderRight::Deletion);
    // Written under a fresh name and renamed into place: never through a link at right.txt.
    FreshFile right(rightName, NewFileRights::Shared);
    if (!right.IsOpen())
        fail(FolderRight::Creation);
    // A short write or a failed rename into place both count as no right to write.
    if (right.File().write("XXX", 3) != 3 || !right.Commit())
        fail(FolderRight::Writing);
}

QStringList ArchiveDownloadRun::PresentArchives(const QString& zipName) const {
    if (!DownloadPlan::Accepts(zipName))
        return {};
    return FilePaths::EntriesAnyCase(FPlan.ZipFolder(), zipName);
}

void ArchiveDownloadRun::DownloadPackage(const ArchiveToDownload& archive) {
    const QStringList present = PresentArchives(archive.ZipName);
    if (FOptions.SkipPresent && !present.isEmpty()) {
        FSink.AddLine(DownloadLog::AlreadyPresentLine(archive.ZipName));
        return;
    }
    FSink.AddLine(DownloadLog::DownloadingLine(archive.ZipName));
    // Saved so the caller's callback is put back on both the success and the error path.
    const TWorkCallback previous = dmINet->WorkCallback();
    try {
        const QString target = FPlan.Target(archive.ZipName);
        // Deleting inside the try makes an old copy that cannot be deleted fail this archive only.
        for (const QString& file : present) {
            if (!QFile::remove(file))
                throw Exception(DownloadLog::CannotDeleteMessage(file));
        }
        dmINet->SetWorkCallback(
            [this](QObject*, qint64 position, qint64 max, TWorkState state, const QString&,
                   bool& abort) { DownloadProgress(position, max, state, abort); });
        DownloadFile(FPlan.Url(archive.ZipName), target, archive.Sha256, archive.MaxBytes);
        dmINet->SetWorkCallback(previous);
    } catch (const std::exception& error) {
        dmINet->SetWorkCallback(previous);
        FSink.PackageFailed(MessageOf(error));
        FSink.AppendToLastLine(DownloadLog::ErrorSuffix());
        return;
    }
    FSink.AppendToLastLine(DownloadLog::OkSuffix());
}

void ArchiveDownloadRun::DownloadProgress(qint64 position, qint64 max, TWorkState state,
                                          bool& abort) {
    // abort is only ever set here, never cleared, so an earlier request stays in force.
    if (FSink.StopRequested())
        abort = true;
    FSink.TransferProgress(position, max, state);
}
