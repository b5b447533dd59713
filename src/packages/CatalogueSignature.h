#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// A key pair for signing catalogues: the private key as PKCS#8 PEM text (for the maker only),
// the public key as the one line that goes into the workstations' configuration.
struct CatalogueSigningKeys {
    QByteArray PrivateKeyPem;
    QString PublicKeyLine;

    static CatalogueSigningKeys Generate();
    // The 32 raw bytes of a public key line "ed25519:<base64>", or nothing when the line is
    // no such key.
    static std::optional<QByteArray> ParsePublicKeyLine(const QString& line);
};

// The detached Ed25519 signature of a published file (the catalogue, the news switch), as kept
// in the file beside it (FILE.sig). The signature covers a fixed context, the signing time,
// the expiry and the file's exact bytes, so it can be taken neither for a signature of
// anything else nor for one made at another time or valid for longer; the signing time lets a
// workstation refuse a catalogue older than one it has already accepted, the expiry lets it
// refuse one that nobody has signed again for too long. The file is text, lines ending in LF:
//   vorgo-catalogue-signature 2
//   signed-at 2026-12-13T19:53:34.123Z
//   expires-at 2027-01-12T19:53:34.123Z
//   ed25519 <base64 of the 64 signature bytes>
// Version 1, written before signatures expired, lacks the expires-at line and never expires.
class CatalogueSignature {
public:
    // Without an expiry the file is of version 1. Raises Exception when privateKeyPem holds no
    // Ed25519 private key or the expiry is not later than the signing time.
    static CatalogueSignature Sign(const QByteArray& privateKeyPem, const QByteArray& catalogue,
                                   const QDateTime& signedAt,
                                   const std::optional<QDateTime>& expiresAt = std::nullopt);
    // Nothing when the bytes are not a signature file in the form above.
    static std::optional<CatalogueSignature> Parse(const QByteArray& fileBytes);

    QByteArray ToFileBytes() const;
    // True when the signature is the public key's for this catalogue and time.
    bool Verifies(const QByteArray& publicKey, const QByteArray& catalogue) const;

    const QDateTime& SignedAt() const { return FSignedAt; }
    // Nothing for a signature of version 1.
    const std::optional<QDateTime>& ExpiresAt() const { return FExpiresAt; }
    // True once the time is past the expiry; a signature without expiry never expires.
    bool IsExpiredAt(const QDateTime& now) const;

    // The UTC time as written in signature files, to the millisecond.
    static QString TimeText(const QDateTime& time);
    // The time of a text in exactly that form, or nothing.
    static std::optional<QDateTime> ParseTime(const QString& text);

private:
    CatalogueSignature(const QDateTime& signedAt, const std::optional<QDateTime>& expiresAt,
                       const QByteArray& signature);
    static QByteArray SignedMessage(const QByteArray& catalogue, const QDateTime& signedAt,
                                    const std::optional<QDateTime>& expiresAt);

    QDateTime FSignedAt;
    std::optional<QDateTime> FExpiresAt;
    QByteArray FSignature;
};
