/*
 * Builds the side-by-side listing behind PackageStatusList. Build checks the update folder and
 * loads the saved catalogue when its snapshot exists. It then gives each local package a row
 * holding its installed test file, folder version and an action planned by Decide. A second pass
 * walks the catalogue, matching names case-folded: it adds an Absent row for each package the
 * folder lacks and fills in the server version of packages already listed. ToText and ToJson
 * render the finished rows.
 */
#include "core/PackageStatus.h"

#include "core/InstallDecision.h"
#include "core/InstallRun.h"
#include "core/PackageRows.h"
#include "packages/ArchiveHash.h"
#include "packages/PackageInstaller.h"
#include "packages/PackageList.h"
#include "packages/PackageSnapshot.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"
#include "platform/FileErrors.h"
#include "platform/FilePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <cerrno>

namespace {

// The saved server catalogue; an empty list when there is none.
void LoadCatalogue(DataSet& catalogue, const QString& fileName) {
    // The fields are defined and the set is created before the early return, so with no snapshot
    // the catalogue is an open, empty set and later walks simply find no rows.
    catalogue.SetFieldDefs(PackageRecord::FieldDefs());
    catalogue.CreateDataSet();
    if (fileName.isEmpty())
        return;
    try {
        LoadPackageSnapshot(catalogue, fileName);
    } catch (const Exception& error) {
        // The error is raised again with the snapshot's file name prepended to the original
        // message.
        throw EInOutError(QStringLiteral("Cannot read the saved server catalogue %1. %2")
                              .arg(fileName, error.Message()));
    }
}

QString Display(const QString& version) {
    // The catalogue's version goes through its version key into display form.
    return MakeDisplayVersion(MakeVersionKey(version));
}

// Why the installer would refuse the archive, checked as it checks it before extracting.
QString ArchiveRefusal(const ArchiveHash::ListedHashes& hashes, const QString& zipName,
                       const QString& archive) {
    const QString expected = hashes.Of(zipName);
    // With no listed hash, the archive is refused only when the list is binding; otherwise it
    // passes without being hashed.
    if (expected.isEmpty())
        return hashes.Binding() ? PackageInstaller::NotListedText(archive) : QString();
    bool matches = false;
    try {
        matches = ArchiveHash::FileMatches(archive, expected);
    } catch (const Exception& error) {
        // A read error while hashing becomes this row's reason instead of propagating out of the
        // check.
        return error.Message();
    }
    return matches ? QString() : PackageInstaller::HashMismatchText(archive);
}

PackageStatus StatusOf(const PackageRecord& package, const InstalledTestFile& testFile) {
    PackageStatus status;
    status.PkgName = package.PkgName;
    status.SWName = package.SWName;
    status.TestFile = GetTestFile(package);
    status.Installed = testFile.Exists;
    status.InstalledVersion = testFile.Version;
    return status;
}

void Decide(PackageStatus& status, const PackageRecord& package, const InstalledTestFile& testFile,
            const QString& archive, const ArchiveHash::ListedHashes* hashes,
            const Workstation& workstation) {
    // A missing archive is checked before the skip rules, so the row is Refuse whatever those
    // rules say.
    if (!QFileInfo::exists(archive)) {
        status.Action = PlannedAction::Refuse;
        status.Reason = MissingArchiveText(archive);
        return;
    }
    const InstallDecision decision =
        DecideInstall(PackageFlags(package, testFile, workstation), package.PkgName, {}, {});
    switch (decision.Verdict) {
    case InstallVerdict::Skip:
        status.Action = PlannedAction::Skip;
        break;
    case InstallVerdict::LeaveOut:
        status.Action = PlannedAction::LeaveOut;
        break;
    case InstallVerdict::Install:
        // Under ArchiveCheck::Versions, hashes is null, so Reason stays empty and the row plans
        // Install without any archive being read.
        if (hashes)
            status.Reason = ArchiveRefusal(*hashes, package.ZipName, archive);
        status.Action = status.Reason.isEmpty() ? PlannedAction::Install : PlannedAction::Refuse;
        // Returning here keeps the decision's result text out of an Install row; its reason can
        // only be a refusal.
        return;
    }
    // A result starting with ". " loses those two characters; for example ". x" becomes "x".
    status.Reason =
        decision.Result.startsWith(QLatin1String(". ")) ? decision.Result.mid(2) : decision.Result;
}

QString OrDash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QString InstalledColumn(const PackageStatus& status) {
    return InstalledVersionText(!status.TestFile.isEmpty(), status.Installed,
                                status.InstalledVersion);
}

// Tabs and line breaks in a value would break the columns.
QString Cell(const QString& text) {
    // For example, "a\tb" becomes "a b", and an empty value becomes "-".
    QString cell = OrDash(text);
    for (QChar& c : cell) {
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    }
    return cell;
}

QJsonValue OrNull(const QString& text) {
    // An empty text maps to JSON null rather than "".
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

} // namespace

void CheckUpdateFolder(const QString& folder) {
    const QFileInfo info(folder);
    int error = 0;
    // The checks run in order and the first failing one chooses the errno code. A directory needs
    // both read and search permission to be listed.
    if (!info.exists())
        error = ENOENT;
    else if (!info.isDir())
        error = ENOTDIR;
    else if (!info.isReadable() || !info.isExecutable())
        error = EACCES;
    if (error != 0)
        throw EInOutError(QStringLiteral("Cannot read the update folder %1. %2")
                              .arg(folder, SystemErrorText(error)));
}

PackageStatusList PackageStatusList::Build(const QString& zipFolder, ArchiveCheck check) {
    PackageStatusList result;
    // The folder with a trailing separator is used for building the list and resolving archives,
    // while the check uses the text as given.
    result.FZipFolder = FilePaths::WithTrailingSeparator(zipFolder);
    CheckUpdateFolder(zipFolder);
    const QString snapshot = PackageSnapshotFileName(SnapshotKind::Catalogue);
    // The snapshot name is kept only when the file exists. Otherwise it stays empty, which yields
    // an empty catalogue and null for serverCatalogue in the JSON.
    if (QFileInfo::exists(snapshot))
        result.FCatalogueSnapshot = snapshot;
    DataSet catalogue;
    LoadCatalogue(catalogue, result.FCatalogueSnapshot);
    // Hashes are read from the catalogue even under Versions, but they are passed to Decide only
    // under Full.
    const ArchiveHash::ListedHashes hashes(catalogue);

    DataSet local;
    BuildLocalPackageList(local, result.FZipFolder, false, false);
    const Workstation workstation = ThisWorkstation();
    // Test files of thousands of packages share a few folders of the main directory.
    FilePaths::TreeLookup installed;
    FilePaths::FolderLookup folder(result.FZipFolder);
    QHash<QString, qsizetype> byName;
    for (const PackageRecord& package : PackageRows(local)) {
        const InstalledTestFile testFile = FindInstalledTestFile(package, installed);
        PackageStatus status = StatusOf(package, testFile);
        status.ZipName = package.ZipName;
        status.FolderVersion = package.SWVersion;
        Decide(status, package, testFile, folder.Resolve(package.ZipName),
               check == ArchiveCheck::Full ? &hashes : nullptr, workstation);
        // byName maps a case-folded PkgName to its row index. A later local package with the same
        // folded name overwrites the index, but both rows remain.
        byName.insert(package.PkgName.toCaseFolded(), result.FRows.size());
        result.FRows.append(status);
    }
    for (const PackageRecord& offered : PackageRows(catalogue)) {
        const QString key = offered.PkgName.toCaseFolded();
        const auto known = byName.constFind(key);
        // A package only the catalogue offers keeps the default Absent action, an empty ZipName
        // and an empty folder version.
        if (known == byName.cend()) {
            PackageStatus status = StatusOf(offered, FindInstalledTestFile(offered, installed));
            status.ServerVersion = Display(offered.SWVersion);
            byName.insert(key, result.FRows.size());
            result.FRows.append(status);
        } else if (result.FRows[*known].ServerVersion.isEmpty()) {
            result.FRows[*known].ServerVersion = Display(offered.SWVersion);
        }
    }
    return result;
}

QString PackageStatusList::ActionName(PlannedAction action) {
    switch (action) {
    case PlannedAction::Install:
        return QStringLiteral("install");
    case PlannedAction::Skip:
        return QStringLiteral("skip");
    case PlannedAction::LeaveOut:
        return QStringLiteral("leave-out");
    case PlannedAction::Refuse:
        return QStringLiteral("refuse");
    case PlannedAction::Absent:
        break;
    }
    // Absent, and any value outside the enum, are both named "absent".
    return QStringLiteral("absent");
}

QString PackageStatusList::ToText() const {
    QString text = QStringLiteral("PACKAGE\tINSTALLED\tFOLDER\tSERVER\tACTION\tREASON\n");
    for (const PackageStatus& row : FRows) {
        const QStringList cells{Cell(row.PkgName),       Cell(InstalledColumn(row)),
                                Cell(row.FolderVersion), Cell(row.ServerVersion),
                                ActionName(row.Action),  Cell(row.Reason)};
        text += cells.join(u'\t') + u'\n';
    }
    return text;
}

QJsonObject PackageStatusList::ToJson() const {
    QJsonArray packages;
    for (const PackageStatus& row : FRows) {
        packages.append(QJsonObject{
            {QStringLiteral("package"), row.PkgName},
            {QStringLiteral("name"), row.SWName},
            {QStringLiteral("archive"), OrNull(row.ZipName)},
            {QStringLiteral("testFile"), OrNull(row.TestFile)},
            {QStringLiteral("installed"), row.TestFile.isEmpty() ? QJsonValue() : row.Installed},
            {QStringLiteral("installedVersion"),
             row.Installed ? OrNull(row.InstalledVersion) : QJsonValue()},
            {QStringLiteral("folderVersion"), OrNull(row.FolderVersion)},
            {QStringLiteral("serverVersion"), OrNull(row.ServerVersion)},
            {QStringLiteral("action"), ActionName(row.Action)},
            {QStringLiteral("reason"), OrNull(row.Reason)},
        });
    }
    return {{QStringLiteral("updateFolder"), FZipFolder},
            {QStringLiteral("serverCatalogue"), OrNull(FCatalogueSnapshot)},
            {QStringLiteral("packages"), packages}};
}
