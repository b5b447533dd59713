/*
 * Wraps libzip so that single entries of an archive, which may sit behind a stub, can be written
 * to files, read into memory or verified. The constructor opens the file read-only from dataOffset
 * and turns an open failure into one of two exception types. Each entry operation first checks
 * that libzip's raw name at the index equals the caller's raw name, then streams the entry through
 * ReadBlocks. ReadBlocks hands each block to a callback and reports a CRC mismatch apart from
 * other failures. Other failures store their text through Fail, so a caller reads LastError after
 * a Failed result.
 */
#include "packages/ZipEngine.h"

#include "packages/ZipExceptions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace {

// The buffer each zip_fread fills, and so the largest byte count one progress call receives.
constexpr qint64 BlockSize = 64 * 1024;

// Lets unique_ptr close an open entry on every return path of ExtractFile, ReadFile and CheckFile.
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

QString ErrorText(zip_error_t* error) {
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

// Errors about what the archive holds, as opposed to errors of reading the file.
bool IsRefusal(int code) {
    // These codes mean libzip read the file but rejects its content; any other code, such as a
    // failure to open or read, stays a plain ZipException.
    switch (code) {
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_COMPRESSED_DATA:
        return true;
    default:
        return false;
    }
}

} // namespace

void ZipEngine::Closer::operator()(zip* archive) const {
    // zip_discard closes the archive without writing anything back, which fits an archive opened
    // with ZIP_RDONLY.
    zip_discard(archive);
}

ZipEngine::ZipEngine(const QString& archiveName, qint64 dataOffset) {
    zip_error_t error;
    zip_error_init(&error);
    // The source starts dataOffset bytes in and runs to the end (-1), so a stub stays hidden: with
    // dataOffset 4096, file byte 4096 is offset 0 for libzip. A negative offset is clamped to 0.
    zip_source_t* source =
        zip_source_file_create(QFile::encodeName(archiveName).constData(),
                               zip_uint64_t(std::max<qint64>(dataOffset, 0)), -1, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        // When zip_open_from_source fails, the source still belongs to this code and must be freed
        // here.
        if (source)
            zip_source_free(source);
        const QString message = QStringLiteral("Unable to read the Zip file\n\"%1\"\n%2")
                                    .arg(archiveName, ErrorText(&error));
        // The code is read before zip_error_fini releases the error.
        const bool refused = IsRefusal(zip_error_code_zip(&error));
        zip_error_fini(&error);
        if (refused)
            throw ZipNonConformingException(message);
        throw ZipException(message);
    }
    zip_error_fini(&error);
    FArchive.reset(archive);
}

ZipEngine::~ZipEngine() = default;

// Stores the text for LastError and returns Failed, so callers can write return Fail(...).
ZipEngine::Result ZipEngine::Fail(const QString& message) {
    FLastError = message;
    return Result::Failed;
}

ZipEngine::Result ZipEngine::MakeFolder(const QString& target) {
    if (!QDir().mkpath(target))
        return Fail(QStringLiteral("Unable to create the folder \"%1\"").arg(target));
    return Result::Written;
}

ZipEngine::Result ZipEngine::ExtractFile(qint64 index, const QByteArray& rawName,
                                         const QString& target,
                                         const std::function<bool(qint64)>& progress) {
    zip_t* archive = FArchive.get();
    const char* name = zip_get_name(archive, zip_uint64_t(index), ZIP_FL_ENC_RAW);
    // Refuses when the caller's directory and libzip disagree about which entry sits at this
    // index; comparing raw bytes needs no name decoding.
    if (!name || QByteArray(name) != rawName)
        return Fail(QStringLiteral("The directory of the Zip file does not match its entries."));
    zip_stat_t stat;
    zip_stat_init(&stat);
    zip_stat_index(archive, zip_uint64_t(index), 0, &stat);
    // zip_stat_init leaves valid empty, so a failed or timeless stat falls back to the current
    // time and the entry is almost always written.
    const QDateTime modified = (stat.valid & ZIP_STAT_MTIME)
                                   ? QDateTime::fromSecsSinceEpoch(stat.mtime)
                                   : QDateTime::currentDateTime();
    const QFileInfo existing(target);
    // Keeps an existing target stamped at or after the entry: an entry of 10:00 against a file of
    // 10:05 gives Skipped, against 9:59 the file is rewritten.
    if (existing.exists() && existing.lastModified() >= modified)
        return Result::Skipped;

    // The entry is opened before the target is touched, so an entry libzip cannot open leaves an
    // existing file as it was.
    std::unique_ptr<zip_file_t, FileCloser> entry(zip_fopen_index(archive, zip_uint64_t(index), 0));
    if (!entry)
        return Fail(ErrorText(zip_get_error(archive)));
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return Fail(QStringLiteral("Unable to create the folder of \"%1\"").arg(target));
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Fail(QStringLiteral("Unable to create \"%1\": %2").arg(target, out.errorString()));

    const Result result = ReadBlocks(entry.get(), [&](const char* data, qint64 count) {
        if (out.write(data, count) != count) {
            Fail(QStringLiteral("Unable to write \"%1\": %2").arg(target, out.errorString()));
            return Result::Failed;
        }
        // An empty progress function never stops; one returning false gives Stopped.
        return progress && !progress(count) ? Result::Stopped : Result::Written;
    });
    out.close();
    // Only Failed and Stopped remove the partial file; a CrcError file is kept, stamped and
    // reported as CrcError.
    if (result == Result::Failed || result == Result::Stopped) {
        out.remove();
        return result;
    }
    // setFileTime needs an open handle; Append opens it without truncating what was written.
    out.open(QIODevice::Append);
    out.setFileTime(modified, QFileDevice::FileModificationTime);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // Unix hosts keep the mode in the upper 16 bits of the external attributes; when the
    // owner-execute bit (octal 0100) is set, the file becomes executable for everyone.
    if (zip_file_get_external_attributes(archive, zip_uint64_t(index), 0, &system, &attributes) ==
            0 &&
        system == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0100))
        out.setPermissions(out.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser |
                           QFileDevice::ExeGroup | QFileDevice::ExeOther);
    return result;
}

ZipEngine::Result ZipEngine::ReadBlocks(zip_file_t* entry,
                                        const std::function<Result(const char*, qint64)>& consume) {
    QByteArray block(BlockSize, Qt::Uninitialized);
    for (;;) {
        const zip_int64_t count = zip_fread(entry, block.data(), zip_uint64_t(block.size()));
        if (count < 0) {
            zip_error_t* error = zip_file_get_error(entry);
            // A CRC mismatch is reported as ZIP_ER_CRC and returned without Fail, so LastError is
            // not set for it.
            return zip_error_code_zip(error) == ZIP_ER_CRC ? Result::CrcError
                                                           : Fail(ErrorText(error));
        }
        if (count == 0)
            return Result::Written;
        const Result result = consume(block.constData(), count);
        if (result != Result::Written)
            return result;
    }
}

zip_file_t* ZipEngine::OpenEntry(qint64 index, const QByteArray& rawName) {
    zip_t* archive = FArchive.get();
    const char* name = zip_get_name(archive, zip_uint64_t(index), ZIP_FL_ENC_RAW);
    if (!name || QByteArray(name) != rawName) {
        Fail(QStringLiteral("The directory of the Zip file does not match its entries."));
        return nullptr;
    }
    zip_file_t* entry = zip_fopen_index(archive, zip_uint64_t(index), 0);
    if (!entry)
        Fail(ErrorText(zip_get_error(archive)));
    return entry;
}

ZipEngine::Result ZipEngine::ReadFile(qint64 index, const QByteArray& rawName, qint64 maxBytes,
                                      QByteArray& content) {
    // Cleared first so that every early return leaves content empty.
    content.clear();
    std::unique_ptr<zip_file_t, FileCloser> entry(OpenEntry(index, rawName));
    if (!entry)
        return Result::Failed;
    const Result result = ReadBlocks(entry.get(), [&](const char* data, qint64 count) {
        // Checked before appending, so content never passes maxBytes: with maxBytes 100000, the
        // second 65536-byte block would reach 131072 and the read fails.
        if (content.size() + count > maxBytes)
            return Fail(QStringLiteral("The entry is larger than %1 bytes.").arg(maxBytes));
        content.append(data, count);
        return Result::Written;
    });
    // Content is also dropped on CrcError.
    if (result != Result::Written)
        content.clear();
    return result;
}

ZipEngine::Result ZipEngine::CheckFile(qint64 index, const QByteArray& rawName) {
    std::unique_ptr<zip_file_t, FileCloser> entry(OpenEntry(index, rawName));
    if (!entry)
        return Result::Failed;
    // Blocks are discarded; decompressing to the end is what brings a CRC mismatch to light.
    return ReadBlocks(entry.get(), [](const char*, qint64) { return Result::Written; });
}
