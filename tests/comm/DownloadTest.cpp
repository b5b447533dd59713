/*
 * Checks DownloadFile and the progress callback of dmINet against a local HTTP test server, whose
 * query string picks the body size, how its end is marked (declared length, chunked or connection
 * close), pacing, drops, statuses and extra headers. Each fixture has its own dmINet, a scratch
 * folder and a server. Most cases first write an old target, so that any failure or abort can be
 * shown to leave it byte for byte with no other entry beside it. WorkRecorder captures the begin,
 * work and end events and can set abort at a chosen call, which lets the abort tests reach each
 * phase of a transfer. The last tests drive HttpClient directly, check EscapeUrl, names that need
 * escaping, and HTTPS trust through an installed certificate.
 */
#include "CommPeers.h"
#include "CommTestSupport.h"
#include "PeakMemory.h"
#include "TestRoot.h"
#include "comm/mxcomm.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Written before most downloads; ExpectUntouched compares the target with it to show that a failed
// or aborted download changed nothing.
const QByteArray kOldContents = "the previous catalogue\r\n";

// FINet is declared first, so the dmINet it installs is built before the scratch folder, server
// and recorder and destroyed after them.
class DownloadTest : public ::testing::Test {
protected:
    // A fixed name in the scratch folder, so the folder's contents can be compared with a
    // one-entry list.
    QString Target() const { return FScratch->filePath(QStringLiteral("ziplist.cds")); }
    void WriteOldTarget() const { TestRoot::WriteBytes(Target(), kOldContents); }

    // The download must have left the folder as it was: the old target byte for byte
    // and nothing else.
    void ExpectUntouched() const {
        EXPECT_EQ(TestRoot::ReadBytes(Target()), kOldContents);
        // A temporary file left beside the target would show up here as a second entry.
        EXPECT_EQ(FolderEntries(FScratch->path()), QStringList{QStringLiteral("ziplist.cds")});
    }

    ScopedINet FINet;
    // Each test gets its own folder, removed when the QTemporaryDir is destroyed.
    std::unique_ptr<QTemporaryDir> FScratch = TestRoot::NewScratchDir();
    HttpTestServer FServer;
    WorkRecorder FWork;
};

// Each case is one way of ending a body; declared is the length the server announces, and 0 where
// none is announced (chunked or close-delimited).
TEST_F(DownloadTest, BodiesArriveWhole) {
    struct Case {
        const char* query;
        qsizetype size;
        qint64 declared;
    };
    // For the chunked case 300000 bytes arrive in pieces of 7000 with no length announced, so Max
    // stays 0 on every call and the end event reports 0, not 300000.
    const Case cases[] = {
        {"/data?size=300000", 300000, 300000},
        {"/data?size=300000&mode=chunked&chunk=7000", 300000, 0},
        {"/data?size=300000&mode=close", 300000, 0},
        {"/data?size=5000&chunk=1000&delay=30", 5000, 5000}, // a slow body
        {"/data?size=1", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // The target is written again and the calls cleared, so each case shows its own
        // replacement and only its own events.
        WriteOldTarget();
        FWork.Calls.clear();
        dmINet->SetWorkCallback(FWork.Callback());
        EXPECT_TRUE(DownloadFile(FServer.Url(QLatin1String(c.query)), Target()));
        EXPECT_EQ(TestRoot::ReadBytes(Target()), Pattern(c.size));
        EXPECT_EQ(FolderEntries(FScratch->path()), QStringList{QStringLiteral("ziplist.cds")});

        // Begin, at least one work report and end.
        ASSERT_GE(FWork.Calls.size(), 3);
        const auto& first = FWork.Calls.first();
        const auto& last = FWork.Calls.last();
        EXPECT_EQ(first.State, TWorkState::wsBegin);
        EXPECT_EQ(first.Position, 0);
        EXPECT_EQ(last.State, TWorkState::wsEnd);
        EXPECT_EQ(last.Position, c.declared); // the declared length, not the count received
        // The position grows; only the last one repeats while the file is flushed.
        qint64 previous = 0;
        // Walks only the middle calls, skipping the begin event at index 0 and the end event at
        // the back.
        for (qsizetype i = 1; i + 1 < FWork.Calls.size(); ++i) {
            const auto& work = FWork.Calls.at(i);
            EXPECT_EQ(work.State, TWorkState::wsWork);
            // Reports at the full size may repeat while the file is flushed; any other must be
            // strictly above the one before. For a 300000 body, 7000, 14000, …, 300000, 300000
            // passes; a repeated 14000 would fail.
            if (work.Position != c.size) {
                EXPECT_GT(work.Position, previous);
            }
            previous = work.Position;
        }
        // The work reports end at the count actually received, even where the end event reports 0
        // for an undeclared length.
        EXPECT_EQ(previous, c.size);
        for (const auto& call : FWork.Calls)
            EXPECT_EQ(call.Max, c.declared);
        EXPECT_EQ(dmINet->WorkState(), TWorkState::wsEnd);
    }
}

// A zero-length body still replaces the old target with an empty file rather than leaving it or
// deleting it.
TEST_F(DownloadTest, EmptyBodyReplacesTheTarget) {
    WriteOldTarget();
    dmINet->SetWorkCallback(FWork.Callback());
    // The return value is not checked here; the target's contents show the result.
    DownloadFile(FServer.Url(QStringLiteral("/data?size=0")), Target());
    EXPECT_TRUE(QFile::exists(Target()));
    EXPECT_EQ(TestRoot::ReadBytes(Target()), QByteArray());
    // Begin and end at the least; any calls between them are work reports, all at position 0.
    ASSERT_GE(FWork.Calls.size(), 2);
    EXPECT_EQ(FWork.Calls.first().State, TWorkState::wsBegin);
    EXPECT_EQ(FWork.Calls.last().State, TWorkState::wsEnd);
    for (const auto& call : FWork.Calls) {
        EXPECT_EQ(call.Position, 0);
        if (&call != &FWork.Calls.first() && &call != &FWork.Calls.last()) {
            EXPECT_EQ(call.State, TWorkState::wsWork); // while the file is flushed
        }
    }
}

// Checks what goes on the wire: the request line and the Accept and User-Agent values the program
// sends, with no Proxy-Authorization header.
TEST_F(DownloadTest, SendsOneHttp11GetWithTheProgramsHeaders) {
    // Without a scheme the address is taken as http.
    DownloadFile(QStringLiteral("127.0.0.1:%1/data?size=10").arg(FServer.Port()), Target());
    const auto requests = FServer.Requests();
    // Exactly one request: nothing is sent before or after the GET.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0).Line, QStringLiteral("GET /data?size=10 HTTP/1.1"));
    EXPECT_EQ(requests.at(0).Header(QStringLiteral("Accept")), QStringLiteral("text/html, */*"));
    EXPECT_EQ(requests.at(0).Header(QStringLiteral("User-Agent")),
              QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    EXPECT_TRUE(requests.at(0).Header(QStringLiteral("Proxy-Authorization")).isNull());
}

// Each case must raise an Exception whose whole message matches the pattern, and leave the old
// target as it was.
TEST_F(DownloadTest, FailuresLeaveTheTargetAsItWas) {
    struct Case {
        const char* query;
        QString message; // a regular expression for the whole message
    };
    // Status errors and a 302 fail with the status line. A drop after 200000 bytes with reset=1
    // gives a socket error carrying the errno text. Without the reset, a declared length yields
    // "arrived 200000 of the 500000 announced", while a chunked body yields "the connection closed
    // after 200000 bytes".
    const Case cases[] = {
        {"/status?code=404&reason=Not%20Found", QStringLiteral("404 Not Found")},
        {"/status?code=500&reason=Internal%20Server%20Error",
         QStringLiteral("500 Internal Server Error")},
        {"/redirect", QStringLiteral("302 Found")},
        {"/data?size=500000&drop=200000&reset=1",
         QStringLiteral("Socket Error # %1\n%2").arg(ECONNRESET).arg(qt_error_string(ECONNRESET))},
        {"/data?size=500000&drop=200000",
         QStringLiteral("La risposta del server a .+ è incompleta: arrivati 200000 byte dei "
                        "500000 annunciati\\.")},
        {"/data?size=500000&mode=chunked&drop=200000",
         QStringLiteral("La risposta del server a .+ è incompleta: la connessione si è chiusa "
                        "dopo 200000 byte\\.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        WriteOldTarget();
        // The EAbort handler comes first, so a silent abort fails the case instead of being
        // matched as an error message.
        try {
            DownloadFile(FServer.Url(QLatin1String(c.query)), Target());
            ADD_FAILURE() << "no error";
        } catch (const EAbort&) {
            ADD_FAILURE() << "silent abort";
        } catch (const Exception& error) {
            // anchoredPattern makes the pattern cover the whole message, so extra text fails; ".+"
            // stands for the address in the message.
            const QRegularExpression expected(QRegularExpression::anchoredPattern(c.message));
            EXPECT_TRUE(expected.match(error.Message()).hasMatch()) << error.what();
        }
        ExpectUntouched();
    }
    // The redirection was not followed: one request per case.
    EXPECT_EQ(FServer.Requests().size(), static_cast<qsizetype>(std::size(cases)));
}

// DownloadFile's third argument is an expected SHA-256; a body without that hash is thrown away
// and the old target stays.
TEST_F(DownloadTest, AnExpectedHashKeepsOnlyABodyThatHasIt) {
    // Lower-case hex of the SHA-256 of the bytes.
    const auto sha256 = [](const QByteArray& bytes) {
        return QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    };
    QByteArray tampered = Pattern(300000);
    // Byte 150000 of the pattern is 150000 % 251 = 153; flipping its low bit gives 152, so the
    // length is the same and only one byte differs.
    tampered[150000] = char(tampered.at(150000) ^ 1);
    struct Case {
        const char* query;
        QString expected; // empty: no check
        bool kept;
    };
    // Upper-case hex is accepted, so the comparison ignores case, and an empty string skips the
    // check. The 299999 body is whole as declared but has the wrong hash, the 63-character prefix
    // is not a whole hash, and the empty body is checked against the hash of one byte.
    const Case cases[] = {
        {"/data?size=300000", sha256(Pattern(300000)), true},
        {"/data?size=300000", sha256(Pattern(300000)).toUpper(), true},
        {"/data?size=300000&mode=chunked&chunk=7000", sha256(Pattern(300000)), true},
        {"/data?size=300000", QString(), true},
        {"/data?size=300000", sha256(tampered), false},        // one byte differs
        {"/data?size=299999", sha256(Pattern(300000)), false}, // cut short, length declared
        {"/data?size=300000", sha256(Pattern(300000)).left(63), false}, // a malformed hash
        {"/data?size=0", sha256(Pattern(1)), false},
    };
    for (const Case& c : cases) {
        // Query and expected hash together name the case in a failure report.
        SCOPED_TRACE(c.query + (" " + c.expected.toStdString()));
        WriteOldTarget();
        try {
            DownloadFile(FServer.Url(QLatin1String(c.query)), Target(), c.expected);
            EXPECT_TRUE(c.kept);
            EXPECT_EQ(
                TestRoot::ReadBytes(Target()),
                Pattern(QUrlQuery(QUrl(QLatin1String(c.query))).queryItemValue("size").toInt()));
            EXPECT_EQ(FolderEntries(FScratch->path()), QStringList{QStringLiteral("ziplist.cds")});
        } catch (const EChecksumMismatch& error) {
            EXPECT_FALSE(c.kept);
            EXPECT_EQ(error.Message(), QStringLiteral("Il checksum dell'archivio %1 non "
                                                      "corrisponde: il file scaricato è stato "
                                                      "scartato.")
                                           .arg(Target()));
            ExpectUntouched();
        }
    }
}

// A body longer than the limit is refused by its declared length before any of it is
// written, or as soon as it passes the limit when no length is declared.
TEST_F(DownloadTest, ABodyBeyondTheLimitIsStoppedAtOnce) {
    // The limit is inclusive: a body of 1221 bytes is kept and one of 1222 is refused.
    constexpr qint64 kLimit = 1221;
    // The 400 MB declared body can be refused from its header alone; the chunked and
    // close-delimited ones only once their count passes 1221.
    const struct {
        const char* query;
        bool kept;
    } cases[] = {
        {"/data?size=419430400", false}, // 400 MB, declared
        {"/data?size=419430400&mode=chunked&chunk=1000", false},
        {"/data?size=419430400&mode=close", false},
        {"/data?size=1222", false},
        {"/data?size=1221", true},
        {"/data?size=1221&mode=chunked&chunk=100", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        WriteOldTarget();
        FWork.Calls.clear();
        dmINet->SetWorkCallback(FWork.Callback());
        QElapsedTimer clock;
        clock.start();
        const QString url = FServer.Url(QLatin1String(c.query));
        try {
            DownloadFile(url, Target(), QString(), kLimit);
            EXPECT_TRUE(c.kept);
            // Only the cases of exactly 1221 bytes are kept, so Pattern(kLimit) is their whole
            // body.
            EXPECT_EQ(TestRoot::ReadBytes(Target()), Pattern(kLimit));
        } catch (const EBodyTooLarge& error) {
            EXPECT_FALSE(c.kept);
            EXPECT_EQ(error.Message(), QStringLiteral("La risposta del server a %1 supera i 1221 "
                                                      "byte attesi: il file scaricato è stato "
                                                      "scartato.")
                                           .arg(url));
            // Well under the time that reading 400 MB would take: the rest of the body was not
            // waited for.
            EXPECT_LT(clock.elapsed(), 1500);
            // No progress is reported past the limit, so the piece that crosses it is never
            // reported.
            for (const auto& call : FWork.Calls)
                EXPECT_LE(call.Position, kLimit);
            ExpectUntouched();
        }
    }
}

// Neither a part of a body nor no body at all is a whole file, whatever the status says.
TEST_F(DownloadTest, ResponsesWithoutTheWholeBodyFail) {
    // 206 and 204 fail as status errors even though they are 2xx codes, because they bring no
    // whole file. The declare=1000 cases pit an announced 1000 against the 500 bytes sent, with or
    // without the chunked encoding.
    const struct {
        const char* query;
        int status; // 0: not a status error
        QString message;
    } cases[] = {
        {"/data?size=300&code=206&reason=Partial%20Content", 206,
         QStringLiteral("Il server ha risposto \"206 Partial Content\" senza inviare il file "
                        "intero.")},
        {"/data?size=0&code=204&reason=No%20Content", 204,
         QStringLiteral("Il server ha risposto \"204 No Content\" senza inviare il file "
                        "intero.")},
        // A second length that contradicts the body, or one beside the chunked encoding.
        {"/data?size=500&declare=1000", 0,
         QStringLiteral("La risposta del server a %1 è incompleta: arrivati 500 byte dei 1000 "
                        "annunciati.")},
        {"/data?size=500&mode=chunked&declare=1000", 0,
         QStringLiteral("La risposta del server a %1 è incompleta: arrivati 500 byte dei 1000 "
                        "annunciati.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        WriteOldTarget();
        const QString url = FServer.Url(QLatin1String(c.query));
        try {
            DownloadFile(url, Target());
            ADD_FAILURE() << "no error";
        } catch (const EHttpProtocolError& error) {
            // The error code is the HTTP status of the response.
            EXPECT_EQ(error.ErrorCode(), c.status);
            EXPECT_EQ(error.Message(), c.message);
        } catch (const EIncompleteBody& error) {
            EXPECT_EQ(c.status, 0);
            // The address fills the %1 of the expected message.
            EXPECT_EQ(error.Message(), c.message.arg(url));
        }
        ExpectUntouched();
    }
}

// Without an old target, a failing status must leave the folder empty: no empty or temporary file
// is made.
TEST_F(DownloadTest, StatusErrorWithoutTargetCreatesNothing) {
    EXPECT_THROW(
        DownloadFile(FServer.Url(QStringLiteral("/status?code=404&reason=Not%20Found")), Target()),
        EHttpProtocolError);
    EXPECT_TRUE(FolderEntries(FScratch->path()).isEmpty());
}

// abortAtCall is the index of the call that sets abort: 0 is the begin event, 1 the first piece,
// and later indices fall during a paced body.
TEST_F(DownloadTest, AbortFromTheCallbackIsTheSilentAbort) {
    struct Case {
        const char* query;
        int abortAtCall;
    };
    const Case cases[] = {
        {"/data?size=300000", 0},                                  // at the begin event
        {"/data?size=300000&chunk=1000&delay=30", 1},              // at the first piece
        {"/data?size=300000&chunk=1000&delay=30", 3},              // during a slow body
        {"/data?size=300000&mode=chunked&chunk=1000&delay=30", 2}, // with an unknown length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        WriteOldTarget();
        FWork.Calls.clear();
        FWork.AbortAtCall = c.abortAtCall;
        dmINet->SetWorkCallback(FWork.Callback());
        try {
            DownloadFile(FServer.Url(QLatin1String(c.query)), Target());
            ADD_FAILURE() << "no abort";
        } catch (const EAbort& abort) {
            // The abort comes through as EAbort carrying this fixed message.
            EXPECT_EQ(abort.Message(), QStringLiteral("Operation aborted"));
        }
        // With abortAtCall 3, four calls are recorded: the fourth asked for the abort and no
        // report came after it.
        EXPECT_EQ(FWork.Calls.size(), c.abortAtCall + 1); // no call after the abort
        ExpectUntouched();
    }
}

// The server sends 1000 bytes and then waits 3 s before the next 1000; the third call must be a
// work report made during that wait, which is what lets an abort take effect before the rest
// arrives.
TEST_F(DownloadTest, AStalledBodyStillReportsWorkSoItCanBeAborted) {
    WriteOldTarget();
    FWork.AbortAtCall = 2; // begin, the first piece, then a report while the body stalls
    dmINet->SetWorkCallback(FWork.Callback());
    EXPECT_THROW(DownloadFile(FServer.Url(QStringLiteral("/data?size=2000&chunk=1000&delay=3000")),
                              Target()),
                 EAbort);
    ASSERT_EQ(FWork.Calls.size(), 3);
    EXPECT_EQ(FWork.Calls[2].State, TWorkState::wsWork);
    // During the stall the position stays at the 1000 bytes already received.
    EXPECT_EQ(FWork.Calls[2].Position, 1000);
    ExpectUntouched();
}

// With both limits at 2 s, waiting to connect, waiting for a response and a stalled body each end
// in ETIMEDOUT with the reason in the message.
TEST_F(DownloadTest, WaitingReportsWorkAndEndsAtTheTimeLimit) {
    // Lives through every case, so its port stays bound and the connection is never accepted.
    const UnacceptingListener listener;
    SetTimeLimits(2, 2);
    struct Case {
        const char* name;
        QString url;
        QString reason;
    };
    const Case cases[] = {
        {"no response", FServer.Url(QStringLiteral("/silent")),
         QStringLiteral("Dal server non è arrivato più nulla per 2 secondi.")},
        {"no connection", QStringLiteral("http://127.0.0.1:%1/x").arg(listener.Port()),
         QStringLiteral("Il server non ha accettato la connessione entro 2 secondi.")},
        {"body stalls", FServer.Url(QStringLiteral("/data?size=2000&chunk=1000&delay=60000")),
         QStringLiteral("Dal server non è arrivato più nulla per 2 secondi.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteOldTarget();
        FWork.Calls.clear();
        dmINet->SetWorkCallback(FWork.Callback());
        QElapsedTimer clock;
        clock.start();
        try {
            DownloadFile(c.url, Target());
            ADD_FAILURE() << "no error";
        } catch (const ESocketError& error) {
            EXPECT_EQ(error.ErrorCode(), ETIMEDOUT);
            EXPECT_EQ(error.Message(),
                      QStringLiteral("Socket Error # %1\n%2").arg(ETIMEDOUT).arg(c.reason));
        }
        // Far below the built-in limits of 30 and 60 seconds: the configured ones applied.
        EXPECT_LT(clock.elapsed(), 20000);
        EXPECT_GE(FWork.Calls.size(), 2); // the wait was reported
        ExpectUntouched();
    }
}

// One byte a second never trips the stall limit: the minimum speed ends it, counted from
// the first byte of the answer.
TEST_F(DownloadTest, ABodyBelowTheMinimumSpeedFails) {
    // With a stall limit of 30 s, only the minimum speed of 1000 bytes a second over 2 s can end
    // the first case.
    SetTimeLimits(30, 30);
    SetMinimumSpeed(1000, 2);
    const struct {
        const char* query;
        bool kept;
    } cases[] = {
        {"/data?size=40&chunk=1&delay=250", false},        // 4 bytes a second for 10 s
        {"/data?size=300000&chunk=10000&delay=100", true}, // 100 KB a second for 3 s
        {"/data?size=20000&chunk=5000&delay=1500", true},  // bursts, enough on average
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        WriteOldTarget();
        QElapsedTimer clock;
        clock.start();
        try {
            DownloadFile(FServer.Url(QLatin1String(c.query)), Target());
            EXPECT_TRUE(c.kept);
            EXPECT_EQ(
                TestRoot::ReadBytes(Target()),
                Pattern(QUrlQuery(QUrl(QLatin1String(c.query))).queryItemValue("size").toInt()));
        } catch (const ESocketError& error) {
            EXPECT_FALSE(c.kept);
            EXPECT_EQ(error.ErrorCode(), ETIMEDOUT);
            EXPECT_EQ(error.Message(),
                      QStringLiteral("Socket Error # %1\nIl server invia i dati troppo lentamente: "
                                     "meno di 1000 byte al secondo negli ultimi 2 secondi.")
                          .arg(ETIMEDOUT));
            // The slow body would need about 10 s; the speed check ended it well before.
            EXPECT_LT(clock.elapsed(), 8000);
            ExpectUntouched();
        }
    }
}

// Before any response there is no begin event: the three calls are plain work reports at position
// 0 with Max 0, and the third one aborts.
TEST_F(DownloadTest, WhileWaitingWorkIsReportedAtPositionZeroAndCanBeAborted) {
    const UnacceptingListener listener;
    SetTimeLimits(30, 30);
    const struct {
        const char* name;
        QString url;
    } cases[] = {
        {"waiting for the response", FServer.Url(QStringLiteral("/silent"))},
        {"connecting", QStringLiteral("http://127.0.0.1:%1/x").arg(listener.Port())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteOldTarget();
        FWork.Calls.clear();
        FWork.AbortAtCall = 2;
        dmINet->SetWorkCallback(FWork.Callback());
        EXPECT_THROW(DownloadFile(c.url, Target()), EAbort);
        ASSERT_EQ(FWork.Calls.size(), 3);
        for (const auto& call : FWork.Calls) {
            EXPECT_EQ(call.State, TWorkState::wsWork);
            EXPECT_EQ(call.Position, 0);
            EXPECT_EQ(call.Max, 0);
        }
        ExpectUntouched();
    }
    // The request was sent while the connection could be made.
    EXPECT_EQ(FServer.Requests().size(), 1);
}

// Abort set during the end event has no effect: the download completes, the end is reported once,
// and the target holds the new body.
TEST_F(DownloadTest, AbortAskedAtTheEndIsIgnored) {
    WriteOldTarget();
    int ends = 0;
    dmINet->SetWorkCallback(
        [&](QObject*, qint64, qint64, TWorkState state, const QString&, bool& abort) {
            ends += state == TWorkState::wsEnd;
            abort = state == TWorkState::wsEnd;
        });
    DownloadFile(FServer.Url(QStringLiteral("/data?size=100")), Target());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(TestRoot::ReadBytes(Target()), Pattern(100));
}

// Once the whole body has arrived, the work event at its length comes before the file is
// flushed and replaces the target, and repeats while the flush lasts: an abort there keeps
// the old target and leaves no temporary file.
TEST_F(DownloadTest, AbortOnceTheBodyIsCompleteKeepsTheOldTarget) {
    // Two sizes, the second 48 MiB so that the flush lasts long enough to produce its own work
    // reports.
    for (const qint64 size : {qint64(300000), qint64(48) * 1024 * 1024}) {
        SCOPED_TRACE(size);
        WriteOldTarget();
        QList<TWorkState> states;
        dmINet->SetWorkCallback(
            [&](QObject*, qint64 position, qint64, TWorkState state, const QString&, bool& abort) {
                states.append(state);
                // Aborts at the first work report at the full length, after the whole body has
                // arrived but before the target is replaced.
                abort = state == TWorkState::wsWork && position == size;
            });
        EXPECT_THROW(DownloadFile(FServer.Url(QStringLiteral("/data?size=%1").arg(size)), Target()),
                     EAbort);
        // After the abort no end event is sent.
        EXPECT_FALSE(states.contains(TWorkState::wsEnd));
        ExpectUntouched();
    }
}

// While the body streams, a work event follows the one before it only after 20 ms: the
// receiver's window stays alive without taking the transfer's time.
TEST_F(DownloadTest, WorkEventsOfAFastBodyAreSpacedOut) {
    // 32 MiB, large enough to give many work reports while it streams.
    constexpr qint64 kSize = 32 * 1024 * 1024;
    QList<qint64> reportedAtNs;
    qint64 last = -1;
    QElapsedTimer clock;
    clock.start();
    dmINet->SetWorkCallback(
        [&](QObject*, qint64 position, qint64, TWorkState state, const QString&, bool&) {
            // Only reports below the full size are timed; those at the full size repeat during the
            // flush and are not bound by the 20 ms spacing.
            if (state == TWorkState::wsWork && position < kSize)
                reportedAtNs.append(clock.nsecsElapsed());
            if (state == TWorkState::wsWork)
                last = position;
        });
    DownloadFile(FServer.Url(QStringLiteral("/data?size=%1").arg(kSize)), Target());
    EXPECT_EQ(last, kSize);
    for (qsizetype i = 1; i < reportedAtNs.size(); ++i)
        EXPECT_GE(reportedAtNs.at(i) - reportedAtNs.at(i - 1), 19'000'000) << i;
}

// SetWorkCallback replaces the one callback rather than adding another; a saved copy can be put
// back, and an empty TWorkCallback turns reports off.
TEST_F(DownloadTest, CallbackSlotIsReplacedAndRemoved) {
    WorkRecorder other;
    dmINet->SetWorkCallback(FWork.Callback());
    EXPECT_TRUE(static_cast<bool>(dmINet->WorkCallback()));
    const TWorkCallback saved = dmINet->WorkCallback();
    dmINet->SetWorkCallback(other.Callback());
    DownloadFile(FServer.Url(QStringLiteral("/data?size=10")), Target());
    // The replaced recorder got nothing from the download made after the swap.
    EXPECT_TRUE(FWork.Calls.isEmpty());
    const qsizetype otherCalls = other.Calls.size();
    EXPECT_GE(otherCalls, 3); // begin, work, end

    dmINet->SetWorkCallback(saved);
    DownloadFile(FServer.Url(QStringLiteral("/data?size=10")), Target());
    const qsizetype workCalls = FWork.Calls.size();
    EXPECT_GE(workCalls, 3);
    EXPECT_EQ(other.Calls.size(), otherCalls);

    dmINet->SetWorkCallback(TWorkCallback());
    EXPECT_FALSE(static_cast<bool>(dmINet->WorkCallback()));
    DownloadFile(FServer.Url(QStringLiteral("/data?size=10")), Target());
    EXPECT_EQ(FWork.Calls.size(), workCalls);
    EXPECT_EQ(other.Calls.size(), otherCalls);
}

TEST_F(DownloadTest, RefusedConnectionIsASocketError) {
    WriteOldTarget();
    try {
        // A free loopback port has nothing listening, so the connection is refused with
        // ECONNREFUSED.
        DownloadFile(QStringLiteral("http://127.0.0.1:%1/x").arg(FreeLoopbackPort()), Target());
        ADD_FAILURE() << "no error";
    } catch (const ESocketError& error) {
        EXPECT_EQ(error.ErrorCode(), ECONNREFUSED);
        EXPECT_EQ(error.Message(), QStringLiteral("Socket Error # %1\n%2")
                                       .arg(ECONNREFUSED)
                                       .arg(qt_error_string(ECONNREFUSED)));
    }
    ExpectUntouched();
}

// A target in a missing folder, or a path that is itself a folder, raises EFCreateError naming the
// path.
TEST_F(DownloadTest, TargetThatCannotBeCreated) {
    const QString inMissingFolder = FScratch->filePath(QStringLiteral("missing/ziplist.cds"));
    const QString isAFolder = FScratch->path();
    for (const QString& target : {inMissingFolder, isAFolder}) {
        try {
            DownloadFile(FServer.Url(QStringLiteral("/data?size=10")), target);
            ADD_FAILURE() << "no error";
        } catch (const EFCreateError& error) {
            EXPECT_EQ(error.Message(), QStringLiteral("Cannot create file %1").arg(target));
        }
    }
    // Neither attempt left anything behind: no "missing" folder and no temporary file.
    EXPECT_TRUE(FolderEntries(FScratch->path()).isEmpty());
}

TEST_F(DownloadTest, OtherSchemesAreRefused) {
    // The source file exists, so the refusal comes from the file scheme and not from a missing
    // file.
    const auto elsewhere = TestRoot::NewScratchDir();
    const QString source = elsewhere->filePath(QStringLiteral("source.txt"));
    TestRoot::WriteBytes(source, "local file");
    WriteOldTarget();
    EXPECT_THROW(DownloadFile(QStringLiteral("file://") + source, Target()), Exception);
    ExpectUntouched();
}

// A 96 MiB body must go to disk in pieces: peak memory may grow by less than 16 MiB.
TEST_F(DownloadTest, LargeBodyPassesThroughWithoutGrowingMemory) {
    constexpr qsizetype kSize = 96 * 1024 * 1024;
    WriteOldTarget();
    dmINet->SetWorkCallback(FWork.Callback());
    // Skips where the peak cannot be reset or read.
    if (!PeakMemory::Reset() || PeakMemory::Kb() < 0)
        GTEST_SKIP() << "the peak memory of the process cannot be measured here";
    const qint64 before = PeakMemory::Kb();
    DownloadFile(FServer.Url(QStringLiteral("/data?size=%1").arg(kSize)), Target());
    const qint64 growthKb = PeakMemory::Kb() - before;
    EXPECT_LT(growthKb, 16 * 1024) << "the body was held in memory";
    ASSERT_EQ(QFileInfo(Target()).size(), kSize);
    EXPECT_EQ(TestRoot::ReadBytes(Target()), Pattern(kSize));
    EXPECT_EQ(FWork.Calls.last().Position, kSize);
}

// The second download goes over the connection the first one left open: the connect
// limit is past once its request is sent, however long its body takes.
TEST_F(DownloadTest, ABodyOverAReusedConnectionMayTakeLongerThanTheConnectLimit) {
    // Connect limit of 1 s, stall limit of 30 s. The second body comes in four pieces 600 ms
    // apart, about 2 s in all, longer than the connect limit.
    SetTimeLimits(1, 30);
    DownloadFile(FServer.Url(QStringLiteral("/data?size=10")), Target());
    DownloadFile(FServer.Url(QStringLiteral("/data?size=4000&chunk=1000&delay=600")), Target());
    EXPECT_EQ(TestRoot::ReadBytes(Target()), Pattern(4000));
}

// HttpClient::Get passes each piece to the receiver and then calls the completion before the end
// event; every keepAlive inside the completion reports work again.
TEST_F(DownloadTest, CompletionRunsBeforeTheEndEventAndKeepsWorkComing) {
    HttpClient client;
    QList<qint64> work;
    int ends = 0;
    bool completing = false;
    bool abortWhileCompleting = false;
    // Throws only from inside a keepAlive call during the second Get.
    client.OnWork = [&](TWorkMode, qint64 count) {
        work.append(count);
        if (completing && abortWhileCompleting)
            throw EAbort();
    };
    client.OnWorkEnd = [&](TWorkMode) { ++ends; };
    QByteArray body;
    // Checks that the whole body is in and no end has been reported, then calls keepAlive twice.
    const auto complete = [&](const std::function<void()>& keepAlive) {
        EXPECT_EQ(body, Pattern(1000));
        EXPECT_EQ(ends, 0);
        completing = true;
        keepAlive();
        keepAlive();
        completing = false;
    };
    const QString url = FServer.Url(QStringLiteral("/data?size=1000"));
    client.Get(
        url, [&](QByteArrayView piece) { body += piece.toByteArray(); }, complete);
    // The last piece before the completion, then once for each keepAlive.
    EXPECT_EQ(work, (QList<qint64>{1000, 1000, 1000}));
    EXPECT_EQ(ends, 1);

    // What the receiver throws from there leaves Get, without the end event.
    body.clear();
    work.clear();
    ends = 0;
    abortWhileCompleting = true;
    EXPECT_THROW(client.Get(
                     url, [&](QByteArrayView piece) { body += piece.toByteArray(); }, complete),
                 EAbort);
    // The last piece and the first keepAlive, which threw: the second keepAlive and the end event
    // never came.
    EXPECT_EQ(work, (QList<qint64>{1000, 1000}));
    EXPECT_EQ(ends, 0);
}

// In the path, a blank becomes %20, a well-formed %XX is kept, and any other % becomes %25: in
// "a%4.zip" the 4 is followed by "." rather than a second hex digit, giving "a%254.zip". Non-ASCII
// becomes upper-case UTF-8 escapes, while ' and | stay as they are.
TEST(EscapeUrl, EscapesWhatABrowserEscapesAndNothingElse) {
    const struct {
        QString url;
        QString escaped;
    } cases[] = {
        {QStringLiteral("http://h/repos/nuovo pacchetto.zip"),
         QStringLiteral("http://h/repos/nuovo%20pacchetto.zip")},
        {QStringLiteral("http://h/repos/nuovo%20pacchetto.zip"),
         QStringLiteral("http://h/repos/nuovo%20pacchetto.zip")},
        {QStringLiteral("http://h/100%.zip"), QStringLiteral("http://h/100%25.zip")},
        {QStringLiteral("http://h/a%4.zip"), QStringLiteral("http://h/a%254.zip")},
        {QStringLiteral("http://h/a%zz%"), QStringLiteral("http://h/a%25zz%25")},
        {QStringLiteral("http://h/%c3%a0%2F"), QStringLiteral("http://h/%c3%a0%2F")},
        {QStringLiteral("http://h/città €.zip"),
         QStringLiteral("http://h/citt%C3%A0%20%E2%82%AC.zip")},
        {QStringLiteral("http://h/a\tb\x7f\"<>`{}'|"),
         QStringLiteral("http://h/a%09b%7F%22%3C%3E%60%7B%7D'|")},
        // Query and fragment keep what their own rules allow.
        {QStringLiteral("http://h/p?q=a b&c=%41{`}'#f g`{"),
         QStringLiteral("http://h/p?q=a%20b&c=%41{`}%27#f%20g%60{")},
        // The host (with its port or user) is left to libcurl, also without a scheme.
        {QStringLiteral("http://bücher.example:8080/a b"),
         QStringLiteral("http://bücher.example:8080/a%20b")},
        {QStringLiteral("127.0.0.1:8080/a b"), QStringLiteral("127.0.0.1:8080/a%20b")},
        {QStringLiteral("https://user@[::1]:443"), QStringLiteral("https://user@[::1]:443")},
        // Nothing to escape: unchanged.
        {QStringLiteral("http://h/_updates/repos/a-b_c~d.zip?x=1&y=/z;k=$!*(),+:@"),
         QStringLiteral("http://h/_updates/repos/a-b_c~d.zip?x=1&y=/z;k=$!*(),+:@")},
    };
    // The input address goes into a failure report.
    for (const auto& c : cases)
        EXPECT_EQ(EscapeUrl(c.url), c.escaped) << qPrintable(c.url);
}

// Files are served from a folder under /file/; the request line shows the escaped form sent for
// each name.
TEST(EscapedDownload, ArchiveNamesWithBlanksAndOtherCharacters) {
    ScopedINet inet;
    const auto files = TestRoot::NewScratchDir();
    const auto scratch = TestRoot::NewScratchDir();
    // Serves the files of files->path() under /file/.
    const HttpTestServer server({nullptr, files->path()});
    const struct {
        QString fileName;
        QString requested;
        QString requestTarget;
    } cases[] = {
        {QStringLiteral("nuovo pacchetto.zip"), QStringLiteral("nuovo pacchetto.zip"),
         QStringLiteral("/file/nuovo%20pacchetto.zip")},
        {QStringLiteral("già 100%.zip"), QStringLiteral("già 100%.zip"),
         QStringLiteral("/file/gi%C3%A0%20100%25.zip")},
        {QStringLiteral("escaped already.zip"), QStringLiteral("escaped%20already.zip"),
         QStringLiteral("/file/escaped%20already.zip")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.fileName));
        const QByteArray contents = "archive " + c.fileName.toUtf8();
        TestRoot::WriteBytes(files->filePath(c.fileName), contents);
        const QString target = scratch->filePath(QStringLiteral("target.zip"));
        DownloadFile(server.Url(QStringLiteral("/file/") + c.requested), target);
        EXPECT_EQ(TestRoot::ReadBytes(target), contents);
        EXPECT_EQ(server.Requests().last().Line,
                  QStringLiteral("GET %1 HTTP/1.1").arg(c.requestTarget));
    }
}

// A server with a certificate not yet trusted must fail the TLS handshake before any HTTP status
// arrives; once SSL_CERT_FILE points at that certificate, the same download succeeds.
TEST(HttpsDownload, WorksWithVerifiedCertificatesOnly) {
    ScopedINet inet;
    const auto scratch = TestRoot::NewScratchDir();
    const QString target = scratch->filePath(QStringLiteral("news.switch"));
    TestRoot::WriteBytes(target, kOldContents);
    const TestCertificate certificate;
    HttpTestServer::Options options;
    options.Tls = &certificate;
    const HttpTestServer server(options);
    const QString url = server.Url(QStringLiteral("/data?size=5000"));

    try {
        DownloadFile(url, target);
        ADD_FAILURE() << "an unknown certificate was accepted";
    } catch (const EHttpProtocolError&) {
        ADD_FAILURE() << "reached the server";
    } catch (const Exception& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("certificate"))) << error.what();
    }
    // The refused download left the target and the folder as they were.
    EXPECT_EQ(TestRoot::ReadBytes(target), kOldContents);
    EXPECT_EQ(FolderEntries(scratch->path()), QStringList{QStringLiteral("news.switch")});

    // Restored when trust goes out of scope at the end of the test.
    const ScopedEnv trust("SSL_CERT_FILE", QFile::encodeName(certificate.CertFile()));
    DownloadFile(url, target);
    EXPECT_EQ(TestRoot::ReadBytes(target), Pattern(5000));
}

} // namespace
