/*
 * Signs and verifies catalogue files with detached Ed25519 signatures through OpenSSL, and
 * generates the key pairs for doing so. Sign reduces both times to their written millisecond UTC
 * form before building the signed message. Parse and ToFileBytes map a CatalogueSignature to its
 * text file and back. Verifies later rebuilds the same message from the parsed times. Each text
 * form (key line, base64, time) is accepted only in the exact spelling the code itself writes.
 */
#include "packages/CatalogueSignature.h"

#include "platform/Exceptions.h"

#include <QList>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

// Raw Ed25519 sizes: a public key of 32 bytes, a signature of 64.
constexpr qsizetype PublicKeySize = 32;
constexpr qsizetype SignatureSize = 64;
const QByteArray PublicKeyPrefix = QByteArrayLiteral("ed25519:");
// The header alone does not pick the version: Parse also needs three lines for version 1 and four
// for version 2.
const QByteArray FileHeaderV1 = QByteArrayLiteral("vorgo-catalogue-signature 1");
const QByteArray FileHeaderV2 = QByteArrayLiteral("vorgo-catalogue-signature 2");
const QByteArray TimeLabel = QByteArrayLiteral("signed-at ");
const QByteArray ExpiryLabel = QByteArrayLiteral("expires-at ");
const QByteArray SignatureLabel = QByteArrayLiteral("ed25519 ");
// Starts every signed message; the NUL ends it, as no text of the message holds one. Each
// version has its own, so a message of one version never reads as one of the other.
const QByteArray MessageContextV1 = QByteArrayLiteral("vorgo catalogue signature v1");
const QByteArray MessageContextV2 = QByteArrayLiteral("vorgo catalogue signature v2");

// Deleters for the unique_ptr aliases below, so every OpenSSL object is freed on each throw or
// early return.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using ContextPtr = std::unique_ptr<EVP_MD_CTX, ContextFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

const auto* Bytes(const QByteArray& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

// Decoding and re-encoding must give back the very text, so only the canonical base64 of exactly
// size bytes passes: 44 characters for a key, 88 for a signature.
std::optional<QByteArray> StrictBase64(const QByteArray& text, qsizetype size) {
    const auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size || decoded.decoded.toBase64() != text)
        return std::nullopt;
    return decoded.decoded;
}

// The time of a line "<label><time>", or nothing.
std::optional<QDateTime> LabelledTime(const QByteArray& line, const QByteArray& label) {
    if (!line.startsWith(label))
        return std::nullopt;
    // ParseTime accepts only the exact written form, so a time with an offset or without
    // milliseconds yields nothing.
    return CatalogueSignature::ParseTime(QString::fromLatin1(line.mid(label.size())));
}

// The pointer belongs to the BIO; the QByteArray copies the bytes, so the result outlives the BIO.
QByteArray BioContents(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

} // namespace

CatalogueSigningKeys CatalogueSigningKeys::Generate() {
    const KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    QByteArray publicKey(PublicKeySize, '\0');
    // In and out: OpenSSL reads the buffer size and writes back the length it filled, checked
    // against 32 below.
    size_t publicSize = PublicKeySize;
    const BioPtr pem(BIO_new(BIO_s_mem()));
    if (!key || !pem ||
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(publicKey.data()),
                                    &publicSize) != 1 ||
        publicSize != PublicKeySize ||
        PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw Exception(QStringLiteral("Cannot generate an Ed25519 key pair"));
    // The public line is the prefix followed by 44 base64 characters.
    return {BioContents(pem.get()), QString::fromLatin1(PublicKeyPrefix + publicKey.toBase64())};
}

std::optional<QByteArray> CatalogueSigningKeys::ParsePublicKeyLine(const QString& line) {
    // Surrounding whitespace is tolerated; anything else after the prefix must be strict base64 of
    // 32 bytes.
    const QByteArray text = line.trimmed().toLatin1();
    if (!text.startsWith(PublicKeyPrefix))
        return std::nullopt;
    return StrictBase64(text.mid(PublicKeyPrefix.size()), PublicKeySize);
}

CatalogueSignature::CatalogueSignature(const QDateTime& signedAt,
                                       const std::optional<QDateTime>& expiresAt,
                                       const QByteArray& signature)
    : FSignedAt(signedAt), FExpiresAt(expiresAt), FSignature(signature) {
}

CatalogueSignature CatalogueSignature::Sign(const QByteArray& privateKeyPem,
                                            const QByteArray& catalogue, const QDateTime& signedAt,
                                            const std::optional<QDateTime>& expiresAt) {
    const BioPtr pem(BIO_new_mem_buf(privateKeyPem.constData(), int(privateKeyPem.size())));
    const KeyPtr key(pem ? PEM_read_bio_PrivateKey(pem.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw Exception(QStringLiteral("not an Ed25519 private key in PEM form"));
    // The time is signed as written, to the millisecond.
    const std::optional<QDateTime> time = ParseTime(TimeText(signedAt));
    // Re-parsing the written text makes the signed time equal to what the file will hold, so
    // Verifies rebuilds the same message.
    if (!time)
        throw Exception(QStringLiteral("Cannot sign the catalogue: no valid signing time"));
    std::optional<QDateTime> expiry;
    if (expiresAt) {
        expiry = ParseTime(TimeText(*expiresAt));
        // An expiry equal to the signing time is refused too.
        if (!expiry || *expiry <= *time)
            throw Exception(
                QStringLiteral("Cannot sign the catalogue: the expiry is not after the signing "
                               "time"));
    }
    const QByteArray message = SignedMessage(catalogue, *time, expiry);
    QByteArray signature(SignatureSize, '\0');
    size_t signatureSize = SignatureSize;
    const ContextPtr context(EVP_MD_CTX_new());
    // Ed25519 signs in one shot with no digest given, hence the null digest and the single
    // EVP_DigestSign call.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()),
                       &signatureSize, Bytes(message), size_t(message.size())) != 1 ||
        signatureSize != SignatureSize)
        throw Exception(QStringLiteral("Cannot sign the catalogue"));
    return {*time, expiry, signature};
}

std::optional<CatalogueSignature> CatalogueSignature::Parse(const QByteArray& fileBytes) {
    if (!fileBytes.endsWith('\n'))
        return std::nullopt;
    // Dropping the final LF before splitting means a trailing blank line adds a line and the file
    // is refused. For example, "h\nt\ne\ns\n" gives four lines.
    const QList<QByteArray> lines = fileBytes.chopped(1).split('\n');
    const bool withExpiry = lines.size() == 4 && lines[0] == FileHeaderV2;
    if (!withExpiry && !(lines.size() == 3 && lines[0] == FileHeaderV1))
        return std::nullopt;
    const std::optional<QDateTime> time = LabelledTime(lines[1], TimeLabel);
    std::optional<QDateTime> expiry;
    if (withExpiry) {
        expiry = LabelledTime(lines[2], ExpiryLabel);
        if (!expiry)
            return std::nullopt;
    }
    // The signature is the last line in both versions: index 2 for version 1, 3 for version 2.
    const QByteArray& signatureLine = lines.last();
    if (!time || !signatureLine.startsWith(SignatureLabel))
        return std::nullopt;
    const std::optional<QByteArray> signature =
        StrictBase64(signatureLine.mid(SignatureLabel.size()), SignatureSize);
    if (!signature)
        return std::nullopt;
    return CatalogueSignature(*time, expiry, *signature);
}

QByteArray CatalogueSignature::ToFileBytes() const {
    // The version follows from whether there is an expiry, matching what Parse expects.
    QByteArray bytes = (FExpiresAt ? FileHeaderV2 : FileHeaderV1) + '\n';
    bytes += TimeLabel + TimeText(FSignedAt).toLatin1() + '\n';
    if (FExpiresAt)
        bytes += ExpiryLabel + TimeText(*FExpiresAt).toLatin1() + '\n';
    return bytes + SignatureLabel + FSignature.toBase64() + '\n';
}

bool CatalogueSignature::IsExpiredAt(const QDateTime& now) const {
    // Strictly after: at the expiry's exact moment the signature still holds.
    return FExpiresAt && now > *FExpiresAt;
}

// A key OpenSSL refuses, such as one of the wrong length, makes the result false rather than
// raising.
bool CatalogueSignature::Verifies(const QByteArray& publicKey, const QByteArray& catalogue) const {
    const KeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(publicKey),
                                                 size_t(publicKey.size())));
    const ContextPtr context(EVP_MD_CTX_new());
    if (!key || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // The message is rebuilt from the parsed times, so changing either time in the file breaks
    // verification.
    const QByteArray message = SignedMessage(catalogue, FSignedAt, FExpiresAt);
    return EVP_DigestVerify(context.get(), Bytes(FSignature), size_t(FSignature.size()),
                            Bytes(message), size_t(message.size())) == 1;
}

QString CatalogueSignature::TimeText(const QDateTime& time) {
    // Converted to UTC first, so the text always ends in Z with three millisecond digits.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> CatalogueSignature::ParseTime(const QString& text) {
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The round trip rejects any other spelling that fromString would accept, such as an offset
    // like +01:00.
    if (!time.isValid() || TimeText(time) != text)
        return std::nullopt;
    return time.toUTC();
}

QByteArray CatalogueSignature::SignedMessage(const QByteArray& catalogue, const QDateTime& signedAt,
                                             const std::optional<QDateTime>& expiresAt) {
    // Version 1 gives context, NUL, time, NUL, catalogue. Version 2 puts the expiry and another
    // NUL before the catalogue.
    QByteArray message = expiresAt ? MessageContextV2 : MessageContextV1;
    message.append('\0').append(TimeText(signedAt).toLatin1()).append('\0');
    if (expiresAt)
        message.append(TimeText(*expiresAt).toLatin1()).append('\0');
    return message.append(catalogue);
}
