#pragma once

#include "comm/HttpClient.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Copies of the small files of the update server (the catalogue, the news switch and their
// signatures) with the validators of the response that brought them, so that the next request
// can ask the server whether they changed. Both programs and every user share the store: its
// files are written like the other shared files of the installation.
//
// Each address has two files named after it: the bytes, and a record of the validators with
// the size and SHA-256 of those bytes. The bytes are written first and the record last, and a
// copy is used only when its bytes match the record: a copy damaged on disk, cut short, or
// left half-written by a writer that stopped (or raced another) is never used.
class KeptCopyStore {
public:
    struct Copy {
        QByteArray Bytes;
        QByteArray ETag;         // empty: none
        QByteArray LastModified; // empty: none
    };

    explicit KeptCopyStore(QString folder = DefaultFolder());

    // usr/dati/vorgo/cache/ below the installation root.
    static QString DefaultFolder();

    // The kept copy of url, when its record is whole, names url, holds a validator still
    // usable, and its bytes have the size and hash recorded and are no longer than maxBytes
    // (negative: any length).
    std::optional<Copy> Find(const QString& url, qint64 maxBytes) const;
    // Keeps bytes as the copy of url with the validators of response, replacing the copy kept
    // before. A response without a usable validator keeps nothing and drops the old copy.
    // False when nothing was kept.
    bool Keep(const QString& url, const QByteArray& bytes, const HttpResponse& response) const;
    // Removes the copy of url, the record first.
    void Forget(const QString& url) const;

    QString BytesFileName(const QString& url) const;
    QString RecordFileName(const QString& url) const;

private:
    QString FFolder;
};
