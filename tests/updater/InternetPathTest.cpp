/*
 * Drives the update wizard's internet path end to end against a local HTTP test server that serves
 * files from a scratch folder. The fixture points the catalogue, repository and news-switch URLs
 * in the ini at that server. Each test writes the server's files, walks the pages with Start, Next
 * and Prior, and then checks logs, message boxes, grid selections, written files and the server's
 * recorded requests and responses. The cases cover fetching and signature-checking the catalogue
 * and news switch, size limits, 304 answers from kept copies, preselection, dependency resolution,
 * archive downloads with hash and size bounds, resumed transfers and interruption. Loops over
 * cases delete the wizard at the end of each iteration so that no wizard is reused.
 */
#include "CommPeers.h"
#include "PackageFixtures.h"
#include "QtPrinters.h"
#include "TestZip.h"
#include "UrlRecorder.h"
#include "WizardFixture.h"
#include "comm/KeptCopyStore.h"
#include "core/CatalogueSignatureCheck.h"
#include "forms/DataSetGrid.h"
#include "forms/LogMemo.h"
#include "foundation/QnMessageBox.h"
#include "foundation/Settings.h"
#include "packages/ArchiveHash.h"
#include "packages/CatalogueSignature.h"
#include "packages/PackageList.h"
#include "packages/PackageRecord.h"
#include "packages/PackageSnapshot.h"
#include "platform/AnsiCodec.h"
#include "platform/DataSet.h"

#include <QAction>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <functional>

namespace {

// Builds one catalogue row from a few strings and fills the other fields with fixed values. The
// zip name is the package name plus ".ZIP" and the program name is "Programma " plus the package
// name. For example, Package("PKGA", "10", "3", "PKGB", "100") gives ZipName "PKGA.ZIP", AreaName
// "Area 10", DependencyList "PKGB" and ZipByteSize "100". The size stays a string, so a test can
// put a non-number in it.
PackageRecord Package(const char* name, const char* area, const char* order,
                      const char* dependencies = "", const char* size = "1000") {
    PackageRecord record;
    record.PkgInfoVersion = QStringLiteral("1");
    record.PkgName = QString::fromLatin1(name);
    record.AreaCode = QString::fromLatin1(area);
    record.AreaName = QStringLiteral("Area ") + record.AreaCode;
    record.Order = QString::fromLatin1(order);
    record.ZipName = record.PkgName + QStringLiteral(".ZIP");
    record.ZipByteSize = QString::fromLatin1(size);
    record.SWName = QStringLiteral("Programma ") + record.PkgName;
    record.SWVersion = QStringLiteral("1.0.0");
    record.SetupFileName = QStringLiteral("setup.exe");
    record.DependencyList = QString::fromLatin1(dependencies);
    record.DepDate = QStringLiteral("01/02/2026");
    return record;
}

// Each test gets a fresh scratch folder served over HTTP and an ini that sends the wizard's
// internet path to that server. The helpers write the server's files and walk the wizard to the
// catalogue page.
class InternetPathTest : public WizardFixture {
protected:
    void SetUp() override {
        WizardFixture::SetUp();
        // The scratch folder must exist before the server, because the server is given its path as
        // the root it serves files from.
        files = TestRoot::NewScratchDir();
        server = std::make_unique<HttpTestServer>(HttpTestServer::Options{nullptr, files->path()});
        // These settings are written before any test calls Start, so every wizard in the test
        // reads them. Tests that need other routes overwrite single keys afterwards.
        SetIni("Param", "LastMode", "1");
        SetIni("Param", "ZipListURL", qPrintable(server->Url(QStringLiteral("/file/ziplist.cds"))));
        // The repository URL ends in "/" so an archive name can be appended to it. Some tests
        // replace it with a query route ending in "name=", which the name completes in the same
        // way.
        SetIni("Param", "ZipReposURL", qPrintable(server->Url(QStringLiteral("/file/"))));
        SetIni("News", "NewsSwitchURL",
               qPrintable(server->Url(QStringLiteral("/file/news.switch"))));
    }

    void WriteCatalogue(const QList<PackageRecord>& records) {
        // Whatever is written here is what the catalogue URL returns, because ziplist.cds sits in
        // the served folder.
        PackageFixtures::WriteCatalogue(files->filePath(QStringLiteral("ziplist.cds")), records);
    }
    void WriteServerFile(const QString& name, const QByteArray& bytes) {
        TestRoot::WriteBytes(files->filePath(name), bytes);
    }
    // The usual catalogue: a chain A -> B -> C, a lone D and the base package.
    void WriteChainCatalogue() {
        // The sizes are 300, 100, 200, 400 and 50, so the chain plus the base package come to 750
        // bytes. PKGB's dependency is padded with blanks, and the dependency test still expects
        // PKGC to be added.
        WriteCatalogue(
            {Package("PKGD", "20", "1", "", "300"), Package("PKGA", "10", "3", "PKGB", "100"),
             Package("PKGB", "10", "2", " PKGC ", "200"), Package("PKGC", "10", "1", "", "400"),
             Package("AGGRAPIDO", "00", "1", "", "50")});
    }
    // Through the first pages of the internet path to the catalogue page.
    void ToCataloguePage() {
        // Start shows the first page. The next Next goes forward, and the acknowledgment box must
        // be ticked before the following Next is taken.
        Start();
        Next();
        Find<QCheckBox>("chkPresaVisione")->click();
        Next();
        // The folder from WizardFixture becomes the archive folder. The Next after it is the step
        // that downloads the news switch and the catalogue and lands on page 3.
        Find<QLineEdit>("edZipDir")->setText(folder->path());
        Next();
    }
    QStringList Log(const char* memo) const { return Find<LogMemo>(memo)->Lines(); }
    DataSetGrid* Grid() const { return Find<DataSetGrid>("grList"); }
    const DataSet& Catalogue() const { return wizard->Session().cdsList.Data(); }
    // Maps each selected grid row to its PkgName through the catalogue's field index. The order is
    // whatever Selection().Rows() yields, and the tests expect it to be grid order.
    QStringList SelectedNames() const {
        QStringList names;
        for (int row : Grid()->Selection().Rows())
            names.append(Catalogue().TextAt(
                row, Catalogue().FieldByName(QStringLiteral("PkgName")).Index()));
        return names;
    }

    // Holds the scratch folder the server reads from. Tests write catalogue, signature, news and
    // archive files here.
    std::unique_ptr<QTemporaryDir> files;
    std::unique_ptr<HttpTestServer> server;
};

} // namespace

// With no CataloguePublicKey written, the fetch runs without signatures. The test checks that no
// request names a ".sig" file and that no message box appears.
TEST_F(InternetPathTest, TheCataloguePageFetchesTheListAndLogsIt) {
    WriteChainCatalogue();
    ToCataloguePage();
    ASSERT_EQ(Page(), 3);
    const QString url = server->Url(QStringLiteral("/file/ziplist.cds"));
    // The expected log is the announcement, the URL indented by two spaces, a blank line and the
    // prompt to press "Avanti".
    EXPECT_EQ(Log("meDnList"),
              (QStringList{QStringLiteral("Scarico da Internet l'elenco degli aggiornamenti... "),
                           QStringLiteral("  ") + url, QString(),
                           QStringLiteral("Premere \"Avanti\" per continuare... ")}));
    EXPECT_TRUE(QFileInfo::exists(wizard->Session().CatalogueTempFile));
    // No news.switch exists on the server in this test, so the news panel stays hidden.
    EXPECT_TRUE(Find<QFrame>("paNews")->isHidden());
    EXPECT_EQ(presenter.Texts(), QStringList());
    for (const HttpTestServer::Request& request : server->Requests())
        EXPECT_FALSE(request.Line.contains(QStringLiteral(".sig"))) << qPrintable(request.Line);
}

// Each case signs, or does not sign, the served catalogue and sets the key and the accepted-time
// file. An empty Detail means the catalogue must be shown. Otherwise the failure box must start
// with the common text followed by Detail.
TEST_F(InternetPathTest, ASignedCatalogueIsCheckedBeforeItIsShown) {
    const CatalogueSigningKeys keys = CatalogueSigningKeys::Generate();
    const QDateTime signedAt = QDateTime::currentDateTimeUtc();
    // Sixty seconds after the signing time. Recorded as the accepted time, it makes this catalogue
    // older than one already accepted, so the case is refused. The case with a recorded time in
    // 2099 is still expected to be shown.
    const QString later = CatalogueSignature::TimeText(signedAt.addSecs(60));
    // Sixty days back, with a 30-day expiry, puts the expiry 30 days before now, so the signature
    // is expired.
    const QDateTime monthsAgo = signedAt.addDays(-60);
    const struct {
        const char* Name;
        QString KeySetting;
        bool Signed;
        QString AcceptedBefore;
        const char* Detail; // empty: the catalogue is shown
        QDateTime SignedAt;
        std::optional<QDateTime> ExpiresAt;
    } cases[] = {
        {"signed", keys.PublicKeyLine, true, QString(), "", signedAt, signedAt.addDays(30)},
        {"signed, without expiry", keys.PublicKeyLine, true, QString(),
         "La firma dell'elenco (http", signedAt, std::nullopt},
        {"recorded time far ahead", keys.PublicKeyLine, true,
         QStringLiteral("2099-01-01T00:00:00.000Z"), "", signedAt, signedAt.addDays(30)},
        {"no signature", keys.PublicKeyLine, false, QString(), "Manca la firma dell'elenco",
         signedAt, signedAt.addDays(30)},
        {"older than the one accepted", keys.PublicKeyLine, true, later,
         "L'elenco è più vecchio di quello già accettato", signedAt, signedAt.addDays(30)},
        {"key setting that is no key", QStringLiteral("ed25519:xyz"), true, QString(),
         "L'impostazione CataloguePublicKey della sezione [Param] di vorgo.ini", signedAt,
         signedAt.addDays(30)},
        {"expired", keys.PublicKeyLine, true, QString(), "La firma dell'elenco (http", monthsAgo,
         monthsAgo.addDays(30)},
    };
    for (const auto& c : cases) {
        WriteChainCatalogue();
        // The catalogue is read back after writing so that the signature covers exactly the bytes
        // the server will send.
        const QByteArray catalogue =
            TestRoot::ReadBytes(files->filePath(QStringLiteral("ziplist.cds")));
        // Clears the previous case's signature, so an unsigned case really has none on the server.
        QFile::remove(files->filePath(QStringLiteral("ziplist.cds.sig")));
        if (c.Signed)
            WriteServerFile(
                QStringLiteral("ziplist.cds.sig"),
                CatalogueSignature::Sign(keys.PrivateKeyPem, catalogue, c.SignedAt, c.ExpiresAt)
                    .ToFileBytes());
        Settings::CataloguePublicKey.Write(c.KeySetting);
        // Removes the accepted-time file so that no case inherits the time accepted by an earlier
        // one. Only the cases that set AcceptedBefore write it again.
        QFile::remove(CatalogueSignatureCheck::AcceptedTimeFileName());
        if (!c.AcceptedBefore.isEmpty())
            TestRoot::WriteBytes(CatalogueSignatureCheck::AcceptedTimeFileName(),
                                 c.AcceptedBefore.toLatin1() + '\n');
        // Boxes accumulate in the presenter across wizards, so each case counts only those added
        // after this point.
        const qsizetype boxesBefore = presenter.Messages().size();
        ToCataloguePage();
        ASSERT_EQ(Page(), 3) << c.Name;
        // An empty Detail is the accepted case. No new box may appear, and Next must load all five
        // rows on page 4.
        if (*c.Detail == '\0') {
            EXPECT_EQ(presenter.Messages().size(), boxesBefore) << c.Name;
            Next();
            EXPECT_EQ(Page(), 4) << c.Name;
            EXPECT_EQ(Catalogue().RecordCount(), 5) << c.Name;
        } else {
            // A refused catalogue produces exactly one box, whose text is the common failure text
            // followed by the case's detail.
            ASSERT_EQ(presenter.Messages().size(), boxesBefore + 1) << c.Name;
            const QString text = presenter.Messages().last().text;
            EXPECT_TRUE(text.startsWith(
                QStringLiteral(
                    "Non è stato possibile scaricare l'elenco degli aggiornamenti.\nIMPOSSIBILE "
                    "CONTINUARE!\n\nControllare le impostazioni della connessione, del Proxy e/o "
                    "del "
                    "FireWall.\nProvare anche a pulire i file temporanei e la cronologia di "
                    "internet.\n\n\nDettaglio errore:\n") +
                QString::fromUtf8(c.Detail)))
                << c.Name << ": " << text.toStdString();
            // Only the expired case has an expiry before the signing time. For it, the message
            // must also state the expiry in the same time format CatalogueSignature::TimeText
            // produces.
            if (c.ExpiresAt && *c.ExpiresAt < signedAt) {
                EXPECT_TRUE(text.contains(QStringLiteral(") è scaduta il ") +
                                          CatalogueSignature::TimeText(*c.ExpiresAt)))
                    << text.toStdString();
            }
            // A refused catalogue leaves neither its temporary file nor a kept copy for its URL. A
            // later visit therefore cannot get the refused copy back through a 304 answer.
            EXPECT_FALSE(QFileInfo::exists(wizard->Session().CatalogueTempFile)) << c.Name;
            EXPECT_FALSE(KeptCopyStore()
                             .Find(server->Url(QStringLiteral("/file/ziplist.cds")), -1)
                             .has_value())
                << c.Name << ": a refused catalogue is kept";
            // The path position stays at 2 after a failure, so Next fetches again and shows page 3
            // again instead of moving on.
            EXPECT_EQ(wizard->PathPos, 2) << c.Name;
            Next(); // names the page already shown
            EXPECT_EQ(Page(), 3) << c.Name;
        }
        // The wizard is deleted so the next case does not reuse this one's session or state.
        delete wizard.data();
    }
}

// The news switch and the catalogue go to names reserved at the start. In a temporary folder
// open to every user, another user must not turn those names into links to a file or a
// folder of the wizard's user (root here) before the downloads.
TEST_F(InternetPathTest, AnotherUsersLinksAtTheDownloadNamesReachNothing) {
    // Planting links as another user needs root, so the test is skipped elsewhere.
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to act as another user";
    // Provides a file with known secret text and a folder only root can write to, inside a
    // temporary folder open to every user.
    const TestRoot::SharedTemp temp;
    WriteChainCatalogue();
    WriteServerFile(QStringLiteral("news.switch"),
                    "NEWSID=old\r\nNEWS_EXPIRED=20200101\r\nABOUT=x\r\n");
    const QString planted = temp.RootOnly() + QStringLiteral("/planted");
    Start();
    // Start has already reserved the two download names. The catalogue's name is turned into a
    // link to the secret file, and the news switch's name into a link to a file not yet present in
    // the root-only folder.
    TestRoot::SharedTemp::PlantLink(temp.Secret(), wizard->Session().CatalogueTempFile);
    TestRoot::SharedTemp::PlantLink(planted, wizard->Session().NewsTempFile);
    ToFolderPage();
    Find<QLineEdit>("edZipDir")->setText(folder->path());
    Next();
    ASSERT_EQ(Page(), 3);
    EXPECT_EQ(presenter.Texts(), QStringList());
    // After the downloads, the secret file must keep its text and the planted file must not exist.
    // The catalogue's name must be a regular file holding the server's bytes.
    EXPECT_EQ(TestRoot::ReadBytes(temp.Secret()), TestRoot::SharedTemp::SecretText());
    EXPECT_FALSE(QFileInfo::exists(planted));
    EXPECT_FALSE(QFileInfo(wizard->Session().CatalogueTempFile).isSymLink());
    EXPECT_EQ(TestRoot::ReadBytes(wizard->Session().CatalogueTempFile),
              TestRoot::ReadBytes(files->filePath(QStringLiteral("ziplist.cds"))));
    // The expired news switch was still read, since its ID was stored. Expired news is recorded as
    // seen without a panel.
    EXPECT_EQ(Ini("News", "NewsID"), QStringLiteral("old"));
}

// Three runs in one test: a news switch over its limit, then a catalogue over its limit, then a
// signature over its limit. The presenter's box count grows from 0 to 1 to 2 across them.
TEST_F(InternetPathTest, TheCatalogueItsSignatureAndTheNewsSwitchHaveSizeLimits) {
    const QString failure = QStringLiteral(
        "Non è stato possibile scaricare l'elenco degli aggiornamenti.\nIMPOSSIBILE CONTINUARE!"
        "\n\nControllare le impostazioni della connessione, del Proxy e/o del FireWall.\nProvare "
        "anche a pulire i file temporanei e la cronologia di internet.\n\n\nDettaglio errore:\n");
    const QString catalogueUrl = server->Url(QStringLiteral("/file/ziplist.cds"));
    WriteChainCatalogue();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    // The key is written in lower case and the expiry is today. Once it is under its limit, this
    // switch would show the news panel.
    WriteServerFile(QStringLiteral("news.switch"),
                    "NEWSID=n42\r\nnews_expired=" + today.toLatin1() + "\r\nABOUT=Novità\r\n");

    // A news switch beyond its limit is as good as none: the catalogue follows.
    SetIni("Comm", "MaxNewsSwitchBytes", "20");
    ToCataloguePage();
    ASSERT_EQ(Page(), 3);
    EXPECT_TRUE(Find<QFrame>("paNews")->isHidden());
    EXPECT_TRUE(presenter.Messages().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(wizard->Session().CatalogueTempFile));
    delete wizard.data();

    // The chain catalogue is longer than 100 bytes. The failure detail names the catalogue URL and
    // the 100-byte limit, and no temporary file is left.
    SetIni("Comm", "MaxCatalogueBytes", "100");
    ToCataloguePage();
    ASSERT_EQ(presenter.Messages().size(), 1);
    EXPECT_EQ(presenter.Messages().last().text,
              failure + QStringLiteral("La risposta del server a %1 supera i 100 byte attesi: il "
                                       "file scaricato è stato scartato.")
                            .arg(catalogueUrl));
    EXPECT_FALSE(QFileInfo::exists(wizard->Session().CatalogueTempFile));
    delete wizard.data();

    // Clears the catalogue limit set above, so only the signature limit can stop this run.
    SetIni("Comm", "MaxCatalogueBytes", "");
    const CatalogueSigningKeys keys = CatalogueSigningKeys::Generate();
    // The signature has no expiry, but its content is never judged here, because the 10-byte limit
    // discards it first.
    WriteServerFile(QStringLiteral("ziplist.cds.sig"),
                    CatalogueSignature::Sign(
                        keys.PrivateKeyPem,
                        TestRoot::ReadBytes(files->filePath(QStringLiteral("ziplist.cds"))),
                        QDateTime::currentDateTimeUtc())
                        .ToFileBytes());
    Settings::CataloguePublicKey.Write(keys.PublicKeyLine);
    SetIni("Comm", "MaxSignatureBytes", "10");
    ToCataloguePage();
    ASSERT_EQ(presenter.Messages().size(), 2);
    // The signature is fetched from the catalogue URL with ".sig" appended. The detail therefore
    // reports a missing signature and names that URL twice.
    const QString signatureUrl = catalogueUrl + QStringLiteral(".sig");
    EXPECT_EQ(presenter.Messages().last().text,
              failure + QStringLiteral("Manca la firma dell'elenco (%1): La risposta del server a "
                                       "%1 supera i 10 byte attesi: il file scaricato è stato "
                                       "scartato.")
                            .arg(signatureUrl));
    EXPECT_FALSE(QFileInfo::exists(wizard->Session().CatalogueTempFile));
}

// The second visit finds the catalogue, the news switch and their signatures unchanged on
// the server: each answer is a 304 without a body, and the page shows and logs the same as
// after whole downloads, its signature checks run on the kept copies.
TEST_F(InternetPathTest, AnUnchangedCatalogueComesFromTheKeptCopyAsIfDownloaded) {
    // Signs both served files with a 30-day expiry, so both checks pass on the first visit and can
    // be repeated on kept copies.
    const CatalogueSigningKeys keys = CatalogueSigningKeys::Generate();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    WriteChainCatalogue();
    WriteServerFile(QStringLiteral("news.switch"),
                    "NEWSID=n42\r\nNEWS_EXPIRED=" + today.toLatin1() + "\r\nABOUT=Novità\r\n");
    for (const char* name : {"ziplist.cds", "news.switch"}) {
        const QString file = files->filePath(QString::fromLatin1(name));
        WriteServerFile(QString::fromLatin1(name) + QStringLiteral(".sig"),
                        CatalogueSignature::Sign(keys.PrivateKeyPem, TestRoot::ReadBytes(file), now,
                                                 now.addDays(30))
                            .ToFileBytes());
    }
    Settings::CataloguePublicKey.Write(keys.PublicKeyLine);
    // What one visit records: the download log, the catalogue bytes, the news panel state, the
    // loaded row count and the status of each server response.
    struct Visit {
        QStringList Log;
        QByteArray Catalogue;
        bool NewsShown = false;
        QString NewsSummary;
        int Records = 0;
        QStringList Statuses;
    };
    // Counts the responses before walking to page 3 and on to page 4. Then it takes the responses
    // since that count, formatted as "path status". The wizard is deleted so the second call
    // starts a new one.
    const auto visit = [this] {
        Visit seen;
        const qsizetype answered = server->Responses().size();
        ToCataloguePage();
        EXPECT_EQ(Page(), 3);
        seen.Log = Log("meDnList");
        seen.Catalogue = TestRoot::ReadBytes(wizard->Session().CatalogueTempFile);
        seen.NewsShown = !Find<QFrame>("paNews")->isHidden();
        seen.NewsSummary = Find<QLabel>("laNewsSummary")->text();
        Next();
        EXPECT_EQ(Page(), 4);
        seen.Records = wizard->Session().cdsList.Data().RecordCount();
        for (const auto& response : server->Responses().mid(answered))
            seen.Statuses.append(response.Line.section(QLatin1Char(' '), 1, 1) +
                                 QStringLiteral(" %1").arg(response.Status));
        delete wizard.data();
        return seen;
    };
    const Visit first = visit();
    const Visit second = visit();
    // The news switch and its signature are fetched before the catalogue and its signature.
    EXPECT_EQ(first.Statuses, (QStringList{QStringLiteral("/file/news.switch 200"),
                                           QStringLiteral("/file/news.switch.sig 200"),
                                           QStringLiteral("/file/ziplist.cds 200"),
                                           QStringLiteral("/file/ziplist.cds.sig 200")}));
    // On the second visit, every one of the four requests is answered 304 without a body. What
    // follows must equal the first visit.
    EXPECT_EQ(second.Statuses, (QStringList{QStringLiteral("/file/news.switch 304"),
                                            QStringLiteral("/file/news.switch.sig 304"),
                                            QStringLiteral("/file/ziplist.cds 304"),
                                            QStringLiteral("/file/ziplist.cds.sig 304")}));
    EXPECT_EQ(second.Log, first.Log);
    EXPECT_EQ(second.Catalogue,
              TestRoot::ReadBytes(files->filePath(QStringLiteral("ziplist.cds"))));
    EXPECT_EQ(second.Catalogue, first.Catalogue);
    EXPECT_TRUE(first.NewsShown);
    EXPECT_EQ(second.NewsShown, first.NewsShown);
    EXPECT_EQ(second.NewsSummary, first.NewsSummary);
    EXPECT_EQ(first.Records, 5);
    EXPECT_EQ(second.Records, first.Records);
    // No box may appear on either visit, which shows that the signature checks on the kept copies
    // passed.
    EXPECT_TRUE(presenter.Messages().isEmpty());
}

TEST_F(InternetPathTest, NewsIsAnnouncedUntilItsLinkIsOpened) {
    WriteChainCatalogue();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    // The expiry is today and the key is in lower case, yet the panel is shown. The panel's
    // summary is the ABOUT value.
    WriteServerFile(QStringLiteral("news.switch"),
                    "NEWSID=n42\r\nnews_expired=" + today.toLatin1() +
                        "\r\nABOUT=Nuova versione\r\n");
    SetIni("News", "NewsLink", "http://news.example/page.html");
    // Records the URLs the wizard asks to open instead of opening a browser.
    UrlRecorder browser;
    ToCataloguePage();
    EXPECT_FALSE(Find<QFrame>("paNews")->isHidden());
    EXPECT_EQ(Find<QLabel>("laNewsSummary")->text(), QStringLiteral("Nuova versione"));
    // Clicking the news label opens the NewsLink setting's URL and stores the switch's NEWSID, so
    // the news counts as seen.
    QTest::mouseClick(Find<QLabel>("laNews"), Qt::LeftButton);
    EXPECT_EQ(browser.Urls, QList<QUrl>{QUrl(QStringLiteral("http://news.example/page.html"))});
    EXPECT_EQ(Ini("News", "NewsID"), QStringLiteral("n42"));
}

TEST_F(InternetPathTest, ExpiredNewsIsMarkedAsSeenWithoutAPanel) {
    WriteChainCatalogue();
    // An expiry in 2020 is already past: no panel is shown, but the ID is stored as seen.
    WriteServerFile(QStringLiteral("news.switch"),
                    "NEWSID=old\r\nNEWS_EXPIRED=20200101\r\nABOUT=x\r\n");
    ToCataloguePage();
    EXPECT_TRUE(Find<QFrame>("paNews")->isHidden());
    EXPECT_EQ(Ini("News", "NewsID"), QStringLiteral("old"));
}

TEST_F(InternetPathTest, ASiteLockStopsBeforeTheCatalogue) {
    WriteChainCatalogue();
    // A site lock in the news switch ends the page before the catalogue is fetched.
    WriteServerFile(QStringLiteral("news.switch"), "signal=sitelock\r\n");
    ToCataloguePage();
    EXPECT_EQ(Page(), 3);
    EXPECT_FALSE(Find<QFrame>("paSiteLock")->isHidden());
    // Next is disabled and the path position stays at 2. Prior goes back to page 1, as it does
    // after a failed fetch.
    EXPECT_FALSE(wizard->buNext->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(wizard->Session().CatalogueTempFile));
    EXPECT_TRUE(presenter.Messages().isEmpty()); // the abort is silent
    EXPECT_EQ(wizard->PathPos, 2);
    Prior();
    EXPECT_EQ(Page(), 1);
}

// With a key set, the site lock applies only when the news switch carries a valid, unexpired
// signature from that key. Every other case is treated as if there were no switch, so the
// catalogue is fetched.
TEST_F(InternetPathTest, WithAKeyOnlyASignedNewsSwitchCounts) {
    const CatalogueSigningKeys keys = CatalogueSigningKeys::Generate();
    const QByteArray lock = "signal=sitelock\r\n";
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        const char* Name;
        std::optional<QByteArray> Signature;
        bool Locked;
    } cases[] = {
        {"signed",
         CatalogueSignature::Sign(keys.PrivateKeyPem, lock, now, now.addDays(30)).ToFileBytes(),
         true},
        {"unsigned", std::nullopt, false},
        {"expired",
         CatalogueSignature::Sign(keys.PrivateKeyPem, lock, now.addDays(-40), now.addDays(-10))
             .ToFileBytes(),
         false},
        {"signed by another key",
         CatalogueSignature::Sign(CatalogueSigningKeys::Generate().PrivateKeyPem, lock, now)
             .ToFileBytes(),
         false},
        {"signed years ago, without expiry",
         CatalogueSignature::Sign(keys.PrivateKeyPem, lock, now.addYears(-3)).ToFileBytes(), false},
    };
    for (const auto& c : cases) {
        WriteChainCatalogue();
        // The catalogue is signed validly in every case, so only the news switch's signature
        // decides the outcome.
        WriteServerFile(QStringLiteral("ziplist.cds.sig"),
                        CatalogueSignature::Sign(
                            keys.PrivateKeyPem,
                            TestRoot::ReadBytes(files->filePath(QStringLiteral("ziplist.cds"))),
                            now, now.addDays(30))
                            .ToFileBytes());
        WriteServerFile(QStringLiteral("news.switch"), lock);
        // Removes the previous case's switch signature, so the unsigned case has none on the
        // server.
        QFile::remove(files->filePath(QStringLiteral("news.switch.sig")));
        if (c.Signature)
            WriteServerFile(QStringLiteral("news.switch.sig"), *c.Signature);
        Settings::CataloguePublicKey.Write(keys.PublicKeyLine);
        ToCataloguePage();
        ASSERT_EQ(Page(), 3) << c.Name;
        EXPECT_EQ(Find<QFrame>("paSiteLock")->isHidden(), !c.Locked) << c.Name;
        EXPECT_EQ(wizard->buNext->isEnabled(), !c.Locked) << c.Name;
        // A refused news switch is an unavailable one: the catalogue comes all the same.
        EXPECT_EQ(QFileInfo::exists(wizard->Session().CatalogueTempFile), !c.Locked) << c.Name;
        EXPECT_TRUE(presenter.Messages().isEmpty()) << c.Name;
        delete wizard.data();
    }
}

TEST_F(InternetPathTest, ACatalogueThatCannotBeFetchedStopsThePage) {
    // No catalogue was written, so the server answers 404. The box starts with the failure text
    // and includes the error detail section.
    ToCataloguePage(); // the server has no catalogue: 404
    EXPECT_EQ(Page(), 3);
    ASSERT_EQ(presenter.Messages().size(), 1);
    const QString text = presenter.Messages()[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "Non è stato possibile scaricare l'elenco degli aggiornamenti.\nIMPOSSIBILE CONTINUARE!")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n\n\nDettaglio errore:\n"))) << text.toStdString();
    // As with every fetch failure, the position stays at 2. Next shows page 3 again and Prior
    // leads back to page 1.
    EXPECT_EQ(wizard->PathPos, 2);
    Next(); // names the page already shown
    EXPECT_EQ(Page(), 3);
    Prior();
    EXPECT_EQ(Page(), 1);
}

TEST_F(InternetPathTest, TheSelectionPageShowsThePreselectedCatalogue) {
    WriteChainCatalogue();
    // Preselection names are matched against ZipName regardless of case, and unknown names such as
    // nothere.zip are skipped. Of the three lines, two match.
    TestRoot::WriteBytes(PreselectionListFileName(), "pkgd.zip\r\nnothere.zip\r\nPKGA.ZIP\r\n");
    ToCataloguePage();
    Next();
    ASSERT_EQ(Page(), 4);
    // Sorted by area and order.
    QStringList order;
    const int name = Catalogue().FieldByName(QStringLiteral("PkgName")).Index();
    for (int row = 0; row < Catalogue().RecordCount(); ++row)
        order.append(Catalogue().TextAt(row, name));
    // Rows are sorted by area, then by order. Area 00 has AGGRAPIDO. Area 10 has orders 1, 2 and
    // 3: PKGC, PKGB and PKGA. Area 20 has PKGD.
    EXPECT_EQ(order, (QStringList{QStringLiteral("AGGRAPIDO"), QStringLiteral("PKGC"),
                                  QStringLiteral("PKGB"), QStringLiteral("PKGA"),
                                  QStringLiteral("PKGD")}));
    EXPECT_EQ(SelectedNames(), (QStringList{QStringLiteral("PKGA"), QStringLiteral("PKGD")}));
    EXPECT_EQ(Find<QLabel>("laWebAutoSelected")->text(),
              QStringLiteral("Sono già stati selezionati automaticamente 2 pacchetti"));
    EXPECT_EQ(Grid()->CurrentRow(), 0);
    // Arriving on the page writes a catalogue snapshot file. A later test reads its hashes from
    // there.
    EXPECT_TRUE(QFileInfo::exists(PackageSnapshotFileName(SnapshotKind::Catalogue)));
    EXPECT_TRUE(Find<QAction>("acListSelectInstalled")->isVisible());
    EXPECT_EQ(Grid()->model()->headerData(1, Qt::Horizontal),
              QStringLiteral("Applicazione / Modulo"));

    // Enter inverts the current row and moves on; on the last row it stays.
    Grid()->setFocus();
    // Enter on row 0 selects AGGRAPIDO and moves to row 1. On the last row, Enter unselects PKGD
    // and stays put, which leaves AGGRAPIDO and PKGA.
    QTest::keyClick(Grid(), Qt::Key_Return);
    EXPECT_EQ(Grid()->CurrentRow(), 1);
    Grid()->GotoRow(4);
    QTest::keyClick(Grid(), Qt::Key_Return);
    EXPECT_EQ(Grid()->CurrentRow(), 4);
    EXPECT_EQ(SelectedNames(), (QStringList{QStringLiteral("AGGRAPIDO"), QStringLiteral("PKGA")}));

    // A Ctrl-click adds a row; leaving writes the selection in grid order.
    const QRect cell = Grid()->visualRect(Grid()->model()->index(2, 1));
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    EXPECT_EQ(SelectedNames(), (QStringList{QStringLiteral("AGGRAPIDO"), QStringLiteral("PKGB"),
                                            QStringLiteral("PKGA")}));
    Next();
    // Leaving writes each selected row's ZipName in grid order, in its own upper case.
    EXPECT_EQ(ReadPreselectionList(),
              (QStringList{QStringLiteral("AGGRAPIDO.ZIP"), QStringLiteral("PKGB.ZIP"),
                           QStringLiteral("PKGA.ZIP")}));
    EXPECT_FALSE(Find<QAction>("acListSelectInstalled")->isVisible());

    // Back from the dependency page: no reload, the completed selection stays; only
    // "Nessuno" is usable.
    Prior();
    ASSERT_EQ(Page(), 4);
    EXPECT_EQ(SelectedNames(), (QStringList{QStringLiteral("AGGRAPIDO"), QStringLiteral("PKGC"),
                                            QStringLiteral("PKGB"), QStringLiteral("PKGA")}));
    EXPECT_TRUE(Find<QAction>("acListSelectInstalled")->isVisible());
    EXPECT_FALSE(Find<QAction>("acListSelectInstalled")->isEnabled());
    EXPECT_TRUE(Find<QAction>("acListSelectNone")->isEnabled());
}

TEST_F(InternetPathTest, LeavingWithoutASelectionKeepsThePreselectionList) {
    WriteChainCatalogue();
    // "other.zip" matches no row, so nothing is preselected and the label stays empty.
    TestRoot::WriteBytes(PreselectionListFileName(), "other.zip\r\n");
    ToCataloguePage();
    Next();
    ASSERT_EQ(Page(), 4);
    EXPECT_TRUE(Find<QLabel>("laWebAutoSelected")->text().isEmpty());
    Find<QAction>("acListSelectNone")->trigger();
    // Leaving with an empty selection does not overwrite the preselection file.
    Prior();
    EXPECT_EQ(ReadPreselectionList(), QStringList{QStringLiteral("other.zip")});
}

TEST_F(InternetPathTest, CatalogueLoadFailuresAreTold) {
    struct Case {
        QByteArray bytes;
        const char* message;
    };
    // An HTML page in place of the catalogue gives the "not downloaded correctly" message. A valid
    // data packet with no rows gives the "not available" message. In both cases the page stays 4
    // with the selection actions disabled.
    const Case cases[] = {
        {"<html><body>Proxy error</body></html>",
         "Elenco aggiornamenti non scaricato correttamente.\nIMPOSSIBILE CONTINUARE!"},
        {"<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><ROWDATA/></DATAPACKET>",
         "Elenco aggiornamenti non disponibile.\nIMPOSSIBILE CONTINUARE"},
    };
    for (const Case& c : cases) {
        WriteServerFile(QStringLiteral("ziplist.cds"), c.bytes);
        ToCataloguePage();
        Next();
        EXPECT_EQ(Page(), 4);
        ASSERT_FALSE(presenter.Messages().isEmpty());
        EXPECT_TRUE(presenter.Messages().last().text.startsWith(QString::fromUtf8(c.message)))
            << presenter.Messages().last().text.toStdString();
        EXPECT_FALSE(Find<QAction>("acListSelectNone")->isEnabled());
        // The wizard is deleted so the next case starts without this one's failure state.
        delete wizard.data();
    }
}

TEST_F(InternetPathTest, OnlyInstalledSelectsThePackagesWhoseTestFileExists) {
    const auto mainDir = TestRoot::NewScratchDir();
    // The main folder is set with a trailing slash, because test-file paths are resolved under it.
    TestRoot::SetMainDir(mainDir->path() + QLatin1Char('/'));
    TestRoot::WriteBytes(mainDir->filePath(QStringLiteral("BIN/pkgb.exe")), "x");
    QList<PackageRecord> records{Package("PKGA", "10", "1"), Package("PKGB", "10", "2"),
                                 Package("PKGC", "10", "3")};
    // The backslash path under the main folder names the file written above, so PKGB counts as
    // installed.
    records[1].SWUpdTestFile = QStringLiteral("BIN\\pkgb.exe");
    records[2].SWBinFile = records[2].SWVersion; // no test file at all
    WriteCatalogue(records);
    ToCataloguePage();
    Next();
    Grid()->GotoRow(2);
    // Only PKGB is selected, and the current row stays where it was before the action.
    Find<QAction>("acListSelectInstalled")->trigger();
    EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("PKGB")});
    EXPECT_EQ(Grid()->CurrentRow(), 2);
}

TEST_F(InternetPathTest, DependenciesAreAddedAndTheSizeIsTold) {
    WriteChainCatalogue();
    TestRoot::WriteBytes(PreselectionListFileName(), "PKGA.ZIP\r\n");
    // A 400-byte pkgc.zip in the archive folder matches PKGC's catalogue size.
    TestRoot::WriteBytes(folder->filePath(QStringLiteral("pkgc.zip")), QByteArray(400, 'x'));
    ToCataloguePage();
    Next();
    Next();
    ASSERT_EQ(Page(), 5);
    EXPECT_EQ(SelectedNames(), (QStringList{QStringLiteral("AGGRAPIDO"), QStringLiteral("PKGC"),
                                            QStringLiteral("PKGB"), QStringLiteral("PKGA")}));
    // 750 is the sum of the catalogue sizes of the four selected packages: 50 + 400 + 200 + 100.
    EXPECT_EQ(wizard->Session().PackageBytes, 750);
    const QStringList log = Log("meResolvDep");
    EXPECT_EQ(log.first(), QStringLiteral("Verifica di eventuali dipendenze..."));
    EXPECT_TRUE(log.contains(QStringLiteral("  \"Programma AGGRAPIDO\" aggiunto alla lista.")));
    EXPECT_EQ(log.mid(log.size() - 3),
              (QStringList{QString(), QStringLiteral("Verranno scaricati da Internet    0.3 Kb"),
                           QStringLiteral("Premere \"Avanti\" per continuare...")}));
    // Each change of the box appends the summary again.
    Find<QCheckBox>("cbDldNoRepeat")->click();
    EXPECT_EQ(Log("meResolvDep").mid(log.size()),
              (QStringList{QString(), QStringLiteral("Verranno scaricati da Internet    0.7 Kb"),
                           QStringLiteral("Premere \"Avanti\" per continuare...")}));
}

TEST_F(InternetPathTest, NoSelectionOnArrivalOnlyWarns) {
    WriteChainCatalogue();
    ToCataloguePage();
    Next();
    Next();
    EXPECT_EQ(Page(), 5);
    ASSERT_EQ(presenter.Messages().size(), 1);
    // Arriving on page 5 with nothing selected gives one warning box and leaves the dependency log
    // empty.
    EXPECT_TRUE(presenter.Messages()[0].text.startsWith(
        QStringLiteral("Non è stato selezionato alcun pacchetto.")));
    EXPECT_EQ(presenter.Messages()[0].flags, MsgBox::IconWarning);
    EXPECT_TRUE(Log("meResolvDep").isEmpty());
}

TEST_F(InternetPathTest, PackagesAreDownloadedAndAFailureDoesNotStopTheOthers) {
    // Catalogue sizes act as upper bounds. A 4-byte archive passes under the default 1000, and
    // PKGA's 5000 matches its file exactly.
    QList<PackageRecord> records{
        Package("AGGRAPIDO", "00", "1"), Package("PKGA", "10", "1", "", "5000"),
        Package("MISSING", "10", "2"), Package("PKGWITHAVERYLONGNAME_X", "10", "3")};
    WriteCatalogue(records);
    WriteServerFile(QStringLiteral("aggrapido.zip"), "base");
    WriteServerFile(QStringLiteral("pkga.zip"), QByteArray(5000, 'a'));
    WriteServerFile(QStringLiteral("pkgwithaverylongname_x.zip"), "long");
    TestRoot::WriteBytes(PreselectionListFileName(),
                         "pkga.zip\r\nmissing.zip\r\npkgwithaverylongname_x.zip\r\n");
    // Already in the folder, and the "no repeat" box is ticked below, so this archive is logged as
    // present and not fetched.
    TestRoot::WriteBytes(folder->filePath(QStringLiteral("AGGRAPIDO.zip")), "old");
    ToCataloguePage();
    Next();
    Next();
    Find<QCheckBox>("cbDldNoRepeat")->setChecked(true);
    Next();
    ASSERT_EQ(Page(), 6);
    // Archive names are left-justified to a fixed width and cut to fit. The 26-character
    // PKGWITHAVERYLONGNAME_X.ZIP shows as "PKGWITHAVERYLONGNAME_X.ZI", its first 25 characters.
    EXPECT_EQ(
        Log("meDldPkg"),
        (QStringList{QStringLiteral("Inizio procedura di download..."),
                     QStringLiteral("  Pacchetto   AGGRAPIDO.ZIP             ... Già presente"),
                     QStringLiteral("  Downloading PKGA.ZIP                  ... OK"),
                     QStringLiteral("  Downloading MISSING.ZIP               ... <<< ERRORE >>>"),
                     QStringLiteral("  Downloading PKGWITHAVERYLONGNAME_X.ZI ... OK"), QString(),
                     QStringLiteral("Tutti i file scaricati sono disponibili nella cartella"),
                     QStringLiteral("  ") + wizard->Session().ZipFolder(), QString(),
                     QStringLiteral("Premere \"Avanti\" per continuare...")}));
    // MISSING is absent on the server. It gives the only box, an error, and the downloads after it
    // still run.
    ASSERT_EQ(presenter.Messages().size(), 1);
    EXPECT_EQ(presenter.Messages()[0].flags, MsgBox::IconError);
    EXPECT_EQ(TestRoot::ReadBytes(folder->filePath(QStringLiteral("pkga.zip"))),
              QByteArray(5000, 'a'));
    EXPECT_EQ(Find<QLabel>("laProgressCompl")->text(), QStringLiteral("Numero pacchetti: 4 / 4"));
    EXPECT_EQ(Find<QProgressBar>("pbDldPkgSet")->value(), 4);
    // The running transfer's bar and label show the last archive's end.
    EXPECT_EQ(Find<QLabel>("laProgress")->text(), QStringLiteral("Bytes: 4 / 4"));
    EXPECT_EQ(Find<QProgressBar>("pbDldPkg")->value(), 4);
    EXPECT_EQ(wizard->Session().RunState, TRunState::rsIdle);
    // Lower-cased requests, the host included.
    bool sawLowerCase = false;
    // The request for PKGA is made with the lower-cased archive name.
    for (const auto& request : server->Requests())
        sawLowerCase |= request.Line.contains(QStringLiteral("/file/pkga.zip"));
    EXPECT_TRUE(sawLowerCase);
    // Leaving closes the catalogue: coming back only tells to go back.
    Next();
    Prior();
    EXPECT_EQ(Log("meDldPkg"), QStringList{QStringLiteral("Premere \"Indietro\" ...")});
}

// The catalogue row's hash and size reach the download: an archive unlike its hash, or
// longer than its size, is discarded with an error box.
TEST_F(InternetPathTest, TheRowsHashAndSizeBoundTheDownload) {
    // Builds a small archive naming the package. The test relies on equal names giving equal
    // bytes, since the hashes are taken from separate calls.
    const auto zip = [](const char* name) {
        return TestZip::Bytes({TestZip::File("pkginfo.dat", QByteArray("PkgName=") + name),
                               TestZip::File("setup.exe", QByteArray(3000, 's'))});
    };
    QList<PackageRecord> records{Package("AGGRAPIDO", "10", "1"), Package("PKGA", "10", "2"),
                                 Package("PKGB", "10", "3")};
    QByteArray tampered = zip("PKGA");
    // Flipping one bit of the middle byte keeps the length but changes the hash. PKGA therefore
    // passes its size bound and fails its hash.
    tampered[tampered.size() / 2] = char(tampered.at(tampered.size() / 2) ^ 0x20);
    records[0].ZipByteSize = QString::number(zip("AGGRAPIDO").size());
    records[1].ZipByteSize = QString::number(tampered.size());
    // PKGB's bound is one byte below its real length, so the size check discards it. PKGB has no
    // hash listed.
    records[2].ZipByteSize = QString::number(zip("PKGB").size() - 1);
    WriteServerFile(QStringLiteral("aggrapido.zip"), zip("AGGRAPIDO"));
    WriteServerFile(QStringLiteral("pkga.zip"), tampered);
    WriteServerFile(QStringLiteral("pkgb.zip"), zip("PKGB"));
    const QHash<QString, QString> hashes{
        {QStringLiteral("AGGRAPIDO.ZIP"), Sha256(zip("AGGRAPIDO"))},
        {QStringLiteral("PKGA.ZIP"), Sha256(zip("PKGA"))}};
    PackageFixtures::WriteHashedCatalogue(files->filePath(QStringLiteral("ziplist.cds")), records,
                                          hashes);
    TestRoot::WriteBytes(PreselectionListFileName(), "PKGA.ZIP\r\nPKGB.ZIP\r\n");
    ToCataloguePage();
    Next();
    // The hashes are not for the operator: the grid keeps its columns.
    EXPECT_EQ(Grid()->model()->columnCount(), 4);
    // The snapshot keeps them, for the check before a setup program runs.
    DataSet snapshot;
    snapshot.LoadFromFile(PackageSnapshotFileName(SnapshotKind::Catalogue));
    // Looking up by the lower-case name finds the hash stored for "PKGA.ZIP".
    EXPECT_EQ(ArchiveHash::Listed(snapshot, QStringLiteral("pkga.zip")),
              hashes.value(QStringLiteral("PKGA.ZIP")));
    Next();
    Next();
    ASSERT_EQ(Page(), 6);
    const QString line = QStringLiteral("  Downloading %1 ... %2");
    EXPECT_EQ(Log("meDldPkg").mid(0, 4),
              (QStringList{
                  QStringLiteral("Inizio procedura di download..."),
                  line.arg(QStringLiteral("AGGRAPIDO.ZIP").leftJustified(25), QStringLiteral("OK")),
                  line.arg(QStringLiteral("PKGA.ZIP").leftJustified(25),
                           QStringLiteral("<<< ERRORE >>>")),
                  line.arg(QStringLiteral("PKGB.ZIP").leftJustified(25),
                           QStringLiteral("<<< ERRORE >>>"))}));
    // The checksum message names the local file. The size message names the server URL and the
    // byte bound, and the boxes appear in download order.
    EXPECT_EQ(presenter.Texts(),
              (QStringList{QStringLiteral("Il checksum dell'archivio %1 non corrisponde: il file "
                                          "scaricato è stato scartato.")
                               .arg(folder->filePath(QStringLiteral("pkga.zip"))),
                           QStringLiteral("La risposta del server a %1 supera i %2 byte attesi: "
                                          "il file scaricato è stato scartato.")
                               .arg(server->Url(QStringLiteral("/file/pkgb.zip")))
                               .arg(zip("PKGB").size() - 1)}));
    for (const auto& message : presenter.Messages())
        EXPECT_EQ(message.flags, MsgBox::IconError);
    QStringList present = QDir(folder->path()).entryList(QDir::Files | QDir::Hidden);
    present.sort();
    // The discarded archives leave no file in the folder, hidden or partial.
    EXPECT_EQ(present, (QStringList{QStringLiteral("aggrapido.zip"), QStringLiteral("right.txt")}));
    EXPECT_EQ(wizard->Session().RunState, TRunState::rsIdle);
}

// A transfer that breaks off is taken up again within the package's download: its log line
// tells only the outcome, and the server sends the rest only.
TEST_F(InternetPathTest, ATransferTakenUpAgainLogsOneLine) {
    // Stored, not compressed, so the archive stays well over the 2000 bytes at which the server
    // cuts the first transfer.
    TestZip::Entry setup = TestZip::File("setup.exe", QByteArray(6000, 's'));
    setup.Stored = true;
    const QByteArray archive =
        TestZip::Bytes({TestZip::File("pkginfo.dat", "PkgName=PKGA"), setup});
    QList<PackageRecord> records{Package("PKGA", "10", "1")};
    records.last().ZipByteSize = QString::number(archive.size());
    PackageFixtures::WriteHashedCatalogue(files->filePath(QStringLiteral("ziplist.cds")), records,
                                          {{QStringLiteral("PKGA.ZIP"), Sha256(archive)}});
    WriteServerFile(QStringLiteral("pkga.zip"), archive);
    // This route cuts the first response after 2000 bytes, once. The archive name completes the
    // query after "name=".
    SetIni("Param", "ZipReposURL",
           qPrintable(server->Url(QStringLiteral("/file?cut=2000&cuts=1&name="))));
    // A retry delay of 10 ms keeps the retry after the cut from slowing the test.
    internet->SetRetryPolicy({3, std::chrono::milliseconds(10)});
    TestRoot::WriteBytes(PreselectionListFileName(), "PKGA.ZIP\r\n");
    ToCataloguePage();
    Next();
    Next();
    Next();
    ASSERT_EQ(Page(), 6);
    EXPECT_EQ(
        Log("meDldPkg").mid(0, 3),
        (QStringList{QStringLiteral("Inizio procedura di download..."),
                     QStringLiteral("  Downloading PKGA.ZIP                  ... OK"), QString()}));
    EXPECT_TRUE(presenter.Messages().isEmpty());
    EXPECT_EQ(TestRoot::ReadBytes(folder->filePath(QStringLiteral("pkga.zip"))), archive);
    QStringList present = QDir(folder->path()).entryList(QDir::Files | QDir::Hidden);
    present.sort();
    EXPECT_EQ(present, (QStringList{QStringLiteral("pkga.zip"), QStringLiteral("right.txt")}));
    const auto responses = server->Responses();
    ASSERT_GE(responses.size(), 2);
    // The broken transfer sent 2000 bytes. The retry got 206 with only the remaining bytes, so the
    // transfer resumed rather than started over.
    EXPECT_EQ(responses.at(responses.size() - 2).Bytes, 2000);
    EXPECT_EQ(responses.last().Status, 206);
    EXPECT_EQ(responses.last().Bytes, archive.size() - 2000);
}

TEST_F(InternetPathTest, AFolderWithoutRightsStopsTheDownload) {
    WriteChainCatalogue();
    TestRoot::WriteBytes(PreselectionListFileName(), "PKGD.ZIP\r\n");
    ToCataloguePage();
    Next();
    Next();
    // The archive folder is changed just before downloading to a folder that does not exist.
    wizard->Session().SetZipFolder(folder->filePath(QStringLiteral("gone/")));
    Next();
    ASSERT_EQ(Page(), 6);
    // The failure stops the download before any archive line is logged. Its single box names the
    // folder and ends with the rights message.
    EXPECT_EQ(Log("meDldPkg"), QStringList{QStringLiteral("Inizio procedura di download...")});
    ASSERT_EQ(presenter.Messages().size(), 1);
    const QString text = presenter.Messages()[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("ERRORE durante l'accesso alla cartella\n\n") +
                                wizard->Session().ZipFolder()));
    EXPECT_TRUE(text.endsWith(QStringLiteral(" NON DISPONE dei diritti di ACCESSO.")))
        << text.toStdString();
    EXPECT_EQ(wizard->Session().RunState, TRunState::rsIdle);
}

TEST_F(InternetPathTest, AnInterruptedDownloadClosesTheWizardAndLeavesNoFile) {
    WriteCatalogue(
        {Package("PKGA", "10", "1", "", "2000000"), Package("PKGB", "10", "2", "", "2000000")});
    // The route sends 2,000,000 bytes in 2000-byte pieces, pausing between them, so the download
    // is still running when the timer closes the wizard.
    SetIni("Param", "ZipReposURL",
           qPrintable(server->Url(QStringLiteral("/data?size=2000000&chunk=2000&delay=5&name="))));
    TestRoot::WriteBytes(PreselectionListFileName(), "PKGA.ZIP\r\nPKGB.ZIP\r\n");
    ToCataloguePage();
    Next();
    Next();
    // The answer is queued before Next, because the confirmation question appears while the
    // download is in progress.
    presenter.QueueAnswer(MsgBox::IdYes);
    QTimer::singleShot(300, wizard.data(), [this] { wizard->close(); });
    Next();
    // The wizard may already be deleted by the close, so the check allows a null pointer.
    EXPECT_TRUE(wizard.isNull() || !wizard->isVisible());
    ASSERT_EQ(presenter.Messages().size(), 2);
    EXPECT_EQ(presenter.Messages()[0].text,
              QStringLiteral("Interrompere la procedura di scarico files?"));
    EXPECT_EQ(presenter.Messages()[1].text, QStringLiteral("Operation aborted"));
    // The interrupted archive leaves no partial file in the folder.
    EXPECT_EQ(QDir(folder->path()).entryList(QDir::Files),
              QStringList{QStringLiteral("right.txt")});
}

TEST_F(InternetPathTest, AServerThatNeverAnswersCanStillBeInterrupted) {
    WriteCatalogue({Package("PKGA", "10", "1")});
    // This route never answers, so only the close can end the transfer.
    SetIni("Param", "ZipReposURL", qPrintable(server->Url(QStringLiteral("/silent?name="))));
    TestRoot::WriteBytes(PreselectionListFileName(), "PKGA.ZIP\r\n");
    ToCataloguePage();
    Next();
    Next();
    presenter.QueueAnswer(MsgBox::IdYes);
    QElapsedTimer waited;
    waited.start();
    QTimer::singleShot(1500, wizard.data(), [this] { wizard->close(); });
    Next();
    // Ended by the interruption, long before the server's time limits.
    EXPECT_LT(waited.elapsed(), 20000);
    ASSERT_EQ(presenter.Messages().size(), 2);
    EXPECT_EQ(presenter.Messages()[0].text,
              QStringLiteral("Interrompere la procedura di scarico files?"));
    EXPECT_EQ(presenter.Messages()[1].text, QStringLiteral("Operation aborted"));
    EXPECT_EQ(QDir(folder->path()).entryList(QDir::Files),
              QStringList{QStringLiteral("right.txt")});
}

TEST_F(InternetPathTest, BrowsingTheCatalogueKeepsTheSelectionThatLeavingWrites) {
    WriteChainCatalogue(); // in grid order: AGGRAPIDO, PKGC, PKGB, PKGA, PKGD
    TestRoot::WriteBytes(PreselectionListFileName(), "pkgd.zip\r\nPKGA.ZIP\r\npkgc.zip\r\n");
    ToCataloguePage();
    Next();
    ASSERT_EQ(Page(), 4);
    const QStringList preselected{QStringLiteral("PKGC"), QStringLiteral("PKGA"),
                                  QStringLiteral("PKGD")};
    ASSERT_EQ(SelectedNames(), preselected);
    // Returns an action that sends one key with the given modifiers to the grid. Each move in the
    // table uses one of these.
    const auto key = [this](Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
        return [this, k, modifiers] { QTest::keyClick(Grid(), k, modifiers); };
    };
    // Each move must leave the preselection untouched and put the current row at the given index.
    // The grid has 5 rows, so Page Down and End both reach row 4.
    const struct {
        const char* Name;
        std::function<void()> Act;
        int Current;
    } moves[] = {
        {"Down", key(Qt::Key_Down), 1},
        {"Up", key(Qt::Key_Up), 0},
        {"Page Down", key(Qt::Key_PageDown), 4},
        {"Page Up", key(Qt::Key_PageUp), 0},
        {"End", key(Qt::Key_End), 4},
        {"Home", key(Qt::Key_Home), 0},
        {"Shift+Down", key(Qt::Key_Down, Qt::ShiftModifier), 1},
        {"Shift+End", key(Qt::Key_End, Qt::ShiftModifier), 4},
        {"Ctrl+A", key(Qt::Key_A, Qt::ControlModifier), 4},
        {"Space", key(Qt::Key_Space), 4},
    };
    for (const auto& move : moves) {
        move.Act();
        EXPECT_EQ(SelectedNames(), preselected) << move.Name;
        EXPECT_EQ(Grid()->CurrentRow(), move.Current) << move.Name;
    }
    EXPECT_EQ(Find<QLabel>("laWebAutoSelected")->text(),
              QStringLiteral("Sono già stati selezionati automaticamente 3 pacchetti"));
    Screenshot(QStringLiteral("page4-preselection-after-keys"));

    // Enter inverts the row arrived at: PKGC out, PKGB in.
    QTest::keyClick(Grid(), Qt::Key_Home);
    QTest::keyClick(Grid(), Qt::Key_Down);
    QTest::keyClick(Grid(), Qt::Key_Return);
    QTest::keyClick(Grid(), Qt::Key_Return);
    EXPECT_EQ(Grid()->CurrentRow(), 3);
    Next();
    EXPECT_EQ(ReadPreselectionList(),
              (QStringList{QStringLiteral("PKGB.ZIP"), QStringLiteral("PKGA.ZIP"),
                           QStringLiteral("PKGD.ZIP")}));
}

TEST_F(InternetPathTest, AFailedCatalogueDownloadOnTheWayBackLeadsNoFurther) {
    // Going back from page 4 to page 3 fetches again. One case removes the catalogue, the other
    // adds a site lock, and each must end like a failure on the way forward.
    for (const char* failure : {"catalogue gone", "site lock"}) {
        WriteChainCatalogue();
        // No news switch on the first pass, so the site lock applies only on the way back.
        QFile::remove(files->filePath(QStringLiteral("news.switch")));
        TestRoot::WriteBytes(PreselectionListFileName(), "PKGA.ZIP\r\n");
        ToCataloguePage();
        Next();
        ASSERT_EQ(Page(), 4) << failure;
        if (QByteArray(failure) == "site lock")
            WriteServerFile(QStringLiteral("news.switch"), "SIGNAL=SITELOCK\r\n");
        else
            QFile::remove(files->filePath(QStringLiteral("ziplist.cds")));
        const qsizetype boxesBefore = presenter.Messages().size();
        Prior();
        ASSERT_EQ(Page(), 3) << failure;
        // A site lock ends silently, while a missing catalogue adds one box.
        EXPECT_EQ(presenter.Messages().size(),
                  boxesBefore + (QByteArray(failure) == "site lock" ? 0 : 1))
            << failure;
        // As after a failure on the way forward: "Avanti >" names the page shown, and
        // "< Indietro" leads back before it.
        EXPECT_EQ(wizard->PathPos, 2) << failure;
        // The site lock disables Next, so Next is only pressed when it is enabled.
        if (wizard->buNext->isEnabled())
            Next();
        EXPECT_EQ(Page(), 3) << failure;
        Prior();
        EXPECT_EQ(Page(), 1) << failure;
        delete wizard.data();
    }
}

TEST_F(InternetPathTest, NextStaysDisabledOnTheLockedSiteWhenTheWindowIsActivatedAgain) {
    WriteChainCatalogue();
    WriteServerFile(QStringLiteral("news.switch"), "signal=sitelock\r\n");
    ToCataloguePage();
    ASSERT_EQ(Page(), 3);
    ASSERT_FALSE(wizard->buNext->isEnabled());
    // Another window takes the focus and hands it back, so the wizard's activation handling runs
    // again on the locked page.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    wizard->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard));
    EXPECT_FALSE(wizard->buNext->isEnabled());
    EXPECT_TRUE(wizard->buPrior->isEnabled());
}

TEST_F(InternetPathTest, TheNewsSummaryIsShownAsPlainText) {
    WriteChainCatalogue();
    // Markup in ABOUT must come through as literal text. The far-future expiry keeps the panel
    // visible.
    const QByteArray about =
        "<b>Nuova</b> versione <a href=\"http://x.example/\">qui</a> &amp; <img src=\"x.png\">";
    WriteServerFile(QStringLiteral("news.switch"),
                    "NEWSID=n7\r\nNEWS_EXPIRED=29991231\r\nABOUT=" + about + "\r\n");
    ToCataloguePage();
    ASSERT_FALSE(Find<QFrame>("paNews")->isHidden());
    const QLabel* summary = Find<QLabel>("laNewsSummary");
    EXPECT_EQ(summary->text(), QString::fromLatin1(about));
    EXPECT_EQ(summary->textFormat(), Qt::PlainText);
}

TEST_F(InternetPathTest, BarsWithNothingToCountStandStillAndEmpty) {
    // A bar stands still and empty when its range is not zero and its value sits at the minimum.
    const auto still = [](const QProgressBar* bar) {
        return bar->minimum() < bar->maximum() && bar->value() == bar->minimum();
    };
    // Nothing selected: the set bar has nothing to count.
    WriteChainCatalogue();
    ToCataloguePage();
    Next();
    Next();
    Next();
    ASSERT_EQ(Page(), 6);
    EXPECT_TRUE(still(Find<QProgressBar>("pbDldPkgSet")));
    Screenshot(QStringLiteral("page6-nothing-selected"));
    delete wizard.data();

    // A server that sends no length: the package bar has no maximum.
    WriteCatalogue({Package("PKGA", "10", "1", "", "5000")});
    // This route sends 3000 bytes with no length and ends by closing the connection. The archive
    // still downloads, and the package bar stays empty.
    SetIni("Param", "ZipReposURL",
           qPrintable(server->Url(QStringLiteral("/data?mode=close&size=3000&name="))));
    TestRoot::WriteBytes(PreselectionListFileName(), "PKGA.ZIP\r\n");
    ToCataloguePage();
    Next();
    Next();
    Next();
    ASSERT_EQ(Page(), 6);
    ASSERT_TRUE(
        Log("meDldPkg").contains(QStringLiteral("  Downloading PKGA.ZIP                  ... OK")))
        << Log("meDldPkg").join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(still(Find<QProgressBar>("pbDldPkg")));
    // The set bar still counts the one package fetched.
    EXPECT_EQ(Find<QProgressBar>("pbDldPkgSet")->value(), 1);
}

TEST_F(InternetPathTest, TheDependencyLogShowsWhatThePassesDidBeforeAConversionError) {
    // PKGA adds the base package, logged, then PKGB, whose size is no number.
    WriteCatalogue({Package("AGGRAPIDO", "00", "1", "", "50"), Package("PKGA", "10", "1", "PKGB"),
                    Package("PKGB", "10", "2", "", "12a")});
    // PKGA needs PKGB. The box comes from PKGB's size "12a", after the base package was added and
    // logged.
    TestRoot::WriteBytes(PreselectionListFileName(), "PKGA.ZIP\r\n");
    ToCataloguePage();
    Next();
    Next();
    ASSERT_EQ(Page(), 5);
    ASSERT_EQ(presenter.Messages().size(), 1);
    EXPECT_EQ(Log("meResolvDep"),
              (QStringList{QStringLiteral("Verifica di eventuali dipendenze..."),
                           QStringLiteral("  \"Programma AGGRAPIDO\" aggiunto alla lista.")}));
    // The rows added before the error stay selected, and the log memo stays enabled.
    EXPECT_EQ(SelectedNames(), (QStringList{QStringLiteral("AGGRAPIDO"), QStringLiteral("PKGA"),
                                            QStringLiteral("PKGB")}));
    EXPECT_TRUE(Find<QWidget>("meResolvDep")->isEnabled());
}

// Showing the catalogue lets window events through before the pre-selection list is read: a
// close asked for meanwhile waits (closing empties that list), a page change is refused.
TEST_F(InternetPathTest, RequestsWhileTheCatalogueIsShownWaitOrAreRefused) {
    WriteChainCatalogue();
    // Each request type is tried in turn: every close request, then a back request.
    for (const Request& request : CloseRequests() + QList<Request>{BackRequest()}) {
        // Rewritten on each pass, because a close empties the preselection list.
        TestRoot::WriteBytes(PreselectionListFileName(), "PKGD.ZIP\r\n");
        ToCataloguePage();
        ASSERT_EQ(Page(), 3);
        bool duringArrival = false;
        // Runs during Next's arrival on page 4, while the catalogue is being shown and before the
        // preselection list is read. Select All is still disabled at that point.
        QTimer::singleShot(0, wizard, [&] {
            duringArrival = Page() == 4 && !Find<QAction>("acListSelectAll")->isEnabled();
            request.Ask(*wizard);
        });
        Next();
        EXPECT_TRUE(duringArrival) << request.Name;
        // PKGD is still preselected, so the list was read before the request took effect.
        EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("PKGD")}) << request.Name;
        ExpectRequestHandledAfterWork(request, 4);
    }
}
