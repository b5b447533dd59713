#include "comm/KeptDownload.h"

#include "comm/KeptCopyStore.h"
#include "comm/mxcomm.h"
#include "foundation/QnExceptions.h"
#include "platform/Exceptions.h"

#include "platform/SharedFile.h"

#include <QFile>

#include <optional>

namespace {

constexpr long kNotModified = 304;

DownloadOptions ConditionalOn(const std::optional<KeptCopyStore::Copy>& kept) {
    DownloadOptions options;
    options.Compressed = true;
    if (!kept)
        return options;
    options.AcceptNotModified = true;
    if (!kept->ETag.isEmpty())
        options.RequestHeaders.append("If-None-Match: " + kept->ETag);
    if (!kept->LastModified.isEmpty())
        options.RequestHeaders.append("If-Modified-Since: " + kept->LastModified);
    return options;
}

} // namespace

bool DownloadKeptFile(const QString& url, const QString& fileName, qint64 maxBytes) {
    if (!dmINet)
        throw EQnInternalError(QStringLiteral("dmINet has not been created"), 0);
    const KeptCopyStore store;
    const std::optional<KeptCopyStore::Copy> kept = store.Find(url, maxBytes);
    const HttpResponse response =
        dmINet->DownloadToFile(url, fileName, QString(), maxBytes, ConditionalOn(kept));
    if (kept && response.Status == kNotModified) {
        // Replaces fileName as a download would: whole, or not at all.
        FreshFile::Write(fileName, kept->Bytes, NewFileRights::OwnerOnly);
        return true;
    }
    QFile downloaded(fileName);
    if (downloaded.open(QIODevice::ReadOnly))
        store.Keep(url, downloaded.readAll(), response);
    return true;
}
