#include "packages/PackageInstaller.h"

#include "packages/ProgramLauncher.h"
#include "packages/UtilZip.h"
#include "packages/Zip.h"
#include "platform/ChildProcess.h"
#include "platform/Exceptions.h"
#include "platform/FileErrors.h"
#include "platform/FilePaths.h"
#include "platform/FreeSpace.h"
#include "platform/RetryOnInterrupt.h"
#include "platform/SharedFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString SetupParameters = QStringLiteral("/verysilent /norestart");
const QString SetupTimeout = QStringLiteral("SETUP TIMEOUT");
constexpr qint64 CopyBlockSize = 1024 * 1024;

Exception NotInstalled(const QString& archive, const QString& reason) {
    return Exception(QStringLiteral("L'archivio %1 %2: il pacchetto non viene installato.")
                         .arg(archive, reason));
}

// Opens an archive of the update folder for reading: not through a link, and only a plain
// file, so that no device or pipe planted there is read without end.
int OpenPlainFile(const QString& archive, qint64& size) {
    struct stat info;
    const int handle = SharedFile::OpenRegular(archive, info);
    if (handle < 0 && errno == ELOOP)
        throw NotInstalled(archive, QStringLiteral("non è un file regolare"));
    if (handle < 0)
        throw FileOpenError(archive);
    size = info.st_size;
    return handle;
}

// Where the archive ends by its own end record: the last end record signature of its tail, as
// TZip finds it, plus the record and its comment. -1 without an end record.
qint64 EndByEndRecord(int handle, qint64 size) {
    constexpr qint64 RecordSize = 22;
    const qint64 tailSize = std::min(size, RecordSize + 0xFFFF);
    QByteArray tail(tailSize, Qt::Uninitialized);
    if (tailSize < RecordSize ||
        ::pread(handle, tail.data(), size_t(tailSize), off_t(size - tailSize)) != tailSize)
        return -1;
    const auto u16 = [&](qint64 at) {
        return qint64(quint8(tail[at])) | qint64(quint8(tail[at + 1])) << 8;
    };
    for (qint64 at = tailSize - RecordSize; at >= 0; --at)
        if (std::memcmp(tail.constData() + at, "PK\x05\x06", 4) == 0)
            return size - tailSize + at + RecordSize + u16(at + 20);
    return -1;
}

// Copies the archive to the new file target and returns the lower-case hexadecimal SHA-256 of
// the bytes written. The copy ends at the archive's size: listedSize when the catalogue gives
// one, else where its end record puts its end; an archive longer than that is refused.
QString CopyHashing(const QString& archive, qint64 listedSize, const QString& target) {
    qint64 size = 0;
    const int handle = OpenPlainFile(archive, size);
    const auto closeHandle = qScopeGuard([handle] { ::close(handle); });
    qint64 limit = listedSize;
    if (limit <= 0)
        limit = EndByEndRecord(handle, size);
    // No end record: no zip, so not the archive whose hash is listed.
    if (limit < 0)
        throw NotInstalled(archive, QStringLiteral("non corrisponde al checksum elencato"));
    const auto tooLong = [&] {
        return NotInstalled(archive, QStringLiteral("supera i %1 byte attesi").arg(limit));
    };
    if (size > limit)
        throw tooLong();
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(target, out.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(CopyBlockSize, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        // One byte past the limit tells a file that grew since it was opened.
        const qint64 wanted = std::min<qint64>(block.size(), limit - copied + 1);
        const qint64 count =
            RetryOnInterrupt([&] { return int(::read(handle, block.data(), size_t(wanted))); });
        if (count < 0)
            throw EInOutError(
                QStringLiteral("Cannot read file \"%1\". %2").arg(archive, SystemErrorText(errno)));
        if (count == 0)
            break;
        copied += count;
        if (copied > limit)
            throw tooLong();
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

    // Copies archive, at most listedSize bytes when that is above 0; returns the hash of the
    // copy's bytes.
    QString Take(const QString& archive, qint64 listedSize) {
        FFolder = NewTempFolder();
        FFile = FilePaths::Join(FFolder, QFileInfo(archive).fileName());
        return CopyHashing(archive, listedSize, FFile);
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
    FLastSetup = {};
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

QString PackageInstaller::NotListedText(const QString& archive) {
    return QStringLiteral(
               "L'archivio %1 non è elencato nel catalogo del server: il pacchetto non viene "
               "installato.")
        .arg(archive);
}

QString PackageInstaller::HashMismatchText(const QString& archive) {
    return QStringLiteral(
               "Il checksum dell'archivio %1 non corrisponde: il pacchetto non viene installato.")
        .arg(archive);
}

// The hash the last server catalogue lists for the archive; empty when there is none to
// check. Once a catalogue with hashes was saved, an archive it gives no hash for was not
// published and is not installed; before that, such an archive cannot be checked.
QString PackageInstaller::ListedHash(const InstallRequest& request) const {
    const QString expected = FHashes.Of(request.ZipName);
    if (expected.isEmpty() && FHashes.Binding())
        throw Exception(NotListedText(request.Archive));
    return expected;
}

// With a hash to check, what is extracted is the private copy the hash was taken of: a
// file swapped into the update folder after the check changes nothing.
QString PackageInstaller::ExtractChecked(const InstallRequest& request) {
    PrivateCopy copy;
    const QString expected = ListedHash(request);
    if (!expected.isEmpty() &&
        copy.Take(request.Archive, FHashes.SizeOf(request.ZipName)) != expected)
        throw Exception(HashMismatchText(request.Archive));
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
    QElapsedTimer waited;
    waited.start();
    const auto waitedFor = [&] { return std::chrono::milliseconds(waited.elapsed()); };
    try {
        // The program found above by its full name: it is not looked for again.
        const ProgramEnded ended =
            RunProgramAndWait(program, QStringList{program} + SplitParameters(SetupParameters),
                              folder, FTimeLimit, SetupTimeout);
        FLastSetup = {ended.ExitCode, waitedFor()};
        if (ended.LeftRunning == 0)
            return Outcome::Installed;
        RemoveTempFolderWhenEnded(folder, ended.LeftRunning);
        return Outcome::LeftRunning;
    } catch (const ERunTimeout& timeout) {
        FLastSetup.Duration = waitedFor();
        RemoveTempFolderWhenEnded(folder, timeout.ProcessId());
        return Outcome::TimedOut;
    }
}
