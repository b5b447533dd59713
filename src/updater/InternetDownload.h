#pragma once

#include <QString>

class DataSet;
class RowSelection;
class StopSignals;

// What "vorgo --install --from-internet" does before the install: the wizard's internet pages
// with their default choices, asking nothing. It fetches the news switch (a site lock stops
// it) and the server catalogue, whose signature is checked; saves the catalogue as the last
// one received; chooses the packages whose application is installed in an older version than
// the server's and completes them with the packages they need; and downloads their archives
// into the update folder, keeping those already there. Its lines go to standard output, each
// once it is final; errors to standard error, after "vorgo: ". A stop asked for through the
// signals ends the running transfer and the download.
class InternetDownload {
public:
    enum class Outcome {
        Downloaded,    // every chosen archive is in the update folder (or none was chosen)
        ArchiveFailed, // at least one archive could not be downloaded; the others are there
        Refused,       // nothing was downloaded: no catalogue, a refused one, a site lock,
                       // an update folder that cannot be written
        Stopped        // a signal stopped it
    };

    // zipFolder: the update folder, with its trailing separator.
    InternetDownload(QString zipFolder, const StopSignals& stop);

    // Needs the foundation; makes the internet module when the program has none.
    Outcome Run() const;

private:
    Outcome Download() const;
    void CheckSiteLock(const QString& newsFile) const;
    void FetchCatalogue(const QString& catalogueFile, DataSet& catalogue) const;
    // The selection of the packages to download; empty when none needs it.
    static RowSelection ChooseUpdates(DataSet& catalogue);
    bool DownloadArchives(const DataSet& catalogue, const RowSelection& chosen) const;

    QString FZipFolder;
    const StopSignals& FStop;
};
