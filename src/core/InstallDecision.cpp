/*
 * Turns a package's name, its installed test file and the workstation's role into flag bits, then
 * decides from those flags and the options whether the package is skipped, left out or installed.
 * The file also renames a setup program when asked to, and runs the full set of dependency passes,
 * stopping at the first missing name.
 */
#include "core/InstallDecision.h"

#include "core/DependencyPass.h"
#include "platform/Exceptions.h"

namespace {

bool StartsWith(const QString& name, const char* prefix) {
    return name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// Prefixes are matched ignoring case. AGGDB on a non-admin client gives AdminClientOnly; on an
// admin client with no DB scripts it gives AdminDatabaseOnly. SEDI and IBBCK only need an admin
// client.
int RoleFlags(const QString& pkgName, const Workstation& workstation) {
    if (StartsWith(pkgName, "AGGDB")) {
        if (!workstation.AdminClient)
            return InstallFlag::AdminClientOnly;
        return workstation.DbScriptCount == 0 ? InstallFlag::AdminDatabaseOnly : 0;
    }
    if ((StartsWith(pkgName, "SEDI") || StartsWith(pkgName, "IBBCK")) && !workstation.AdminClient)
        return InstallFlag::AdminClientOnly;
    return 0;
}

// With no test file there are no version flags; a missing test file gives NotInstalled; otherwise
// the version comparison gives InstalledNewer, SameVersion or nothing.
int VersionFlags(const InstalledTestFile& testFile, const QString& packageVersion) {
    if (!testFile.HasTestFile)
        return 0;
    if (!testFile.Exists)
        return InstallFlag::NotInstalled;
    const int comparison = CompareInstalledVersion(testFile.Version, packageVersion);
    if (comparison > 0)
        return InstallFlag::InstalledNewer;
    return comparison == 0 ? InstallFlag::SameVersion : 0;
}

// Logs a blank line and the error before throwing, so the log shows why the passes stopped.
[[noreturn]] void FailMissing(const QString& name, const PackageRecord& requiredBy,
                              QStringList& log) {
    const QString error =
        QStringLiteral("ERRORE: il Pacchetto \"%1\" richiesto da \"%2\" risulta mancante.")
            .arg(name, requiredBy.SWName);
    log.append(QString());
    log.append(error);
    throw Exception(error);
}

} // namespace

int PackageFlags(const PackageRecord& package, const InstalledTestFile& testFile,
                 const Workstation& workstation) {
    // Role bits and version bits are ORed together, so one package can carry both.
    return RoleFlags(package.PkgName, workstation) | VersionFlags(testFile, package.SWVersion);
}

// The checks run in a fixed order and the first match wins: flags NotInstalled|InstalledNewer
// without ForceNotInstalled give the "not installed" message. Only AdminDatabaseOnly gives
// LeaveOut. When nothing matches, a default-constructed decision is returned.
InstallDecision DecideInstall(int flags, const QString& pkgName, const QStringList& addedPackages,
                              const InstallOptions& options) {
    const auto skip = [](const char* result) {
        return InstallDecision{InstallVerdict::Skip, QString::fromUtf8(result)};
    };
    if ((flags & InstallFlag::NotInstalled) && !options.ForceNotInstalled)
        return skip(". IGNORATO: software non installato");
    if ((flags & InstallFlag::SameVersion) && options.SkipSameVersion)
        return skip(". IGNORATO: versione installata già aggiornata");
    if (flags & InstallFlag::InstalledNewer)
        return skip(". IGNORATO: versione installata è più recente");
    if ((flags & InstallFlag::AdminClientOnly) && !options.IgnoreAdminClient)
        return skip(". IGNORATO: solo per client di amministrazione");
    if ((flags & InstallFlag::AdminDatabaseOnly) && !options.IgnoreAdminClientDb)
        return {InstallVerdict::LeaveOut,
                QStringLiteral(". NON CONSIDERATO: solo per client di amministrazione DB")};
    // With IgnoreDependencies set, a package added by a dependency pass is skipped; its name is
    // matched ignoring case.
    if (options.IgnoreDependencies && addedPackages.contains(pkgName, Qt::CaseInsensitive))
        return skip(". DIPENDENZA IGNORATA!!");
    return {};
}

QString SetupProgramName(const QString& setupFileName, bool renameSetup) {
    // Only a setup file named exactly SETUP.EXE, in any case, is renamed, and only when
    // renameSetup is true.
    if (renameSetup && setupFileName.toUpper() == QLatin1String("SETUP.EXE"))
        return QStringLiteral("_A1B2C3D.EXE");
    return setupFileName;
}

void CheckAllDependencies(const QList<PackageRecord>& rows, RowSelection& selection,
                          QStringList& addedPackages, QStringList& log) {
    const DependencyPass pass(rows);
    // There is no Visited step. Added records each name that a pass selects, and Missing throws,
    // ending all the passes at the first name that no row has.
    const DependencyPassSteps steps{
        {},
        [&addedPackages](const QString& name, const PackageRecord&) { addedPackages.append(name); },
        [&log](const QString& name, const PackageRecord& requiredBy) {
            FailMissing(name, requiredBy, log);
        }};
    for (int i = 0; i < DependencyPassCount; ++i)
        pass.Run(selection, AppendingTo(log), steps);
}
