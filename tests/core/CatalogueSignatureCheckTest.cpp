#include "core/CatalogueSignatureCheck.h"
#include "CommPeers.h"
#include "QtPrinters.h"
#include "TestRoot.h"
#include "comm/mxcomm.h"
#include "foundation/QnUtils.h"
#include "foundation/Settings.h"
#include "packages/CatalogueSignature.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

const QByteArray Catalogue = QByteArrayLiteral("<DATAPACKET>catalogue</DATAPACKET>");

QDateTime At(const char* text) {
    return *CatalogueSignature::ParseTime(QString::fromLatin1(text));
}

// A workstation configured with the maker's public key and an update server serving
// ziplist.cds and, when published, ziplist.cds.sig.
class CatalogueSignatureCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestRoot::Clean();
        QDir().mkpath(TestRoot::Path() + QStringLiteral("/etc/vorgo"));
        files = TestRoot::NewScratchDir();
        server = std::make_unique<HttpTestServer>(HttpTestServer::Options{nullptr, files->path()});
        internet = std::make_unique<TdmINet>();
        dmINet = internet.get();
        Settings::CataloguePublicKey.Write(keys.PublicKeyLine);
    }
    void TearDown() override {
        dmINet = nullptr;
        TestRoot::Clean();
    }

    QString ServerFile(const char* name) const {
        return files->filePath(QString::fromLatin1(name));
    }
    void Serve(const QByteArray& catalogue) {
        TestRoot::WriteBytes(ServerFile("ziplist.cds"), catalogue);
    }
    void ServeSignature(const QByteArray& bytes) {
        TestRoot::WriteBytes(ServerFile("ziplist.cds.sig"), bytes);
    }
    // Publishes the catalogue signed with the maker's key at the given time.
    void Publish(const QByteArray& catalogue, const QDateTime& signedAt) {
        Serve(catalogue);
        ServeSignature(
            CatalogueSignature::Sign(keys.PrivateKeyPem, catalogue, signedAt).ToFileBytes());
    }
    // The refusal's message, or nothing when the served catalogue was accepted.
    std::optional<QString> Refusal() const {
        try {
            CatalogueSignatureCheck::Check(server->Url(QStringLiteral("/file/ziplist.cds")),
                                           ServerFile("ziplist.cds"));
            return std::nullopt;
        } catch (const ECatalogueRefused& refusal) {
            return refusal.Message();
        }
    }
    int SignatureRequests() const {
        int count = 0;
        for (const HttpTestServer::Request& request : server->Requests())
            count += request.Line.contains(QStringLiteral(".sig")) ? 1 : 0;
        return count;
    }
    static QByteArray AcceptedTime() {
        return TestRoot::ReadBytes(CatalogueSignatureCheck::AcceptedTimeFileName());
    }

    CatalogueSigningKeys keys = CatalogueSigningKeys::Generate();
    std::unique_ptr<QTemporaryDir> files;
    std::unique_ptr<HttpTestServer> server;
    std::unique_ptr<TdmINet> internet;
};

TEST_F(CatalogueSignatureCheckTest, OnlyACatalogueSignedWithTheKeyIsAccepted) {
    const QDateTime signedAt = At("2026-03-01T10:00:00.250Z");
    const QByteArray signature =
        CatalogueSignature::Sign(keys.PrivateKeyPem, Catalogue, signedAt).ToFileBytes();
    QByteArray laterTime = signature;
    laterTime.replace("2026-03-01T10:00:00.250Z", "2026-03-02T10:00:00.250Z");
    const CatalogueSigningKeys otherKeys = CatalogueSigningKeys::Generate();
    struct Case {
        const char* Name;
        QByteArray Served;
        std::optional<QByteArray> Signature;
        const char* Refusal; // empty: accepted
    } cases[] = {
        {"signed catalogue", Catalogue, signature, ""},
        {"catalogue changed after signing", Catalogue + " ", signature,
         "La firma dell'elenco (http"},
        {"no signature on the server", Catalogue, std::nullopt, "Manca la firma dell'elenco (http"},
        {"signed with another key", Catalogue,
         CatalogueSignature::Sign(otherKeys.PrivateKeyPem, Catalogue, signedAt).ToFileBytes(),
         "non è valida"},
        {"signing time changed", Catalogue, laterTime, "non è valida"},
        {"signature file damaged", Catalogue, signature.left(signature.size() - 10) + "\n",
         "non è valida"},
        {"page instead of a signature", Catalogue, "<html>not found</html>", "non è valida"},
    };
    for (const Case& c : cases) {
        TestRoot::Clean();
        QDir().mkpath(TestRoot::Path() + QStringLiteral("/etc/vorgo"));
        Settings::CataloguePublicKey.Write(keys.PublicKeyLine);
        Serve(c.Served);
        QFile::remove(ServerFile("ziplist.cds.sig"));
        if (c.Signature)
            ServeSignature(*c.Signature);
        const std::optional<QString> refusal = Refusal();
        if (*c.Refusal == '\0') {
            EXPECT_EQ(refusal, std::nullopt) << c.Name;
            EXPECT_EQ(AcceptedTime(), "2026-03-01T10:00:00.250Z\n") << c.Name;
        } else {
            ASSERT_TRUE(refusal) << c.Name;
            EXPECT_TRUE(refusal->contains(QString::fromUtf8(c.Refusal)))
                << c.Name << ": " << refusal->toStdString();
            EXPECT_FALSE(QFile::exists(CatalogueSignatureCheck::AcceptedTimeFileName())) << c.Name;
        }
    }
}

TEST_F(CatalogueSignatureCheckTest, AnOlderCatalogueThanTheLastAcceptedIsRefused) {
    Publish(Catalogue, At("2026-03-02T08:00:00.000Z"));
    ASSERT_EQ(Refusal(), std::nullopt);
    chmod(QFile::encodeName(CatalogueSignatureCheck::AcceptedTimeFileName()).constData(), 0640);

    Publish("<DATAPACKET>older</DATAPACKET>", At("2026-03-02T07:59:59.999Z"));
    const std::optional<QString> refusal = Refusal();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, QStringLiteral("L'elenco è più vecchio di quello già accettato su questo "
                                       "computer: firmato il 2026-03-02T07:59:59.999Z, l'ultimo "
                                       "accettato il 2026-03-02T08:00:00.000Z."));
    EXPECT_EQ(AcceptedTime(), "2026-03-02T08:00:00.000Z\n");

    // The same catalogue again is fine; a newer one moves the time on.
    Publish(Catalogue, At("2026-03-02T08:00:00.000Z"));
    EXPECT_EQ(Refusal(), std::nullopt);
    Publish("<DATAPACKET>newer</DATAPACKET>", At("2026-03-05T12:00:00.000Z"));
    EXPECT_EQ(Refusal(), std::nullopt);
    EXPECT_EQ(AcceptedTime(), "2026-03-05T12:00:00.000Z\n");
    EXPECT_EQ(TestRoot::OwnershipOf(CatalogueSignatureCheck::AcceptedTimeFileName()).mode & 07777,
              mode_t(0640));
}

TEST_F(CatalogueSignatureCheckTest, AKeySettingThatIsNoKeyIsNamedAndNothingIsFetched) {
    Publish(Catalogue, At("2026-03-01T10:00:00.000Z"));
    const QString rawKey = keys.PublicKeyLine.mid(8);
    const char* const settings[] = {
        "ed25519",
        "ed25519:",
        "rsa:AAAA",
        "ed25519:not base64!",
        "ed25519:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g", // 33 bytes
    };
    for (const char* setting : settings) {
        Settings::CataloguePublicKey.Write(QString::fromLatin1(setting));
        const std::optional<QString> refusal = Refusal();
        ASSERT_TRUE(refusal) << setting;
        EXPECT_TRUE(refusal->contains(QStringLiteral("CataloguePublicKey della sezione [Param]")))
            << setting;
    }
    Settings::CataloguePublicKey.Write(rawKey); // the key without its kind
    EXPECT_TRUE(Refusal());
    EXPECT_EQ(SignatureRequests(), 0);
}

TEST_F(CatalogueSignatureCheckTest, WithoutAKeyNoSignatureIsAskedFor) {
    Serve(Catalogue);
    for (const char* setting : {"", "   "}) {
        Settings::CataloguePublicKey.Write(QString::fromLatin1(setting));
        EXPECT_EQ(Refusal(), std::nullopt) << '"' << setting << '"';
    }
    EXPECT_EQ(SignatureRequests(), 0);
    EXPECT_FALSE(QFile::exists(CatalogueSignatureCheck::AcceptedTimeFileName()));
}

} // namespace
