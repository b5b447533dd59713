#pragma once

#include "packages/ArchiveHash.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// One package to install: its archive in the update folder and the names its info gives.
struct InstallRequest {
    QString Archive;       // full path of the archive, as the update folder spells it
    QString ZipName;       // the archive's name in the catalogue
    QString SetupFileName; // the setup program as the archive holds it
    QString ProgramName;   // the name the setup program runs under (the same, or renamed)
};

// Installs one package archive: checks its bytes against the server catalogue, extracts it
// into a new extraction folder, runs its setup program there silently within the time limit
// and removes the folder. Knows nothing of windows; the caller shows the progress.
class PackageInstaller {
public:
    // LeftRunning: the setup program ended in time, but what it started still runs and keeps
    // the extraction folder until it ends.
    enum class Outcome { Installed, LeftRunning, TimedOut };

    // Told of each step as it begins; also the place where tests step in.
    class Observer {
    public:
        virtual ~Observer() = default;
        // The archive's bytes have been checked; extracting them comes next.
        virtual void Checked(const QString& archive) { Q_UNUSED(archive); }
        virtual void Extracting() {}
        virtual void Starting() {}
    };

    // What Install learnt of the setup program it ran: its exit code when it ended in time, and
    // how long it was waited for (until it ended or its time ran out). Both empty when Install
    // failed before the program started.
    struct SetupRun {
        std::optional<int> ExitCode;
        std::optional<std::chrono::milliseconds> Duration;
    };

    // hashes: those of the last server catalogue; timeLimit in seconds for the setup program.
    PackageInstaller(ArchiveHash::ListedHashes hashes, int timeLimit);

    void SetObserver(Observer* observer) { FObserver = observer ? observer : &FQuiet; }
    // How the free bytes of the extraction folder's file system are asked (AvailableBytes
    // unless told otherwise).
    using FreeSpaceQuery = std::function<qint64(const QString& folder)>;
    void SetFreeSpaceQuery(FreeSpaceQuery query) { FFreeSpace = std::move(query); }

    // Installed when the setup program ended in time, LeftRunning when it did but left
    // processes running, TimedOut when it was left running itself (in both cases its folder is
    // removed once everything it started has ended). Raises the error that stops the run otherwise:
    // an archive that differs from the catalogue, one that cannot be extracted whole, a setup
    // program that cannot be renamed or started.
    Outcome Install(const InstallRequest& request);
    // The setup program of the last Install.
    const SetupRun& LastSetup() const { return FLastSetup; }

    // Why an archive is refused: the catalogue's hashes give none for it, or another one.
    static QString NotListedText(const QString& archive);
    static QString HashMismatchText(const QString& archive);

private:
    QString ListedHash(const InstallRequest& request) const;
    QString ExtractChecked(const InstallRequest& request);
    QString Extract(const QString& source, const InstallRequest& request);
    // Runs the setup program; what is left running gets its folder removed when it ends.
    Outcome RunSetup(const InstallRequest& request, const QString& folder);

    ArchiveHash::ListedHashes FHashes;
    int FTimeLimit;
    FreeSpaceQuery FFreeSpace;
    Observer FQuiet;
    Observer* FObserver = &FQuiet;
    SetupRun FLastSetup;
};
