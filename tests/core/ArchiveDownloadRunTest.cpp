/*
 * Tests ArchiveDownloadRun, which fetches a list of archives from a repository URL into an update
 * folder and reports through an ArchiveDownloadSink. The fixture serves a scratch folder from a
 * loopback HTTP server and points dmINet at its own TdmINet. RecordingSink keeps every sink call.
 * Each test then checks the lines written, the failures, the begin and done counters, the requests
 * the server saw and the files left in the update folder. The cases cover present archives in any
 * letter case, hash and size checks, folder rights, stops, a silent server, and links placed where
 * the rights check writes right.txt.
 */
#include "core/ArchiveDownloadRun.h"

#include "CommPeers.h"
#include "HostileUser.h"
#include "QtPrinters.h"
#include "TestRoot.h"
#include "foundation/QnUtils.h"
#include "platform/Exceptions.h"
#include "platform/UserName.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Keeps everything a run reports; stops it when Stop says so.
class RecordingSink : public ArchiveDownloadSink {
public:
    // One TransferProgress call, kept so tests can check where each transfer begins and ends.
    struct Report {
        qint64 Position;
        qint64 Max;
        TWorkState State;
    };

    QStringList Lines;
    QStringList Failures;
    QList<int> Begun;
    QList<std::pair<int, int>> Done;
    QList<Report> Reports;
    // By default the sink never asks to stop. Tests replace Stop to stop after a time or after a
    // number of progress reports, and StopRequested forwards to it.
    std::function<bool()> Stop = [] { return false; };

    void AddLine(const QString& line) override { Lines.append(line); }
    void AppendToLastLine(const QString& text) override { Lines.last() += text; }
    void PackageFailed(const QString& message) override { Failures.append(message); }
    void RunBegins(int total) override { Begun.append(total); }
    void TransferProgress(qint64 position, qint64 max, TWorkState state) override {
        Reports.append({position, max, state});
    }
    void PackagesDone(int done, int total) override { Done.append({done, total}); }
    bool StopRequested() override { return Stop(); }
};

// Gives the lower-case hex SHA-256 digest, the form passed as an archive's listed hash.
QString Sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Builds the expected line for a fetched archive, with the name padded to 25 columns.
// leftJustified does not cut longer names, so callers pass names already cut to 25. For example,
// the 26-character PKGWITHAVERYLONGNAME_X.ZIP is passed as PKGWITHAVERYLONGNAME_X.ZI.
QString Downloading(const char* zipName, const char* result) {
    return QStringLiteral("  Downloading %1 ... %2")
        .arg(QString::fromLatin1(zipName).leftJustified(25), QString::fromUtf8(result));
}

// A repository served on loopback from a scratch folder, and an update folder.
class ArchiveDownloadRunTest : public ::testing::Test {
protected:
    // Each test starts from an empty test root holding etc/vorgo. files is what the server serves
    // and updates is the destination folder. dmINet is set before any run uses it.
    void SetUp() override {
        TestRoot::Clean();
        QDir().mkpath(TestRoot::Path() + QStringLiteral("/etc/vorgo"));
        internet = std::make_unique<TdmINet>();
        dmINet = internet.get();
        files = TestRoot::NewScratchDir();
        updates = TestRoot::NewScratchDir();
        server = std::make_unique<HttpTestServer>(HttpTestServer::Options{nullptr, files->path()});
    }
    // dmINet is cleared before its object is freed, so it never points at a destroyed TdmINet.
    void TearDown() override {
        dmINet = nullptr;
        internet.reset();
        TestRoot::Clean();
    }

    // The update folder with a trailing slash, the form the run receives and the form shown in
    // ClosingLines.
    QString Folder() const { return updates->path() + QLatin1Char('/'); }
    QString InFolder(const QString& name) const { return updates->filePath(name); }
    void Serve(const char* name, const QByteArray& bytes) {
        TestRoot::WriteBytes(files->filePath(QString::fromLatin1(name)), bytes);
    }
    // Lists hidden files as well, sorted, so any leftover file, hidden or not, fails the
    // comparisons.
    QStringList FolderFiles() const {
        QStringList names = QDir(updates->path()).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        return names;
    }
    // The repository defaults to /file/ on the server. Tests that pass a /data or /silent query
    // ending in name= rely on the archive name being appended to the URL.
    void Run(const QList<ArchiveToDownload>& archives, bool skipPresent = false,
             const QString& reposPath = QStringLiteral("/file/")) {
        ArchiveDownloadRun run({server->Url(reposPath), Folder(), skipPresent}, sink);
        run.DownloadPackages(archives);
    }
    // The lines a run ends with whenever it is not aborted, including after a failed archive.
    QStringList ClosingLines() const {
        return {QString(), QStringLiteral("Tutti i file scaricati sono disponibili nella cartella"),
                QStringLiteral("  ") + Folder(), QString(),
                QStringLiteral("Premere \"Avanti\" per continuare...")};
    }

    std::unique_ptr<TdmINet> internet;
    std::unique_ptr<QTemporaryDir> files;
    std::unique_ptr<QTemporaryDir> updates;
    std::unique_ptr<HttpTestServer> server;
    RecordingSink sink;
};

} // namespace

// Five archives are run with skipPresent on. AGGRAPIDO.ZIP is already present as AGGRAPIDO.zip, so
// it is skipped and its old content stays. MISSING.ZIP gets a 404. The long name is cut in its
// line. ../outside.zip is refused before any request. Begun is reported once with 5, and Done
// counts every archive, skipped or failed ones included.
TEST_F(ArchiveDownloadRunTest, DownloadsEachArchiveAndAFailureDoesNotStopTheOthers) {
    Serve("aggrapido.zip", "base");
    Serve("pkga.zip", QByteArray(5000, 'a'));
    Serve("pkgwithaverylongname_x.zip", "long");
    TestRoot::WriteBytes(InFolder(QStringLiteral("AGGRAPIDO.zip")), "old");
    // Counts calls of the callback installed before the run. Afterwards it must be installed again
    // and must not have been called during the downloads.
    int callsOfBefore = 0;
    dmINet->SetWorkCallback(
        [&](QObject*, qint64, qint64, TWorkState, const QString&, bool&) { ++callsOfBefore; });
    Run({{QStringLiteral("AGGRAPIDO.ZIP")},
         {QStringLiteral("PKGA.ZIP"), {}, 5000},
         {QStringLiteral("MISSING.ZIP")},
         {QStringLiteral("PKGWITHAVERYLONGNAME_X.ZIP")},
         {QStringLiteral("../outside.zip")}},
        true);
    EXPECT_EQ(
        sink.Lines,
        QStringList({QStringLiteral("Inizio procedura di download..."),
                     QStringLiteral("  Pacchetto   AGGRAPIDO.ZIP             ... Già presente"),
                     Downloading("PKGA.ZIP", "OK"), Downloading("MISSING.ZIP", "<<< ERRORE >>>"),
                     Downloading("PKGWITHAVERYLONGNAME_X.ZI", "OK"),
                     Downloading("../outside.zip", "<<< ERRORE >>>")}) +
            ClosingLines());
    ASSERT_EQ(sink.Failures.size(), 2);
    EXPECT_TRUE(sink.Failures[0].contains(QStringLiteral("404"))) << sink.Failures[0].toStdString();
    EXPECT_EQ(sink.Failures[1], QStringLiteral("Il nome del pacchetto \"../outside.zip\" non è un "
                                               "semplice nome di file:\nil pacchetto non viene "
                                               "scaricato."));
    EXPECT_EQ(sink.Begun, QList<int>{5});
    EXPECT_EQ(sink.Done, (QList<std::pair<int, int>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
    // right.txt with XXX is left by the run's rights check. The two downloads are stored under the
    // lower-case names they were asked for.
    EXPECT_EQ(
        FolderFiles(),
        (QStringList{QStringLiteral("AGGRAPIDO.zip"), QStringLiteral("pkga.zip"),
                     QStringLiteral("pkgwithaverylongname_x.zip"), QStringLiteral("right.txt")}));
    EXPECT_EQ(TestRoot::ReadBytes(InFolder(QStringLiteral("pkga.zip"))), QByteArray(5000, 'a'));
    EXPECT_EQ(TestRoot::ReadBytes(InFolder(QStringLiteral("AGGRAPIDO.zip"))), "old");
    EXPECT_EQ(TestRoot::ReadBytes(InFolder(QStringLiteral("right.txt"))), "XXX");
    EXPECT_FALSE(QFileInfo::exists(updates->path() + QStringLiteral("/../outside.zip")));
    // The archives are asked for in lower case, and the callback of before is back.
    QStringList asked;
    for (const HttpTestServer::Request& request : server->Requests())
        asked.append(request.Line.section(QLatin1Char(' '), 1, 1));
    // Only three requests are made: none for the skipped archive or the refused name, and each
    // name is asked for in lower case.
    EXPECT_EQ(asked,
              (QStringList{QStringLiteral("/file/pkga.zip"), QStringLiteral("/file/missing.zip"),
                           QStringLiteral("/file/pkgwithaverylongname_x.zip")}));
    bool abort = false;
    // Calling the restored callback once brings the count to 1, which shows the run never called
    // it.
    dmINet->WorkCallback()(nullptr, 0, 0, TWorkState::wsWork, QString(), abort);
    EXPECT_EQ(callsOfBefore, 1);
    // Every transfer begins at 0 and ends at its whole length.
    ASSERT_FALSE(sink.Reports.isEmpty());
    bool sawBegin = false;
    for (const auto& report : sink.Reports) {
        if (report.State == TWorkState::wsBegin) {
            EXPECT_EQ(report.Position, 0);
            sawBegin = true;
        }
        if (report.State == TWorkState::wsEnd) {
            EXPECT_EQ(report.Position, report.Max);
        }
    }
    EXPECT_TRUE(sawBegin);
    // The last report ends the last download: the body "long" has 4 bytes.
    EXPECT_EQ(sink.Reports.last().State, TWorkState::wsEnd);
    EXPECT_EQ(sink.Reports.last().Position, 4);
}

// An empty list still writes the opening and closing lines, reports Begun with 0 and writes
// right.txt, but reports no Done.
TEST_F(ArchiveDownloadRunTest, NothingChosenStillChecksTheFolder) {
    Run({});
    EXPECT_EQ(sink.Lines,
              QStringList{QStringLiteral("Inizio procedura di download...")} + ClosingLines());
    EXPECT_EQ(sink.Begun, QList<int>{0});
    EXPECT_TRUE(sink.Done.isEmpty());
    EXPECT_EQ(TestRoot::ReadBytes(InFolder(QStringLiteral("right.txt"))), "XXX");
}

// An archive is kept only with the hash its catalogue row lists, and never longer than the
// size it lists: a body that differs is discarded and leaves no file behind.
TEST_F(ArchiveDownloadRunTest, AnArchiveUnlikeItsRowIsDiscarded) {
    const QByteArray genuine(3000, 'g');
    QByteArray tampered = genuine;
    tampered[1500] = 'x';
    const struct {
        const char* name;
        QByteArray served;
        QString sha256;
        qint64 maxBytes;
        const char* failure; // empty: kept
    } cases[] = {
        {"whole.zip", genuine, Sha256(genuine), 3000, ""},
        {"changed.zip", tampered, Sha256(genuine), 3000,
         "Il checksum dell'archivio %1 non corrisponde: il file scaricato è stato scartato."},
        {"short.zip", genuine.left(2990), Sha256(genuine), 3000,
         "Il checksum dell'archivio %1 non corrisponde: il file scaricato è stato scartato."},
        {"unlisted.zip", tampered, QString(), -1, ""},
        {"long.zip", genuine, QString(), 2999,
         "La risposta del server a %2 supera i 2999 byte attesi: il file scaricato è stato "
         "scartato."},
    };
    QList<ArchiveToDownload> archives;
    QStringList expectedLines{QStringLiteral("Inizio procedura di download...")};
    QStringList expectedFailures;
    QStringList expectedFiles{QStringLiteral("right.txt")};
    for (const auto& c : cases) {
        Serve(c.name, c.served);
        archives.append({QString::fromLatin1(c.name), c.sha256, c.maxBytes});
        // *c.failure is zero for an empty string, which marks an archive that must be kept.
        expectedLines.append(Downloading(c.name, *c.failure ? "<<< ERRORE >>>" : "OK"));
        if (*c.failure)
            expectedFailures.append(
                QString::fromUtf8(c.failure)
                    .replace(QStringLiteral("%1"), InFolder(QString::fromLatin1(c.name)))
                    .replace(QStringLiteral("%2"),
                             server->Url(QStringLiteral("/file/") + QString::fromLatin1(c.name))));
        else
            expectedFiles.append(QString::fromLatin1(c.name));
    }
    Run(archives);
    EXPECT_EQ(sink.Lines, expectedLines + ClosingLines());
    EXPECT_EQ(sink.Failures, expectedFailures);
    expectedFiles.sort();
    EXPECT_EQ(FolderFiles(), expectedFiles);
}

// A body far beyond the listed size is stopped as soon as its length shows, whether it is
// declared or not, and whether or not a hash is listed.
TEST_F(ArchiveDownloadRunTest, ALongBodyIsStoppedAtOnce) {
    // A body of 419430400 bytes, sent with a declared length or chunked, must be refused for both
    // archives within 10 seconds. This holds even for pkgb, whose listed hash could never match.
    for (const char* mode : {"length", "chunked"}) {
        SCOPED_TRACE(mode);
        // The sink is reset because its lists would otherwise carry the previous pass's calls.
        sink = RecordingSink();
        const QString repository =
            QStringLiteral("/data?size=419430400&mode=%1&name=").arg(QLatin1String(mode));
        QElapsedTimer clock;
        clock.start();
        Run({{QStringLiteral("pkga.zip"), QString(), 1221},
             {QStringLiteral("pkgb.zip"), Sha256(QByteArray(1221, 'b')), 1221}},
            false, repository);
        EXPECT_LT(clock.elapsed(), 10000);
        EXPECT_EQ(sink.Lines.mid(1, 2), (QStringList{Downloading("pkga.zip", "<<< ERRORE >>>"),
                                                     Downloading("pkgb.zip", "<<< ERRORE >>>")}));
        const QString tooLarge = QStringLiteral("La risposta del server a %1 supera i 1221 byte "
                                                "attesi: il file scaricato è stato scartato.");
        EXPECT_EQ(sink.Failures, (QStringList{tooLarge.arg(server->Url(repository) + "pkga.zip"),
                                              tooLarge.arg(server->Url(repository) + "pkgb.zip")}));
        EXPECT_EQ(FolderFiles(), QStringList{QStringLiteral("right.txt")});
    }
}

// Without the skip option a present archive is replaced under whatever spelling of its name
// it has; with it, any spelling counts as present.
TEST_F(ArchiveDownloadRunTest, APresentArchiveIsReplacedOrSkippedWhateverItsLetterCase) {
    for (const bool skipPresent : {false, true}) {
        SCOPED_TRACE(skipPresent);
        sink = RecordingSink();
        // Clears the update folder, right.txt included, so each pass starts with only the two
        // spellings written below.
        for (const QString& name : QDir(updates->path()).entryList(QDir::Files))
            QFile::remove(InFolder(name));
        Serve("registro_2_1_0.zip", "new");
        for (const char* name : {"REGISTRO_2_1_0.ZIP", "Registro_2_1_0.zip"})
            TestRoot::WriteBytes(InFolder(QString::fromLatin1(name)), "old");
        // Without skip, both spellings are removed and the body is stored under the lower-case
        // name. With skip, both stay untouched and the line says the package is present.
        Run({{QStringLiteral("REGISTRO_2_1_0.ZIP")}}, skipPresent);
        EXPECT_TRUE(sink.Failures.isEmpty());
        if (skipPresent) {
            EXPECT_EQ(sink.Lines.value(1),
                      QStringLiteral("  Pacchetto   REGISTRO_2_1_0.ZIP        ... Già presente"));
            EXPECT_EQ(FolderFiles(), (QStringList{QStringLiteral("REGISTRO_2_1_0.ZIP"),
                                                  QStringLiteral("Registro_2_1_0.zip"),
                                                  QStringLiteral("right.txt")}));
        } else {
            EXPECT_EQ(sink.Lines.value(1), Downloading("REGISTRO_2_1_0.ZIP", "OK"));
            EXPECT_EQ(FolderFiles(), (QStringList{QStringLiteral("registro_2_1_0.zip"),
                                                  QStringLiteral("right.txt")}));
            EXPECT_EQ(TestRoot::ReadBytes(InFolder(QStringLiteral("registro_2_1_0.zip"))), "new");
        }
    }
}

// A present archive that cannot be deleted fails its package, and the old file stays.
TEST_F(ArchiveDownloadRunTest, APresentArchiveThatCannotBeDeletedFailsItsPackage) {
    Serve("pkga.zip", "new");
    Serve("pkgb.zip", "b");
    // A non-empty directory named PKGA.ZIP cannot be deleted, so pkga fails with that path and the
    // directory remains. pkgb still downloads.
    QDir().mkpath(InFolder(QStringLiteral("PKGA.ZIP/inside")));
    Run({{QStringLiteral("pkga.zip")}, {QStringLiteral("pkgb.zip")}});
    EXPECT_EQ(sink.Lines.mid(1, 2), (QStringList{Downloading("pkga.zip", "<<< ERRORE >>>"),
                                                 Downloading("pkgb.zip", "OK")}));
    EXPECT_EQ(sink.Failures, QStringList{QStringLiteral("Impossibile cancellare la precedente "
                                                        "versione del file\n%1")
                                             .arg(InFolder(QStringLiteral("PKGA.ZIP")))});
    EXPECT_TRUE(QFileInfo(InFolder(QStringLiteral("PKGA.ZIP"))).isDir());
}

// A failed rights check throws Exception before RunBegins and before any request. Its message
// names the folder, the login user and the right that is lacking. A missing subfolder gives
// ACCESSO. A non-empty directory named right.txt gives CANCELLAZIONE.
TEST_F(ArchiveDownloadRunTest, AFolderWithoutRightsStopsTheRunBeforeAnyDownload) {
    const struct {
        const char* title;
        std::function<QString()> prepare; // gives the update folder
        const char* word;
    } cases[] = {
        {"missing folder", [&] { return Folder() + QStringLiteral("gone/"); }, "ACCESSO"},
        {"right.txt cannot be deleted",
         [&] {
             QDir().mkpath(InFolder(QStringLiteral("right.txt/inside")));
             return Folder();
         },
         "CANCELLAZIONE"},
    };
    Serve("pkga.zip", "a");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        sink = RecordingSink();
        const QString folder = c.prepare();
        ArchiveDownloadRun run({server->Url(QStringLiteral("/file/")), folder, false}, sink);
        try {
            run.DownloadPackages({{QStringLiteral("pkga.zip")}});
            ADD_FAILURE() << "downloaded";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(),
                      QStringLiteral("ERRORE durante l'accesso alla cartella\n\n%1\n\nL'utente %2 "
                                     "NON DISPONE dei diritti di %3.")
                          .arg(folder, LoginUserName(), QString::fromLatin1(c.word)));
        }
        EXPECT_EQ(sink.Lines, QStringList{QStringLiteral("Inizio procedura di download...")});
        EXPECT_TRUE(sink.Begun.isEmpty());
        EXPECT_TRUE(server->Requests().isEmpty());
    }
}

// A stop asked for before an archive ends the run there; one asked for during a transfer
// fails that archive, and the run ends before the next. When the stopped archive was the
// last, the run ends with its closing lines.
TEST_F(ArchiveDownloadRunTest, AStopEndsTheRunAndLeavesNoFile) {
    // A large body sent in small delayed chunks, so there is time to stop during the transfer.
    const QString slow = QStringLiteral("/data?size=2000000&chunk=2000&delay=5&name=");
    const struct {
        const char* title;
        int archives;
        int stopAtReport; // -1: before the first archive
        bool aborted;
    } cases[] = {
        {"before the first archive", 2, -1, true},
        {"during the first of two", 2, 3, true},
        {"during the last", 1, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        sink = RecordingSink();
        // Stop reads sink.Reports live through the reference. A negative stopAtReport stops before
        // the first archive; otherwise it stops once 3 reports have arrived.
        sink.Stop = [&] { return c.stopAtReport < 0 || sink.Reports.size() >= c.stopAtReport; };
        QList<ArchiveToDownload> archives{{QStringLiteral("pkga.zip")},
                                          {QStringLiteral("pkgb.zip")}};
        archives = archives.mid(0, c.archives);
        bool aborted = false;
        try {
            Run(archives, false, slow);
        } catch (const EAbort&) {
            aborted = true;
        }
        EXPECT_EQ(aborted, c.aborted);
        QStringList expected{QStringLiteral("Inizio procedura di download...")};
        // A stop during a transfer fails that archive with "Operation aborted". The run throws
        // EAbort before the next archive, but ends normally when the stopped archive was the last.
        // No partial file is left in any case.
        if (c.stopAtReport >= 0)
            expected.append(Downloading("pkga.zip", "<<< ERRORE >>>"));
        if (!c.aborted)
            expected += ClosingLines();
        EXPECT_EQ(sink.Lines, expected);
        EXPECT_EQ(sink.Failures, c.stopAtReport >= 0
                                     ? QStringList{QStringLiteral("Operation aborted")}
                                     : QStringList());
        EXPECT_EQ(FolderFiles(), QStringList{QStringLiteral("right.txt")});
    }
}

// A server that never answers holds the run only until a stop is asked for.
TEST_F(ArchiveDownloadRunTest, AServerThatNeverAnswersCanStillBeStopped) {
    QElapsedTimer waited;
    waited.start();
    // /silent never answers, so only this stop, after one second, can end the first transfer. The
    // run must throw EAbort within 20 seconds and leave no file.
    sink.Stop = [&] { return waited.elapsed() > 1000; };
    EXPECT_THROW(Run({{QStringLiteral("pkga.zip")}, {QStringLiteral("pkgb.zip")}}, false,
                     QStringLiteral("/silent?name=")),
                 EAbort);
    EXPECT_LT(waited.elapsed(), 20000);
    EXPECT_EQ(sink.Failures, QStringList{QStringLiteral("Operation aborted")});
    EXPECT_EQ(FolderFiles(), QStringList{QStringLiteral("right.txt")});
}

// The rights check removes right.txt and writes it again; a member of the group who keeps
// putting a link in its place never has root write through it.
TEST_F(ArchiveDownloadRunTest, TheRightsCheckNeverWritesThroughALink) {
    // Acting as a group member needs root, so the test is skipped otherwise.
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to act as another user";
    using namespace std::chrono_literals;
    const HostileUser::Stage stage;
    const QString right = stage.Shared(QStringLiteral("right.txt"));
    // A child process running as a group member keeps placing a link at right.txt in the shared
    // folder, pointing at the secret file, for up to 120 seconds.
    const HostileUser::Child linker =
        HostileUser::KeepLinkAt(stage.Secret(), right, HostileUser::GroupMember(), 120s);
    ASSERT_TRUE(linker.Started());
    constexpr int kTries = 55;
    int won = 0;
    // 55 runs of the rights check race the child. After each run, a changed secret counts as one
    // write through the link and is restored for the next try.
    for (int i = 0; i < kTries; ++i) {
        ArchiveDownloadRun run(
            {server->Url(QStringLiteral("/file/")), stage.Shared() + QLatin1Char('/'), false},
            sink);
        try {
            // An Exception is ignored, because a run may fail its rights check when it meets the
            // link; only the secret's content is judged.
            run.DownloadPackages({});
        } catch (const Exception&) {
        }
        if (stage.SecretNow() != HostileUser::Stage::SecretText()) {
            ++won;
            TestRoot::WriteBytes(stage.Secret(), HostileUser::Stage::SecretText());
        }
    }
    EXPECT_EQ(won, 0) << "races won of " << kTries;
}
