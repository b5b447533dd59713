#include "packages/PackageInstaller.h"

#include "packages/ProgramLauncher.h"
#include "packages/UtilZip.h"
#include "packages/Zip.h"
#include "platform/ChildProcess.h"
#include "platform/Exceptions.h"
#include "platform/FileErrors.h"
#include "platform/FilePaths.h"
#include "platform/FreeSpace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString SetupParameters = QStringLiteral("/verysilent /norestart");
const QString SetupTimeout = QStringLiteral("SETUP TIMEOUT");
constexpr qint64 CopyBlockSize = 1024 * 1024;

// Copies source to the new file target and returns the lower-case hexadecimal SHA-256 of
// the bytes written.
QString CopyHashing(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw FileOpenError(source);
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(target, out.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(CopyBlockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 count = in.read(block.data(), block.size());
        if (count < 0)
            throw EInOutError(
                QStringLiteral("Cannot read file \"%1\". %2").arg(source, in.errorString()));
        if (count == 0)
            break;
        hash.addData(QByteArrayView(block.constData(), count));
        if (out.write(block.constData(), count) != count)
            throw EInOutError(
                QStringLiteral("Cannot write file \"%1\". %2").arg(target, out.errorString()));
    }
    if (!out.flush())
        throw EInOutError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(target, out.errorString()));
    return QString::fromLatin1(hash.result().toHex());
}

// A private copy of an archive in a new temporary folder of this run; the folder goes with
// the object.
class PrivateCopy {
public:
    PrivateCopy() = default;
    ~PrivateCopy() {
        if (!FFolder.isEmpty())
            QDir(FFolder).removeRecursively();
    }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

    // Copies archive; returns the hash of the copy's bytes.
    QString Take(const QString& archive) {
        FFolder = NewTempFolder();
        FFile = FilePaths::Join(FFolder, QFileInfo(archive).fileName());
        return CopyHashing(archive, FFile);
    }
    const QString& File() const { return FFile; }

private:
    QString FFolder;
    QString FFile;
};

} // namespace

PackageInstaller::PackageInstaller(ArchiveHash::ListedHashes hashes, int timeLimit)
    : FHashes(std::move(hashes)), FTimeLimit(timeLimit), FFreeSpace(AvailableBytes) {
}

PackageInstaller::Outcome PackageInstaller::Install(const InstallRequest& request) {
    const QString folder = ExtractChecked(request);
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

// The hash the last server catalogue lists for the archive; empty when there is none to
// check. Once a catalogue with hashes was saved, an archive it gives no hash for was not
// published and is not installed; before that, such an archive cannot be checked.
QString PackageInstaller::ListedHash(const InstallRequest& request) const {
    const QString expected = FHashes.Of(request.ZipName);
    if (expected.isEmpty() && FHashes.Binding())
        throw Exception(QStringLiteral("L'archivio %1 non è elencato nel catalogo del server: il "
                                       "pacchetto non viene installato.")
                            .arg(request.Archive));
    return expected;
}

// With a hash to check, what is extracted is the private copy the hash was taken of: a
// file swapped into the update folder after the check changes nothing.
QString PackageInstaller::ExtractChecked(const InstallRequest& request) {
    PrivateCopy copy;
    const QString expected = ListedHash(request);
    if (!expected.isEmpty() && copy.Take(request.Archive) != expected)
        throw Exception(QStringLiteral("Il checksum dell'archivio %1 non corrisponde: il "
                                       "pacchetto non viene installato.")
                            .arg(request.Archive));
    FObserver->Checked(request.Archive);
    FObserver->Extracting();
    return Extract(expected.isEmpty() ? request.Archive : copy.File(), request);
}

// Extracts every entry of source (the archive itself or its private copy) into a new
// extraction folder. The setup program never runs from a folder that lacks an entry: an
// archive too large for the folder's file system is not begun, and an extraction that
// could not write every entry fails the package.
QString PackageInstaller::Extract(const QString& source, const InstallRequest& request) {
    const QString folder = NewTempFolder();
    const auto failure = [&](const QString& reason) {
        return Exception(
            QStringLiteral("Impossibile decomprimere %1: %2").arg(request.Archive, reason));
    };
    try {
        TZip zip;
        zip.ShowProgressDialog = false;
        zip.OpenExisting(source);
        zip.FileMasks << QStringLiteral("*.*");
        zip.ExtractFolder = folder;
        const qint64 available = FFreeSpace(folder);
        if (available >= 0 && zip.UncompressedSize() > quint64(available))
            throw failure(QStringLiteral("servono %1 byte in %2, ne restano %3.")
                              .arg(zip.UncompressedSize())
                              .arg(folder)
                              .arg(available));
        zip.Extract();
        if (!zip.WroteAll())
            throw failure(zip.FirstError());
    } catch (const ZipNotValidException&) {
        RemoveTempFolder(folder);
        AskDeleteInvalidZip(request.Archive, true);
        throw Exception(QStringLiteral("Impossibile decomprimere %1").arg(request.Archive));
    } catch (...) {
        RemoveTempFolder(folder);
        throw;
    }
    return folder;
}

PackageInstaller::Outcome PackageInstaller::RunSetup(const InstallRequest& request,
                                                     const QString& folder) {
    // Found once without regard to letter case; every later step names it exactly.
    QString program = FilePaths::ResolveCase(FilePaths::Join(folder, request.SetupFileName));
    if (request.ProgramName != request.SetupFileName) {
        const QString renamed = FilePaths::Join(folder, request.ProgramName);
        if (!QFile::rename(program, renamed))
            throw Exception(QStringLiteral("Impossibile rinominare SETUP.EXE"));
        program = renamed;
    }
    if (FilePaths::IsBareFileName(request.ProgramName))
        ChildProcess::MakeExecutable(program);
    FObserver->Starting();
    try {
        // The program found above by its full name: it is not looked for again.
        const ProgramEnded ended =
            RunProgramAndWait(program, QStringList{program} + SplitParameters(SetupParameters),
                              folder, FTimeLimit, SetupTimeout);
        if (ended.LeftRunning == 0)
            return Outcome::Installed;
        RemoveTempFolderWhenEnded(folder, ended.LeftRunning);
        return Outcome::LeftRunning;
    } catch (const ERunTimeout& timeout) {
        RemoveTempFolderWhenEnded(folder, timeout.ProcessId());
        return Outcome::TimedOut;
    }
}
