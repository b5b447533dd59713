/*
 * Writes this workstation's state report. Record checks the folder and the host name, then reads
 * the package status with every question declined, and locks the shared state file. It merges the
 * new fields into the state already kept there and replaces the file. A failed package scan does
 * not stop the write; every other failure returns a line of text instead of writing. ResultOf
 * turns the exception that ended an install run into the InstallRunResult that RecordInstall later
 * stores.
 */
#include "core/WorkstationStateRecorder.h"

#include "core/PackageStatus.h"
#include "foundation/DecliningPresenter.h"
#include "foundation/Settings.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/SharedFile.h"

namespace {

QString NotWritten(const QString& why) {
    return QStringLiteral("Stato della postazione non registrato: %1").arg(why);
}

WorkstationPackage PackageOf(const PackageStatus& status) {
    // Only whether a test file exists is kept, not its name.
    WorkstationPackage package;
    package.PkgName = status.PkgName;
    package.HasTestFile = !status.TestFile.isEmpty();
    package.Installed = status.Installed;
    package.InstalledVersion = status.InstalledVersion;
    package.FolderVersion = status.FolderVersion;
    package.ServerVersion = status.ServerVersion;
    return package;
}

// The packages as the install sees them. Questions about broken archives are declined
// unseen: nothing is deleted and nobody is asked.
QList<WorkstationPackage> SeenPackages(const QString& zipFolder) {
    const DecliningPresenter presenter;
    const PackageStatusList list =
        PackageStatusList::Build(zipFolder, PackageStatusList::ArchiveCheck::Versions);
    QList<WorkstationPackage> packages;
    packages.reserve(list.Rows().size());
    for (const PackageStatus& status : list.Rows())
        packages.append(PackageOf(status));
    return packages;
}

// The state kept in the file; a fresh one when the file is missing, damaged or too long.
WorkstationState KeptState(SharedFile& file) {
    const std::optional<QByteArray> bytes = file.ReadAll(WorkstationState::MaxFileBytes);
    if (!bytes || bytes->isEmpty())
        return {};
    try {
        return WorkstationState::FromBytes(*bytes);
    } catch (const Exception&) {
        return {};
    }
}

QDateTime Now() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Drops the milliseconds so the stored time is in whole seconds: 10:15:30.742 becomes
    // 10:15:30.
    return now.addMSecs(-now.time().msec());
}

} // namespace

InstallRunResult WorkstationStateRecorder::ResultOf(const QList<PackageRecord>& packages,
                                                    int packagesDone, int skipped,
                                                    std::exception_ptr failure) {
    InstallRunResult result;
    result.Skipped = skipped;
    // A run that threw nothing keeps the result's defaults apart from Skipped.
    if (!failure)
        return result;
    try {
        std::rethrow_exception(failure);
    } catch (const EAbort&) {
        result.Result = InstallRunResult::Outcome::Stopped;
        return result;
    } catch (const Exception& error) {
        result.Message = error.Message();
    } catch (const std::exception& error) {
        result.Message = QString::fromLocal8Bit(error.what());
    } catch (...) {
        result.Message = QStringLiteral("errore sconosciuto");
    }
    result.Result = InstallRunResult::Outcome::Failed;
    // packagesDone counts the packages that already had a result, so it is the index of the one
    // that was running: 3 done out of 5 names packages.at(3), the fourth. A value of -1, or one
    // equal to the size, names no package.
    if (packagesDone >= 0 && packagesDone < packages.size())
        result.Package = packages.at(packagesDone).PkgName;
    return result;
}

QString WorkstationStateRecorder::RecordLook(const QString& zipFolder) {
    return Record(zipFolder, Event::Look, {});
}

QString WorkstationStateRecorder::RecordInstall(const QString& zipFolder,
                                                const InstallRunResult& result) {
    return Record(zipFolder, Event::Install, result);
}

QString WorkstationStateRecorder::Record(const QString& zipFolder, Event event,
                                         const InstallRunResult& result) {
    // An empty folder is refused before anything is read or written.
    if (zipFolder.isEmpty())
        return NotWritten(QStringLiteral("nessuna cartella degli aggiornamenti"));
    const QString host = Settings::ThisWorkstationName();
    const std::optional<QString> fileName = WorkstationState::FileNameFor(host);
    // FileNameFor gives nothing for a host whose name cannot be used as a file name.
    if (!fileName)
        return NotWritten(
            QStringLiteral("il nome \"%1\" della postazione non è un nome di file").arg(host));
    QList<WorkstationPackage> packages;
    QString unread;
    // A scan that throws leaves packages empty and fills unread; the write still goes ahead,
    // keeping the packages from the file.
    try {
        packages = SeenPackages(zipFolder);
    } catch (const Exception& error) {
        unread = error.Message();
    } catch (const std::exception& error) {
        unread = QString::fromLocal8Bit(error.what());
    }
    const QString folder = WorkstationState::FolderOf(zipFolder);
    // A link in the folder's place is refused, so no file is written where it leads.
    if (!SharedFile::MakeFolder(folder))
        return NotWritten(QStringLiteral("impossibile creare la cartella %1").arg(folder));
    SharedFile file(FilePaths::Join(folder, *fileName), NewFileRights::Shared, kLockWait);
    // The lock waits at most kLockWait, so if another holder keeps it longer, this write gives up
    // with the file's error text.
    if (!file.Lock())
        return NotWritten(file.ErrorString());
    // The kept state is read only once the lock is held, so the merge starts from the latest
    // contents of the file.
    WorkstationState state = KeptState(file);
    state.Host = host;
    if (unread.isEmpty())
        state.Packages = packages;
    // Each event updates only its own time, so a look keeps the last install's time and result.
    if (event == Event::Look) {
        state.LastLook = Now();
    } else {
        state.LastInstall = Now();
        state.LastResult = result;
    }
    if (!file.Replace(state.ToBytes()))
        return NotWritten(file.ErrorString());
    // Empty text means the state was written in full.
    if (unread.isEmpty())
        return {};
    return QStringLiteral("Stato della postazione registrato senza i pacchetti, non letti: %1")
        .arg(unread);
}
