#pragma once

#include "packages/PackageRecord.h"
#include "packages/WorkstationState.h"

#include <QList>
#include <QString>

#include <chrono>
#include <exception>

// Writes this workstation's state file into the update folder after a look or an install run:
// the packages as the install sees them (installed, folder and server versions, without
// hashing any archive), and the time and result of what just happened, keeping the other
// fields of the file. The file goes through the shared-file door under a short lock wait.
// Nothing here asks a question or raises: a failure comes back as one line of text, which the
// install logs and the lookup ignores, as the state is only a report for the technician.
class WorkstationStateRecorder {
public:
    static constexpr std::chrono::milliseconds kLockWait{2000};

    // How an install run ended, from what its caller saw: the packages in run order, how many
    // had their result when it ended (the last count its sink was told), the skipped count
    // the run returned, and the exception it ended with, if any.
    static InstallRunResult ResultOf(const QList<PackageRecord>& packages, int packagesDone,
                                     int skipped, std::exception_ptr failure);

    // The state after a look at the server and the update folder. Empty, or why the state
    // could not be written.
    static QString RecordLook(const QString& zipFolder);
    // The state after an install run from the update folder, with its result.
    static QString RecordInstall(const QString& zipFolder, const InstallRunResult& result);

private:
    enum class Event { Look, Install };
    static QString Record(const QString& zipFolder, Event event, const InstallRunResult& result);
};
