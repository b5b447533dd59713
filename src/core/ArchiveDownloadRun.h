#pragma once

#include "comm/mxcomm.h"
#include "core/DownloadPlan.h"

#include <QList>
#include <QString>
#include <QStringList>

// One archive to fetch: its name in the catalogue, the SHA-256 the catalogue lists for it
// (empty: none to check) and the largest body accepted (-1: any length).
struct ArchiveToDownload {
    QString ZipName;
    QString Sha256{};
    qint64 MaxBytes = -1;
};

class DataSet;
class RowSelection;

// The archives of a catalogue's selected rows, in the selection's order: each with the hash
// (ZipSha256) and the size (ZipByteSize) its row lists, where the catalogue has those fields.
QList<ArchiveToDownload> SelectedArchives(const DataSet& catalogue, const RowSelection& selection);

// What a download run shows, and how it is asked to stop. The run calls it on the calling
// thread, in the order the events happen.
class ArchiveDownloadSink {
public:
    virtual ~ArchiveDownloadSink() = default;
    virtual void AddLine(const QString& line) = 0;
    virtual void AppendToLastLine(const QString& text) = 0;
    // One archive failed with this message; the run goes on with the next.
    virtual void PackageFailed(const QString& message) = 0;
    // The update folder passed its rights check; total archives follow.
    virtual void RunBegins(int total) = 0;
    // A report of the running transfer, as the HTTP module gives it.
    virtual void TransferProgress(qint64 position, qint64 max, TWorkState state) = 0;
    // done of total archives have been handled.
    virtual void PackagesDone(int done, int total) = 0;
    // Asked before each archive and at each report of a transfer: true stops the run.
    virtual bool StopRequested() = 0;
};

// Downloads the archives of the chosen packages from the repository into the update folder,
// one after the other, after checking that the folder can be written. Every archive gets a
// log line ending in " OK" or " <<< ERRORE >>>"; a failed archive does not stop the others.
class ArchiveDownloadRun {
public:
    struct Options {
        QString ReposUrl;  // the repository address, followed directly by the archive name
        QString ZipFolder; // the update folder, as it is shown
        bool SkipPresent = false;
        // The closing lines end with the wizard's prompt to go on.
        bool PromptToGoOn = true;
    };

    ArchiveDownloadRun(Options options, ArchiveDownloadSink& sink);

    // Raises the folder rights error (nothing is downloaded then), and EAbort when a stop
    // was asked for before an archive. A stop asked for during a transfer ends that transfer
    // as a failed archive.
    void DownloadPackages(const QList<ArchiveToDownload>& archives);

private:
    // right.txt, holding "XXX", is made in the update folder and stays there.
    void CheckFolderRights() const;
    // The archive in the update folder under every spelling of its name found there without
    // regard to letter case: what counts as present, and what a new download replaces.
    QStringList PresentArchives(const QString& zipName) const;
    void DownloadPackage(const ArchiveToDownload& archive);
    // The work callback registered with dmINet for the duration of each transfer.
    void DownloadProgress(qint64 position, qint64 max, TWorkState state, bool& abort);

    Options FOptions;
    DownloadPlan FPlan;
    ArchiveDownloadSink& FSink;
};
