#include "CommPeers.h"
#include "CommTestSupport.h"
#include "TestRoot.h"
#include "comm/PartialDownload.h"
#include "comm/mxcomm.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr qint64 kSize = 300000;
constexpr qint64 kCut = 100000;
const QByteArray kOldContents = "the previous archive";

QByteArray Archive(char seed = 'a') {
    QByteArray bytes = Pattern(kSize);
    for (qsizetype i = 0; i < bytes.size(); i += 1000)
        bytes[i] = seed;
    return bytes;
}

// Status and body bytes of each response of the server's files route.
using Served = QList<std::pair<int, qint64>>;

QString Sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// An archive on the test server, downloaded with its hash and size into an update folder
// that holds an older copy.
class ResumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestRoot::WriteBytes(ServedFile(), Archive());
        TestRoot::WriteBytes(Target(), kOldContents);
        dmINet->SetRetryPolicy({3, std::chrono::milliseconds(10)});
    }

    QString ServedFile() const { return FFiles->filePath(QStringLiteral("pacchetto.zip")); }
    QString Target() const { return FFolder->filePath(QStringLiteral("pacchetto.zip")); }
    QString Part() const { return PartialDownload::PartName(Target()); }
    QString Info() const { return PartialDownload::InfoName(Target()); }
    QString Url(const QString& options = QString()) const {
        return FServer.Url(QStringLiteral("/file?name=pacchetto.zip") + options);
    }
    // An address whose first request is cut after kCut bytes; the server counts the requests
    // of each address apart, so each use needs other options.
    QString CutOnceUrl(const QString& options) const {
        return Url(QStringLiteral("&cut=%1&cuts=1").arg(kCut) + options);
    }
    void Download(const QString& url, const QByteArray& expected = Archive()) {
        DownloadFile(url, Target(), Sha256(expected), kSize);
    }
    // A partial kept by a download of url, cut once, that was not retried.
    void KeepAPartial(const QString& url) {
        dmINet->SetRetryPolicy({0, std::chrono::milliseconds(10)});
        EXPECT_THROW(Download(url), EIncompleteBody);
        dmINet->SetRetryPolicy({3, std::chrono::milliseconds(10)});
        ASSERT_EQ(TestRoot::ReadBytes(Part()), Archive().left(kCut));
        ASSERT_TRUE(QFile::exists(Info()));
        EXPECT_EQ(TestRoot::ReadBytes(Target()), kOldContents);
    }
    // The download left the whole archive and nothing else.
    void ExpectWhole() const {
        EXPECT_EQ(TestRoot::ReadBytes(Target()), Archive());
        EXPECT_EQ(FolderEntries(FFolder->path()), QStringList{QStringLiteral("pacchetto.zip")});
    }
    // The download left the older copy and nothing else.
    void ExpectOldOnly() const {
        EXPECT_EQ(TestRoot::ReadBytes(Target()), kOldContents);
        EXPECT_EQ(FolderEntries(FFolder->path()), QStringList{QStringLiteral("pacchetto.zip")});
    }
    // What the server answered from its response number `first` on.
    Served ServedFrom(qsizetype first = 0) const {
        Served served;
        for (const auto& response : FServer.Responses().mid(first))
            served.append({response.Status, response.Bytes});
        return served;
    }

    ScopedINet FINet;
    std::unique_ptr<QTemporaryDir> FFiles = TestRoot::NewScratchDir();
    std::unique_ptr<QTemporaryDir> FFolder = TestRoot::NewScratchDir();
    HttpTestServer FServer{HttpTestServer::Options{nullptr, FFiles->path()}};
};

// A transfer that breaks off is taken up within the same download: the server sends only
// the rest, asked for with the validator of the first response.
TEST_F(ResumeTest, ATransferThatBreaksOffGoesOnWithTheRest) {
    SetTimeLimits(30, 1);
    const struct {
        const char* options;
        const char* validatorHeader; // the one If-Range names
        // A reset may discard the last bytes sent before it: what arrived is kept, less than
        // the cut.
        bool allOfTheCutArrives;
    } cases[] = {
        {"&cut=100000&cuts=1", "ETag", true},          // a short body
        {"&cut=100000&cuts=1&reset=1", "ETag", false}, // a connection reset
        {"&cut=100000&cuts=1&stall=1", "ETag", true},  // the stall limit
        {"&cut=100000&cuts=1&validator=lastmod", "Last-Modified", true},
        {"&cut=100000&cuts=1&validator=etag", "ETag", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        TestRoot::WriteBytes(Target(), kOldContents);
        const qsizetype before = FServer.Requests().size();
        WorkRecorder work;
        dmINet->SetWorkCallback(work.Callback());
        Download(Url(QLatin1String(c.options)));
        ExpectWhole();

        const auto requests = FServer.Requests().mid(before);
        ASSERT_EQ(requests.size(), 2);
        EXPECT_TRUE(requests.at(0).Header(QStringLiteral("Range")).isNull());
        const QString range = requests.at(1).Header(QStringLiteral("Range"));
        ASSERT_TRUE(range.startsWith(QStringLiteral("bytes=")) && range.endsWith(QLatin1Char('-')))
            << range.toStdString();
        const qint64 kept = range.mid(6, range.size() - 7).toLongLong();
        if (c.allOfTheCutArrives)
            EXPECT_EQ(kept, kCut);
        else
            EXPECT_TRUE(kept > 0 && kept <= kCut) << kept;
        const auto responses = FServer.Responses().mid(before);
        ASSERT_EQ(responses.size(), 2);
        EXPECT_EQ(responses.at(1).Status, 206);
        EXPECT_EQ(responses.at(1).Bytes, kSize - kept);
        // The validator the first response named (read back from a plain request).
        const QString validator = requests.at(1).Header(QStringLiteral("If-Range"));
        EXPECT_FALSE(validator.isEmpty());
        if (QLatin1String(c.validatorHeader) == QLatin1String("ETag"))
            EXPECT_TRUE(validator.startsWith(QLatin1Char('"'))) << validator.toStdString();
        else
            EXPECT_TRUE(validator.endsWith(QStringLiteral(" GMT"))) << validator.toStdString();
        // The events of the second transfer count the whole file.
        ASSERT_FALSE(work.Calls.isEmpty());
        EXPECT_EQ(work.Calls.last().State, TWorkState::wsEnd);
        EXPECT_EQ(work.Calls.last().Position, kSize);
        EXPECT_EQ(work.Calls.last().Max, kSize);
        dmINet->SetWorkCallback({});
    }
}

// Nothing is kept, and no second request made, for a download that no hash checks or whose
// response named no validator a request for the rest could use.
TEST_F(ResumeTest, WithoutAHashOrAValidatorNothingIsKept) {
    const struct {
        const char* options;
        bool hashed;
    } cases[] = {
        {"&cut=100000&validator=none", true},
        {"&cut=100000&validator=weak", true},
        {"&cut=100000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const qsizetype before = FServer.Requests().size();
        EXPECT_THROW(DownloadFile(Url(QLatin1String(c.options)), Target(),
                                  c.hashed ? Sha256(Archive()) : QString(), kSize),
                     EIncompleteBody);
        EXPECT_EQ(FServer.Requests().size(), before + 1);
        ExpectOldOnly();
    }
}

// Attempts go on while they bring more of the file, at most the policy's retries.
TEST_F(ResumeTest, RetriesEndWhenAnAttemptBringsNothing) {
    // The rest of the file never comes: one retry, and the kept part stays for a later run.
    EXPECT_THROW(Download(Url(QStringLiteral("&cutat=100000"))), EIncompleteBody);
    EXPECT_EQ(ServedFrom(), (Served{{200, kCut}, {206, 0}}));
    EXPECT_EQ(TestRoot::ReadBytes(Part()), Archive().left(kCut));
    EXPECT_TRUE(QFile::exists(Info()));
    EXPECT_EQ(TestRoot::ReadBytes(Target()), kOldContents);

    // Every response brings 1000 bytes: the first and three retries.
    const qsizetype before = FServer.Responses().size();
    EXPECT_THROW(Download(Url(QStringLiteral("&cut=1000"))), EIncompleteBody);
    EXPECT_EQ(ServedFrom(before), (Served{{200, 1000}, {206, 1000}, {206, 1000}, {206, 1000}}));
    EXPECT_EQ(TestRoot::ReadBytes(Part()), Archive().left(4000));
    EXPECT_EQ(TestRoot::ReadBytes(Target()), kOldContents);
}

TEST_F(ResumeTest, ALaterRunGoesOnFromWhatAnEarlierOneKept) {
    const QString url = CutOnceUrl(QString());
    KeepAPartial(url);
    TdmINet laterRun;
    dmINet = &laterRun;
    const qsizetype before = FServer.Requests().size();
    Download(url);
    ExpectWhole();
    EXPECT_EQ(ServedFrom(before), (Served{{206, kSize - kCut}}));
    EXPECT_EQ(FServer.Requests().last().Header(QStringLiteral("Range")),
              QStringLiteral("bytes=100000-"));
}

// Whatever casts doubt on the kept part gets the whole file, and a whole file is kept.
TEST_F(ResumeTest, AnyDoubtGetsTheWholeFile) {
    const auto changeServedFile = [this] {
        TestRoot::WriteBytes(ServedFile(), Archive('b'));
        QFile served(ServedFile());
        ASSERT_TRUE(served.open(QIODevice::ReadWrite));
        served.setFileTime(QDateTime::currentDateTimeUtc().addDays(1),
                           QFileDevice::FileModificationTime);
    };
    const struct {
        const char* name;
        const char* options;
        std::function<void()> meanwhile;
        Served served; // after the kept part
        char expected;
    } cases[] = {
        {"the file changed on the server", "&case=changed", changeServedFile, {{200, kSize}}, 'b'},
        {"the server ignores ranges", "&ranges=ignore", {}, {{200, kSize}}, 'a'},
        {"a 206 from another start", "&ranges=badstart", {}, {{206, kSize}, {200, kSize}}, 'a'},
        {"a 206 of another length",
         "&ranges=badtotal",
         {},
         {{206, kSize - kCut}, {200, kSize}},
         'a'},
        {"a 416", "&ranges=416", {}, {{416, 0}, {200, kSize}}, 'a'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot::WriteBytes(ServedFile(), Archive());
        TestRoot::WriteBytes(Target(), kOldContents);
        const QString url = CutOnceUrl(QLatin1String(c.options));
        KeepAPartial(url);
        if (c.meanwhile)
            c.meanwhile();
        const qsizetype before = FServer.Responses().size();
        Download(url, Archive(c.expected));
        EXPECT_EQ(TestRoot::ReadBytes(Target()), Archive(c.expected));
        EXPECT_EQ(FolderEntries(FFolder->path()), QStringList{QStringLiteral("pacchetto.zip")});
        EXPECT_EQ(ServedFrom(before), c.served);
    }
}

// A kept part that does not belong to this download is never continued.
TEST_F(ResumeTest, APartialOfAnotherDownloadIsStartedAgain) {
    const auto editInfo = [this](const QByteArray& from, const QByteArray& to) {
        QByteArray info = TestRoot::ReadBytes(Info());
        ASSERT_TRUE(info.contains(from));
        TestRoot::WriteBytes(Info(), info.replace(from, to));
    };
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"another address", [&] { editInfo("name=pacchetto.zip", "name=altro.zip"); }},
        {"another hash", [&] { editInfo(Sha256(Archive()).toLatin1(), QByteArray(64, '0')); }},
        {"a header in the validator", [&] { editInfo("validator \"", "validator \"\r\nX: 1\""); }},
        {"no info", [&] { QFile::remove(Info()); }},
        // Longer than the catalogue lists.
        {"too long", [&] { TestRoot::WriteBytes(Part(), Archive() + "more"); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot::WriteBytes(Target(), kOldContents);
        const QString url = CutOnceUrl(QStringLiteral("&case=%1").arg(++n));
        KeepAPartial(url);
        c.change();
        const qsizetype before = FServer.Requests().size();
        Download(url);
        ExpectWhole();
        ASSERT_EQ(FServer.Requests().size(), before + 1);
        EXPECT_TRUE(FServer.Requests().last().Header(QStringLiteral("Range")).isNull());
    }
}

// The file made of the kept part and the rest must have the hash: a wrong one is discarded
// with the partial, and the next download starts from nothing.
TEST_F(ResumeTest, AResumedFileIsCheckedAsAWhole) {
    const QString url = CutOnceUrl(QString());
    KeepAPartial(url);
    QByteArray kept = TestRoot::ReadBytes(Part());
    kept[500] = char(kept.at(500) ^ 1);
    TestRoot::WriteBytes(Part(), kept);
    const qsizetype before = FServer.Responses().size();
    EXPECT_THROW(Download(url), EChecksumMismatch);
    EXPECT_EQ(ServedFrom(before), (Served{{206, kSize - kCut}}));
    ExpectOldOnly();

    Download(url);
    ExpectWhole();
    EXPECT_EQ(ServedFrom(before + 1), (Served{{200, kSize}}));
}

// The operator's interruption removes what was kept, in the transfer and in the pause
// between two attempts.
TEST_F(ResumeTest, AnInterruptionLeavesNoPartial) {
    const auto abortWhen = [](std::function<bool(qint64, qint64, TWorkState)> when) {
        dmINet->SetWorkCallback([when](QObject*, qint64 position, qint64 max, TWorkState state,
                                       const QString&,
                                       bool& abort) { abort = when(position, max, state); });
    };
    // While the rest of a kept part arrives.
    const QString url = CutOnceUrl(QString());
    KeepAPartial(url);
    abortWhen([](qint64 position, qint64, TWorkState state) {
        return state == TWorkState::wsWork && position > kCut;
    });
    EXPECT_THROW(Download(url), EAbort);
    ExpectOldOnly();

    // In the pause before the next attempt: the wait event comes at once.
    dmINet->SetRetryPolicy({3, std::chrono::seconds(20)});
    bool begun = false;
    abortWhen([&begun](qint64, qint64 max, TWorkState state) {
        begun |= state == TWorkState::wsBegin;
        return begun && state == TWorkState::wsWork && max == 0;
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(Download(CutOnceUrl(QStringLiteral("&case=pause"))), EAbort);
    EXPECT_LT(clock.elapsed(), 10000);
    ExpectOldOnly();
}

// A partial that another download holds, or a link in its place, is left alone: the
// download gets the whole file as before.
// A part another download holds is left alone (a whole download goes to a fresh file); a link
// in the part's place is removed, never followed, and a part of the download's own made.
TEST_F(ResumeTest, AHeldPartialIsLeftAloneAndALinkInItsPlaceIsReplaced) {
    const QString url = CutOnceUrl(QString());
    KeepAPartial(url);
    const QByteArray kept = TestRoot::ReadBytes(Part());
    {
        PartialDownload other(Target(), url, Sha256(Archive()));
        ASSERT_TRUE(other.Open());
        const qsizetype before = FServer.Requests().size();
        Download(url);
        EXPECT_EQ(TestRoot::ReadBytes(Target()), Archive());
        EXPECT_EQ(FServer.Requests().size(), before + 1);
        EXPECT_TRUE(FServer.Requests().last().Header(QStringLiteral("Range")).isNull());
        other.Keep();
    }
    EXPECT_EQ(TestRoot::ReadBytes(Part()), kept);

    QFile::remove(Part());
    const QString elsewhere = FFiles->filePath(QStringLiteral("elsewhere"));
    TestRoot::WriteBytes(elsewhere, "not to be touched");
    ASSERT_EQ(
        symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(Part()).constData()),
        0);
    TestRoot::WriteBytes(Target(), kOldContents);
    dmINet->SetRetryPolicy({0, std::chrono::milliseconds(10)});
    EXPECT_THROW(Download(CutOnceUrl(QStringLiteral("&n=link"))), EIncompleteBody);
    EXPECT_EQ(TestRoot::ReadBytes(elsewhere), "not to be touched");
    EXPECT_FALSE(QFileInfo(Part()).isSymLink());
    EXPECT_EQ(TestRoot::ReadBytes(Part()), Archive().left(kCut));
    Download(CutOnceUrl(QStringLiteral("&n=link")));
    EXPECT_EQ(TestRoot::ReadBytes(elsewhere), "not to be touched");
    ExpectWhole();
}

} // namespace
