#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// How the last install run on a workstation ended.
struct InstallRunResult {
    enum class Outcome {
        Ok,      // every package was dealt with; Skipped of them were skipped
        Failed,  // the run stopped at Package (empty when before any) with Message
        Stopped, // the operator stopped it before a package
    };
    Outcome Result = Outcome::Ok;
    int Skipped = 0;
    QString Package;
    QString Message;

    bool operator==(const InstallRunResult&) const = default;
};

// One package as a workstation saw it: its installed version and the versions of its update
// folder and of its last saved server catalogue.
struct WorkstationPackage {
    QString PkgName;
    bool HasTestFile = false; // without one, nothing tells whether it is installed
    bool Installed = false;
    QString InstalledVersion; // empty: no version found beside the test file
    QString FolderVersion;    // empty: no archive in the update folder
    QString ServerVersion;    // empty: not in the saved catalogue

    bool operator==(const WorkstationPackage&) const = default;
};

// The state file a workstation keeps in the update folder's folder "postazioni": its host
// name, when it last looked at the server and folder and last ran an install, how that run
// ended, and its packages. One small JSON file per workstation, named after its host name,
// so that a technician sees every workstation of the school from the update folder.
class WorkstationState {
public:
    // The longest state file read: a file longer than that is damaged.
    static constexpr qint64 MaxFileBytes = 256 * 1024;

    QString Host;
    QDateTime LastLook;    // UTC; invalid: never
    QDateTime LastInstall; // UTC; invalid: never
    std::optional<InstallRunResult> LastResult;
    QList<WorkstationPackage> Packages;

    static QString FolderName() { return QStringLiteral("postazioni"); }
    // The folder of the state files below an update folder.
    static QString FolderOf(const QString& zipFolder);
    // The state file's name for a host: the host name in lower case with ".json". Nothing for
    // a name that is not a plain host name (letters, digits, '-', '_' and '.', not starting
    // with '.' or '-', at most 253 characters), so no name can lead out of the folder.
    static std::optional<QString> FileNameFor(const QString& host);
    // A UTC time as the file and the table write it: 2026-12-14T21:30:05Z.
    static QString TimeText(const QDateTime& time);

    QByteArray ToBytes() const;
    // Raises Exception saying what is wrong when bytes are no state file.
    static WorkstationState FromBytes(const QByteArray& bytes);

    static QString OutcomeName(InstallRunResult::Outcome outcome);
};
