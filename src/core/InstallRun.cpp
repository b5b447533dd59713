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
        bool packageSkipped = false;
        const QString result = HandlePackage(package, archive, packageSkipped);
        skipped += packageSkipped ? 1 : 0;
        FSink.ReplaceLastLine(PackageLine(package.SWName) + result);
        FSink.PackagesDone(i + 1, total);
    }
    return skipped;
}

QString InstallRun::HandlePackage(const PackageRecord& package, const QString& archive,
                                  bool& skipped) {
    const int flags = PackageFlags(package, FindInstalledTestFile(package), ThisWorkstation());
    const InstallDecision decision =
        DecideInstall(flags, package.PkgName, FOptions.AddedPackages, FOptions.Rules);
    skipped = decision.Verdict == InstallVerdict::Skip;
    if (decision.Verdict != InstallVerdict::Install)
        return decision.Result;
    return RunSetup(package, archive);
}

QString InstallRun::RunSetup(const PackageRecord& package, const QString& archive) {
    StepReporter reporter(FSink, package.SWName);
    PackageInstaller installer(FOptions.Hashes, FOptions.TimeLimit);
    installer.SetObserver(&reporter);
    const InstallRequest request{
        archive, package.ZipName, package.SetupFileName,
        SetupProgramName(package.SetupFileName, Settings::RenameSetup.ReadBool())};
    return installer.Install(request) == PackageInstaller::Outcome::TimedOut
               ? QStringLiteral(". TIMEOUT")
               : QStringLiteral(". OK");
}
