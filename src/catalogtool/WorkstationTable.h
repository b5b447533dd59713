#pragma once

#include "packages/WorkstationState.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The workstations of an update folder by their packages, from the state files they keep in
// its folder "postazioni": per workstation its last look, last install run and its result,
// and per package the installed version, marked when the update folder or the server has a
// newer one. What is newer is the newest version any workstation recorded there at its last
// look or install run: the tool reads no archive and asks no server. A state file that is
// damaged, too long, a link or anything but a regular file is skipped, never trusted.
class WorkstationTable {
public:
    struct SkippedFile {
        QString File;
        QString Reason;
    };

    // Reads the state files of the update folder; none when it holds no state folder yet.
    static WorkstationTable Read(const QString& zipFolder);

    // A header line, then one line per workstation: tab-separated columns, "-" for no value.
    QString ToText() const;
    QJsonObject ToJson() const;
    // The files (or the state folder) not read, with why.
    const QList<SkippedFile>& Skipped() const { return FSkipped; }

private:
    struct Workstation {
        QString FileName;
        WorkstationState State;
        QHash<QString, qsizetype> ByPackage; // index in State.Packages, by case-folded name
    };
    struct Newest {
        QString Name; // as first met
        QString FolderVersion;
        QString ServerVersion;
    };

    void ReadFolder(const QString& folder);
    void Add(const QString& fileName, WorkstationState state);
    void NotePackage(const WorkstationPackage& package);
    QString InstalledCell(const Workstation& workstation, const QString& key) const;

    QString FStateFolder;
    QList<Workstation> FWorkstations; // in file-name order
    QStringList FPackageKeys;         // case-folded names, sorted
    QHash<QString, Newest> FNewest;
    QList<SkippedFile> FSkipped;
};
