/*
 * Fetch looks up the kept copy of the address, turns its validators into a compressed, conditional
 * request and downloads through dmINet into the file. A 304 that answers a kept copy writes the
 * kept bytes into the file; any other answer has its file read back. The returned object holds the
 * address, the bytes read back and the response, so that Keep can later store them under that
 * response's validators, or Forget can drop the kept copy, once the caller has judged the file.
 */
#include "comm/KeptDownload.h"

#include "comm/KeptCopyStore.h"
#include "comm/mxcomm.h"
#include "foundation/QnExceptions.h"
#include "platform/Exceptions.h"

#include "platform/SharedFile.h"

#include <limits>
#include <optional>

namespace {

constexpr long kNotModified = 304;

// Without a kept copy the request carries no validators and does not accept a 304, which would
// bring nothing to put in the file; with both validators kept, both headers are sent.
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

KeptDownload::KeptDownload(QString url, std::optional<QByteArray> arrived, HttpResponse response)
    : FUrl(std::move(url)), FArrived(std::move(arrived)), FResponse(std::move(response)) {
}

KeptDownload KeptDownload::Fetch(const QString& url, const QString& fileName, qint64 maxBytes) {
    if (!dmINet)
        throw EQnInternalError(QStringLiteral("dmINet has not been created"), 0);
    const std::optional<KeptCopyStore::Copy> kept = KeptCopyStore().Find(url, maxBytes);
    HttpResponse response =
        dmINet->DownloadToFile(url, fileName, QString(), maxBytes, ConditionalOn(kept));
    // A 304 counts only when a copy was kept; otherwise it falls through and the file is read back
    // like any other answer.
    if (kept && response.Status == kNotModified) {
        // Replaces fileName as a download would: whole, or not at all.
        FreshFile::Write(fileName, kept->Bytes, NewFileRights::OwnerOnly);
        return KeptDownload(url, std::nullopt, std::move(response));
    }
    // What arrived is no longer than the transfer allowed, which a negative limit left open.
    const qint64 arrivedLimit = maxBytes < 0 ? std::numeric_limits<qint64>::max() - 1 : maxBytes;
    return KeptDownload(url, SharedFile::Read(fileName, arrivedLimit), std::move(response));
}

void KeptDownload::Keep() const {
    if (FArrived)
        KeptCopyStore().Keep(FUrl, *FArrived, FResponse);
}

void KeptDownload::Forget() const {
    KeptCopyStore().Forget(FUrl);
}
