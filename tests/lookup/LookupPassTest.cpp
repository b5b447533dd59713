/*
 * Tests single passes of TdmLookup against the fixture's served catalogue, update folder and news
 * switch. Each test writes settings (LastMode, catalogue and news addresses, update folder, public
 * key), runs passes through RunPass, and judges them by the windows WindowAnswerer saw, the
 * snapshots and pages written under the installation root, the kept copies in KeptCopyStore and
 * the server's log of requests and responses. A pass compares the served catalogue and the
 * folder's archives with the snapshots the previous pass left, and the first pass only writes
 * those snapshots, so most tests start with FirstLook. Signed cases place a ".sig" file beside the
 * served file and write the matching public key.
 */
#include "LookupFixture.h"

#include "TestRoot.h"
#include "TestZip.h"
#include "comm/KeptCopyStore.h"
#include "core/CatalogueSignatureCheck.h"
#include "foundation/Settings.h"
#include "lookup/Lookup.h"
#include "packages/CatalogueSignature.h"
#include "packages/PackageList.h"
#include "packages/PackageSnapshot.h"
#include "packages/WorkstationState.h"
#include "platform/BinaryPacket.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QUrl>

#include <sys/stat.h>

#include <functional>
#include <optional>

using PackageFixtures::Record;

namespace {

// Root-relative paths in the backslash form that RootFile and ReadText take: the two snapshots the
// comparisons leave and the list of archive names to preselect, one "name.zip" per CRLF-ended
// line.
const QString InetSnapshot = QStringLiteral("usr\\dati\\vorgo\\ziplist-inet.cds");
const QString LocalSnapshot = QStringLiteral("usr\\dati\\vorgo\\ziplist-local.cds");
const QString Preselection = QStringLiteral("usr\\dati\\vorgo\\updatedpkg.txt");

// An expiry 30 days ahead in the yyyyMMdd form the news switch carries, so an item dated with it
// is due on whatever day the test runs.
QString Future() {
    return QDate::currentDate().addDays(30).toString(QStringLiteral("yyyyMMdd"));
}

class LookupPass : public LookupFixture {
protected:
    // LastMode is written right before the pass because the pass reads it; the tabled test below
    // shows what "0", "1" and "2" choose. A new TdmLookup each time means only files and settings
    // carry over from one pass to the next.
    void RunPass(const char* lastMode) {
        Settings::LastMode.Write(QString::fromUtf8(lastMode));
        TdmLookup lookup;
        lookup.RunLookup();
    }
    // Both sources seen once, with one package each; then the news as given.
    void FirstLook() {
        // Afterwards both snapshots hold one package each, so any later change on the server or in
        // the folder is a difference; the assertion stops the test if even this baseline pass
        // showed a window.
        ServeCatalogue({Record("SRV1", "1.0")});
        AddArchive(Record("LOC1", "1.0"));
        RunPass("1");
        ASSERT_TRUE(FWindows.Shown().isEmpty());
    }
    // Signs the catalogue the server offers now, as its maker would.
    void SignServedCatalogue(const CatalogueSigningKeys& keys, const QDateTime& signedAt,
                             const std::optional<QDateTime>& expiresAt) {
        // The signature goes beside the served file with ".sig" appended and covers the file's
        // bytes as they are now, so a catalogue served after this call is no longer covered until
        // it is signed again.
        const QString served = FScratch->filePath(QStringLiteral("server/ziplist.cds"));
        TestRoot::WriteBytes(served + QStringLiteral(".sig"),
                             CatalogueSignature::Sign(keys.PrivateKeyPem,
                                                      TestRoot::ReadBytes(served), signedAt,
                                                      expiresAt)
                                 .ToFileBytes());
    }
    // The kept copies of the catalogue and its signature, bytes and records.
    QStringList KeptFiles() const {
        // Each of the two addresses has two files in the store, the bytes and a record, so four
        // paths result; tests expect all of them to exist or all to be gone.
        const KeptCopyStore store;
        QStringList files;
        for (const char* path : {"/file/ziplist.cds", "/file/ziplist.cds.sig"}) {
            const QString url = FServer->Url(QLatin1String(path));
            files << store.BytesFileName(url) << store.RecordFileName(url);
        }
        return files;
    }
    // Keeps the status of the last logged GET for the catalogue, so after a pass it tells whether
    // that pass downloaded (200) or was told nothing changed (304); 0 means no such request was
    // logged.
    int LastCatalogueStatus() const {
        int status = 0;
        for (const auto& response : FServer->Responses()) {
            if (response.Line.startsWith(QStringLiteral("GET /file/ziplist.cds ")))
                status = response.Status;
        }
        return status;
    }
    // An internet pass whose source fails: no window, no message, the snapshot unchanged.
    void ExpectSilentInternetFailure(const char* name) {
        // The snapshot is read before the pass so that a failing pass which still rewrote it would
        // show up as different bytes.
        const QByteArray snapshot = TestRoot::ReadBytes(RootFile(InetSnapshot));
        RunPass("1");
        EXPECT_TRUE(FWindows.Shown().isEmpty()) << name;
        EXPECT_EQ(TestRoot::ReadBytes(RootFile(InetSnapshot)), snapshot) << name;
        EXPECT_TRUE(FPresenter->Messages().isEmpty()) << name;
    }
};

// Both "0" and "1" write both snapshots on a first pass. CleanRoot empties the root, settings
// included, so the addresses and folder are written again for each mode. The magic check shows the
// binary packet form, the form SnapshotWrittenByTheUpdaterInXmlFormIsRead replaces with XML.
TEST_F(LookupPass, FirstPassWritesBothSnapshotsInBinaryFormAndShowsNothing) {
    ServeCatalogue({Record("SRV1", "1.0")});
    AddArchive(Record("LOC1", "1.0"));
    for (const char* mode : {"0", "1"}) {
        CleanRoot();
        Settings::ZipListURL.Write(FServer->Url(QStringLiteral("/file/ziplist.cds")));
        Settings::ZipDir.Write(UpdateFolder());
        RunPass(mode);
        EXPECT_TRUE(FWindows.Shown().isEmpty()) << mode;
        for (const QString& snapshot : {InetSnapshot, LocalSnapshot}) {
            ASSERT_TRUE(QFile::exists(RootFile(snapshot))) << snapshot.toStdString();
            EXPECT_TRUE(BinaryPacket::HasMagic(TestRoot::ReadBytes(RootFile(snapshot))));
        }
        DataSet saved;
        saved.LoadFromFile(RootFile(InetSnapshot));
        EXPECT_TRUE(saved.Locate(QStringLiteral("PkgName"), QStringLiteral("SRV1")));
        saved.LoadFromFile(RootFile(LocalSnapshot));
        EXPECT_TRUE(saved.Locate(QStringLiteral("PkgName"), QStringLiteral("LOC1")));
    }
}

// SRV1 moves from 1.0 to 1.1 and SRV2 is new, so the page announces two updates, lists them in
// catalogue order and writes both archive names to the preselection; the captions are Italian
// because of the fixture's locale. The second pass compares with the snapshot the first one wrote
// and shows nothing more.
TEST_F(LookupPass, ChangedCatalogueIsShownOnceWithItsPageAndPreselection) {
    FirstLook();
    ServeCatalogue({Record("SRV1", "1.1"), Record("SRV2", "1.0", "A", "2")});
    Settings::CustGrp.Write(QStringLiteral("7"));
    RunPass("1");
    ASSERT_EQ(FWindows.Kinds(), QList<TLookupKind>{TLookupKind::lkInternet});
    const ShownWindow& shown = FWindows.Shown().first();
    EXPECT_EQ(shown.ExecCaption, QStringLiteral("Aggiorna"));
    EXPECT_EQ(shown.DelayInfo, QStringLiteral("(c7 p r)"));
    EXPECT_TRUE(shown.PageText.contains(QStringLiteral("Sono disponibili 2 aggiornamenti")))
        << shown.PageText.toStdString();
    EXPECT_LT(shown.PageText.indexOf(QStringLiteral("Programma SRV1")),
              shown.PageText.indexOf(QStringLiteral("Programma SRV2")));
    EXPECT_EQ(ReadText(Preselection), QStringLiteral("SRV1.zip\r\nSRV2.zip\r\n"));
    EXPECT_TRUE(QFile::exists(RootFile(QStringLiteral("var\\vorgo\\vorgo.css"))));

    RunPass("1");
    EXPECT_EQ(FWindows.Shown().size(), 1) << "a change is reported once";
}

// The state file lives in the "postazioni" subfolder of the update folder, under a name
// FileNameFor derives from this machine's host name; the test expects that call to give a name for
// it.
static QString StateFileName(const QString& updateFolder) {
    return updateFolder + QStringLiteral("/postazioni/") +
           *WorkstationState::FileNameFor(QSysInfo::machineHostName());
}

// Each look leaves this workstation's packages and the time of the look in the update
// folder, keeping what the last install run recorded, and asks nothing: an archive without
// package information, which the install's own list would offer to delete, is passed over.
TEST_F(LookupPass, EachLookRecordsTheWorkstationStateWithoutAQuestion) {
    // Before the pass there is a state file with an earlier install time and result, and an
    // archive holding only a readme, so it has no package information. Afterwards each package
    // lists its folder and server versions apart: "LOC1 1.0/" is only in the folder and "SRV1
    // /1.1" only on the server, and the install fields come through unchanged.
    const QString stateFile = StateFileName(UpdateFolder());
    WorkstationState earlier;
    earlier.Host = QSysInfo::machineHostName();
    earlier.LastInstall = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    earlier.LastResult = InstallRunResult{InstallRunResult::Outcome::Stopped, 0, {}, {}};
    QDir().mkpath(UpdateFolder() + QStringLiteral("/postazioni"));
    TestRoot::WriteBytes(stateFile, earlier.ToBytes());
    TestRoot::WriteBytes(UpdateFolder() + QStringLiteral("/noinfo.zip"),
                         TestZip::Bytes({TestZip::File("readme.txt", "x")}));
    ServeCatalogue({Record("SRV1", "1.1")});
    AddArchive(Record("LOC1", "1.0"));
    // The look time must fall between this moment, less one second, and the end of the pass.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    RunPass("1");
    EXPECT_EQ(FPresenter->Messages().size(), 0) << FPresenter->Texts().join(u'|').toStdString();
    const WorkstationState state = WorkstationState::FromBytes(TestRoot::ReadBytes(stateFile));
    EXPECT_EQ(state.Host, QSysInfo::machineHostName());
    EXPECT_GE(state.LastLook, before);
    EXPECT_LE(state.LastLook, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(state.LastInstall, earlier.LastInstall);
    EXPECT_EQ(state.LastResult, earlier.LastResult);
    QStringList seen;
    for (const WorkstationPackage& package : state.Packages)
        seen.append(package.PkgName + u' ' + package.FolderVersion + u'/' + package.ServerVersion);
    EXPECT_EQ(seen, (QStringList{"LOC1 1.0/", "SRV1 /1.1"}));

    // A damaged file is started afresh.
    TestRoot::WriteBytes(stateFile, "{\"format\":1,");
    // The state file was cut off in the middle of its JSON; the pass writes a new one with a look
    // time and no install time, so nothing of the damaged file is carried over.
    RunPass("1");
    const WorkstationState fresh = WorkstationState::FromBytes(TestRoot::ReadBytes(stateFile));
    EXPECT_TRUE(fresh.LastLook.isValid());
    EXPECT_FALSE(fresh.LastInstall.isValid());
}

// The update folder is written by every member of the group: a link put in the place of the
// state folder is never written through, and the pass goes on as before.
TEST_F(LookupPass, AStateFolderReplacedByALinkIsNotWrittenThrough) {
    // The link points to an empty scratch folder; after FirstLook that folder must still be empty,
    // the entry must still be a link, and the pass must have gone on to write the local snapshot.
    const auto elsewhere = TestRoot::NewScratchDir();
    ASSERT_TRUE(QFile::link(elsewhere->path(), UpdateFolder() + QStringLiteral("/postazioni")));
    FirstLook();
    EXPECT_EQ(QDir(elsewhere->path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList());
    EXPECT_TRUE(QFileInfo(UpdateFolder() + QStringLiteral("/postazioni")).isSymLink());
    EXPECT_TRUE(QFile::exists(RootFile(LocalSnapshot)));
}

// A user service may run with LANG=C or none at all: the short date of that locale names
// the month, and the numeric dates of the catalogue must still read.
TEST_F(LookupPass, NumericDatesReadUnderTheCLocale) {
    // QLocale::setDefault holds for the rest of the process. Under the C locale the page shows the
    // catalogue's numeric date with an English month name, and the second pass showing nothing
    // proves the date was read and the snapshot written.
    QLocale::setDefault(QLocale::c());
    FirstLook();
    ServeCatalogue({Record("SRV1", "1.1")});
    RunPass("1");
    ASSERT_EQ(FWindows.Kinds(), QList<TLookupKind>{TLookupKind::lkInternet});
    EXPECT_TRUE(FWindows.Shown().first().PageText.contains(QStringLiteral("Data: 3 May 2024")))
        << FWindows.Shown().first().PageText.toStdString();
    RunPass("1");
    EXPECT_EQ(FWindows.Shown().size(), 1) << "the snapshot moved on";
}

// The same snapshot is saved again in XML form, the way the updater writes it; HasMagic confirms
// it is no longer binary, and a window for the 2.0 change shows the XML file served as the
// baseline.
TEST_F(LookupPass, SnapshotWrittenByTheUpdaterInXmlFormIsRead) {
    FirstLook();
    DataSet snapshot;
    snapshot.LoadFromFile(RootFile(InetSnapshot));
    SavePackageSnapshot(snapshot, SnapshotKind::Catalogue, PacketFormat::Xml);
    ASSERT_FALSE(BinaryPacket::HasMagic(TestRoot::ReadBytes(RootFile(InetSnapshot))));
    ServeCatalogue({Record("SRV1", "2.0")});
    RunPass("1");
    EXPECT_EQ(FWindows.Kinds(), QList<TLookupKind>{TLookupKind::lkInternet});
}

// The cases build on each other in order: the catalogue is removed, then replaced by text that is
// no data packet, then served again with a slash-separated date that does not convert. After each
// one the pass must show no window, leave no message and keep the snapshot's bytes.
TEST_F(LookupPass, FailingSourcesEndSilently) {
    FirstLook();
    const struct {
        const char* Name;
        std::function<void()> Break;
    } cases[] = {
        {"catalogue missing on the server",
         [&] { QFile::remove(FScratch->filePath("server/ziplist.cds")); }},
        {"catalogue is no data packet",
         [&] { TestRoot::WriteBytes(FScratch->filePath("server/ziplist.cds"), "niente"); }},
        {"date that does not convert",
         [&] {
             PackageRecord record = Record("SRV9", "1.0");
             record.DepDate = QStringLiteral("2024/05/03");
             ServeCatalogue({record});
         }},
    };
    for (const auto& c : cases) {
        c.Break();
        ExpectSilentInternetFailure(c.Name);
    }
}

// A server that answers one byte a second never trips a stall limit; the pass's own limit
// ends it, and nothing more is looked at: a local change waits for the next pass.
TEST_F(LookupPass, APassThatOutlivesItsTimeLimitEndsSilently) {
    // In each case one request goes to a route sending 20 bytes one per second, so it would take
    // about 20 seconds; with the limit written below, the pass must end silently in under 10
    // seconds. In the catalogue case a new archive is added, yet the local snapshot keeps its
    // bytes, so the local comparison never ran.
    FirstLook();
    const QString catalogue = FServer->Url(QStringLiteral("/file/ziplist.cds"));
    const QString trickle = FServer->Url(QStringLiteral("/data?size=20&chunk=1&delay=1000"));
    const struct {
        const char* Name;
        QString CatalogueUrl;
        QString NewsUrl;
        const char* NewArchive; // a local change the pass would show after the catalogue
    } cases[] = {
        {"news switch", catalogue, trickle, nullptr},
        {"catalogue", trickle, catalogue, "LOC2"},
    };
    // Written once for both cases, before the loop changes the two addresses.
    Settings::LookupTimeLimit.Write(QStringLiteral("2"));
    for (const auto& c : cases) {
        Settings::ZipListURL.Write(c.CatalogueUrl);
        Settings::NewsSwitchURL.Write(c.NewsUrl);
        if (c.NewArchive)
            AddArchive(Record(c.NewArchive, "1.0"));
        const QByteArray localSnapshot = TestRoot::ReadBytes(RootFile(LocalSnapshot));
        QElapsedTimer clock;
        clock.start();
        ExpectSilentInternetFailure(c.Name);
        EXPECT_LT(clock.elapsed(), 10000) << c.Name;
        if (c.NewArchive) {
            EXPECT_EQ(TestRoot::ReadBytes(RootFile(LocalSnapshot)), localSnapshot);
        }
    }
}

// With a public key set, the first signed catalogue sets the baseline and shows nothing. Each case
// then serves SRV1 1.1, which an accepted catalogue would show, breaks the signature one way and
// expects a silent failure with all four kept files removed. At the end a correctly signed, later
// catalogue is shown, and its signing time becomes the accepted time.
TEST_F(LookupPass, ACatalogueIsComparedOnlyWhenItsSignatureHolds) {
    const CatalogueSigningKeys keys = CatalogueSigningKeys::Generate();
    const QString served = FScratch->filePath(QStringLiteral("server/ziplist.cds"));
    const auto sign = [&](const QDateTime& signedAt, const std::optional<QDateTime>& expiresAt) {
        SignServedCatalogue(keys, signedAt, expiresAt);
    };
    const QDateTime firstSigned = QDateTime::currentDateTimeUtc();
    const QDateTime expiry = firstSigned.addDays(30);
    Settings::CataloguePublicKey.Write(keys.PublicKeyLine);
    ServeCatalogue({Record("SRV1", "1.0")});
    sign(firstSigned, expiry);
    RunPass("1");
    ASSERT_TRUE(FWindows.Shown().isEmpty());
    ASSERT_TRUE(QFile::exists(RootFile(InetSnapshot)));

    const struct {
        const char* Name;
        std::function<void()> Break;
    } cases[] = {
        {"no signature", [&] { QFile::remove(served + QStringLiteral(".sig")); }},
        {"catalogue changed after signing",
         [&] {
             // Signed before the new catalogue is served, so the signature covers the previous
             // bytes.
             sign(firstSigned.addSecs(60), expiry);
             ServeCatalogue({Record("SRV1", "1.2")});
         }},
        {"older than the one accepted", [&] { sign(firstSigned.addSecs(-60), expiry); }},
        {"signature without expiry", [&] { sign(firstSigned.addSecs(60), std::nullopt); }},
        {"key setting that is no key",
         [&] {
             sign(firstSigned.addSecs(60), expiry);
             Settings::CataloguePublicKey.Write(QStringLiteral("ed25519:"));
         }},
    };
    for (const auto& c : cases) {
        // Key and catalogue are reset at the start of each case, because the last case overwrites
        // the key and each Break leaves a signature for other bytes.
        Settings::CataloguePublicKey.Write(keys.PublicKeyLine);
        ServeCatalogue({Record("SRV1", "1.1")});
        c.Break();
        ExpectSilentInternetFailure(c.Name);
        for (const QString& file : KeptFiles())
            EXPECT_FALSE(QFile::exists(file)) << c.Name << ": " << file.toStdString();
    }

    Settings::CataloguePublicKey.Write(keys.PublicKeyLine);
    ServeCatalogue({Record("SRV1", "1.1")});
    sign(firstSigned.addSecs(120), expiry);
    RunPass("1");
    EXPECT_EQ(FWindows.Kinds(), QList<TLookupKind>{TLookupKind::lkInternet});
    // The accepted-time file holds one line, the signing time in TimeText form; the "older than
    // the one accepted" case is refused by comparison with it.
    EXPECT_EQ(TestRoot::ReadBytes(CatalogueSignatureCheck::AcceptedTimeFileName()),
              CatalogueSignature::TimeText(firstSigned.addSecs(120)).toLatin1() + '\n');
    for (const QString& file : KeptFiles())
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
}

// Anyone of the suite's group can write the record of the newest catalogue accepted: a time
// far ahead would have every catalogue refused as older.
TEST_F(LookupPass, ARecordedTimeFarAheadOfTheClockIsReplacedByTheNextCatalogue) {
    // The recorded accepted time is set far past the clock, so a catalogue signed a minute ago is
    // older than it; the pass still shows the catalogue and replaces the record with that
    // catalogue's own signing time.
    const CatalogueSigningKeys keys = CatalogueSigningKeys::Generate();
    const QDateTime signedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    FirstLook();
    Settings::CataloguePublicKey.Write(keys.PublicKeyLine);
    ServeCatalogue({Record("SRV1", "1.1")});
    SignServedCatalogue(keys, signedAt, signedAt.addDays(30));
    TestRoot::WriteBytes(CatalogueSignatureCheck::AcceptedTimeFileName(),
                         "2099-01-01T00:00:00.000Z\n");
    RunPass("1");
    EXPECT_EQ(FWindows.Kinds(), QList<TLookupKind>{TLookupKind::lkInternet});
    EXPECT_EQ(TestRoot::ReadBytes(CatalogueSignatureCheck::AcceptedTimeFileName()),
              CatalogueSignature::TimeText(signedAt).toLatin1() + '\n');
}

// One answer forged on the way, with a Last-Modified still to come: asked whether the files
// changed since that date, the server would say no to every later pass, whatever it published.
TEST_F(LookupPass, AnAnswerDatedInTheFutureDoesNotHideTheNextPublications) {
    // Each publish moves the signing time on by 60 seconds from ten minutes back, so every
    // signature is newer than the last and none is ahead of the clock.
    const CatalogueSigningKeys keys = CatalogueSigningKeys::Generate();
    QDateTime signedAt = QDateTime::currentDateTimeUtc().addSecs(-600);
    const auto publish = [&](const char* version) {
        ServeCatalogue({Record("SRV1", version)});
        signedAt = signedAt.addSecs(60);
        SignServedCatalogue(keys, signedAt, signedAt.addDays(30));
    };
    const struct {
        const char* Name;
        const char* Date;
    } cases[] = {
        {"without a Date", "none"},
        {"with a Date later still", "Fri, 02 Jan 2099 00:00:00 GMT"},
    };
    for (const auto& c : cases) {
        CleanRoot();
        // CleanRoot empties the settings, so each case writes the folder, news address, key and
        // catalogue address again.
        Settings::ZipDir.Write(FilePaths::WithTrailingSeparator(UpdateFolder()));
        Settings::NewsSwitchURL.Write(FServer->Url(QStringLiteral("/file/news.switch")));
        Settings::CataloguePublicKey.Write(keys.PublicKeyLine);
        // The catalogue and its signature both come forged the first time; the name comes
        // last, so that the signature's address is the catalogue's with ".sig".
        Settings::ZipListURL.Write(FServer->Url(
            QStringLiteral("/file?validator=lastmod&forged=1&lastmod=%1&date=%2&case=%3"
                           "&name=ziplist.cds")
                .arg(QString::fromLatin1(
                         QUrl::toPercentEncoding(QStringLiteral("Thu, 01 Jan 2099 00:00:00 GMT"))),
                     QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(c.Date))),
                     QString::fromLatin1(c.Name).replace(QLatin1Char(' '), QLatin1Char('-')))));
        // The first pass only sets the baseline, so no window may follow; after that, each new
        // version must be fetched and shown with its version on the page, which it could not be if
        // the forged Last-Modified had been sent back and answered with 304.
        publish("1.0");
        const qsizetype first = FWindows.Shown().size();
        RunPass("1");
        ASSERT_EQ(FWindows.Shown().size(), first) << c.Name << ": nothing to compare with yet";
        for (const char* version : {"1.1", "1.2"}) {
            const qsizetype before = FWindows.Shown().size();
            publish(version);
            RunPass("1");
            ASSERT_EQ(FWindows.Shown().size(), before + 1) << c.Name << ", " << version;
            EXPECT_TRUE(FWindows.Shown().last().PageText.contains(QString::fromLatin1(version)))
                << c.Name << ", " << version;
        }
    }
}

// The installation's folders shared as the package shares them (set-group-ID, 2775, a group
// root and nobody share), the usual umask 022, and a signed catalogue: the files one user's
// lookup creates there, the other user's lookup rewrites, and they keep owner, group and mode.
TEST_F(LookupPass, EachUserRewritesWhatTheOtherUsersLookupCreated) {
    // Needs root to start the helper as nobody. The umask is set to 022 and restored when the
    // scope ends, the scratch root is made root-owned with mode 0755, and for each order the four
    // folders get the shared folder's ownership. One user's look creates the files, and the other
    // user's look must then rewrite them.
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to act as another user";
    const mode_t previousMask = umask(022);
    const auto restoreMask = qScopeGuard([previousMask] { umask(previousMask); });
    const TestRoot::SharedTemp temp;
    TestRoot::SetOwnership(FScratch->path(), {0, 0, 0755});
    const CatalogueSigningKeys keys = CatalogueSigningKeys::Generate();
    const QString served = FScratch->filePath(QStringLiteral("server/ziplist.cds"));
    QDateTime signedAt = QDateTime::currentDateTimeUtc();
    const auto publish = [&](const char* version) {
        ServeCatalogue({Record("SRV1", version)});
        signedAt = signedAt.addSecs(60);
        SignServedCatalogue(keys, signedAt, signedAt.addDays(30));
        AddArchive(Record("LOC1", version));
    };
    // Both comparisons of a pass and a news item read, as root here or as nobody in a process
    // of its own: what each comparison found.
    const auto look = [](bool asNobody) -> std::pair<bool, bool> {
        if (asNobody) {
            QProcess helper;
            TestRoot::StartAsNobody(
                helper, QCoreApplication::applicationDirPath() + QStringLiteral("/lookup_helper"),
                {QStringLiteral("seen")});
            EXPECT_TRUE(helper.waitForFinished(60000));
            EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
            const QByteArray found = helper.readAllStandardOutput().trimmed();
            // The helper prints the internet result first and the local one last, "1" for found;
            // trimming drops the newline so endsWith can see the local flag.
            return {found.startsWith("1 "), found.endsWith(" 1")};
        }
        TdmLookup lookup;
        const std::pair<bool, bool> found{lookup.LookupInternet(), lookup.LookupLocal()};
        Settings::NewsID.Write(QStringLiteral("seen"));
        return found;
    };
    // The files a look writes under the root: both snapshots, the preselection, the accepted
    // signing time, both pages, the style sheet and the configuration file.
    const QStringList created = {InetSnapshot,
                                 LocalSnapshot,
                                 Preselection,
                                 QStringLiteral("usr\\dati\\vorgo\\catalogue-signed-at.txt"),
                                 QStringLiteral("var\\vorgo\\inetlookup.html"),
                                 QStringLiteral("var\\vorgo\\loclookup.html"),
                                 QStringLiteral("var\\vorgo\\vorgo.css"),
                                 QStringLiteral("etc\\vorgo\\vorgo.ini")};
    const gid_t group = TestRoot::SharedFolder().gid;
    for (const bool nobodyFirst : {false, true}) {
        const char* const order = nobodyFirst ? "nobody first" : "root first";
        const uid_t creator = nobodyFirst ? TestRoot::Nobody(0).uid : 0;
        CleanRoot();
        for (const char* folder : {"etc", "etc\\vorgo", "usr\\dati\\vorgo", "var\\vorgo"}) {
            QDir().mkpath(RootFile(QLatin1String(folder)));
            TestRoot::SetOwnership(RootFile(QLatin1String(folder)), TestRoot::SharedFolder());
        }
        // The wizard has run before, as the first user.
        publish("1.0");
        const auto configure = [&] {
            Settings::ZipListURL.Write(FServer->Url(QStringLiteral("/file/ziplist.cds")));
            Settings::ZipDir.Write(FilePaths::WithTrailingSeparator(UpdateFolder()));
            Settings::CataloguePublicKey.Write(keys.PublicKeyLine);
        };
        configure();
        // When nobody goes first, the configuration root just wrote is handed to nobody,
        // group-writable, as though nobody had run the wizard.
        if (nobodyFirst)
            TestRoot::SetOwnership(RootFile(QStringLiteral("etc\\vorgo\\vorgo.ini")),
                                   {creator, group, 0664});
        // The first look only writes snapshots, so neither comparison finds anything; after 1.1 is
        // published on the server and in the folder, both do.
        ASSERT_EQ(look(nobodyFirst), std::make_pair(false, false)) << order;
        publish("1.1");
        ASSERT_EQ(look(nobodyFirst), std::make_pair(true, true)) << order;
        // Every created file must belong to its creator and the shared group with mode 0664,
        // group-writable although the umask of 022 clears that bit; the kept copies must match
        // too, and the store's folder must be 02775, set-group-ID.
        for (const QString& file : created)
            EXPECT_EQ(TestRoot::OwnershipOf(RootFile(file)),
                      (TestRoot::Ownership{creator, group, 0664}))
                << order << ' ' << file.toStdString();
        const QStringList kept = KeptFiles();
        for (const QString& file : kept)
            EXPECT_EQ(TestRoot::OwnershipOf(file), (TestRoot::Ownership{creator, group, 0664}))
                << order << ' ' << file.toStdString();
        EXPECT_EQ(TestRoot::OwnershipOf(KeptCopyStore::DefaultFolder()),
                  (TestRoot::Ownership{creator, group, 02775}))
            << order;

        // Version 1.2 is then looked at by the other user, who must find both changes, mark the
        // news read, replace the internet page and record the new signing time.
        publish("1.2");
        const QByteArray page =
            TestRoot::ReadBytes(RootFile(QStringLiteral("var\\vorgo\\inetlookup.html")));
        EXPECT_EQ(look(!nobodyFirst), std::make_pair(true, true)) << order;
        EXPECT_EQ(Settings::NewsID.Read(), QStringLiteral("seen")) << order;
        EXPECT_NE(TestRoot::ReadBytes(RootFile(QStringLiteral("var\\vorgo\\inetlookup.html"))),
                  page)
            << order;
        EXPECT_EQ(TestRoot::ReadBytes(CatalogueSignatureCheck::AcceptedTimeFileName()),
                  CatalogueSignature::TimeText(signedAt).toLatin1() + '\n')
            << order;
        // A rewrite replaces a file: it keeps its group and mode, and its owner where the writer
        // can give it away (root); a file nobody rewrote is nobody's.
        const auto rewritten = [&](const QString& file) {
            const TestRoot::Ownership now = TestRoot::OwnershipOf(file);
            EXPECT_TRUE(now.uid == creator || now.uid == TestRoot::Nobody(0).uid)
                << order << ' ' << file.toStdString() << ' ' << now;
            EXPECT_EQ(now.gid, group) << order << ' ' << file.toStdString();
            EXPECT_EQ(now.mode, 0664u) << order << ' ' << file.toStdString();
        };
        for (const QString& file : created)
            rewritten(RootFile(file));
        // The kept bytes must equal the served 1.2 catalogue, so the second user replaced the copy
        // the first one left.
        EXPECT_EQ(TestRoot::ReadBytes(KeptCopyStore().BytesFileName(
                      FServer->Url(QStringLiteral("/file/ziplist.cds")))),
                  TestRoot::ReadBytes(served))
            << order;
        for (const QString& file : kept)
            rewritten(file);
    }
}

// An unchanged catalogue is answered 304 and compared from the kept copy, with the result a
// whole download of the same bytes gives.
TEST_F(LookupPass, AnUnchangedCatalogueIsComparedFromTheKeptCopy) {
    // The change is downloaded with 200 and shown; the next pass gets 304 and shows nothing. Once
    // the first snapshot is put back, a further 304 pass must compare from the kept copy and give
    // the same page, preselection and snapshot bytes as the full download.
    FirstLook();
    const QByteArray firstSnapshot = TestRoot::ReadBytes(RootFile(InetSnapshot));
    ServeCatalogue({Record("SRV1", "1.1"), Record("SRV2", "1.0", "A", "2")});
    RunPass("1");
    EXPECT_EQ(LastCatalogueStatus(), 200);
    ASSERT_EQ(FWindows.Kinds(), QList<TLookupKind>{TLookupKind::lkInternet});
    const QString page = FWindows.Shown().last().PageText;
    const QString preselection = ReadText(Preselection);
    const QByteArray snapshot = TestRoot::ReadBytes(RootFile(InetSnapshot));

    RunPass("1");
    EXPECT_EQ(LastCatalogueStatus(), 304);
    EXPECT_EQ(FWindows.Shown().size(), 1) << "a change is reported once";

    // Back to the snapshot before the change: the kept copy brings the same change again.
    TestRoot::WriteBytes(RootFile(InetSnapshot), firstSnapshot);
    RunPass("1");
    EXPECT_EQ(LastCatalogueStatus(), 304);
    ASSERT_EQ(FWindows.Kinds(),
              (QList<TLookupKind>{TLookupKind::lkInternet, TLookupKind::lkInternet}));
    EXPECT_EQ(FWindows.Shown().last().PageText, page);
    EXPECT_EQ(ReadText(Preselection), preselection);
    EXPECT_EQ(TestRoot::ReadBytes(RootFile(InetSnapshot)), snapshot);
}

// Whoever may write the shared store could put another catalogue there, with a record that
// matches it: the server answers 304, and the signature check must see those bytes. Once
// refused, that copy is gone, so the next pass asks for the catalogue without validators.
TEST_F(LookupPass, TheSignatureIsCheckedOnTheKeptCopy) {
    // Two signed passes first: 200 for the baseline, then 304 with the copy accepted. A different
    // catalogue is then stored under the same address with the kept ETag and Last-Modified, so the
    // server still answers 304. The pass must refuse it silently and remove all kept files; the
    // next pass, with nothing to validate against, gets 200 and the signed bytes, which match the
    // snapshot, so no window appears.
    const CatalogueSigningKeys keys = CatalogueSigningKeys::Generate();
    const QString served = FScratch->filePath(QStringLiteral("server/ziplist.cds"));
    const QDateTime signedAt = QDateTime::currentDateTimeUtc();
    Settings::CataloguePublicKey.Write(keys.PublicKeyLine);
    ServeCatalogue({Record("SRV1", "1.0")});
    SignServedCatalogue(keys, signedAt, signedAt.addDays(30));
    RunPass("1");
    ASSERT_TRUE(FWindows.Shown().isEmpty());
    RunPass("1");
    ASSERT_EQ(LastCatalogueStatus(), 304) << "the signed catalogue is accepted from the copy";

    const QString url = FServer->Url(QStringLiteral("/file/ziplist.cds"));
    const KeptCopyStore store;
    const std::optional<KeptCopyStore::Copy> kept = store.Find(url, -1);
    ASSERT_TRUE(kept.has_value());
    const auto scratch = TestRoot::NewScratchDir();
    const QString forged = scratch->filePath(QStringLiteral("forged.cds"));
    PackageFixtures::WriteCatalogue(forged, {Record("SRV1", "6.6")}, PacketFormat::Xml);
    HttpResponse validators;
    validators.ETag = kept->ETag;
    validators.LastModified = kept->LastModified;
    ASSERT_TRUE(store.Keep(url, TestRoot::ReadBytes(forged), validators));

    ExpectSilentInternetFailure("a kept copy the signature does not cover");
    EXPECT_EQ(LastCatalogueStatus(), 304);
    for (const QString& file : KeptFiles())
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();

    RunPass("1");
    EXPECT_EQ(LastCatalogueStatus(), 200);
    EXPECT_TRUE(FWindows.Shown().isEmpty()) << "the catalogue seen before";
    const std::optional<KeptCopyStore::Copy> again = store.Find(url, -1);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->Bytes, TestRoot::ReadBytes(served));
}

// Each row starts from an empty root and folder, runs a "2" pass and a "1" pass to set the
// snapshots with news N1 marked read, then clears NewsID so the item is due again. The table shows
// that mode 0 prefers the folder and mode 1 the server: news follows a window of the preferred
// source, a window of the other source comes alone, with no change only the news shows, and mode
// 2, spaces included, shows only the news.
TEST_F(LookupPass, LastModeChoosesTheSourcesAndWhetherNewsFollow) {
    struct Case {
        const char* Mode;
        bool ServerChanged;
        bool FolderChanged;
        QList<TLookupKind> Expected;
    };
    const Case cases[] = {
        {"0", false, true, {TLookupKind::lkLocal, TLookupKind::lkNews}},
        {"0", true, false, {TLookupKind::lkInternet}},
        {"0", true, true, {TLookupKind::lkLocal, TLookupKind::lkNews}},
        {"1", true, true, {TLookupKind::lkInternet, TLookupKind::lkNews}},
        {"1", false, true, {TLookupKind::lkLocal}},
        {"1", false, false, {TLookupKind::lkNews}},
        {"2", true, true, {TLookupKind::lkNews}},
        {" 2 ", true, true, {TLookupKind::lkNews}},
    };
    // Raised before each row, so a server change always serves a version not served before.
    int version = 1;
    for (const Case& c : cases) {
        CleanRoot();
        Settings::ZipListURL.Write(FServer->Url(QStringLiteral("/file/ziplist.cds")));
        Settings::NewsSwitchURL.Write(FServer->Url(QStringLiteral("/file/news.switch")));
        Settings::ZipDir.Write(UpdateFolder());
        QDir(UpdateFolder()).removeRecursively();
        QDir().mkpath(UpdateFolder());
        // The page folder an earlier comparison left; without it no news can be shown.
        QDir().mkpath(RootFile(QStringLiteral("var\\vorgo")));
        ServeNews(QStringLiteral("NEWSID=N1\r\nNEWS_EXPIRED=") + Future() + QStringLiteral("\r\n"));
        ServeCatalogue({Record("SRV1", "1.0")});
        AddArchive(Record("LOC1", "1.0"));
        Settings::NewsID.Write(QStringLiteral("N1"));
        RunPass("2"); // writes nothing: snapshots come from the next pass
        RunPass("1");
        Settings::NewsID.Write(QStringLiteral("none"));
        const qsizetype before = FWindows.Shown().size();
        ++version;
        if (c.ServerChanged)
            ServeCatalogue({Record("SRV1", QByteArray::number(version).constData())});
        if (c.FolderChanged)
            AddArchive(Record("LOC2", "1.0"));
        RunPass(c.Mode);
        EXPECT_EQ(FWindows.Kinds().mid(before), c.Expected)
            << "LastMode " << c.Mode << " server " << c.ServerChanged << " folder "
            << c.FolderChanged;
    }
}

// A LastMode that is not a number makes RunLookup throw EConvertError instead of choosing a mode.
TEST_F(LookupPass, LastModeThatIsNoNumberLeavesThePass) {
    Settings::LastMode.Write(QStringLiteral("uno"));
    TdmLookup lookup;
    EXPECT_THROW(lookup.RunLookup(), EConvertError);
}

// After a local change is shown, a second mode-0 pass with no change shows nothing, yet still
// rewrites the local page with its package-count placeholder left in, empties the preselection and
// writes the deleted style sheet again.
TEST_F(LookupPass, UnchangedFolderRewritesPageStyleSheetAndEmptyPreselection) {
    FirstLook();
    AddArchive(Record("LOC2", "1.0"));
    RunPass("0");
    ASSERT_EQ(FWindows.Kinds(), QList<TLookupKind>{TLookupKind::lkLocal});
    EXPECT_EQ(ReadText(Preselection), QStringLiteral("LOC2.zip\r\n"));
    QFile::remove(RootFile(QStringLiteral("var\\vorgo\\vorgo.css")));
    RunPass("0");
    EXPECT_EQ(FWindows.Shown().size(), 1);
    EXPECT_EQ(ReadText(Preselection), QString());
    EXPECT_TRUE(ReadText(QStringLiteral("var\\vorgo\\loclookup.html"))
                    .contains(QStringLiteral("<!-- ##PKG_COUNT## -->")));
    EXPECT_TRUE(QFile::exists(RootFile(QStringLiteral("var\\vorgo\\vorgo.css"))));
}

// The folder name holds markup and an ampersand. LOC1 moves there and a mode-0 pass takes the new
// folder's snapshot, then LOC2 makes a change; the local page must show the name escaped and never
// the raw tag.
TEST_F(LookupPass, LocalPageNamesTheUpdateFolderEscaped) {
    FirstLook();
    const QString folder = FScratch->filePath(QStringLiteral("<b>&agg"));
    QDir().mkpath(folder);
    QDir(UpdateFolder()).rename(QStringLiteral("LOC1.zip"), folder + QStringLiteral("/LOC1.zip"));
    Settings::ZipDir.Write(folder + QLatin1Char('/'));
    RunPass("0"); // the snapshot of the new folder
    AddArchive(Record("LOC2", "1.0"));
    QDir(UpdateFolder()).rename(QStringLiteral("LOC2.zip"), folder + QStringLiteral("/LOC2.zip"));
    RunPass("0");
    ASSERT_EQ(FWindows.Kinds().last(), TLookupKind::lkLocal);
    const QString page = ReadText(QStringLiteral("var\\vorgo\\loclookup.html"));
    EXPECT_TRUE(page.contains(QStringLiteral("&lt;b&gt;&amp;agg/.<BR>"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("<b>")));
}

// Creates the page folder for every news test, since without it no news is shown; News serves a
// switch and runs a news-only pass, and FBrowser records the addresses the pass asks to open.
class LookupNewsPass : public LookupPass {
protected:
    void SetUp() override {
        LookupPass::SetUp();
        QDir().mkpath(RootFile(QStringLiteral("var\\vorgo")));
    }
    void News(const QString& text) {
        ServeNews(text);
        RunPass("2");
    }
    UrlRecorder FBrowser;
};

// With QnCode Q1 and CodMin ABC123: a general item shows while its expiry is today or later; a
// past or empty expiry shows nothing and writes its id as read; SIGNAL=sitelock or an empty id
// shows nothing. A special item shows when SPEC_MINCODE "AB%" covers ABC123 but not with "XY%",
// and an expired one writes SpecID. With both items due, two windows show. No button is queued, so
// each window is closed.
TEST_F(LookupNewsPass, DueItemsAreShownUntilReadOrExpired) {
    const QString future = Future();
    const QString past = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyyMMdd"));
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    struct Case {
        QString Switch;
        int Shown;
        const char* NewsID;
        const char* SpecID;
    };
    const Case cases[] = {
        {"NEWSID=N1\nNEWS_EXPIRED=" + future, 1, "none", "none"},
        {"NEWSID=N1\nNEWS_EXPIRED=" + today, 1, "none", "none"},
        {"NEWSID=N1\nNEWS_EXPIRED=" + past, 0, "N1", "none"},
        {"NEWSID=N1\nNEWS_EXPIRED=", 0, "N1", "none"},
        {"NEWSID=N1\nNEWS_EXPIRED=" + future + "\nSIGNAL=sitelock", 0, "none", "none"},
        {"NEWSID=\nNEWS_EXPIRED=" + future, 0, "none", "none"},
        {"SPEC_NEWSID=S1\nSPEC_NEWS_EXPIRED=" + future + "\nSPEC_MINCODE=AB%", 1, "none", "none"},
        {"SPEC_NEWSID=S1\nSPEC_NEWS_EXPIRED=" + future + "\nSPEC_MINCODE=XY%", 0, "none", "none"},
        {"SPEC_NEWSID=S1\nSPEC_NEWS_EXPIRED=" + past + "\nSPEC_CUSCODE=Q1", 0, "none", "S1"},
        {"SPEC_NEWSID=S1\nSPEC_NEWS_EXPIRED=" + future +
             "\nSPEC_CUSCODE=Q1\nNEWSID=N1\n"
             "NEWS_EXPIRED=" +
             future,
         2, "none", "none"},
    };
    Settings::QnCode.Write(QStringLiteral("Q1"));
    Settings::CodMin.Write(QStringLiteral("ABC123"));
    for (const Case& c : cases) {
        Settings::NewsID.Write(QStringLiteral("none"));
        Settings::SpecID.Write(QStringLiteral("none"));
        const qsizetype before = FWindows.Shown().size();
        News(c.Switch);
        const QList<TLookupKind> shown = FWindows.Kinds().mid(before);
        EXPECT_EQ(shown.size(), c.Shown) << c.Switch.toStdString();
        for (const TLookupKind kind : shown)
            EXPECT_EQ(kind, TLookupKind::lkNews);
        EXPECT_EQ(Settings::NewsID.Read(), QString::fromUtf8(c.NewsID)) << c.Switch.toStdString();
        EXPECT_EQ(Settings::SpecID.Read(), QString::fromUtf8(c.SpecID)) << c.Switch.toStdString();
    }
    EXPECT_TRUE(FBrowser.Urls.isEmpty()) << "closing records nothing and opens nothing";
}

// With a public key set, a news switch shows only when it is signed by that key with an expiry not
// yet passed. A switch that is unsigned, has no expiry, has expired or was signed by another key
// shows nothing. In every case NewsID stays "none", since closing a window marks nothing read, and
// no message appears.
TEST_F(LookupNewsPass, WithAKeyOnlyASignedUnexpiredNewsSwitchIsShown) {
    const CatalogueSigningKeys keys = CatalogueSigningKeys::Generate();
    const QString served = FScratch->filePath(QStringLiteral("server/news.switch"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto sign = [&](const QByteArray& privateKey, const QDateTime& signedAt,
                          const std::optional<QDateTime>& expiresAt) {
        TestRoot::WriteBytes(
            served + QStringLiteral(".sig"),
            CatalogueSignature::Sign(privateKey, TestRoot::ReadBytes(served), signedAt, expiresAt)
                .ToFileBytes());
    };
    const struct {
        const char* Name;
        std::function<void()> Sign;
        int Shown;
    } cases[] = {
        {"signed", [&] { sign(keys.PrivateKeyPem, now, now.addDays(30)); }, 1},
        {"signed without expiry", [&] { sign(keys.PrivateKeyPem, now, std::nullopt); }, 0},
        {"unsigned", [] {}, 0},
        {"expired", [&] { sign(keys.PrivateKeyPem, now.addDays(-40), now.addDays(-10)); }, 0},
        {"signed by another key",
         [&] { sign(CatalogueSigningKeys::Generate().PrivateKeyPem, now, now.addDays(30)); }, 0},
    };
    Settings::CataloguePublicKey.Write(keys.PublicKeyLine);
    for (const auto& c : cases) {
        Settings::NewsID.Write(QStringLiteral("none"));
        ServeNews(QStringLiteral("NEWSID=N1\nNEWS_EXPIRED=") + Future());
        // The previous case's signature is removed so that the unsigned case really has none.
        QFile::remove(served + QStringLiteral(".sig"));
        c.Sign();
        const qsizetype before = FWindows.Shown().size();
        RunPass("2");
        EXPECT_EQ(FWindows.Shown().size() - before, c.Shown) << c.Name;
        EXPECT_EQ(Settings::NewsID.Read(), QStringLiteral("none")) << c.Name;
        EXPECT_TRUE(FPresenter->Messages().isEmpty()) << c.Name;
    }
}

// With both items due, only the special item is shown in this pass. Clicking buExec, captioned
// "Leggi", writes only SpecID, opens the NewsLink address once and ends the pass. The next pass
// shows the general item, and clicking it writes NewsID.
TEST_F(LookupNewsPass, ReadingTheSpecialItemWritesOnlyItsIdAndEndsThePass) {
    Settings::QnCode.Write(QStringLiteral("Q1"));
    Settings::NewsLink.Write(QStringLiteral("http://notizie.example/pagina.html"));
    FWindows.Queue({QStringLiteral("buExec")});
    News("SPEC_NEWSID=S2\nSPEC_NEWS_EXPIRED=" + Future() +
         "\nSPEC_CUSCODE=Q1\nNEWSID=N2\n"
         "NEWS_EXPIRED=" +
         Future());
    ASSERT_EQ(FWindows.Shown().size(), 1) << "no further window after Leggi";
    const ShownWindow& shown = FWindows.Shown().first();
    EXPECT_EQ(shown.ExecCaption, QStringLiteral("Leggi"));
    EXPECT_EQ(shown.DelayInfo, QStringLiteral("-"));
    EXPECT_TRUE(shown.PageText.contains(QStringLiteral("TRAMONDA NEWS")));
    EXPECT_TRUE(shown.PageText.contains(QStringLiteral("Per saperne di più")));
    EXPECT_EQ(Settings::SpecID.Read(), QStringLiteral("S2"));
    EXPECT_EQ(Settings::NewsID.Read(), QStringLiteral("none"));
    EXPECT_EQ(FBrowser.Urls,
              QList<QUrl>{QUrl(QStringLiteral("http://notizie.example/pagina.html"))});

    // The general item is still due at the next pass; reading it writes its id.
    FWindows.Queue({QStringLiteral("buExec")});
    RunPass("2");
    ASSERT_EQ(FWindows.Shown().size(), 2);
    EXPECT_EQ(Settings::NewsID.Read(), QStringLiteral("N2"));
}

// Without the "var" folder the pass shows no window, writes no news page and leaves NewsID
// unchanged.
TEST_F(LookupNewsPass, MissingPageFolderShowsNoNews) {
    QDir(RootFile(QStringLiteral("var"))).removeRecursively();
    News("NEWSID=N1\nNEWS_EXPIRED=" + Future());
    EXPECT_TRUE(FWindows.Shown().isEmpty());
    EXPECT_FALSE(QFile::exists(RootFile(QStringLiteral("var\\vorgo\\inetnews.html"))));
    EXPECT_EQ(Settings::NewsID.Read(), QStringLiteral("none"));
}

} // namespace
