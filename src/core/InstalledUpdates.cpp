/*
 * Picks the rows to pre-select. It computes each package's flags for this workstation and keeps
 * the rows that have a test file and none of the not-installed, same-version or installed-newer
 * flags, so the administration-only flags do not exclude a row here.
 */
#include "core/InstalledUpdates.h"

#include "core/InstallDecision.h"
#include "core/InstallRun.h"
#include "platform/FilePaths.h"

namespace {

constexpr int NotNewer =
    InstallFlag::NotInstalled | InstallFlag::SameVersion | InstallFlag::InstalledNewer;

} // namespace

RowSelection SelectInstalledUpdates(const QList<PackageRecord>& rows) {
    const Workstation workstation = ThisWorkstation();
    // Test files of many packages share a few folders of the main directory.
    FilePaths::TreeLookup installed;
    RowSelection selection;
    for (int row = 0; row < rows.size(); ++row) {
        const PackageRecord& package = rows.at(row);
        const InstalledTestFile testFile = FindInstalledTestFile(package, installed);
        if (testFile.HasTestFile && (PackageFlags(package, testFile, workstation) & NotNewer) == 0)
            selection.Select(row);
    }
    return selection;
}
