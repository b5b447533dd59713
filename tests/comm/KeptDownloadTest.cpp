/*
 * Tests KeptDownload, which fetches an address into a target and keeps the body with a record of
 * its validator in a KeptCopyStore. Later requests send If-None-Match or If-Modified-Since, and a
 * 304 restores the target from the kept copy. Fetch writes only the target; the caller's Keep or
 * Forget, after its own checks, decides what the store holds. The fixture serves files from
 * FServed under /file/, so tests change the served bytes and their time stamp, and they read or
 * damage the store's bytes and record files directly. Query items such as etag=0 and forged change
 * the headers the server sends.
 */
#include "comm/KeptDownload.h"
#include "CommPeers.h"
#include "CommTestSupport.h"
#include "TestRoot.h"
#include "comm/KeptCopyStore.h"
#include "comm/mxcomm.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <functional>

namespace {

// A text that gzip shrinks well, as a catalogue does.
QByteArray CatalogueText(const char* version) {
    // 400 rows that differ only in their number and version.
    QByteArray text;
    for (int row = 0; row < 400; ++row)
        text += "PKG" + QByteArray::number(row) + ";area;1.0." + version + ";setup.exe\r\n";
    return text;
}

class KeptDownloadTest : public ::testing::Test {
protected:
    QString Target() const { return FScratch->filePath(QStringLiteral("download.cds")); }
    QString Served() const { return FServed->filePath(QStringLiteral("ziplist.cds")); }
    QString Url(const QString& query = QString()) const {
        return FServer.Url(QStringLiteral("/file/ziplist.cds") + query);
    }
    void Serve(const QByteArray& bytes) const { TestRoot::WriteBytes(Served(), bytes); }
    // Moves the served file's time stamp into the past, as a file published a while ago.
    void Age(int seconds) const {
        // The time stamp is read first, so both access and modification times are set a fixed
        // number of seconds before it.
        struct stat now;
        ASSERT_EQ(stat(QFile::encodeName(Served()).constData(), &now), 0);
        const struct utimbuf times { now.st_mtime - seconds, now.st_mtime - seconds };
        ASSERT_EQ(utime(QFile::encodeName(Served()).constData(), &times), 0);
    }
    void Download(const QString& url, qint64 maxBytes = -1) const {
        // Keeps at once, as a caller that accepts every file would.
        KeptDownload::Fetch(url, Target(), maxBytes).Keep();
    }
    HttpTestServer::Request LastRequest() const { return FServer.Requests().last(); }
    HttpTestServer::Response LastResponse() const { return FServer.Responses().last(); }

    ScopedINet FINet;
    std::unique_ptr<QTemporaryDir> FScratch = TestRoot::NewScratchDir();
    std::unique_ptr<QTemporaryDir> FServed = TestRoot::NewScratchDir();
    // FServed is declared above, so it is already built when the server takes its path.
    HttpTestServer FServer{HttpTestServer::Options{nullptr, FServed->path()}};
    // Reads the store by address, to check what Fetch and Keep wrote.
    KeptCopyStore FStore;
    WorkRecorder FWork;
};

// The first request is unconditional and fills the store. With the target removed, the second must
// come from the kept copy on a 304 and still report begin and end. A changed file gives 200 and a
// new kept copy, and the request after that is a 304 again.
TEST_F(KeptDownloadTest, AnUnchangedFileComesFromTheKeptCopyAndAChangedOneReplacesIt) {
    Serve(CatalogueText("1"));
    Download(Url());
    EXPECT_EQ(LastRequest().Header(QStringLiteral("If-None-Match")), QString());
    EXPECT_EQ(LastResponse().Status, 200);
    EXPECT_EQ(TestRoot::ReadBytes(FStore.BytesFileName(Url())), CatalogueText("1"));

    // The second request names the kept copy; the answer brings no body.
    QFile::remove(Target());
    dmINet->SetWorkCallback(FWork.Callback());
    Download(Url());
    EXPECT_EQ(LastResponse().Status, 304);
    EXPECT_FALSE(LastRequest().Header(QStringLiteral("If-None-Match")).isEmpty());
    EXPECT_EQ(TestRoot::ReadBytes(Target()), CatalogueText("1"));
    ASSERT_FALSE(FWork.Calls.isEmpty());
    EXPECT_EQ(FWork.Calls.first().State, TWorkState::wsBegin);
    EXPECT_EQ(FWork.Calls.last().State, TWorkState::wsEnd);
    dmINet->SetWorkCallback({});

    Serve(CatalogueText("2"));
    Download(Url());
    EXPECT_EQ(LastResponse().Status, 200);
    EXPECT_EQ(TestRoot::ReadBytes(Target()), CatalogueText("2"));
    EXPECT_EQ(TestRoot::ReadBytes(FStore.BytesFileName(Url())), CatalogueText("2"));
    Download(Url());
    EXPECT_EQ(LastResponse().Status, 304);
    EXPECT_EQ(TestRoot::ReadBytes(Target()), CatalogueText("2"));
    // One request per download: the kept copy never replaces asking the server.
    EXPECT_EQ(FServer.Requests().size(), 4);
}

// The caller decides, once it has checked the file: keep what arrived, or forget the copy.
TEST_F(KeptDownloadTest, WhatArrivedIsKeptOnlyWhenTheCallerSaysSo) {
    Serve(CatalogueText("1"));
    const KeptDownload first = KeptDownload::Fetch(Url(), Target(), -1);
    EXPECT_EQ(TestRoot::ReadBytes(Target()), CatalogueText("1"));
    EXPECT_FALSE(QFile::exists(FStore.RecordFileName(Url())));
    first.Keep();
    ASSERT_TRUE(FStore.Find(Url(), -1).has_value());

    QFile::remove(Target());
    const KeptDownload second = KeptDownload::Fetch(Url(), Target(), -1);
    EXPECT_EQ(LastResponse().Status, 304);
    EXPECT_EQ(TestRoot::ReadBytes(Target()), CatalogueText("1"));
    second.Forget();
    EXPECT_FALSE(QFile::exists(FStore.RecordFileName(Url())));
    EXPECT_FALSE(QFile::exists(FStore.BytesFileName(Url())));
    KeptDownload::Fetch(Url(), Target(), -1);
    EXPECT_EQ(LastRequest().Header(QStringLiteral("If-None-Match")), QString());
}

// Each kind of damage must make the next request unconditional and get a 200 whose body rebuilds
// the kept copy.
TEST_F(KeptDownloadTest, AKeptCopyThatIsNotWholeIsNeverUsed) {
    const auto write = [this](const QString& name, const QByteArray& bytes) {
        TestRoot::WriteBytes(name, bytes);
    };
    const struct {
        const char* Name;
        std::function<void()> Damage;
    } cases[] = {
        {"bytes changed", [&] { write(FStore.BytesFileName(Url()), CatalogueText("9")); }},
        {"bytes cut short",
         [&] { write(FStore.BytesFileName(Url()), CatalogueText("1").chopped(1)); }},
        {"bytes missing", [&] { QFile::remove(FStore.BytesFileName(Url())); }},
        {"record missing", [&] { QFile::remove(FStore.RecordFileName(Url())); }},
        {"record cut short",
         [&] {
             write(FStore.RecordFileName(Url()),
                   TestRoot::ReadBytes(FStore.RecordFileName(Url())).chopped(3));
         }},
        {"record of another hash",
         [&] {
             // Puts a 0 before the hash and trims the end before adding a newline back: the record
             // keeps its length but names other bytes.
             QByteArray record = TestRoot::ReadBytes(FStore.RecordFileName(Url()));
             record.replace("sha256 ", "sha256 0");
             record.chop(2);
             write(FStore.RecordFileName(Url()), record + '\n');
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Serve(CatalogueText("1"));
        Download(Url());
        ASSERT_TRUE(FStore.Find(Url(), -1).has_value());
        c.Damage();
        // Serving the same bytes again gives a new time stamp, so a date validator would also
        // change.
        Serve(CatalogueText("1")); // the same bytes, a new time stamp
        Download(Url());
        EXPECT_EQ(LastRequest().Header(QStringLiteral("If-None-Match")), QString());
        EXPECT_EQ(LastRequest().Header(QStringLiteral("If-Modified-Since")), QString());
        EXPECT_EQ(LastResponse().Status, 200);
        EXPECT_EQ(TestRoot::ReadBytes(Target()), CatalogueText("1"));
        // The whole body made the kept copy whole again.
        const auto kept = FStore.Find(Url(), -1);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->Bytes, CatalogueText("1"));
    }
}

// A failed transfer leaves the earlier target, kept bytes and record all as they were.
TEST_F(KeptDownloadTest, AFailedTransferLeavesTheKeptCopyAndTheTarget) {
    Serve(CatalogueText("1"));
    Download(Url());
    const QByteArray record = TestRoot::ReadBytes(FStore.RecordFileName(Url()));
    const struct {
        const char* Name;
        std::function<void()> Break;
        qint64 MaxBytes;
    } cases[] = {
        {"file gone", [&] { QFile::remove(Served()); }, -1},
        {"changed file beyond the limit", [&] { Serve(CatalogueText("2") + "more"); },
         CatalogueText("1").size() + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Break();
        EXPECT_THROW(Download(Url(), c.MaxBytes), Exception);
        EXPECT_EQ(TestRoot::ReadBytes(Target()), CatalogueText("1"));
        EXPECT_EQ(TestRoot::ReadBytes(FStore.BytesFileName(Url())), CatalogueText("1"));
        EXPECT_EQ(TestRoot::ReadBytes(FStore.RecordFileName(Url())), record);
    }
}

// Find honours the limit: a copy of size bytes is found under a limit of size, not under size - 1.
TEST_F(KeptDownloadTest, AKeptCopyBeyondTheLimitIsNotUsed) {
    Serve(CatalogueText("1"));
    Download(Url());
    const qint64 size = CatalogueText("1").size();
    EXPECT_TRUE(FStore.Find(Url(), size).has_value());
    EXPECT_FALSE(FStore.Find(Url(), size - 1).has_value());
    try {
        Download(Url(), size - 1);
        ADD_FAILURE() << "the kept copy passed a lower limit";
    } catch (const EBodyTooLarge&) {
    }
    // The copy above the limit was not named in the request.
    EXPECT_EQ(LastRequest().Header(QStringLiteral("If-None-Match")), QString());
}

// Kept downloads ask for gzip and count their limit in decoded bytes; DownloadFile asks for no
// encoding.
TEST_F(KeptDownloadTest, TheTransferIsCompressedAndTheDecodedBytesCount) {
    const QByteArray text = CatalogueText("1");
    Serve(text);
    Download(Url());
    EXPECT_TRUE(LastRequest().Header(QStringLiteral("Accept-Encoding")).contains("gzip"));
    // Less than a quarter of the text went over the wire.
    EXPECT_LT(LastResponse().Bytes * 4, text.size()) << "sent compressed";
    EXPECT_EQ(TestRoot::ReadBytes(Target()), text);
    EXPECT_EQ(TestRoot::ReadBytes(FStore.BytesFileName(Url())), text);

    // The limit applies to the decoded bytes: more than were sent, fewer than the file.
    QFile::remove(FStore.RecordFileName(Url()));
    EXPECT_THROW(Download(Url(), text.size() - 1), EBodyTooLarge);
    EXPECT_EQ(TestRoot::ReadBytes(Target()), text);
    Download(Url(), text.size());
    EXPECT_EQ(TestRoot::ReadBytes(Target()), text);

    // Archives are fetched as they lie on the server.
    DownloadFile(Url(), Target());
    // No Accept-Encoding, so the whole file went over the wire.
    EXPECT_EQ(LastRequest().Header(QStringLiteral("Accept-Encoding")), QString());
    EXPECT_EQ(LastResponse().Bytes, text.size());
}

// Without an entity tag, the date is the validator; but a file changed again within the
// second it was sent keeps its date, so a date that close to the answer's own is not used.
TEST_F(KeptDownloadTest, ALastModifiedDateServesOnlyWhenItIsOlderThanTheAnswer) {
    // etag=0 leaves out the entity tag, so only the date can serve as a validator.
    const QString url = Url(QStringLiteral("?etag=0"));
    // Early in a second, so that the answer comes within the second of the file's date.
    while (QDateTime::currentMSecsSinceEpoch() % 1000 > 200)
        QThread::msleep(10);
    Serve(CatalogueText("1"));
    Download(url);
    EXPECT_FALSE(FStore.Find(url, -1).has_value());
    Serve(CatalogueText("2"));
    Download(url);
    EXPECT_EQ(LastRequest().Header(QStringLiteral("If-Modified-Since")), QString());
    EXPECT_EQ(TestRoot::ReadBytes(Target()), CatalogueText("2"));

    // Ten seconds older than the answer, the date is kept; the next request sends
    // If-Modified-Since and gets a 304.
    Age(10);
    Download(url);
    Download(url);
    EXPECT_FALSE(LastRequest().Header(QStringLiteral("If-Modified-Since")).isEmpty());
    EXPECT_EQ(LastRequest().Header(QStringLiteral("If-None-Match")), QString());
    EXPECT_EQ(LastResponse().Status, 304);
    EXPECT_EQ(TestRoot::ReadBytes(Target()), CatalogueText("2"));
}

// An answer forged on the way can carry a Last-Modified still to come; asked whether the file
// changed since then, the server would say no to every later request, whatever it published.
TEST_F(KeptDownloadTest, ALastModifiedStillToComeIsNeitherKeptNorUsed) {
    const QString future = QStringLiteral("Thu, 01 Jan 2099 00:00:00 GMT");
    const struct {
        const char* Name;
        const char* Date;
    } cases[] = {
        {"without a Date", "none"},
        {"with a Date later still", "Fri, 02 Jan 2099 00:00:00 GMT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case forges a Last-Modified in 2099, either without a Date header or with one even
        // later.
        const QString url =
            Url(QStringLiteral("?etag=0&forged=1&lastmod=%1&date=%2")
                    .arg(QString::fromLatin1(QUrl::toPercentEncoding(future)),
                         QString::fromLatin1(QUrl::toPercentEncoding(QLatin1String(c.Date)))));
        Serve(CatalogueText("1"));
        Age(10);
        Download(url);
        EXPECT_EQ(LastResponse().Status, 200);
        // The future date is not kept, and the next request asks without it.
        EXPECT_FALSE(FStore.Find(url, -1).has_value());
        Serve(CatalogueText("2"));
        Download(url);
        EXPECT_EQ(LastRequest().Header(QStringLiteral("If-Modified-Since")), QString());
        EXPECT_EQ(TestRoot::ReadBytes(Target()), CatalogueText("2"));
    }

    // A copy kept with such a date before is not used either.
    const QString url = Url(QStringLiteral("?etag=0"));
    Serve(CatalogueText("3"));
    Age(10);
    Download(url);
    ASSERT_TRUE(FStore.Find(url, -1).has_value());
    QByteArray record = TestRoot::ReadBytes(FStore.RecordFileName(url));
    // Replaces the whole last-modified line of the record with the future date.
    record.replace(QRegularExpression(QStringLiteral("last-modified [^\n]*"))
                       .match(QString::fromLatin1(record))
                       .captured()
                       .toLatin1(),
                   "last-modified " + future.toLatin1());
    ASSERT_TRUE(record.contains("last-modified Thu, 01 Jan 2099"));
    TestRoot::WriteBytes(FStore.RecordFileName(url), record);
    // A record carrying a future date is not found, so it is not used.
    EXPECT_FALSE(FStore.Find(url, -1).has_value());
}

// The store is shared by the users of the suite's group: what one creates, the next must be
// able to replace, whatever the umask of the first.
TEST_F(KeptDownloadTest, KeptFilesAndTheirFolderAreWritableByTheGroup) {
    // Umask 022 would strip group write, yet the folder must be 0775 and the files 0664; the old
    // umask is restored at once for the following tests.
    const mode_t previous = umask(022);
    Serve(CatalogueText("1"));
    Download(Url());
    umask(previous);
    EXPECT_EQ(TestRoot::OwnershipOf(KeptCopyStore::DefaultFolder()).mode & 07777, 0775u);
    EXPECT_EQ(TestRoot::OwnershipOf(FStore.BytesFileName(Url())).mode & 07777, 0664u);
    EXPECT_EQ(TestRoot::OwnershipOf(FStore.RecordFileName(Url())).mode & 07777, 0664u);
}

} // namespace
