#pragma once

#include "comm/HttpClient.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A download of one of the update server's small files that seldom change (the catalogue, the
// news switch, their signatures), through dmINet as DownloadFile does. The request is
// compressed, and conditional when a whole copy of the address is kept: a 304 Not Modified
// writes the kept bytes into the file, as if they had just arrived. What arrived is not kept
// by the download: the caller keeps it once it has checked the file, or forgets the kept copy
// when it refuses the file, so that the store holds only what passed.
class KeptDownload {
public:
    // Downloads url into fileName. A kept copy longer than maxBytes is not used, and a failed
    // download leaves both fileName and the kept copy as they were. Raises what DownloadFile
    // raises.
    static KeptDownload Fetch(const QString& url, const QString& fileName, qint64 maxBytes);

    // Makes the bytes that arrived the kept copy of the address, with the validators of the
    // answer that brought them. After a 304 the kept copy stays as it is.
    void Keep() const;
    // Removes the kept copy of the address, so that its next request is a plain one.
    void Forget() const;

private:
    KeptDownload(QString url, std::optional<QByteArray> arrived, HttpResponse response);

    QString FUrl;
    std::optional<QByteArray> FArrived; // nothing after a 304, or when the file cannot be read
    HttpResponse FResponse;
};
