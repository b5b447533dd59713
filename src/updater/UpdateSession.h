#pragma once

#include "core/SelectableList.h"
#include "updater/WizardState.h"

#include <QString>
#include <QStringList>

// What the update wizard's pages share, without any window: the update folder and mode,
// where a run stands, the catalogue and the local package list with their selections, and
// the choices one page hands on to a later one.
class UpdateSession {
public:
    UpdateSession();
    UpdateSession(const UpdateSession&) = delete;
    UpdateSession& operator=(const UpdateSession&) = delete;

    // The update folder, ending in a separator unless it is empty.
    const QString& ZipFolder() const { return FZipFolder; }
    void SetZipFolder(const QString& folder);

    TUpdateMode UpdateMode = TUpdateMode::umFromFolder;
    TRunState RunState = TRunState::rsIdle;
    bool AbortRequested = false;

    // The catalogue downloaded from the server, shown for selection and used up to the
    // download.
    SelectableList cdsList;
    // The packages in the update folder; open, and empty, from the start.
    SelectableList cdsZipInfo;

    // "Non scaricare i pacchetti già presenti": the download skips archives already there.
    bool SkipPresent = true;
    // "Cancella le vecchie versioni": the local list deletes superseded archives.
    bool CleanOldZip = true;
    // The packages the dependency check added to the local selection.
    QStringList AddedPackages;
    QString NewsId;
    QString NewsLink;
    // The bytes of the selected packages and their dependencies.
    qint64 PackageBytes = 0;
    QString CatalogueTempFile;
    QString NewsTempFile;

    // Selects the rows of list that the pre-selection list names and moves to the last one
    // found; returns how many lines found a row.
    static int PreselectFromList(SelectableList& list);

private:
    QString FZipFolder;
};
