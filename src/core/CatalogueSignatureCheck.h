#pragma once

#include "platform/Exceptions.h"

#include <QDateTime>
#include <QString>

class CatalogueSignature;

// A downloaded catalogue that must not be used; the message says why.
class ECatalogueRefused : public Exception {
public:
    using Exception::Exception;
};

// What both programs do with a downloaded catalogue before they use it, when the
// configuration holds the maker's public key ([Param] CataloguePublicKey): fetch its signature
// from the catalogue's address + ".sig", check it, and refuse a catalogue signed earlier than
// the newest one accepted on this workstation, so that nobody can bring back an older
// catalogue. That time is kept in a file of the shared data folder, written under a lock on
// the file, so the updater and the lookup of every user share it.
class CatalogueSignatureCheck {
public:
    // Does nothing when no key is configured. Raises ECatalogueRefused when the key setting is
    // no key, the signature cannot be fetched, does not match the catalogue file's bytes, or
    // is older than the last accepted one, and when the time cannot be recorded.
    static void Check(const QString& catalogueUrl, const QString& catalogueFile);

    // usr/dati/vorgo/catalogue-signed-at.txt below the installation root: one line, the
    // signing time of the newest catalogue accepted.
    static QString AcceptedTimeFileName();

private:
    static CatalogueSignature FetchSignature(const QString& signatureUrl);
    static void RecordAcceptedTime(const QDateTime& signedAt);
};
