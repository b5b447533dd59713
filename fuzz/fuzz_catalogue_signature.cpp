// The signature file of a published file (both versions, with and without expiry) and the
// public key line of the configuration.
#include "FuzzInput.h"

#include "packages/CatalogueSignature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = InputBytes(data, size);
    CatalogueSigningKeys::ParsePublicKeyLine(QString::fromUtf8(bytes));
    const std::optional<CatalogueSignature> signature = CatalogueSignature::Parse(bytes);
    if (!signature)
        return 0;
    signature->Verifies(QByteArray(32, '\x01'), QByteArrayLiteral("catalogue"));
    // Only the expiry decides: valid up to that millisecond, expired after it, and never
    // without one.
    if (!signature->ExpiresAt() && signature->IsExpiredAt(QDateTime::currentDateTimeUtc()))
        __builtin_trap();
    if (signature->ExpiresAt() && (signature->IsExpiredAt(*signature->ExpiresAt()) ||
                                   !signature->IsExpiredAt(signature->ExpiresAt()->addMSecs(1))))
        __builtin_trap();
    // A signature read is written back as a file that reads the same.
    const std::optional<CatalogueSignature> again =
        CatalogueSignature::Parse(signature->ToFileBytes());
    if (!again || again->SignedAt() != signature->SignedAt() ||
        again->ExpiresAt() != signature->ExpiresAt() ||
        again->ToFileBytes() != signature->ToFileBytes())
        __builtin_trap();
    return 0;
}
