#pragma once

#include "packages/PackageRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class RowSelection;

// Why a package may not be installed on this workstation; a package gets a set of these.
namespace InstallFlag {
constexpr int NotInstalled = 1;
constexpr int SameVersion = 2;
constexpr int InstalledNewer = 4;
constexpr int AdminClientOnly = 8;
constexpr int AdminDatabaseOnly = 16;
} // namespace InstallFlag

// What the workstation is: an administration client or not, and how many administration
// database scripts it holds.
struct Workstation {
    bool AdminClient = false;
    int DbScriptCount = 0;
};

// The package's test file as found below the main directory: none when the package has no
// test file; otherwise whether it exists and, when it does, its installed version.
struct InstalledTestFile {
    bool HasTestFile = false;
    bool Exists = false;
    QString Version;
};

// The advanced options of the setup page that relax the skip rules.
struct InstallOptions {
    bool SkipSameVersion = false;
    bool ForceNotInstalled = false;
    bool IgnoreAdminClient = false;
    bool IgnoreAdminClientDb = false;
    bool IgnoreDependencies = false;
};

// The flags of a package: "AGGDB..." packages need an administration client with database
// scripts, "SEDI..." and "IBBCK..." ones an administration client (prefixes without regard
// to letter case); the test file's installed version is compared with SWVersion on its
// first three parts.
int PackageFlags(const PackageRecord& package, const InstalledTestFile& testFile,
                 const Workstation& workstation);

enum class InstallVerdict {
    Install,
    Skip,    // counted as skipped
    LeaveOut // not installed, and not counted as skipped
};

struct InstallDecision {
    InstallVerdict Verdict = InstallVerdict::Install;
    // What the package's log line ends with when it is not installed, e.g. ". IGNORATO: ...".
    QString Result;
};

// The first rule that applies decides; addedPackages are the names the dependency check
// added to the selection (letter case ignored).
InstallDecision DecideInstall(int flags, const QString& pkgName, const QStringList& addedPackages,
                              const InstallOptions& options);

// The file name to run for a setup program: "_A1B2C3D.EXE" for "SETUP.EXE" (any letter case)
// when the Windows Installer workaround is on, otherwise the name itself.
QString SetupProgramName(const QString& setupFileName, bool renameSetup);

// The dependency check of the setup page: DependencyPassCount passes of DependencyPass over
// the selected rows (rows in grid order), appending the name of every package added to
// addedPackages. A name not in rows appends an empty line and the error to log and raises
// Exception with the error.
void CheckAllDependencies(const QList<PackageRecord>& rows, RowSelection& selection,
                          QStringList& addedPackages, QStringList& log);
