#include "updater/InstallCommand.h"

#include "core/InstallDecision.h"
#include "core/InstallRun.h"
#include "core/InstalledUpdates.h"
#include "core/PackageRows.h"
#include "core/PackageStatus.h"
#include "core/WorkstationStateRecorder.h"
#include "foundation/DecliningPresenter.h"
#include "foundation/Settings.h"
#include "foundation/WorkstationInstallLock.h"
#include "packages/ArchiveHash.h"
#include "packages/PackageList.h"
#include "packages/PackageSnapshot.h"
#include "packages/UtilZip.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/SingleInstanceLock.h"
#include "platform/StopSignals.h"
#include "updater/ConsoleText.h"
#include "updater/InternetDownload.h"

#include <algorithm>
#include <csignal>
#include <exception>
#include <optional>
#include <utility>

namespace {

// Why the command ends before anything was installed.
class ENothingDone : public Exception {
public:
    using Exception::Exception;
};

void Line(const QString& text) {
    WriteLine(text);
}

void Lines(const QStringList& lines) {
    for (const QString& line : lines)
        Line(line);
}

void Error(const QString& text) {
    WriteError(text);
}

// Writes the run's log lines to standard output: a package's line waits for its result,
// which replaces it, so that only its final form is written.
class ConsoleSink : public InstallSink {
public:
    explicit ConsoleSink(const StopSignals& stop) : FStop(stop) {}

    void AddLine(const QString& line) override {
        Flush();
        FPending = line;
    }
    void ReplaceLastLine(const QString& line) override { FPending = line; }
    void ShowStep(InstallStep, const QString&) override {}
    void PackagesDone(int done, int) override { FPackagesDone = done; }
    bool StopRequested() override { return FStop.Requested(); }
    int PackagesDoneCount() const { return FPackagesDone; }

    void Flush() {
        if (FPending)
            Line(*std::exchange(FPending, std::nullopt));
    }
    // The error that ended the run: the result of the package waiting for one, or a line of
    // its own.
    void Fail(const QString& error) {
        const QString result = QStringLiteral("ERRORE: ") + error.simplified();
        const QString waiting = QStringLiteral(" ...");
        if (FPending && FPending->endsWith(waiting)) {
            FPending = FPending->chopped(waiting.size()) + QStringLiteral(". ") + result;
            Flush();
            return;
        }
        Flush();
        Line(result);
    }

private:
    const StopSignals& FStop;
    std::optional<QString> FPending;
    int FPackagesDone = 0;
};

void ReportQuestions(DecliningPresenter& presenter) {
    for (const QString& text : presenter.TakeTexts())
        Error(text);
}

ArchiveHash::ListedHashes VouchingCatalogue() {
    ArchiveHash::ListedHashes hashes = ArchiveHash::ListedHashes::FromCatalogueSnapshot();
    if (!hashes.Binding())
        throw ENothingDone(
            QStringLiteral("no saved server catalogue lists the archives' hashes (%1): nothing "
                           "is installed without one; update from the internet first")
                .arg(PackageSnapshotFileName(SnapshotKind::Catalogue)));
    return hashes;
}

// The update folder's package list, as the local page builds it but deleting nothing.
QList<PackageRecord> LocalPackages(const QString& folder, DecliningPresenter& presenter) {
    DataSet local;
    const QStringList notListed = BuildLocalPackageList(local, folder, false, false);
    ReportQuestions(presenter);
    for (const QString& zipName : notListed)
        Line(NotListedArchiveLine(zipName));
    SavePackageSnapshot(local, SnapshotKind::Local);
    return PackageRows(local);
}

// The dependency check of the setup page; false when a package needed is missing.
bool CompleteDependencies(const QList<PackageRecord>& rows, RowSelection& selection,
                          QStringList& addedPackages) {
    Line(QStringLiteral("Verifica di eventuali dipendenze..."));
    QStringList lines;
    try {
        CheckAllDependencies(rows, selection, addedPackages, lines);
    } catch (const Exception& error) {
        Lines(lines);
        Error(error.Message());
        return false;
    }
    Lines(lines);
    return true;
}

QString SignalName(int signal) {
    return signal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM");
}

QString StopText(int signal) {
    return QStringLiteral("stopped by %1: the packages that follow are not installed")
        .arg(SignalName(signal));
}

// The run of the setup page's button over the chosen rows, in list order; its result goes
// to the workstation's state file in the update folder, as the page's does.
bool InstallChosen(InstallRun& run, const QList<PackageRecord>& chosen, ConsoleSink& sink,
                   const StopSignals& stop, const QString& zipFolder) {
    Line(QString());
    Line(QStringLiteral("AGGIORNAMENTO DEI SINGOLI PACCHETTI"));
    bool finished = false;
    int skipped = 0;
    std::exception_ptr failure;
    try {
        skipped = run.InstallPackages(chosen);
        finished = true;
        sink.Flush();
    } catch (const EAbort&) {
        failure = std::current_exception();
        sink.Flush();
        Error(stop.Requested() ? StopText(stop.Signal()) : EAbort().Message());
    } catch (const Exception& error) {
        failure = std::current_exception();
        sink.Fail(error.Message());
        Error(error.Message());
    }
    const QString stateProblem = WorkstationStateRecorder::RecordInstall(
        zipFolder,
        WorkstationStateRecorder::ResultOf(chosen, sink.PackagesDoneCount(), skipped, failure));
    if (!stateProblem.isEmpty())
        Line(stateProblem);
    Line(QString());
    Line(finished ? QStringLiteral("AGGIORNAMENTO TERMINATO.")
                  : QStringLiteral("AGGIORNAMENTO TERMINATO CON ERRORE."));
    return finished;
}

} // namespace

InstallCommand::InstallCommand(QString folder, bool fromInternet)
    : FFolder(std::move(folder)), FFromInternet(fromInternet) {
}

int InstallCommand::Run() const {
    // The wizard's own lock: one install at a time on this workstation, by either way.
    SingleInstanceLock lock(QStringLiteral("vorgo.exe"));
    if (!lock.TryAcquire()) {
        Error(QStringLiteral("the update wizard or another install is running: nothing done"));
        return NothingDone;
    }
    // Also one of another user, or of the system's timer.
    WorkstationInstallLock workstationLock;
    if (!workstationLock.TryAcquire()) {
        Error(QStringLiteral("the update wizard or an install of another user is running on "
                             "this workstation: nothing done"));
        return NothingDone;
    }
    // Setup programs of an earlier run that outlived it have ended by now.
    RemoveStaleTempFolders();
    const StopSignals stop;
    try {
        const QString folder = UpdateFolder();
        if (!FFromInternet)
            return InstallUpdates(folder, stop);
        return DownloadAndInstall(folder, stop);
    } catch (const Exception& error) {
        Error(error.Message());
    }
    return NothingDone;
}

QString InstallCommand::UpdateFolder() const {
    const QString folder = FFolder.isEmpty() ? Settings::ZipDir.Read() : FFolder;
    CheckUpdateFolder(folder);
    return FilePaths::WithTrailingSeparator(folder);
}

int InstallCommand::DownloadAndInstall(const QString& folder, const StopSignals& stop) const {
    const InternetDownload::Outcome downloaded = [&] {
        // Nobody is there to answer a question of the download either.
        DecliningPresenter presenter;
        const InternetDownload::Outcome outcome = InternetDownload(folder, stop).Run();
        ReportQuestions(presenter);
        return outcome;
    }();
    switch (downloaded) {
    case InternetDownload::Outcome::Refused:
        return NothingDone;
    case InternetDownload::Outcome::Stopped:
        Error(QStringLiteral("stopped by %1 during the download: nothing is installed")
                  .arg(SignalName(stop.Signal())));
        return Failed;
    case InternetDownload::Outcome::Downloaded:
    case InternetDownload::Outcome::ArchiveFailed:
        break;
    }
    Line(QString());
    const int installed = InstallUpdates(folder, stop);
    // An archive that failed is not in the folder, so it was not installed; the run still
    // tells that not every update arrived.
    return downloaded == InternetDownload::Outcome::ArchiveFailed ? std::max(installed, int(Failed))
                                                                  : installed;
}

int InstallCommand::InstallUpdates(const QString& folder, const StopSignals& stop) const {
    // Nothing is asked and nothing deleted: every question is declined.
    DecliningPresenter presenter;
    InstallRun::Options options;
    options.ZipFolder = folder;
    options.Hashes = VouchingCatalogue();
    const QList<PackageRecord> rows = LocalPackages(options.ZipFolder, presenter);
    RowSelection selection = SelectInstalledUpdates(rows);
    if (selection.IsEmpty()) {
        Line(QStringLiteral("Nessun pacchetto da aggiornare."));
        return Done;
    }
    if (!CompleteDependencies(rows, selection, options.AddedPackages))
        return Failed;
    QList<PackageRecord> chosen;
    for (const int row : selection.Rows())
        chosen.append(rows.at(row));
    ConsoleSink sink(stop);
    InstallRun run(options, sink);
    const bool finished = InstallChosen(run, chosen, sink, stop, options.ZipFolder);
    ReportQuestions(presenter);
    return finished ? Done : Failed;
}
