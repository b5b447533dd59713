#pragma once

#include "comm/HttpClient.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <optional>

// The part of a file that a dropped download has brought so far, kept beside its target as
// "<target>.part" (never taken for an archive: it does not end in ".zip"), with what a later
// attempt needs to ask for the rest in "<target>.part.info": the address, the expected
// SHA-256, the validator of the response that brought it and the whole length.
class PartialDownload {
public:
    // sha256 in lower case: a partial kept for another address or another hash is no start.
    PartialDownload(const QString& target, const QString& url, const QString& sha256);
    ~PartialDownload();
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;

    static QString PartName(const QString& target);
    static QString InfoName(const QString& target);

    // Takes the partial file for this download alone: one of this user's alone (see
    // SharedFile::OpenOwnFile), else a new one. False when another download holds it.
    bool Open();
    // Takes up what an earlier attempt kept, read from the info file, when it fits this
    // download: the same address and hash, a validator, and fewer bytes than the whole
    // length and than maxBytes (when not negative). Otherwise starts from nothing.
    void TakeUpKept(qint64 maxBytes);

    // Bytes kept so far, the validator and whole length they came with (-1: unknown).
    qint64 Size() const;
    const QByteArray& Validator() const { return FValidator; }
    qint64 Length() const { return FLength; }
    // True when a later attempt can ask for the rest of what is kept.
    bool Resumable() const { return !FValidator.isEmpty() && Size() > 0; }

    // Empties the file for a whole body, whose response brought validator (empty: none, so
    // nothing will be kept) and declared length.
    void Restart(const QByteArray& validator, qint64 length);
    // The open file, at its end: where the rest goes.
    QFile& File() { return FFile; }
    // The SHA-256 of the whole file, read on a worker thread while keepAlive runs.
    QByteArray Sha256(const std::function<void()>& keepAlive);

    // Renames the file, already flushed, over the target, and removes the info. False when
    // that failed.
    bool Commit();
    // Closes the file and leaves it with its info for a later attempt.
    void Keep();
    // Removes the file and its info.
    void Discard();

private:
    struct KeptInfo {
        QByteArray Validator;
        qint64 Length;
    };

    std::optional<KeptInfo> ReadInfo() const;
    void Close();
    bool WriteInfo();
    void RemoveInfo();

    QString FTarget;
    QString FUrl;
    QString FSha256;
    QFile FFile;
    QByteArray FValidator;
    qint64 FLength = -1;
};

// The validator a later request for the rest names in If-Range: the strong ETag of head,
// else its Last-Modified; empty when it has neither (or only a weak ETag).
QByteArray ValidatorOf(const HttpResponse& head);

// True when head, the answer to a request for the bytes from `from` on, brings exactly
// those, up to the end of a file of the whole length (-1: unknown) and within maxBytes
// (negative: any size).
bool BringsRestFrom(const HttpResponse& head, qint64 from, qint64 length, qint64 maxBytes);
