#pragma once

#include "comm/KeptDownload.h"
#include "platform/Exceptions.h"

#include <QDateTime>
#include <QString>

#include <optional>

class CatalogueSignature;
class Clock;

// A downloaded catalogue (or news switch) that must not be used; the message says why.
class ECatalogueRefused : public Exception {
public:
    using Exception::Exception;
};

// What both programs do with a downloaded catalogue before they use it, when the
// configuration holds the maker's public key ([Param] CataloguePublicKey): fetch its signature
// from the catalogue's address + ".sig", check it, refuse an expired signature or one without
// expiry (unless [Param] AcceptSignaturesWithoutExpiry allows those for a while), and refuse a
// catalogue signed earlier than the newest one accepted on this workstation, so that nobody
// can bring back an older catalogue. That time is kept in a file of the shared data folder,
// written under a lock on the file, so the updater and the lookup of every user share it; a
// time more than a day ahead of the clock is not to be trusted (anyone of the group can write
// it) and is replaced by the next catalogue accepted. The news switch is checked the same way
// but without that record: it is signed on its own schedule, often before the newest
// catalogue.
class CatalogueSignatureCheck {
public:
    // Nothing, and no request, when no key is configured. Raises ECatalogueRefused when the key
    // setting is no key, the signature cannot be fetched, does not match the catalogue file's
    // bytes, has expired or has no expiry, or is older than the last accepted one, and when the
    // time cannot be recorded. The signature's download is returned unkept: the caller keeps
    // it with the catalogue.
    static std::optional<KeptDownload> Check(const QString& catalogueUrl,
                                             const QString& catalogueFile, const Clock& clock);
    // The same for the news switch, without the record of the newest time.
    static std::optional<KeptDownload> CheckNewsSwitch(const QString& newsSwitchUrl,
                                                       const QString& newsSwitchFile,
                                                       const Clock& clock);

    // The address of the signature of the file at url.
    static QString SignatureUrl(const QString& url);
    // usr/dati/vorgo/catalogue-signed-at.txt below the installation root: one line, the
    // signing time of the newest catalogue accepted.
    static QString AcceptedTimeFileName();

private:
    struct FetchedSignature;

    // The checked signature of a downloaded file, or nothing when no key is configured.
    // fileName names the file in the refusals ("dell'elenco").
    static std::optional<FetchedSignature> VerifiedSignature(const QString& url,
                                                             const QString& file,
                                                             const QString& fileName,
                                                             const Clock& clock);
    static FetchedSignature FetchSignature(const QString& signatureUrl, const QString& fileName);
    static void RecordAcceptedTime(const QDateTime& signedAt, const QDateTime& now);
};
