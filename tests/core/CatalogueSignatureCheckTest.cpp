/*
 * Exercises CatalogueSignatureCheck::Check and NewsSwitchDownload::Fetch against a local HTTP test
 * server that serves a catalogue and, when published, a detached .sig file made with
 * CatalogueSignature::Sign. A FixedClock pins the current time, so expiry limits can be probed to
 * the millisecond. Many cases first wipe the test root, recreate etc/vorgo and rewrite the key
 * setting, because settings and the accepted-time record live there and would otherwise carry over
 * into the next case. Refusals arrive as ECatalogueRefused, which Refusal turns into an optional
 * message. Acceptance shows in the accepted-time file that the check writes. The last three tests
 * need root to act as another user and skip otherwise.
 */
#include "core/CatalogueSignatureCheck.h"
#include "CommPeers.h"
#include "HostileUser.h"
#include "QtPrinters.h"
#include "TestRoot.h"
#include "comm/mxcomm.h"
#include "core/NewsSwitchDownload.h"
#include "foundation/QnUtils.h"
#include "foundation/Settings.h"
#include "packages/CatalogueSignature.h"
#include "platform/Clock.h"
#include "platform/SharedFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

// The catalogue body signed in most cases; the "changed after signing" case appends one space so
// that the served bytes no longer match the signature.
const QByteArray Catalogue = QByteArrayLiteral("<DATAPACKET>catalogue</DATAPACKET>");

// Parses with the same function the signature code uses, so test times have the exact form, with
// milliseconds, that signature files and the record hold.
QDateTime At(const char* text) {
    return *CatalogueSignature::ParseTime(QString::fromLatin1(text));
}

// Check and Fetch read the time only through a Clock, so passing this one makes every expiry
// comparison repeatable.
class FixedClock : public Clock {
public:
    QDateTime Now = At("2026-03-10T12:00:00.000Z");
    QDateTime NowUtc() const override { return Now; }
};

// A workstation configured with the maker's public key and an update server serving
// ziplist.cds and, when published, ziplist.cds.sig.
class CatalogueSignatureCheckTest : public ::testing::Test {
protected:
    // The wipe, the etc/vorgo directory and the key setting are the same three steps that the
    // table-driven tests repeat per case to start from nothing.
    void SetUp() override {
        TestRoot::Clean();
        QDir().mkpath(TestRoot::Path() + QStringLiteral("/etc/vorgo"));
        files = TestRoot::NewScratchDir();
        // Files in the scratch directory are reachable as /file/<name>, which is how Refusal pairs
        // the URL with ServerFile.
        server = std::make_unique<HttpTestServer>(HttpTestServer::Options{nullptr, files->path()});
        internet = std::make_unique<TdmINet>();
        dmINet = internet.get();
        Settings::CataloguePublicKey.Write(keys.PublicKeyLine);
    }
    // The pointer is cleared before the fixture's unique_ptr destroys the TdmINet, so the global
    // never refers to a freed object.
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
    // The signature sits beside the catalogue under the catalogue's name plus .sig, the name the
    // check asks the server for.
    void ServeSignature(const QByteArray& bytes) {
        TestRoot::WriteBytes(ServerFile("ziplist.cds.sig"), bytes);
    }
    // Publishes the catalogue signed with the maker's key at the given time, valid for a month.
    void Publish(const QByteArray& catalogue, const QDateTime& signedAt) {
        Publish(catalogue, signedAt, signedAt.addDays(30));
    }
    // The same with the given expiry; nothing: a signature of version 1.
    void Publish(const QByteArray& catalogue, const QDateTime& signedAt,
                 const std::optional<QDateTime>& expiresAt) {
        Serve(catalogue);
        ServeSignature(CatalogueSignature::Sign(keys.PrivateKeyPem, catalogue, signedAt, expiresAt)
                           .ToFileBytes());
    }
    // The refusal's message, or nothing when the served catalogue was accepted.
    std::optional<QString> Refusal() const {
        // Check gets both the URL and the local copy of the served file; only ECatalogueRefused is
        // caught, so any other exception fails the test.
        try {
            CatalogueSignatureCheck::Check(server->Url(QStringLiteral("/file/ziplist.cds")),
                                           ServerFile("ziplist.cds"), clock);
            return std::nullopt;
        } catch (const ECatalogueRefused& refusal) {
            return refusal.Message();
        }
    }
    // Counts request lines containing .sig, so a test can prove that no signature was asked for at
    // all.
    int SignatureRequests() const {
        int count = 0;
        for (const HttpTestServer::Request& request : server->Requests())
            count += request.Line.contains(QStringLiteral(".sig")) ? 1 : 0;
        return count;
    }
    // On acceptance the record holds the signature's signing time as text plus a newline, not the
    // clock's time.
    static QByteArray AcceptedTime() {
        return TestRoot::ReadBytes(CatalogueSignatureCheck::AcceptedTimeFileName());
    }

    // A fresh key pair per fixture instance, so a signature made in one test cannot verify in
    // another.
    CatalogueSigningKeys keys = CatalogueSigningKeys::Generate();
    FixedClock clock;
    std::unique_ptr<QTemporaryDir> files;
    std::unique_ptr<HttpTestServer> server;
    std::unique_ptr<TdmINet> internet;
};

TEST_F(CatalogueSignatureCheckTest, OnlyACatalogueSignedWithTheKeyIsAccepted) {
    const QDateTime signedAt = At("2026-03-01T10:00:00.250Z");
    const QByteArray signature =
        CatalogueSignature::Sign(keys.PrivateKeyPem, Catalogue, signedAt, clock.Now.addDays(20))
            .ToFileBytes();
    // The signing time is part of what is signed, so editing its text by one day must make the
    // signature invalid rather than merely newer.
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
    // Wiping the root per case stops an accepted time from an earlier case from making this one
    // look older. Removing the .sig makes the "no signature" case really lack one.
    for (const Case& c : cases) {
        TestRoot::Clean();
        QDir().mkpath(TestRoot::Path() + QStringLiteral("/etc/vorgo"));
        Settings::CataloguePublicKey.Write(keys.PublicKeyLine);
        Serve(c.Served);
        QFile::remove(ServerFile("ziplist.cds.sig"));
        if (c.Signature)
            ServeSignature(*c.Signature);
        const std::optional<QString> refusal = Refusal();
        // An empty expected fragment means acceptance; otherwise the fragment need only appear
        // somewhere in the message.
        if (*c.Refusal == '\0') {
            EXPECT_EQ(refusal, std::nullopt) << c.Name;
            // The record holds the signing time with its milliseconds, taken from the signature
            // rather than from the clock.
            EXPECT_EQ(AcceptedTime(), "2026-03-01T10:00:00.250Z\n") << c.Name;
        } else {
            ASSERT_TRUE(refusal) << c.Name;
            EXPECT_TRUE(refusal->contains(QString::fromUtf8(c.Refusal)))
                << c.Name << ": " << refusal->toStdString();
            // A refused catalogue leaves no record behind in the freshly wiped root.
            EXPECT_FALSE(QFile::exists(CatalogueSignatureCheck::AcceptedTimeFileName())) << c.Name;
        }
    }
}

TEST_F(CatalogueSignatureCheckTest, ExpiredSignaturesAndThoseWithoutExpiryAreRefused) {
    const QDateTime signedAt = At("2026-01-01T10:00:00.000Z");
    const QByteArray lasting =
        CatalogueSignature::Sign(keys.PrivateKeyPem, Catalogue, signedAt, clock.Now.addDays(20))
            .ToFileBytes();
    // Swaps the signed expiry text for one 400 days later; since the expiry is signed, the edited
    // file must fail verification instead of passing as unexpired.
    QByteArray extended = lasting;
    extended.replace(CatalogueSignature::TimeText(clock.Now.addDays(20)).toLatin1(),
                     CatalogueSignature::TimeText(clock.Now.addDays(400)).toLatin1());
    // The expiry is inclusive: an expiry equal to the clock's time is accepted, and one
    // millisecond earlier is refused. The month-old case expects the full text naming the expiry,
    // 30 days before the clock, and the clock's own time.
    const struct {
        const char* Name;
        std::optional<QDateTime> ExpiresAt; // nothing: a signature of version 1
        std::optional<QByteArray> File;     // instead of the signature signed here
        const char* Refusal;                // empty: accepted
    } cases[] = {
        {"expires later", clock.Now.addDays(20), std::nullopt, ""},
        {"expires this very millisecond", clock.Now, std::nullopt, ""},
        {"expired a millisecond ago", clock.Now.addMSecs(-1), std::nullopt,
         "La firma dell'elenco (http"},
        {"expired a month ago", clock.Now.addDays(-30), std::nullopt,
         "è scaduta il 2026-02-08T12:00:00.000Z (ora di questo computer: "
         "2026-03-10T12:00:00.000Z)"},
        {"version 1, without expiry", std::nullopt, std::nullopt, "La firma dell'elenco (http"},
        {"expiry moved on after signing", std::nullopt, extended, "non è valida"},
    };
    for (const auto& c : cases) {
        TestRoot::Clean();
        QDir().mkpath(TestRoot::Path() + QStringLiteral("/etc/vorgo"));
        Settings::CataloguePublicKey.Write(keys.PublicKeyLine);
        // A missing expiry signs a version 1 signature; a File entry then overwrites the served
        // .sig with its own bytes.
        Publish(Catalogue, signedAt, c.ExpiresAt);
        if (c.File)
            ServeSignature(*c.File);
        const std::optional<QString> refusal = Refusal();
        if (*c.Refusal == '\0') {
            EXPECT_EQ(refusal, std::nullopt) << c.Name;
            // Accepted cases have nothing more to check, so the record assertion below applies
            // only to refusals.
            continue;
        }
        ASSERT_TRUE(refusal) << c.Name;
        EXPECT_TRUE(refusal->contains(QString::fromUtf8(c.Refusal)))
            << c.Name << ": " << refusal->toStdString();
        EXPECT_FALSE(QFile::exists(CatalogueSignatureCheck::AcceptedTimeFileName())) << c.Name;
    }

    // While a maker moves to signatures that expire, a school can accept the old ones.
    Publish(Catalogue, signedAt, std::nullopt);
    // Only the exact text "1" lets a version 1 signature through; "0" and "yes" leave it refused.
    for (const char* setting : {"0", "yes", "1"}) {
        Settings::AcceptSignaturesWithoutExpiry.Write(QString::fromLatin1(setting));
        EXPECT_EQ(Refusal().has_value(), *setting != '1') << setting;
    }
}

TEST_F(CatalogueSignatureCheckTest, TheNewsSwitchIsUsedOnlyWithAValidUnexpiredSignature) {
    // Lines separated by CRLF; Fetch is expected to read NEWSID and ABOUT from them.
    const QByteArray news = "NEWSID=n7\r\nABOUT=Nuove funzioni\r\nSIGNAL=\r\n";
    const QString url = server->Url(QStringLiteral("/file/news.switch"));
    const QString download = TestRoot::Path() + QStringLiteral("/news-download.txt");
    // The news switch is signed four days before the catalogue published below, yet a valid one is
    // still used: news switches are not held to the catalogue's record.
    const auto sign = [this, &news](const std::optional<QDateTime>& expiresAt) {
        return CatalogueSignature::Sign(keys.PrivateKeyPem, news, At("2026-03-01T10:00:00.000Z"),
                                        expiresAt)
            .ToFileBytes();
    };
    // The last catalogue accepted was signed after this news switch: that is no reason to
    // refuse it, and the news switch leaves the catalogue's record alone.
    Publish(Catalogue, At("2026-03-05T12:00:00.000Z"));
    ASSERT_EQ(Refusal(), std::nullopt);
    // A file is used only with a current signature of its own bytes or when no key is set at all.
    // A version 1 signature, an expired one, a catalogue's signature or a malformed key each make
    // Fetch return nothing.
    const struct {
        const char* Name;
        QString KeySetting;
        std::optional<QByteArray> Signature;
        bool Used;
    } cases[] = {
        {"signed", keys.PublicKeyLine, sign(clock.Now.addDays(1)), true},
        {"signed, version 1", keys.PublicKeyLine, sign(std::nullopt), false},
        {"no key configured", QString(), std::nullopt, true},
        {"unsigned", keys.PublicKeyLine, std::nullopt, false},
        {"expired", keys.PublicKeyLine, sign(clock.Now.addDays(-1)), false},
        {"signature of another file", keys.PublicKeyLine,
         CatalogueSignature::Sign(keys.PrivateKeyPem, Catalogue, clock.Now).ToFileBytes(), false},
        {"key setting that is no key", QStringLiteral("ed25519:"), sign(std::nullopt), false},
    };
    for (const auto& c : cases) {
        // Nothing is wiped between cases, so the catalogue record made above persists and is
        // checked after every fetch.
        Settings::CataloguePublicKey.Write(c.KeySetting);
        TestRoot::WriteBytes(ServerFile("news.switch"), news);
        // Removes the previous case's signature so that unsigned cases really have none.
        QFile::remove(ServerFile("news.switch.sig"));
        if (c.Signature)
            TestRoot::WriteBytes(ServerFile("news.switch.sig"), *c.Signature);
        // Unlike Check, Fetch reports a refusal as an empty optional rather than an exception.
        const std::optional<NewsSwitch> fetched = NewsSwitchDownload::Fetch(url, download, clock);
        EXPECT_EQ(fetched.has_value(), c.Used) << c.Name;
        if (fetched) {
            EXPECT_EQ(fetched->NewsId, QStringLiteral("n7")) << c.Name;
            EXPECT_EQ(fetched->About, QStringLiteral("Nuove funzioni")) << c.Name;
        } else {
            // A refused news switch leaves nothing at the download path.
            EXPECT_FALSE(QFile::exists(download)) << c.Name << ": the refused file stays";
        }
        EXPECT_EQ(AcceptedTime(), "2026-03-05T12:00:00.000Z\n") << c.Name;
        // Clears the download so the next case's absence check reflects only that case.
        QFile::remove(download);
    }
    QFile::remove(ServerFile("news.switch"));
    // With no news.switch on the server at all, Fetch also returns nothing.
    EXPECT_EQ(NewsSwitchDownload::Fetch(url, download, clock), std::nullopt) << "not published";
}

TEST_F(CatalogueSignatureCheckTest, AnOlderCatalogueThanTheLastAcceptedIsRefused) {
    Publish(Catalogue, At("2026-03-02T08:00:00.000Z"));
    ASSERT_EQ(Refusal(), std::nullopt);
    // Gives the record a specific mode so that the end of the test can show a rewrite keeps it.
    chmod(QFile::encodeName(CatalogueSignatureCheck::AcceptedTimeFileName()).constData(), 0640);

    // Signed one millisecond before the recorded time, so it is strictly older and refused with
    // the exact message.
    Publish("<DATAPACKET>older</DATAPACKET>", At("2026-03-02T07:59:59.999Z"));
    const std::optional<QString> refusal = Refusal();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, QStringLiteral("L'elenco è più vecchio di quello già accettato su questo "
                                       "computer: firmato il 2026-03-02T07:59:59.999Z, l'ultimo "
                                       "accettato il 2026-03-02T08:00:00.000Z."));
    // The refusal leaves the record at the newer time.
    EXPECT_EQ(AcceptedTime(), "2026-03-02T08:00:00.000Z\n");

    // The same catalogue again is fine; a newer one moves the time on.
    Publish(Catalogue, At("2026-03-02T08:00:00.000Z"));
    // An equal signing time is not older, so the same catalogue passes again.
    EXPECT_EQ(Refusal(), std::nullopt);
    Publish("<DATAPACKET>newer</DATAPACKET>", At("2026-03-05T12:00:00.000Z"));
    EXPECT_EQ(Refusal(), std::nullopt);
    EXPECT_EQ(AcceptedTime(), "2026-03-05T12:00:00.000Z\n");
    // The mask drops the file-type bits; the rewritten record keeps the 0640 set earlier.
    EXPECT_EQ(TestRoot::OwnershipOf(CatalogueSignatureCheck::AcceptedTimeFileName()).mode & 07777,
              mode_t(0640));
}

// The record can be written by any member of the suite's group: a time far ahead of the clock
// would have every catalogue refused as older, for good. A day of slack allows for a maker's
// clock a little ahead of this one.
TEST_F(CatalogueSignatureCheckTest, ARecordedTimeMoreThanADayAheadIsIgnoredAndReplaced) {
    // An hour before the fixed clock, inside any signature's validity window.
    const QDateTime signedAt = clock.Now.addSecs(-3600);
    // A record more than one day ahead of the clock is ignored and overwritten with the
    // catalogue's time. One exactly a day ahead still counts, so the hour-old catalogue is refused
    // as older, as it is against a record one second after it.
    const struct {
        const char* Name;
        QDateTime Recorded;
        bool Accepted;
    } cases[] = {
        {"far in the future", At("2099-01-01T00:00:00.000Z"), true},
        {"a day and a millisecond ahead", clock.Now.addDays(1).addMSecs(1), true},
        {"a day ahead", clock.Now.addDays(1), false},
        {"a second after the catalogue", signedAt.addSecs(1), false},
    };
    for (const auto& c : cases) {
        // Each case writes its own record first in the check's own format, so no case inherits the
        // previous one's.
        TestRoot::WriteBytes(CatalogueSignatureCheck::AcceptedTimeFileName(),
                             CatalogueSignature::TimeText(c.Recorded).toLatin1() + '\n');
        Publish(Catalogue, signedAt);
        const std::optional<QString> refusal = Refusal();
        EXPECT_EQ(!refusal, c.Accepted)
            << c.Name << ": " << refusal.value_or(QString()).toStdString();
        // Accepted cases replace the record with the catalogue's signing time; refused ones leave
        // the planted value.
        EXPECT_EQ(AcceptedTime(),
                  CatalogueSignature::TimeText(c.Accepted ? signedAt : c.Recorded).toLatin1() +
                      '\n')
            << c.Name;
    }
}

TEST_F(CatalogueSignatureCheckTest, AKeySettingThatIsNoKeyIsNamedAndNothingIsFetched) {
    Publish(Catalogue, At("2026-03-01T10:00:00.000Z"));
    // Drops the first eight characters, the length of the kind prefix "ed25519:", leaving the bare
    // key text.
    const QString rawKey = keys.PublicKeyLine.mid(8);
    const char* const settings[] = {
        "ed25519",
        "ed25519:",
        "rsa:AAAA",
        "ed25519:not base64!",
        "ed25519:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g", // 33 bytes
    };
    // Each malformed setting is refused with a message naming the setting and its section, whether
    // the kind, the separator, the encoding or the length is wrong.
    for (const char* setting : settings) {
        Settings::CataloguePublicKey.Write(QString::fromLatin1(setting));
        const std::optional<QString> refusal = Refusal();
        ASSERT_TRUE(refusal) << setting;
        EXPECT_TRUE(refusal->contains(QStringLiteral("CataloguePublicKey della sezione [Param]")))
            << setting;
    }
    Settings::CataloguePublicKey.Write(rawKey); // the key without its kind
    // The bare key is refused as well, though its message is not examined.
    EXPECT_TRUE(Refusal());
    // The key is judged before any download of a signature, so no .sig request reached the server.
    EXPECT_EQ(SignatureRequests(), 0);
}

// An empty or blank key turns the check off: the catalogue passes, no signature is requested and
// no record is written.
TEST_F(CatalogueSignatureCheckTest, WithoutAKeyNoSignatureIsAskedFor) {
    Serve(Catalogue);
    for (const char* setting : {"", "   "}) {
        Settings::CataloguePublicKey.Write(QString::fromLatin1(setting));
        EXPECT_EQ(Refusal(), std::nullopt) << '"' << setting << '"';
    }
    EXPECT_EQ(SignatureRequests(), 0);
    EXPECT_FALSE(QFile::exists(CatalogueSignatureCheck::AcceptedTimeFileName()));
}

// The accepted time is a file of the programs' own: a link in its place is damage, named in
// the refusal, and the file it leads to stays as it was.
TEST_F(CatalogueSignatureCheckTest, TheAcceptedTimeIsNeverWrittenThroughALink) {
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to act as another user";
    // The stage supplies a file owned elsewhere whose contents are compared after the check.
    const HostileUser::Stage stage;
    const QString record = CatalogueSignatureCheck::AcceptedTimeFileName();
    QDir().mkpath(QFileInfo(record).absolutePath());
    // Puts a symbolic link to the stage's file where the record would be written.
    ASSERT_TRUE(QFile::link(stage.Secret(), record));
    Publish(Catalogue, At("2026-03-02T08:00:00.000Z"));
    const std::optional<QString> refusal = Refusal();
    ASSERT_TRUE(refusal.has_value());
    // The refusal names the record's path so the damaged file can be found.
    EXPECT_TRUE(refusal->contains(record)) << refusal->toStdString();
    // The linked file still holds its original text.
    EXPECT_EQ(stage.SecretNow(), HostileUser::Stage::SecretText());
}

// Anyone may read the accepted time, so anyone may hold a lock on it: the check does not wait
// for such a lock.
TEST_F(CatalogueSignatureCheckTest, ALockOnTheAcceptedTimeByAnyoneDoesNotHoldTheCheck) {
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to act as another user";
    Publish(Catalogue, At("2026-03-02T08:00:00.000Z"));
    ASSERT_EQ(Refusal(), std::nullopt);
    // A child process running as an outsider holds a lock on the record file itself.
    std::optional<HostileUser::Child> holder(HostileUser::HoldLock(
        CatalogueSignatureCheck::AcceptedTimeFileName(), HostileUser::Outsider()));
    ASSERT_TRUE(holder->Started());
    Publish("<DATAPACKET>newer</DATAPACKET>", At("2026-03-05T12:00:00.000Z"));
    // Runs the check on another thread with a 20 second limit, so a check stuck on the lock fails
    // the test rather than hanging it.
    auto checked = std::async(std::launch::async, [this] { return Refusal(); });
    const bool ended = checked.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the check still waits for the outsider's lock";
    holder.reset(); // a check that still waits ends now
    EXPECT_EQ(checked.get(), std::nullopt);
    // The check went ahead despite the lock and moved the record on to the newer catalogue.
    EXPECT_EQ(AcceptedTime(), QByteArray("2026-03-05T12:00:00.000Z\n"));
}

// A member of the group holding the lock of the accepted time: the check ends after
// [Param] LockWaitSeconds with a refusal naming the file.
TEST_F(CatalogueSignatureCheckTest, AHeldLockOnTheAcceptedTimeEndsTheCheckAfterTheLimit) {
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to act as another user";
    // A one-second limit keeps the wait short while still being measurable.
    Settings::LockWaitSeconds.Write(QStringLiteral("1"));
    Publish(Catalogue, At("2026-03-02T08:00:00.000Z"));
    ASSERT_EQ(Refusal(), std::nullopt);
    const QString record = CatalogueSignatureCheck::AcceptedTimeFileName();
    // Locks the separate lock file that SharedFile derives from the record's path, not the record
    // itself as the outsider test does.
    const HostileUser::Child holder =
        HostileUser::HoldLock(SharedFile::LockFileName(record), {0, 0});
    ASSERT_TRUE(holder.Started());
    QElapsedTimer waited;
    waited.start();
    const std::optional<QString> refusal = Refusal();
    // Prints the measured wait for anyone reading the test output.
    std::printf("a held lock stopped the check after %lld ms\n",
                static_cast<long long>(waited.elapsed()));
    ASSERT_TRUE(refusal.has_value());
    EXPECT_TRUE(refusal->contains(record) && refusal->contains(QStringLiteral("in uso")))
        << refusal->toStdString();
    // The check waited at least the configured second before refusing.
    EXPECT_GE(waited.elapsed(), 1000);
}

} // namespace
