#pragma once

#include <QString>

class StopSignals;

// "vorgo --install": installs, without asking anything, what the wizard's last page installs
// after its default choices. From the update folder's package list it takes the packages whose
// application is installed in an older version, completes them with the packages they need
// (the dependency check of the setup page) and installs them under the same skip rules,
// archive checks against the last saved server catalogue and time limit. Its log lines go to
// standard output, each once it is final; errors also to standard error, after "vorgo: ".
// SIGINT and SIGTERM stop it before the next package; a setup program already running is
// waited for, and runs in a process group of its own, so the terminal's Ctrl+C never reaches
// it.
class InstallCommand {
public:
    enum ExitCode {
        Done = 0,       // every package installed or skipped by a rule, or none needed it
        Failed = 1,     // a package failed, or the run was stopped
        NothingDone = 2 // refused before any install
    };

    // folder: the update folder; empty for the configured one. fromInternet: first download
    // the server catalogue and the archives of the updates into it (see InternetDownload);
    // Failed then also when an archive could not be downloaded, NothingDone when the
    // catalogue could not.
    explicit InstallCommand(QString folder, bool fromInternet = false);

    // Needs a QCoreApplication and the foundation. Returns an ExitCode.
    int Run() const;

private:
    int DownloadAndInstall(const QString& folder, const StopSignals& stop) const;
    int InstallUpdates(const QString& folder, const StopSignals& stop) const;
    QString UpdateFolder() const;

    QString FFolder;
    bool FFromInternet;
};
