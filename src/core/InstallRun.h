#pragma once

#include "core/InstallDecision.h"
#include "core/InstallHistory.h"
#include "packages/ArchiveHash.h"
#include "packages/PackageInstaller.h"
#include "packages/PackageRecord.h"
#include "platform/FilePaths.h"

#include <QList>
#include <QString>
#include <QStringList>

// The steps of an install run that the sink is told of, each with the text to show.
enum class InstallStep {
    Preparing,  // before each package
    Extracting, // the archive is checked and extracted next
    Starting    // its setup program starts next, and is waited for
};

// The package's test file as the install finds it below the main directory; lookup resolves
// the letter case of its path.
InstalledTestFile FindInstalledTestFile(const PackageRecord& package,
                                        FilePaths::TreeLookup& lookup);
InstalledTestFile FindInstalledTestFile(const PackageRecord& package);
// Why the run stops at a package whose archive is not in the update folder.
QString MissingArchiveText(const QString& archive);
// This workstation's role as the install reads it.
Workstation ThisWorkstation();

// What an install run shows, and how it is asked to stop. The run calls it on the calling
// thread, in the order the events happen.
class InstallSink {
public:
    virtual ~InstallSink() = default;
    virtual void AddLine(const QString& line) = 0;
    virtual void ReplaceLastLine(const QString& line) = 0;
    virtual void ShowStep(InstallStep step, const QString& text) = 0;
    // done of total packages have their result.
    virtual void PackagesDone(int done, int total) = 0;
    // Asked before each package: true stops the run.
    virtual bool StopRequested() = 0;
};

// Installs packages from the update folder in the order given: decides about each from the
// installed version, the workstation's role and the options, and installs it through
// PackageInstaller (check, extraction, setup program). Every package gets a log line
// "  \"<SWName>\"" followed by its result, and a second line when its setup program ended in
// time but left processes running. Every decision and result, a failure and a stop included,
// goes into the workstation's install history; a history that cannot be written stops nothing:
// the run logs why once and leaves the history alone from then on.
class InstallRun {
public:
    struct Options {
        QString ZipFolder;
        InstallOptions Rules;
        // The packages the dependency check added to the selection.
        QStringList AddedPackages;
        // Those of the last server catalogue, which the archives are checked against.
        ArchiveHash::ListedHashes Hashes;
        // Seconds a setup program may run before the run goes on without it.
        int TimeLimit = 60;
    };

    InstallRun(Options options, InstallSink& sink);

    // Returns how many packages were skipped. Raises the error that ends the run at the
    // package where it happens: EAbort when a stop was asked for before a package, "Il file
    // %s non esiste" for a missing archive, or the install's own.
    int InstallPackages(const QList<PackageRecord>& packages);

private:
    struct PackageResult {
        QString Text; // the end of the package's log line
        bool Skipped = false;
        QString Note;    // a line logged after it, when not empty
        QString Outcome; // the history's result
        PackageInstaller::SetupRun Setup;
    };

    // Decides about one package and installs it.
    PackageResult HandlePackage(const PackageRecord& package, const InstalledTestFile& installed,
                                const QString& archive);
    PackageResult RunSetup(const PackageRecord& package, const QString& archive);
    void Record(const PackageRecord& package, const InstalledTestFile& before,
                const QString& outcome, const QString& detail,
                const PackageInstaller::SetupRun& setup = {});

    Options FOptions;
    InstallSink& FSink;
    InstallHistory FHistory;
    bool FHistoryFailed = false;
};
