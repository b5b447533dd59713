/*
 * Checks a downloaded catalogue or news switch against the configured public key before it is
 * used. VerifiedSignature reads the key setting, fetches the signature at the file's address plus
 * ".sig" through FetchSignature, verifies it over the file's bytes and refuses a signature with no
 * expiry or one that has expired. Check then hands the signing time to RecordAcceptedTime, which
 * compares it with the time kept in a shared file and rewrites that file when the time is newer;
 * CheckNewsSwitch leaves the record alone. Every refusal is an ECatalogueRefused, and an empty key
 * setting returns nothing before any request is made.
 */
#include "core/CatalogueSignatureCheck.h"

#include "comm/KeptDownload.h"
#include "comm/mxcomm.h"
#include "foundation/QnFolders.h"
#include "foundation/QnUtils.h"
#include "foundation/Settings.h"
#include "packages/CatalogueSignature.h"
#include "packages/UtilZip.h"
#include "platform/Clock.h"
#include "platform/SharedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <optional>

namespace {

// One time of signing and a line end; more is a damaged file.
constexpr qint64 kMaxAcceptedTimeBytes = 4096;

// Reads the whole file into memory. A file that cannot be opened becomes a refusal carrying the
// system's error text, so the check stops instead of going on with no bytes.
QByteArray ReadFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ECatalogueRefused(
            QStringLiteral("Impossibile leggere %1: %2").arg(fileName, file.errorString()));
    return file.readAll();
}

// Only builds the refusal for a record file that cannot be locked, read or rewritten; the callers
// throw it.
ECatalogueRefused RecordingFailure(const QString& fileName, const QString& reason) {
    return ECatalogueRefused(
        QStringLiteral("Impossibile registrare la data della firma dell'elenco in %1: %2")
            .arg(fileName, reason));
}

// A recorded time later than this ahead of the clock was not written by an accepted catalogue.
constexpr qint64 RecordSlackSecs = 24 * 60 * 60;

// Inserted into the refusal messages so that they say which file's signature failed.
const QString OfCatalogue = QStringLiteral("dell'elenco");
const QString OfNewsSwitch = QStringLiteral("del file delle notizie");

} // namespace

// Keeps the parsed signature together with its download, so the signature file is handed back only
// after every check has passed.
struct CatalogueSignatureCheck::FetchedSignature {
    CatalogueSignature Signature;
    KeptDownload Download;
};

std::optional<KeptDownload> CatalogueSignatureCheck::Check(const QString& catalogueUrl,
                                                           const QString& catalogueFile,
                                                           const Clock& clock) {
    const std::optional<FetchedSignature> fetched =
        VerifiedSignature(catalogueUrl, catalogueFile, OfCatalogue, clock);
    if (!fetched)
        return std::nullopt;
    // Runs only after VerifiedSignature has passed. An older catalogue still throws here, after
    // the signature was fetched, so its download is not returned.
    RecordAcceptedTime(fetched->Signature.SignedAt(), clock.NowUtc());
    return fetched->Download;
}

std::optional<KeptDownload> CatalogueSignatureCheck::CheckNewsSwitch(const QString& newsSwitchUrl,
                                                                     const QString& newsSwitchFile,
                                                                     const Clock& clock) {
    const std::optional<FetchedSignature> fetched =
        VerifiedSignature(newsSwitchUrl, newsSwitchFile, OfNewsSwitch, clock);
    if (!fetched)
        return std::nullopt;
    return fetched->Download;
}

std::optional<CatalogueSignatureCheck::FetchedSignature>
CatalogueSignatureCheck::VerifiedSignature(const QString& url, const QString& file,
                                           const QString& fileName, const Clock& clock) {
    // An empty or blank setting means signing is off: nothing is fetched and no check is made.
    const QString keySetting = Settings::CataloguePublicKey.Read().trimmed();
    if (keySetting.isEmpty())
        return std::nullopt;
    // A setting that is present but cannot be parsed is refused, not treated as absent, so a typo
    // cannot turn the check off without notice.
    const std::optional<QByteArray> publicKey =
        CatalogueSigningKeys::ParsePublicKeyLine(keySetting);
    if (!publicKey)
        throw ECatalogueRefused(QStringLiteral(
            "L'impostazione CataloguePublicKey della sezione [Param] di vorgo.ini non è una "
            "chiave pubblica valida: serve una riga \"ed25519:\" seguita dai 32 byte della "
            "chiave in base64."));
    const QString signatureUrl = SignatureUrl(url);
    FetchedSignature fetched = FetchSignature(signatureUrl, fileName);
    const CatalogueSignature& signature = fetched.Signature;
    // Verifies the bytes of the file already downloaded to `file`, so that file must exist by now.
    if (!signature.Verifies(*publicKey, ReadFile(file)))
        throw ECatalogueRefused(
            QStringLiteral("La firma %1 (%2) non è valida.").arg(fileName, signatureUrl));
    // A signature with no expiry passes only when AcceptSignaturesWithoutExpiry is set.
    if (!signature.ExpiresAt() && !Settings::AcceptSignaturesWithoutExpiry.ReadBool())
        throw ECatalogueRefused(
            QStringLiteral("La firma %1 (%2) non ha una scadenza: il produttore deve firmare di "
                           "nuovo con una versione recente di vorgo-catalog.")
                .arg(fileName, signatureUrl));
    // Takes the time from the Clock that is passed in, and the message shows that time next to the
    // expiry so a wrong computer clock can be spotted.
    const QDateTime now = clock.NowUtc();
    if (signature.IsExpiredAt(now))
        throw ECatalogueRefused(
            QStringLiteral("La firma %1 (%2) è scaduta il %3 (ora di questo computer: %4): il "
                           "server non offre una versione firmata di recente. Controllare anche "
                           "la data e l'ora di questo computer.")
                .arg(fileName, signatureUrl, CatalogueSignature::TimeText(*signature.ExpiresAt()),
                     CatalogueSignature::TimeText(now)));
    return fetched;
}

// For example, "x/elenco.zip" gives "x/elenco.zip.sig".
QString CatalogueSignatureCheck::SignatureUrl(const QString& url) {
    return url + QStringLiteral(".sig");
}

QString CatalogueSignatureCheck::AcceptedTimeFileName() {
    return GetDataDir() + QStringLiteral("catalogue-signed-at.txt");
}

CatalogueSignatureCheck::FetchedSignature
CatalogueSignatureCheck::FetchSignature(const QString& signatureUrl, const QString& fileName) {
    // The signature goes to a temporary file. The scope guard deletes it on every exit, including
    // throws, once its bytes have been parsed.
    const QString download = NewTempFileName();
    const auto removeDownload = qScopeGuard([&download] { QFile::remove(download); });
    std::optional<KeptDownload> fetched;
    // Any download failure, including a body larger than MaxSignatureBytes, becomes a refusal that
    // names the address and the error.
    try {
        fetched =
            KeptDownload::Fetch(signatureUrl, download, ByteLimit(Settings::MaxSignatureBytes));
    } catch (const std::exception& error) {
        throw ECatalogueRefused(QStringLiteral("Manca la firma %1 (%2): %3")
                                    .arg(fileName, signatureUrl, MessageOf(error)));
    }
    const std::optional<CatalogueSignature> signature =
        CatalogueSignature::Parse(ReadFile(download));
    if (!signature)
        throw ECatalogueRefused(
            QStringLiteral("La firma %1 (%2) non è valida.").arg(fileName, signatureUrl));
    return {*signature, *fetched};
}

// Takes the lock first, then reads at most kMaxAcceptedTimeBytes. A failed lock or read is
// reported as a recording failure, not treated as an empty record.
void CatalogueSignatureCheck::RecordAcceptedTime(const QDateTime& signedAt, const QDateTime& now) {
    const QString fileName = AcceptedTimeFileName();
    // Creates the data folder first, so the first run can create the record file.
    ForceDirectories(QFileInfo(fileName).absolutePath());
    SharedFile file(fileName, NewFileRights::Shared, Settings::LockWait());
    const std::optional<QByteArray> bytes =
        file.Lock() ? file.ReadAll(kMaxAcceptedTimeBytes) : std::optional<QByteArray>();
    if (!bytes)
        throw RecordingFailure(fileName, file.ErrorString());
    // A file that holds no time (new, or damaged), or one too far ahead, counts as no
    // catalogue accepted yet.
    std::optional<QDateTime> accepted =
        CatalogueSignature::ParseTime(QString::fromLatin1(bytes->trimmed()));
    // For example, with now at 10:00 on day D, a recorded 11:00 on day D+1 is more than 24 hours
    // ahead and is dropped, so a forged future time cannot block every catalogue. A recorded 09:00
    // on D+1 still counts.
    if (accepted && *accepted > now.addSecs(RecordSlackSecs))
        accepted.reset();
    // Only a strictly older signing time is refused.
    if (accepted && signedAt < *accepted)
        throw ECatalogueRefused(
            QStringLiteral("L'elenco è più vecchio di quello già accettato su questo computer: "
                           "firmato il %1, l'ultimo accettato il %2.")
                .arg(CatalogueSignature::TimeText(signedAt),
                     CatalogueSignature::TimeText(*accepted)));
    // The same time again, as when the same catalogue is downloaded twice, leaves the file
    // untouched.
    if (accepted && signedAt == *accepted)
        return;
    // A newer time, or no usable record, is written as one TimeText line ending with a newline.
    if (!file.Replace(CatalogueSignature::TimeText(signedAt).toLatin1() + '\n'))
        throw RecordingFailure(fileName, file.ErrorString());
}
