/*
 * Downloads the server catalogue and the archives of the installed applications' updates into the
 * update folder, for the command line, asking nothing. Run keeps an InternetModule alive through
 * the whole of Download, so that every transfer stops once a signal is seen, and turns the
 * exceptions into an Outcome: EAbort after a stop gives Stopped; any other EAbort or Exception is
 * written to standard error and gives Refused. Download checks the news switch, fetches and saves
 * the catalogue, chooses the updates with their dependencies, then downloads the chosen archives.
 * Lines go to standard output, each once final.
 */
#include "updater/InternetDownload.h"

#include "comm/mxcomm.h"
#include "core/ArchiveDownloadRun.h"
#include "core/CheckedDownload.h"
#include "core/DependencyResolver.h"
#include "core/InstalledUpdates.h"
#include "core/NewsSwitchDownload.h"
#include "core/PackageRows.h"
#include "core/RowSelection.h"
#include "core/ServerCatalogue.h"
#include "foundation/Settings.h"
#include "packages/PackageSnapshot.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/StopSignals.h"
#include "updater/ConsoleText.h"

#include <QFile>

#include <memory>
#include <optional>
#include <utility>

namespace {

// Why nothing was downloaded.
class ERefused : public Exception {
public:
    using Exception::Exception;
};

// The program's internet module while the download runs, made here when the program has
// none; every transfer it makes stops at its next report once a stop was asked for.
class InternetModule {
public:
    // The lambda holds stop by reference, so the StopSignals must outlive this module; it only
    // ever sets abort, never clears one already asked for.
    explicit InternetModule(const StopSignals& stop) {
        if (!dmINet) {
            FOwned = std::make_unique<TdmINet>();
            dmINet = FOwned.get();
        }
        FPrevious = dmINet->WorkCallback();
        dmINet->SetWorkCallback([&stop](QObject*, qint64, qint64, TWorkState, const QString&,
                                        bool& abort) { abort = abort || stop.Requested(); });
    }
    // The previous callback is put back first; an owned module is then unpublished before FOwned
    // destroys it, so dmINet never points at a freed module.
    ~InternetModule() {
        dmINet->SetWorkCallback(FPrevious);
        if (FOwned)
            dmINet = nullptr;
    }
    InternetModule(const InternetModule&) = delete;
    InternetModule& operator=(const InternetModule&) = delete;

private:
    std::unique_ptr<TdmINet> FOwned;
    TWorkCallback FPrevious;
};

// The download files of the news switch and the catalogue, under the wizard's temporary
// names in the run's private folder; removed when the download ends.
class DownloadFiles {
public:
    DownloadFiles() {
        // Only the generated name is wanted: the created file goes at once, and the two downloads
        // use that name with their own extensions.
        const QString name = FilePaths::CreateTempFileName(QStringLiteral("zzz"));
        QFile::remove(name);
        Catalogue = name + QStringLiteral(".cds");
        News = name + QStringLiteral(".news");
    }
    ~DownloadFiles() {
        QFile::remove(Catalogue);
        QFile::remove(News);
    }
    DownloadFiles(const DownloadFiles&) = delete;
    DownloadFiles& operator=(const DownloadFiles&) = delete;

    QString Catalogue;
    QString News;
};

// Writes the download run's lines to standard output, each once it is final, and each
// archive's failure to standard error.
class ConsoleDownloadSink : public ArchiveDownloadSink {
public:
    explicit ConsoleDownloadSink(const StopSignals& stop) : FStop(stop) {}
    // Writes the last pending line even when an exception leaves DownloadArchives before its own
    // Flush.
    ~ConsoleDownloadSink() override { Flush(); }
    ConsoleDownloadSink(const ConsoleDownloadSink&) = delete;
    ConsoleDownloadSink& operator=(const ConsoleDownloadSink&) = delete;

    void AddLine(const QString& line) override {
        Flush();
        FPending = line;
    }
    // Text for a line already written is dropped.
    void AppendToLastLine(const QString& text) override {
        if (FPending)
            *FPending += text;
    }
    void PackageFailed(const QString& message) override {
        // Failures are counted during a stop too, so the result still tells that an archive is
        // missing.
        ++FFailures;
        // A transfer ended by a stop is told once, by the stop's own message.
        if (!FStop.Requested())
            WriteError(message);
    }
    void RunBegins(int) override {}
    void TransferProgress(qint64, qint64, TWorkState) override {}
    // A package's line is written when the package ends, with whatever was appended to it.
    void PackagesDone(int, int) override { Flush(); }
    bool StopRequested() override { return FStop.Requested(); }

    void Flush() {
        if (FPending)
            WriteLine(*std::exchange(FPending, std::nullopt));
    }
    int Failures() const { return FFailures; }

private:
    const StopSignals& FStop;
    std::optional<QString> FPending;
    int FFailures = 0;
};

} // namespace

InternetDownload::InternetDownload(QString zipFolder, const StopSignals& stop)
    : FZipFolder(std::move(zipFolder)), FStop(stop) {
}

InternetDownload::Outcome InternetDownload::Run() const {
    const InternetModule internet(FStop);
    try {
        return Download();
    } catch (const EAbort&) {
        if (FStop.Requested())
            return Outcome::Stopped;
        // A transfer aborted without a signal is an error like any other.
        WriteError(EAbort().Message());
    } catch (const Exception& error) {
        WriteError(error.Message());
    }
    return Outcome::Refused;
}

InternetDownload::Outcome InternetDownload::Download() const {
    DataSet catalogue;
    {
        // The news and catalogue files are removed at the end of this block, before the archives
        // are chosen and fetched.
        const DownloadFiles files;
        CheckSiteLock(files.News);
        FetchCatalogue(files.Catalogue, catalogue);
    }
    const RowSelection chosen = ChooseUpdates(catalogue);
    if (chosen.IsEmpty()) {
        WriteLine(QStringLiteral("Nessun pacchetto da scaricare."));
        // Nothing to download still counts as Downloaded, so the caller goes on to install from
        // the folder.
        return Outcome::Downloaded;
    }
    // Checked before the archive run starts, so a stop during the dependency check downloads
    // nothing.
    if (FStop.Requested())
        throw EAbort();
    return DownloadArchives(catalogue, chosen) ? Outcome::Downloaded : Outcome::ArchiveFailed;
}

void InternetDownload::CheckSiteLock(const QString& newsFile) const {
    std::optional<NewsSwitch> news;
    try {
        news = NewsSwitchDownload::Fetch(Settings::NewsSwitchURL.Read(), newsFile, SystemClock());
    } catch (const std::exception&) {
        // Without a readable news switch the download goes on, as the wizard's does.
    }
    // The fetch swallows its own failures, so a stop during it would be lost without this check.
    if (FStop.Requested())
        throw EAbort();
    if (news && news->IsSiteLocked())
        throw ERefused(QStringLiteral("the update site is locked: Il sito per gli aggiornamenti "
                                      "non è al momento disponibile. Ci scusiamo per "
                                      "l'inconveniente e vi preghiamo di riprovare più tardi."));
}

void InternetDownload::FetchCatalogue(const QString& catalogueFile, DataSet& catalogue) const {
    WriteLine(QStringLiteral("Scarico da Internet l'elenco degli aggiornamenti..."));
    const QString url = Settings::ZipListURL.Read();
    WriteLine(QStringLiteral("  ") + url);
    try {
        CheckedDownload::Catalogue(url, catalogueFile, SystemClock());
        LoadServerCatalogue(catalogue, catalogueFile);
    } catch (const EAbort&) {
        // A transfer that aborts with no stop asked is a failed catalogue, not a stop.
        if (FStop.Requested())
            throw;
        throw ERefused(QStringLiteral("the server catalogue could not be downloaded: ") +
                       EAbort().Message());
    } catch (const std::exception& error) {
        throw ERefused(QStringLiteral("the server catalogue could not be downloaded: ") +
                       MessageOf(error));
    }
    // Saved only after the catalogue loads; the install reads the archives' hashes from this
    // snapshot.
    SavePackageSnapshot(catalogue, SnapshotKind::Catalogue);
}

RowSelection InternetDownload::ChooseUpdates(DataSet& catalogue) {
    const QList<PackageRecord> rows = PackageRows(catalogue);
    RowSelection chosen = SelectInstalledUpdates(rows);
    if (chosen.IsEmpty())
        return chosen;
    WriteLine(QStringLiteral("Verifica di eventuali dipendenze..."));
    // Every pass logs a missing package again: once is enough here.
    QStringList written;
    ResolveAllDependencies(rows, chosen, [&written](const QString& line) {
        if (written.contains(line))
            return;
        written.append(line);
        WriteLine(line);
    });
    return chosen;
}

bool InternetDownload::DownloadArchives(const DataSet& catalogue,
                                        const RowSelection& chosen) const {
    ConsoleDownloadSink sink(FStop);
    ArchiveDownloadRun run({Settings::ZipReposURL.Read(), FZipFolder, true, false}, sink);
    run.DownloadPackages(SelectedArchives(catalogue, chosen));
    sink.Flush();
    // A stop wins over the failure count: Run returns Stopped even if some archives arrived.
    if (FStop.Requested())
        throw EAbort();
    // For example, two archives failing out of five gives false, so Download returns
    // ArchiveFailed.
    return sink.Failures() == 0;
}
