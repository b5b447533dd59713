/*
 * Runs an install package by package. InstallPackages resolves each archive, HandlePackage decides
 * with the flags from the installed test file and the workstation role, and RunSetup hands
 * installable packages to PackageInstaller while StepReporter passes its steps on to the sink.
 * Each package's log line is added ending in " ..." and then replaced with its result. Every
 * outcome, failures and stops included, goes through Record into the history, which reads the test
 * file again for the version after.
 */
#include "core/InstallRun.h"

#include "foundation/QnParam.h"
#include "foundation/QnUtils.h"
#include "foundation/Settings.h"
#include "packages/PackageInstaller.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/UserName.h"

#include <QDateTime>
#include <QFile>

namespace {

// The results the history gives.
const QString Installed = QStringLiteral("installed");
const QString Skipped = QStringLiteral("skipped");
const QString LeftOut = QStringLiteral("left-out");
const QString TimedOut = QStringLiteral("timeout");
const QString Failed = QStringLiteral("failed");
const QString Stopped = QStringLiteral("stopped");

QString PackageLine(const QString& swName) {
    return QStringLiteral("  \"%1\"").arg(swName);
}

// A result or note of the log without the marks that join it to the package's line.
QString Words(const QString& text) {
    QString words = text.trimmed();
    if (words.startsWith(QLatin1String(". ")))
        words.remove(0, 2);
    else if (words.startsWith(u'(') && words.endsWith(u')'))
        words = words.mid(1, words.size() - 2);
    return words;
}

// The installed version as the package listing shows it.
QString VersionColumn(const InstalledTestFile& testFile) {
    return InstalledVersionText(testFile.HasTestFile, testFile.Exists, testFile.Version);
}

// Tells the sink of the install's steps as they begin.
class StepReporter : public PackageInstaller::Observer {
public:
    StepReporter(InstallSink& sink, const QString& swName) : FSink(sink), FSWName(swName) {}
    void Extracting() override {
        FSink.ShowStep(InstallStep::Extracting,
                       QStringLiteral("Decompressione  \"%1\" ...").arg(FSWName));
    }
    void Starting() override {
        FSink.ShowStep(InstallStep::Starting,
                       QStringLiteral("Installazione  \"%1\" ...").arg(FSWName));
    }

private:
    InstallSink& FSink;
    QString FSWName;
};

} // namespace

// Returns one of three shapes: no test file name gives all fields false, a missing file gives
// HasTestFile only, and an existing file also gives its version text.
InstalledTestFile FindInstalledTestFile(const PackageRecord& package,
                                        FilePaths::TreeLookup& lookup) {
    const QString testFile = GetTestFile(package);
    if (testFile.isEmpty())
        return {};
    const QString path = FilePaths::Join(InstallParams->GetMainDir(), testFile);
    if (!lookup.FileExists(path))
        return {true, false, {}};
    return {true, true, GetFileVersionText(path)};
}

// A setup program may have changed the tree since the last package: nothing is kept.
InstalledTestFile FindInstalledTestFile(const PackageRecord& package) {
    FilePaths::TreeLookup lookup;
    return FindInstalledTestFile(package, lookup);
}

QString MissingArchiveText(const QString& archive) {
    return QStringLiteral("Il file %1 non esiste").arg(archive);
}

Workstation ThisWorkstation() {
    return {IsAdminClient(), CountDbScripts()};
}

InstallRun::InstallRun(Options options, InstallSink& sink)
    : FOptions(std::move(options)), FSink(sink), FHistory(InstallHistory::OfThisWorkstation()) {
}

int InstallRun::InstallPackages(const QList<PackageRecord>& packages) {
    // The folder is resolved and listed at most once for the whole run.
    FilePaths::FolderLookup folder(FOptions.ZipFolder);
    const int total = int(packages.size());
    int skipped = 0;
    for (int i = 0; i < total; ++i) {
        const PackageRecord& package = packages.at(i);
        // The stop is checked before any work on the package. The stop is still recorded with the
        // versions found now before EAbort ends the run.
        if (FSink.StopRequested()) {
            Record(package, FindInstalledTestFile(package), Stopped, {});
            throw EAbort();
        }
        FSink.ShowStep(InstallStep::Preparing,
                       QStringLiteral("E' in corso l'installazione dei pacchetti..."));
        // This is read before extraction, so it is the version from before the install even when
        // the run fails later.
        const InstalledTestFile before = FindInstalledTestFile(package);
        PackageResult result;
        try {
            // Found once without regard to letter case; every later step names it exactly.
            const QString archive = folder.Resolve(package.ZipName);
            if (!QFile::exists(archive))
                throw Exception(MissingArchiveText(archive));
            FSink.AddLine(PackageLine(package.SWName) + QStringLiteral(" ..."));
            result = HandlePackage(package, before, archive);
        } catch (const Exception& error) {
            Record(package, before, dynamic_cast<const EAbort*>(&error) ? Stopped : Failed,
                   error.Message());
            throw;
        }
        // Only a Skip verdict counts. Left-out, timed-out and installed packages do not.
        skipped += result.Skipped ? 1 : 0;
        FSink.ReplaceLastLine(PackageLine(package.SWName) + result.Text);
        if (!result.Note.isEmpty())
            FSink.AddLine(result.Note);
        // An installed package logs its note, which is empty unless processes were left running.
        // Other results log their result text, which Words turns from ". TIMEOUT" into "TIMEOUT".
        Record(package, before, result.Outcome,
               result.Outcome == Installed ? result.Note : result.Text, result.Setup);
        // Called after each package has its result, so done runs from 1 to total.
        FSink.PackagesDone(i + 1, total);
    }
    return skipped;
}

InstallRun::PackageResult InstallRun::HandlePackage(const PackageRecord& package,
                                                    const InstalledTestFile& installed,
                                                    const QString& archive) {
    // The workstation's role is read again for every package.
    const int flags = PackageFlags(package, installed, ThisWorkstation());
    const InstallDecision decision =
        DecideInstall(flags, package.PkgName, FOptions.AddedPackages, FOptions.Rules);
    switch (decision.Verdict) {
    case InstallVerdict::Skip:
        // Neither Skip nor LeaveOut runs a setup program, so no exit code or duration is recorded.
        // The two differ only in the skipped count and the history result.
        return {decision.Result, true, {}, Skipped, {}};
    case InstallVerdict::LeaveOut:
        return {decision.Result, false, {}, LeftOut, {}};
    case InstallVerdict::Install:
        break;
    }
    return RunSetup(package, archive);
}

InstallRun::PackageResult InstallRun::RunSetup(const PackageRecord& package,
                                               const QString& archive) {
    // The reporter is declared before the installer, so it is destroyed after it and stays valid
    // for as long as the installer holds its address.
    StepReporter reporter(FSink, package.SWName);
    PackageInstaller installer(FOptions.Hashes, FOptions.TimeLimit);
    installer.SetObserver(&reporter);
    const InstallRequest request{
        archive, package.ZipName, package.SetupFileName,
        SetupProgramName(package.SetupFileName, Settings::RenameSetup.ReadBool())};
    switch (installer.Install(request)) {
    case PackageInstaller::Outcome::TimedOut:
        // A timeout shows ". TIMEOUT" but is not counted as skipped.
        return {QStringLiteral(". TIMEOUT"), false, {}, TimedOut, installer.LastSetup()};
    case PackageInstaller::Outcome::LeftRunning:
        // Processes left running still count as installed. The note becomes the second log line
        // and the history detail.
        return {QStringLiteral(". OK"), false,
                QStringLiteral("    (il programma di installazione ha lasciato processi in "
                               "esecuzione: la sua cartella sarà rimossa quando termineranno)"),
                Installed, installer.LastSetup()};
    case PackageInstaller::Outcome::Installed:
        break;
    }
    return {QStringLiteral(". OK"), false, {}, Installed, installer.LastSetup()};
}

// The versions are read again after the package, whatever became of it: a setup program that
// failed or still runs may have changed its files already.
void InstallRun::Record(const PackageRecord& package, const InstalledTestFile& before,
                        const QString& outcome, const QString& detail,
                        const PackageInstaller::SetupRun& setup) {
    // After one failed write, no more writes are tried, so the reason is logged once per run.
    if (FHistoryFailed)
        return;
    InstallHistoryEntry entry;
    entry.Time = QDateTime::currentDateTimeUtc();
    entry.Workstation = Settings::ThisWorkstationName();
    entry.User = LoginUserName();
    entry.Package = package.SWName;
    entry.VersionBefore = VersionColumn(before);
    // Uses a fresh lookup so that files the setup program just created or changed are found.
    entry.VersionAfter = VersionColumn(FindInstalledTestFile(package));
    entry.Result = outcome;
    entry.ExitCode = setup.ExitCode;
    entry.Duration = setup.Duration;
    entry.Detail = Words(detail);
    if (FHistory.Append(entry))
        return;
    FHistoryFailed = true;
    FSink.AddLine(QStringLiteral("Cronologia delle installazioni non aggiornata: %1")
                      .arg(FHistory.ErrorString()));
}
