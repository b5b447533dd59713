#include "packages/PackageInstaller.h"

#include "packages/ProgramLauncher.h"
#include "packages/UtilZip.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"

#include <QFile>

namespace {

const QString SetupParameters = QStringLiteral("/verysilent /norestart");
const QString SetupTimeout = QStringLiteral("SETUP TIMEOUT");

} // namespace

PackageInstaller::PackageInstaller(ArchiveHash::ListedHashes hashes, int timeLimit)
    : FHashes(std::move(hashes)), FTimeLimit(timeLimit) {
}

PackageInstaller::Outcome PackageInstaller::Install(const InstallRequest& request) {
    CheckListedHash(request);
    FObserver->Checked(request.Archive);
    FObserver->Extracting();
    const QString folder = Extract(request);
    Outcome outcome = Outcome::Installed;
    try {
        outcome = RunSetup(request, folder);
    } catch (...) {
        RemoveTempFolder(folder);
        throw;
    }
    if (outcome == Outcome::Installed)
        RemoveTempFolder(folder);
    return outcome;
}

// An archive whose hash the last server catalogue lists must still have it: a changed or
// damaged archive is never extracted nor its setup program run. Once a catalogue with hashes
// was saved, an archive it gives no hash for was not published and is not installed either;
// before that, an archive without a listed hash cannot be checked.
void PackageInstaller::CheckListedHash(const InstallRequest& request) const {
    const QString expected = FHashes.Of(request.ZipName);
    if (expected.isEmpty() && FHashes.Binding())
        throw Exception(QStringLiteral("L'archivio %1 non è elencato nel catalogo del server: il "
                                       "pacchetto non viene installato.")
                            .arg(request.Archive));
    if (!expected.isEmpty() && !ArchiveHash::FileMatches(request.Archive, expected))
        throw Exception(QStringLiteral("Il checksum dell'archivio %1 non corrisponde: il "
                                       "pacchetto non viene installato.")
                            .arg(request.Archive));
}

QString PackageInstaller::Extract(const InstallRequest& request) {
    const QString folder = ExtractToTempFolder(request.Archive, QStringLiteral("*.*"), false);
    if (folder.isEmpty())
        throw Exception(QStringLiteral("Impossibile decomprimere %1").arg(request.Archive));
    return folder;
}

PackageInstaller::Outcome PackageInstaller::RunSetup(const InstallRequest& request,
                                                     const QString& folder) {
    if (request.ProgramName != request.SetupFileName &&
        !QFile::rename(FilePaths::ResolveCase(FilePaths::Join(folder, request.SetupFileName)),
                       FilePaths::Join(folder, request.ProgramName)))
        throw Exception(QStringLiteral("Impossibile rinominare SETUP.EXE"));
    MakeProgramExecutable(folder, request.ProgramName);
    FObserver->Starting();
    try {
        // The program of the extraction folder by its full name, never one found elsewhere.
        RunAndWait(FilePaths::ResolveCase(FilePaths::Join(folder, request.ProgramName)),
                   SetupParameters, folder, FTimeLimit, SetupTimeout);
    } catch (const ERunTimeout& timeout) {
        RemoveTempFolderWhenEnded(folder, timeout.ProcessId());
        return Outcome::TimedOut;
    }
    return Outcome::Installed;
}
