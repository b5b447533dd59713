#include "core/CatalogueSignatureCheck.h"

#include "comm/mxcomm.h"
#include "foundation/QnFolders.h"
#include "foundation/QnUtils.h"
#include "foundation/Settings.h"
#include "packages/CatalogueSignature.h"
#include "packages/UtilZip.h"
#include "platform/SharedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <optional>

namespace {

QByteArray ReadFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ECatalogueRefused(
            QStringLiteral("Impossibile leggere %1: %2").arg(fileName, file.errorString()));
    return file.readAll();
}

ECatalogueRefused RecordingFailure(const QString& fileName, const QString& reason) {
    return ECatalogueRefused(
        QStringLiteral("Impossibile registrare la data della firma dell'elenco in %1: %2")
            .arg(fileName, reason));
}

} // namespace

void CatalogueSignatureCheck::Check(const QString& catalogueUrl, const QString& catalogueFile) {
    const QString keySetting = Settings::CataloguePublicKey.Read().trimmed();
    if (keySetting.isEmpty())
        return;
    const std::optional<QByteArray> publicKey =
        CatalogueSigningKeys::ParsePublicKeyLine(keySetting);
    if (!publicKey)
        throw ECatalogueRefused(QStringLiteral(
            "L'impostazione CataloguePublicKey della sezione [Param] di vorgo.ini non è una "
            "chiave pubblica valida: serve una riga \"ed25519:\" seguita dai 32 byte della "
            "chiave in base64."));
    const QString signatureUrl = catalogueUrl + QStringLiteral(".sig");
    const CatalogueSignature signature = FetchSignature(signatureUrl);
    if (!signature.Verifies(*publicKey, ReadFile(catalogueFile)))
        throw ECatalogueRefused(
            QStringLiteral("La firma dell'elenco (%1) non è valida.").arg(signatureUrl));
    RecordAcceptedTime(signature.SignedAt());
}

QString CatalogueSignatureCheck::AcceptedTimeFileName() {
    return GetDataDir() + QStringLiteral("catalogue-signed-at.txt");
}

CatalogueSignature CatalogueSignatureCheck::FetchSignature(const QString& signatureUrl) {
    const QString download = NewTempFileName();
    const auto removeDownload = qScopeGuard([&download] { QFile::remove(download); });
    try {
        DownloadFile(signatureUrl, download, QString(), ByteLimit(Settings::MaxSignatureBytes));
    } catch (const std::exception& error) {
        throw ECatalogueRefused(QStringLiteral("Manca la firma dell'elenco (%1): %2")
                                    .arg(signatureUrl, MessageOf(error)));
    }
    const std::optional<CatalogueSignature> signature =
        CatalogueSignature::Parse(ReadFile(download));
    if (!signature)
        throw ECatalogueRefused(
            QStringLiteral("La firma dell'elenco (%1) non è valida.").arg(signatureUrl));
    return *signature;
}

void CatalogueSignatureCheck::RecordAcceptedTime(const QDateTime& signedAt) {
    const QString fileName = AcceptedTimeFileName();
    ForceDirectories(QFileInfo(fileName).absolutePath());
    SharedFile file(fileName);
    const std::optional<QByteArray> bytes =
        file.Lock() ? file.ReadAll() : std::optional<QByteArray>();
    if (!bytes)
        throw RecordingFailure(fileName, file.ErrorString());
    // A file that holds no time (new, or damaged) counts as no catalogue accepted yet.
    const std::optional<QDateTime> accepted =
        CatalogueSignature::ParseTime(QString::fromLatin1(bytes->trimmed()));
    if (accepted && signedAt < *accepted)
        throw ECatalogueRefused(
            QStringLiteral("L'elenco è più vecchio di quello già accettato su questo computer: "
                           "firmato il %1, l'ultimo accettato il %2.")
                .arg(CatalogueSignature::TimeText(signedAt),
                     CatalogueSignature::TimeText(*accepted)));
    if (accepted && signedAt == *accepted)
        return;
    if (!file.Replace(CatalogueSignature::TimeText(signedAt).toLatin1() + '\n'))
        throw RecordingFailure(fileName, file.ErrorString());
}
