#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// What an install run would do with a package, as "vorgo --list" tells a technician.
enum class PlannedAction {
    Install,
    Skip,     // a skip rule applies: counted as skipped
    LeaveOut, // not installed, and not counted as skipped
    Refuse,   // the run would stop at it: a missing archive, or one the catalogue refuses
    Absent    // only the server offers it: nothing in the update folder to install
};

// One package known to the update folder or to the last saved server catalogue.
struct PackageStatus {
    QString PkgName;
    QString SWName;
    QString ZipName;        // the update folder's archive; empty when the folder has none
    QString TestFile;       // relative to the main directory; empty when the package has none
    bool Installed = false; // the test file exists
    QString InstalledVersion;
    QString FolderVersion; // display version; empty when the folder has no archive of it
    QString ServerVersion; // display version; empty when the saved catalogue lists none
    PlannedAction Action = PlannedAction::Absent;
    // The install's words: the end of its log line without ". ", or the error it stops with.
    QString Reason;
};

// Raises EInOutError, with the reason, when the update folder cannot be listed.
void CheckUpdateFolder(const QString& folder);

// The packages of the update folder and of the last saved server catalogue side by side,
// with what the install would do about each under the setup page's default options: the
// local list built as the wizard builds it, without deleting superseded archives (the
// questions it asks about broken archives go to the message box's presenter), the installed
// test and the skip rules of the install, and the archive checks against the saved
// catalogue.
class PackageStatusList {
public:
    enum class ArchiveCheck {
        Full,    // an archive the install would run is hashed as the install hashes it
        Versions // only the versions: no archive is hashed, so that the list stays quick
    };

    // Raises Exception when the folder, an archive or the saved catalogue cannot be read.
    static PackageStatusList Build(const QString& zipFolder,
                                   ArchiveCheck check = ArchiveCheck::Full);

    const QList<PackageStatus>& Rows() const { return FRows; }
    const QString& ZipFolder() const { return FZipFolder; }
    // The saved catalogue's file; empty when there is none.
    const QString& CatalogueSnapshot() const { return FCatalogueSnapshot; }

    // A header line, then one line per package: tab-separated columns, "-" for no value.
    QString ToText() const;
    QJsonObject ToJson() const;

    static QString ActionName(PlannedAction action);

private:
    QString FZipFolder;
    QString FCatalogueSnapshot;
    QList<PackageStatus> FRows;
};
