/*
 * Runs CheckedDownload::Catalogue and CheckedDownload::NewsSwitch through the same cases via the
 * Kinds table. It checks what ends up in the KeptCopyStore and at the download path. Publish
 * serves a file together with a signature of possibly different bytes, so a mismatch forges the
 * file, and Fetched maps ECatalogueRefused to false. LastIfNoneMatch shows whether a request asked
 * the server about a kept copy, and moving the FixedClock forward makes a signature that passed
 * before expire.
 */
#include "core/CheckedDownload.h"
#include "CommPeers.h"
#include "TestRoot.h"
#include "comm/KeptCopyStore.h"
#include "comm/mxcomm.h"
#include "core/CatalogueSignatureCheck.h"
#include "foundation/Settings.h"
#include "packages/CatalogueSignature.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class FixedClock : public Clock {
public:
    QDateTime Now = *CatalogueSignature::ParseTime(QStringLiteral("2026-03-10T12:00:00.000Z"));
    QDateTime NowUtc() const override { return Now; }
};

// The catalogue and the news switch of an update server, each with its signature, fetched
// by a workstation that has the maker's key.
class CheckedDownloadTest : public ::testing::Test {
protected:
    // One row per download function under test; both CheckedDownload functions share the Fetch
    // pointer's signature.
    struct Kind {
        const char* Name;
        const char* File;
        void (*Fetch)(const QString& url, const QString& fileName, const Clock& clock);
    };
    static constexpr Kind Kinds[] = {
        {"catalogue", "ziplist.cds", &CheckedDownload::Catalogue},
        {"news switch", "news.switch", &CheckedDownload::NewsSwitch},
    };

    void SetUp() override {
        TestRoot::Clean();
        QDir().mkpath(TestRoot::Path() + QStringLiteral("/etc/vorgo"));
        internet = std::make_unique<TdmINet>();
        dmINet = internet.get();
        Settings::CataloguePublicKey.Write(keys.PublicKeyLine);
    }
    void TearDown() override {
        dmINet = nullptr;
        TestRoot::Clean();
    }

    QString Url(const Kind& kind) const {
        return server.Url(QStringLiteral("/file/") + QLatin1String(kind.File));
    }
    QString Served(const Kind& kind) const { return files->filePath(QLatin1String(kind.File)); }
    // Puts the file on the server with a signature of the given bytes, valid for a month.
    void Publish(const Kind& kind, const QByteArray& bytes, const QByteArray& signedBytes) {
        TestRoot::WriteBytes(Served(kind), bytes);
        // Signed a day before the clock and expiring 30 days after it, so moving the clock 40 days
        // ahead expires it.
        TestRoot::WriteBytes(Served(kind) + QStringLiteral(".sig"),
                             CatalogueSignature::Sign(keys.PrivateKeyPem, signedBytes,
                                                      clock.Now.addDays(-1), clock.Now.addDays(30))
                                 .ToFileBytes());
    }
    bool Fetched(const Kind& kind) const {
        try {
            kind.Fetch(Url(kind), download, clock);
            return true;
        } catch (const ECatalogueRefused&) {
            return false;
        }
    }
    // Whether the file and its signature are kept, and with which bytes.
    std::optional<QByteArray> Kept(const Kind& kind) const {
        // Looks up the copy kept under the file's own URL.
        const std::optional<KeptCopyStore::Copy> copy = store.Find(Url(kind), -1);
        return copy ? std::optional<QByteArray>(copy->Bytes) : std::nullopt;
    }
    bool SignatureKept(const Kind& kind) const {
        // The signature's copy is kept under the URL SignatureUrl derives from the file's URL.
        return store.Find(CatalogueSignatureCheck::SignatureUrl(Url(kind)), -1).has_value();
    }
    // The header of the last request for the file wins; it is empty when that request sent none.
    QString LastIfNoneMatch(const Kind& kind) const {
        QString header;
        for (const HttpTestServer::Request& request : server.Requests()) {
            // The trailing space ends the path match, so "/file/news.switch " does not match
            // "/file/news.switch.sig ".
            if (request.Line.contains(QStringLiteral("/file/") + QLatin1String(kind.File) +
                                      QLatin1Char(' ')))
                header = request.Header(QStringLiteral("If-None-Match"));
        }
        return header;
    }

    CatalogueSigningKeys keys = CatalogueSigningKeys::Generate();
    FixedClock clock;
    // Declared before server, which is initialised from files->path(); member order guarantees the
    // directory exists first.
    std::unique_ptr<QTemporaryDir> files = TestRoot::NewScratchDir();
    HttpTestServer server{HttpTestServer::Options{nullptr, files->path()}};
    std::unique_ptr<TdmINet> internet;
    const KeptCopyStore store;
    const QString download = TestRoot::Path() + QStringLiteral("/download");
};

TEST_F(CheckedDownloadTest, OnlyWhatPassedIsKept) {
    for (const Kind& kind : Kinds) {
        SCOPED_TRACE(kind.Name);
        // Serves "forged" with a valid signature of "published", so the bytes fail verification.
        Publish(kind, "forged", "published");
        EXPECT_FALSE(Fetched(kind));
        EXPECT_FALSE(QFile::exists(download)) << "the refused file stays";
        EXPECT_EQ(Kept(kind), std::nullopt);
        EXPECT_FALSE(SignatureKept(kind));

        Publish(kind, "published", "published");
        ASSERT_TRUE(Fetched(kind));
        // The first successful fetch had no kept copy, so it sent no If-None-Match.
        EXPECT_EQ(LastIfNoneMatch(kind), QString()) << "nothing was kept to ask about";
        EXPECT_EQ(TestRoot::ReadBytes(download), "published");
        EXPECT_EQ(Kept(kind), "published");
        EXPECT_TRUE(SignatureKept(kind));
    }
}

// A copy that passed before and is refused now (a signature that expired meanwhile, a record
// of a newer catalogue) is dropped with its signature's, so the next request is a plain one.
TEST_F(CheckedDownloadTest, ARefusedFileLosesTheKeptCopiesOfItselfAndItsSignature) {
    for (const Kind& kind : Kinds) {
        SCOPED_TRACE(kind.Name);
        Publish(kind, "published", "published");
        ASSERT_TRUE(Fetched(kind));
        ASSERT_TRUE(Kept(kind));
        // Forty days on, the 30-day signature has expired although the same file is still served.
        clock.Now = clock.Now.addDays(40);
        EXPECT_FALSE(Fetched(kind));
        EXPECT_FALSE(LastIfNoneMatch(kind).isEmpty()) << "the kept copy was asked about";
        EXPECT_EQ(Kept(kind), std::nullopt);
        EXPECT_FALSE(SignatureKept(kind));
        EXPECT_FALSE(QFile::exists(download));
        clock.Now = clock.Now.addDays(-40);
        ASSERT_TRUE(Fetched(kind));
        // The dropped copies mean the next fetch is a plain request without If-None-Match.
        EXPECT_EQ(LastIfNoneMatch(kind), QString());
    }
}

TEST_F(CheckedDownloadTest, WithoutAKeyTheFileIsKeptUnchecked) {
    Settings::CataloguePublicKey.Write(QString());
    for (const Kind& kind : Kinds) {
        SCOPED_TRACE(kind.Name);
        // No signature is served; without a key none is needed.
        TestRoot::WriteBytes(Served(kind), "unsigned");
        ASSERT_TRUE(Fetched(kind));
        EXPECT_EQ(Kept(kind), "unsigned");
        ASSERT_TRUE(Fetched(kind));
        // The second fetch asks the server about the unchecked copy kept by the first.
        EXPECT_FALSE(LastIfNoneMatch(kind).isEmpty());
    }
    // With no key, no request of the whole test touched a .sig URL.
    for (const HttpTestServer::Request& request : server.Requests())
        EXPECT_FALSE(request.Line.contains(QStringLiteral(".sig"))) << request.Line.toStdString();
}

} // namespace
