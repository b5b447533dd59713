#include "core/InstallRun.h"

#include "foundation/QnParam.h"
#include "foundation/QnUtils.h"
#include "foundation/Settings.h"
#include "packages/PackageInstaller.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"

#include <QFile>

namespace {

QString PackageLine(const QString& swName) {
    return QStringLiteral("  \"%1\"").arg(swName);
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

Workstation ThisWorkstation() {
    return {IsAdminClient(), CountDbScripts()};
}

InstallRun::InstallRun(Options options, InstallSink& sink)
    : FOptions(std::move(options)), FSink(sink) {
}

int InstallRun::InstallPackages(const QList<PackageRecord>& packages) {
    // The folder is resolved and listed at most once for the whole run.
    FilePaths::FolderLookup folder(FOptions.ZipFolder);
    const int total = int(packages.size());
    int skipped = 0;
    for (int i = 0; i < total; ++i) {
        if (FSink.StopRequested())
            throw EAbort();
        FSink.ShowStep(InstallStep::Preparing,
                       QStringLiteral("E' in corso l'installazione dei pacchetti..."));
        const PackageRecord& package = packages.at(i);
        // Found once without regard to letter case; every later step names it exactly.
        const QString archive = folder.Resolve(package.ZipName);
        if (!QFile::exists(archive))
            throw Exception(QStringLiteral("Il file %1 non esiste").arg(archive));
        FSink.AddLine(PackageLine(package.SWName) + QStringLiteral(" ..."));
        const PackageResult result = HandlePackage(package, archive);
        skipped += result.Skipped ? 1 : 0;
        FSink.ReplaceLastLine(PackageLine(package.SWName) + result.Text);
        if (!result.Note.isEmpty())
            FSink.AddLine(result.Note);
        FSink.PackagesDone(i + 1, total);
    }
    return skipped;
}

InstallRun::PackageResult InstallRun::HandlePackage(const PackageRecord& package,
                                                    const QString& archive) {
    const int flags = PackageFlags(package, FindInstalledTestFile(package), ThisWorkstation());
    const InstallDecision decision =
        DecideInstall(flags, package.PkgName, FOptions.AddedPackages, FOptions.Rules);
    if (decision.Verdict != InstallVerdict::Install)
        return {decision.Result, decision.Verdict == InstallVerdict::Skip, {}};
    return RunSetup(package, archive);
}

InstallRun::PackageResult InstallRun::RunSetup(const PackageRecord& package,
                                               const QString& archive) {
    StepReporter reporter(FSink, package.SWName);
    PackageInstaller installer(FOptions.Hashes, FOptions.TimeLimit);
    installer.SetObserver(&reporter);
    const InstallRequest request{
        archive, package.ZipName, package.SetupFileName,
        SetupProgramName(package.SetupFileName, Settings::RenameSetup.ReadBool())};
    switch (installer.Install(request)) {
    case PackageInstaller::Outcome::TimedOut:
        return {QStringLiteral(". TIMEOUT"), false, {}};
    case PackageInstaller::Outcome::LeftRunning:
        return {QStringLiteral(". OK"), false,
                QStringLiteral("    (il programma di installazione ha lasciato processi in "
                               "esecuzione: la sua cartella sarà rimossa quando termineranno)")};
    case PackageInstaller::Outcome::Installed:
        break;
    }
    return {QStringLiteral(". OK"), false, {}};
}
