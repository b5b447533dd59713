#pragma once

#include <QStringList>

#include <optional>

// The updater's command line for technicians: "--list" shows the packages of the update
// folder and of the last saved server catalogue with what an install would do about each,
// "--json" the same as JSON, "--folder DIR" lists another folder than the configured one,
// "--help" the usage, "--install" installs without questions (see InstallCommand), with
// "--from-internet" after a download from the update server, "--history [N]" the last lines
// of the install history. None of them needs a display.
class ListCommand {
public:
    // The arguments after the program's name. nullopt when they name none of these options,
    // so that the wizard starts as it always has.
    static std::optional<ListCommand> Parse(const QStringList& arguments);

    // Writes the answer to standard output, errors to standard error; returns the exit code:
    // 0, 1 when something could not be read, 2 for arguments it does not understand. Needs a
    // QCoreApplication unless it only shows the usage or an argument error.
    int Run() const;
    // True when Run needs the application object.
    bool NeedsApplication() const { return FError.isEmpty() && !FHelp; }

    static QString Usage();

private:
    // Options of two modes that do not go together are an error.
    void CheckModes(const QStringList& arguments);

    bool FHelp = false;
    bool FJson = false;
    bool FInstall = false;
    bool FFromInternet = false;
    QString FFolder;
    QString FError;
    std::optional<int> FHistoryLines;
};
