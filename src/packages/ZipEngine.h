#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

struct zip;
struct zip_file;
typedef struct zip_file zip_file_t;

// The extraction engine: libzip behind a small interface. It writes single entries to
// target files; choosing entries and target names is TZip's work.
class ZipEngine {
public:
    enum class Result { Written, Skipped, CrcError, Failed, Stopped };

    // Opens the archive whose data begins dataOffset bytes into the file (a self-extracting
    // stub before it). Raises ZipNonConformingException when the engine refuses what the
    // archive holds, ZipException when the file cannot be read.
    ZipEngine(const QString& archiveName, qint64 dataOffset);
    ~ZipEngine();

    // Writes entry index to target. rawName must be the entry's stored name, so that the
    // engine and the caller's directory agree. An existing target at least as new as the
    // entry is kept (Skipped). progress gets each block's byte count and returns false to
    // stop; a stopped or failed file is removed, one with a CRC error is kept.
    Result ExtractFile(qint64 index, const QByteArray& rawName, const QString& target,
                       const std::function<bool(qint64)>& progress);
    // Reads entry index into content instead of a file: Written, CrcError, or Failed (also
    // for an entry of more than maxBytes); content is empty unless Written.
    Result ReadFile(qint64 index, const QByteArray& rawName, qint64 maxBytes, QByteArray& content);
    // Reads entry index through to its end, block by block, keeping nothing: Written when
    // the entry decompresses whole with the right CRC, CrcError, or Failed.
    Result CheckFile(qint64 index, const QByteArray& rawName);
    // Creates the folder of a folder entry.
    Result MakeFolder(const QString& target);
    const QString& LastError() const { return FLastError; }

private:
    struct Closer {
        void operator()(zip* archive) const;
    };

    Result Fail(const QString& message);
    // Opens entry index for reading; null (after Fail) when it is not the entry of rawName or
    // cannot be opened.
    zip_file_t* OpenEntry(qint64 index, const QByteArray& rawName);
    // Hands each decompressed block to consume until the entry ends or consume returns
    // anything but Written.
    Result ReadBlocks(zip_file_t* entry, const std::function<Result(const char*, qint64)>& consume);

    std::unique_ptr<zip, Closer> FArchive;
    QString FLastError;
};
