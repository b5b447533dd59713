/*
 * Checks that root's download code and kept-copy store are not turned against root by another
 * member of the update folder's group. The member plants links or files in the shared folder or
 * its cache. SetUp skips unless the process can act as another user. It then creates the hostile
 * Stage, serves a 300000-byte pattern file from a scratch folder through the test server, and sets
 * a short retry policy. RacesWon keeps a member's child process planting a link to root's secret
 * while downloads repeat, and counts each try that changed the secret. KeptCopyAttackTest adds a
 * group-owned cache folder for the KeptCopyStore cases.
 */
#include "CommPeers.h"
#include "CommTestSupport.h"
#include "HostileUser.h"
#include "PeakMemory.h"
#include "TestRoot.h"
#include "comm/KeptCopyStore.h"
#include "comm/PartialDownload.h"
#include "comm/mxcomm.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

using namespace std::chrono_literals;

// Size of the served archive; it has to be larger than the 100000-byte cut used below, so that cut
// leaves a partial download behind.
constexpr qint64 kSize = 300000;

// Lowercase hex SHA-256 of the bytes, handed to DownloadFile as the checksum the finished file
// must match.
QString Sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Another member of the suite's group at work in the update folder and the kept copies while
// root's programs download: what it plants never makes them write to the file a link leads to.
class SharedFolderAttackTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestRoot::CanActAsOthers())
            GTEST_SKIP() << "needs root to act as another user";
        // The stage is built only after the skip check, so a skipped test plants nothing.
        FStage = std::make_unique<HostileUser::Stage>();
        TestRoot::WriteBytes(FFiles->filePath(QStringLiteral("pacchetto.zip")), Pattern(kSize));
        dmINet->SetRetryPolicy({0, 10ms});
    }

    // The target lies in the shared folder, where a group member is able to create names of its
    // own.
    QString Target() const { return FStage->Shared(QStringLiteral("pacchetto.zip")); }
    QString Url(const QString& options = QString()) const {
        return FServer.Url(QStringLiteral("/file?name=pacchetto.zip") + options);
    }
    // Runs download tries times while a member keeps putting a link to root's secret at name;
    // the number of times the secret was overwritten.
    int RacesWon(const QString& name, int tries, const std::function<void(int)>& download) {
        // The linker has to be running for the whole loop, so it is created before the first try
        // and outlives every download.
        const HostileUser::Child linker =
            HostileUser::KeepLinkAt(FStage->Secret(), name, HostileUser::GroupMember(), 120s);
        EXPECT_TRUE(linker.Started());
        int won = 0;
        for (int i = 0; i < tries; ++i) {
            // A download that fails or throws still counts as a try; only the state of the secret
            // afterwards decides the race.
            try {
                download(i);
            } catch (const std::exception&) {
            }
            // The secret is compared after every try, so a single overwrite in one try is counted
            // once.
            if (FStage->SecretNow() != HostileUser::Stage::SecretText()) {
                ++won;
                // The secret is put back, so the next try can show a new overwrite; otherwise one
                // win would make every later try look won.
                TestRoot::WriteBytes(FStage->Secret(), HostileUser::Stage::SecretText());
            }
        }
        return won;
    }

    ScopedINet FINet;
    std::unique_ptr<HostileUser::Stage> FStage;
    // Members are built in declaration order, so FFiles exists before FServer takes its path as
    // the folder to serve.
    std::unique_ptr<QTemporaryDir> FFiles = TestRoot::NewScratchDir();
    HttpTestServer FServer{HttpTestServer::Options{nullptr, FFiles->path()}};
};

TEST_F(SharedFolderAttackTest, AWholeDownloadNeverWritesThroughALinkAtItsTarget) {
    const int won = RacesWon(Target(), 25, [&](int) { DownloadFile(Url(), Target()); });
    EXPECT_EQ(won, 0) << "races won of 25";
}

// The info of a kept part is written while a transfer breaks off.
TEST_F(SharedFolderAttackTest, TheInfoOfAKeptPartIsNeverWrittenThroughALink) {
    const QString info = PartialDownload::InfoName(Target());
    const int won = RacesWon(info, 40, [&](int i) {
        // cut=100000&cuts=1 makes the server break the transfer off once, which leaves a kept part
        // and its info file. n=%1 makes each try's URL different.
        DownloadFile(Url(QStringLiteral("&cut=100000&cuts=1&n=%1").arg(i)), Target(),
                     Sha256(Pattern(kSize)), kSize);
    });
    EXPECT_EQ(won, 0) << "races won of 40";
}

// A part another user made is not taken up: the archive is the downloader's own, 0664.
TEST_F(SharedFolderAttackTest, APartOfAnotherUsersIsNotTakenUp) {
    // Covers two parts owned by a group member, with modes 0666 and 0644, and root's own part ({0,
    // 0}) with group write. In all three cases the finished archive must be a fresh root-owned
    // file.
    const struct {
        const char* Name;
        HostileUser::Identity Owner;
        mode_t Mode;
    } parts[] = {
        {"a member's, writable by all", HostileUser::GroupMember(), 0666},
        {"a member's, writable by its owner", HostileUser::GroupMember(), 0644},
        {"the downloader's own, writable by the group", {0, 0}, 0664},
    };
    for (const auto& part : parts) {
        SCOPED_TRACE(part.Name);
        const QString name = PartialDownload::PartName(Target());
        // An empty part is planted with the case's owner and mode before the download starts.
        ASSERT_TRUE(HostileUser::PlantFile(name, QByteArray(), part.Mode, part.Owner));
        DownloadFile(Url(), Target(), Sha256(Pattern(kSize)), kSize);
        EXPECT_EQ(TestRoot::ReadBytes(Target()), Pattern(kSize));
        // Expected ownership is uid 0, the shared folder's gid and mode 0664, whatever the planted
        // part had.
        EXPECT_EQ(TestRoot::OwnershipOf(Target()),
                  (TestRoot::Ownership{0, TestRoot::SharedFolder().gid, 0664}));
        // The part has to be gone afterwards, whoever owned it.
        EXPECT_FALSE(QFileInfo::exists(name));
        // The target is removed, so the next case starts without a finished archive.
        QFile::remove(Target());
    }
}

class KeptCopyAttackTest : public SharedFolderAttackTest {
protected:
    void SetUp() override {
        SharedFolderAttackTest::SetUp();
        // The base SetUp may have skipped the test, and then FStage is null.
        if (IsSkipped())
            return;
        QDir().mkdir(FStage->Shared(QStringLiteral("cache")));
        // The cache is given the shared folder's ownership, so the group member can plant names in
        // it.
        TestRoot::SetOwnership(FStage->Shared(QStringLiteral("cache")), TestRoot::SharedFolder());
    }
    KeptCopyStore Store() const { return KeptCopyStore(FStage->Shared(QStringLiteral("cache"))); }
    static HttpResponse WithETag() {
        HttpResponse response;
        response.Status = 200;
        response.ETag = "\"v1\"";
        return response;
    }
};

TEST_F(KeptCopyAttackTest, KeepingReplacesLinksInTheCopysPlace) {
    const KeptCopyStore store = Store();
    const QString url = Url();
    // Links to the secret are planted at both the bytes file name and the record file name before
    // anything is kept.
    for (const QString& name : {store.BytesFileName(url), store.RecordFileName(url)})
        ASSERT_TRUE(HostileUser::PlantLink(FStage->Secret(), name, HostileUser::GroupMember()));
    EXPECT_TRUE(store.Keep(url, "catalogue", WithETag()));
    EXPECT_EQ(FStage->SecretNow(), HostileUser::Stage::SecretText());
    EXPECT_FALSE(QFileInfo(store.BytesFileName(url)).isSymLink());
    // 1000 is the read limit; the 9-byte "catalogue" fits under it.
    ASSERT_TRUE(store.Find(url, 1000).has_value());
    EXPECT_EQ(store.Find(url, 1000)->Bytes, QByteArray("catalogue"));
}

// A copy or record that leads to an endless or huge file is not read beyond its limit.
TEST_F(KeptCopyAttackTest, ACopyOrRecordIsReadNoFurtherThanItsLimit) {
    const KeptCopyStore store = Store();
    const QString url = Url();
    ASSERT_TRUE(store.Keep(url, "catalogue", WithETag()));
    const QString huge = FStage->Shared(QStringLiteral("huge"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 256 << 20 is 268435456 bytes (256 MiB). The file is sparse, so it takes no disk room but
        // reads as that many bytes.
        ASSERT_TRUE(file.resize(256 << 20)); // sparse: no room on the disk
    }
    const struct {
        const char* Name;
        QString Replaced;
        bool AsLink;
    } cases[] = {
        {"record linked to a huge file", store.RecordFileName(url), true},
        {"bytes linked to a huge file", store.BytesFileName(url), true},
        {"huge record", store.RecordFileName(url), false},
    };
    // /dev/zero never ends, so Find has to stop at its limit, 64 << 20 = 67108864 bytes, for
    // either file.
    for (const QString& name : {store.RecordFileName(url), store.BytesFileName(url)}) {
        SCOPED_TRACE("linked to /dev/zero");
        ASSERT_TRUE(store.Keep(url, "catalogue", WithETag()));
        QFile::remove(name);
        ASSERT_TRUE(
            HostileUser::PlantLink(QStringLiteral("/dev/zero"), name, HostileUser::GroupMember()));
        EXPECT_FALSE(store.Find(url, 64 << 20).has_value());
        QFile::remove(name);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(store.Keep(url, "catalogue", WithETag()));
        QFile::remove(c.Replaced);
        // A non-link case needs a real file at the name before QFile::resize can grow it to 256
        // MiB.
        if (!c.AsLink)
            TestRoot::WriteBytes(c.Replaced, QByteArray());
        if (c.AsLink)
            ASSERT_TRUE(HostileUser::PlantLink(huge, c.Replaced, HostileUser::GroupMember()));
        else
            ASSERT_TRUE(QFile::resize(c.Replaced, 256 << 20));
        // Without a reset, the peak would still include earlier work, so the memory check could
        // not be trusted.
        if (!PeakMemory::Reset())
            GTEST_SKIP() << "the peak memory cannot be reset here";
        const qint64 before = PeakMemory::Kb();
        EXPECT_FALSE(store.Find(url, 64 << 20).has_value());
        // 32 * 1024 kB is 32 MiB, half the 64 MiB limit. Reading the whole file, or even up to the
        // limit, would fail this check.
        EXPECT_LT(PeakMemory::Kb() - before, 32 * 1024) << "kB read into memory";
        QFile::remove(c.Replaced);
    }
}

} // namespace
