/*
 * Downloads the catalogue or the news switch, runs its signature check and only then keeps the
 * file's download and the signature's. Any exception from the check forgets both kept copies and
 * deletes the file before it is rethrown. The two entry points differ only in their byte-limit
 * setting and in the check function they pass.
 */
#include "core/CheckedDownload.h"

#include "comm/KeptCopyStore.h"
#include "comm/KeptDownload.h"
#include "comm/mxcomm.h"
#include "core/CatalogueSignatureCheck.h"
#include "foundation/Settings.h"

#include <QFile>

#include <exception>
#include <optional>

namespace {

using SignatureCheck = std::optional<KeptDownload> (*)(const QString& url, const QString& file,
                                                       const Clock& clock);

// A failed fetch propagates before any check runs, so there is nothing to undo.
void FetchChecked(const QString& url, const QString& fileName, qint64 maxBytes,
                  SignatureCheck check, const Clock& clock) {
    const KeptDownload download = KeptDownload::Fetch(url, fileName, maxBytes);
    std::optional<KeptDownload> signature;
    try {
        signature = check(url, fileName, clock);
    } catch (const std::exception&) {
        // A throwing check returned no signature download, so the signature's kept copy is
        // forgotten by its address through the store.
        download.Forget();
        KeptCopyStore().Forget(CatalogueSignatureCheck::SignatureUrl(url));
        QFile::remove(fileName);
        throw;
    }
    // Kept only after the check passed. With no key configured, signature is empty and only the
    // file is kept.
    download.Keep();
    if (signature)
        signature->Keep();
}

} // namespace

void CheckedDownload::Catalogue(const QString& url, const QString& fileName, const Clock& clock) {
    FetchChecked(url, fileName, ByteLimit(Settings::MaxCatalogueBytes),
                 &CatalogueSignatureCheck::Check, clock);
}

void CheckedDownload::NewsSwitch(const QString& url, const QString& fileName, const Clock& clock) {
    FetchChecked(url, fileName, ByteLimit(Settings::MaxNewsSwitchBytes),
                 &CatalogueSignatureCheck::CheckNewsSwitch, clock);
}
