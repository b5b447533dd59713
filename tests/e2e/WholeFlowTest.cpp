/*
 * Drives the update wizard of this process from its first page to the end of an installation,
 * against the demo suite and the demo update server on loopback. WholeFlowTest installs the suite
 * under a private main directory, starts the server, and points TMPDIR at a scratch folder that it
 * restores in TearDown. Configure writes vorgo.ini for a given mode before Start. The helpers
 * click grid rows as an operator would and read back installed versions, archives and snapshots.
 * InternetRunTest repeats one run directly and through a password-protected TinyProxy, and a
 * second test installs from archives dropped in the update folder.
 */
#include "CommPeers.h"
#include "DemoUpdateServer.h"
#include "QtPrinters.h"
#include "WizardFixture.h"
#include "comm/NameValueList.h"
#include "forms/DataSetGrid.h"
#include "forms/LogMemo.h"
#include "packages/PackageList.h"
#include "packages/PackageSnapshot.h"
#include "platform/DataSet.h"
#include "updater/pages/LocalPage.h"
#include "updater/pages/SelectionPage.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

namespace {

// The demo suite installed below a private main directory, the demo package set published
// and served on loopback, and the wizard of this process pointed at it.
class WholeFlowTest : public WizardFixture {
protected:
    void SetUp() override {
        WizardFixture::SetUp();
        mainDir = TestRoot::NewScratchDir();
        // The main directory is registered with a trailing slash.
        TestRoot::SetMainDir(mainDir->path() + QLatin1Char('/'));
        DemoUpdateServer::Preinstall(mainDir->path());
        server = std::make_unique<DemoUpdateServer>();
        // The extraction folders of the setup programs go here.
        tempDir = TestRoot::NewScratchDir();
        // The previous TMPDIR is kept so that TearDown can put it back once the wizard is gone.
        previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tempDir->path().toLocal8Bit());
    }
    void TearDown() override {
        WizardFixture::TearDown();
        qputenv("TMPDIR", previousTemp);
    }

    void Configure(int mode) {
        // Overwrites the configuration file; every test calls it before Start().
        TestRoot::WriteBytes(TestRoot::Path() + QStringLiteral("/etc/vorgo/vorgo.ini"),
                             server->Configuration(folder->path(), mode));
    }
    // Ctrl-clicks the catalogue rows of the named packages, as an operator picks them.
    void PickOnGrid(DataSetGrid* grid, DataSet& list, const QStringList& pkgNames) {
        // The PkgName column index is looked up once; rows whose name is not in pkgNames get no
        // click, and a name with no row is silently ignored.
        const int name = list.FieldByName(QStringLiteral("PkgName")).Index();
        for (int row = 0; row < list.RecordCount(); ++row) {
            if (!pkgNames.contains(list.TextAt(row, name)))
                continue;
            // scrollTo comes first because visualRect gives no usable cell for a row that is off
            // screen; Ctrl makes each click add to the selection instead of replacing it.
            grid->scrollTo(grid->model()->index(row, 1));
            const QRect cell = grid->visualRect(grid->model()->index(row, 1));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
        }
    }
    // Row indices map to package names in the order given, so the result keeps the selection's
    // order.
    QStringList Names(DataSet& list, const QList<int>& rows) const {
        const int name = list.FieldByName(QStringLiteral("PkgName")).Index();
        QStringList names;
        for (int row : rows)
            names.append(list.TextAt(row, name));
        return names;
    }
    QString InstalledVersion(const char* program) const {
        return QString::fromLatin1(
                   TestRoot::ReadBytes(mainDir->filePath(QString::fromLatin1(program)) +
                                       QStringLiteral(".version")))
            .trimmed();
    }
    QStringList ZipsInFolder() const {
        // Sorted by name, so it compares directly with the alphabetical lists of the tests.
        return QDir(folder->path()).entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name);
    }
    // The setup page's run; the log's last line tells how it ended.
    QStringList InstallSelection() {
        // Moves from page 7 to the setup page and starts the setup with its button.
        Next();
        EXPECT_EQ(Page(), 8);
        QTest::mouseClick(Find<QPushButton>("SpeedButton1"), Qt::LeftButton);
        return Find<LogMemo>("meSetup")->Lines();
    }
    void ExpectSnapshot(int kind, int rows) const {
        DataSet snapshot;
        // Fails by record count if the snapshot of that kind holds a different number of rows.
        snapshot.LoadFromFile(PackageSnapshotFileName(kind));
        EXPECT_EQ(snapshot.RecordCount(), rows) << "snapshot kind " << kind;
    }

    std::unique_ptr<QTemporaryDir> mainDir;
    std::unique_ptr<QTemporaryDir> tempDir;
    QByteArray previousTemp;
    std::unique_ptr<DemoUpdateServer> server;
};

const QString Success = QStringLiteral("La procedura di aggiornamento si è conclusa correttamente");
// The presenter's only message when some package is skipped, as PRESTITI is in the Internet run.
const QString SomeSkipped = QStringLiteral(
    "La procedura di aggiornamento si è conclusa.\nAlcuni pacchetti, tuttavia, non sono stati "
    "installati.\n\nLe esclusioni e i relativi motivi sono elencati nella finestra sottostante");

struct Route {
    // Gives the instantiated test its name suffix and what PrintTo shows.
    const char* name;
    bool throughProxy;
};
void PrintTo(const Route& route, std::ostream* out) {
    *out << route.name;
}

class InternetRunTest : public WholeFlowTest, public ::testing::WithParamInterface<Route> {
protected:
    void SetUp() override {
        // Only the proxy route has a TinyProxy; a null proxy is how the test tells the routes
        // apart.
        if (GetParam().throughProxy)
            proxy = std::make_unique<TinyProxy>(ProxyUser, ProxyPassword);
        WholeFlowTest::SetUp();
    }

    static inline const QString ProxyUser = QStringLiteral("segreteria");
    static inline const QString ProxyPassword = QStringLiteral("S3gr-eta.2026");
    std::unique_ptr<TinyProxy> proxy;
};

} // namespace

// From the first page to the end of the installation, straight to the server or through
// a proxy that asks for a password.
TEST_P(InternetRunTest, DownloadsAndInstallsThePickedPackagesWithTheirDependencies) {
    // The ABOUT text of this announcement is what page 3 must show.
    server->Announce("NEWSID=e2e-1\r\nNEWS_EXPIRED=29991231\r\nABOUT=Notizia firmata\r\n");
    Configure(1);
    if (proxy) {
        NameValueList settings;
        settings.SetValue(CommSettings::ProxyServer, QStringLiteral("127.0.0.1"));
        settings.SetValue(CommSettings::ProxyPort, QString::number(proxy->Port()));
        settings.SetValue(CommSettings::ProxyUserName, ProxyUser);
        settings.SetValue(CommSettings::ProxyPassword, ProxyPassword);
        // The credentials go with the proxy address, so the wizard must authenticate on every
        // request it sends through the proxy.
        TdmxComm().WriteProxySettings(settings);
    }
    Start();
    ToFolderPage();
    // The folder page shows the update folder as an absolute path ending in a slash.
    EXPECT_EQ(Find<QLineEdit>("edZipDir")->text(), QDir(folder->path()).absolutePath() + '/');
    Next();
    ASSERT_EQ(Page(), 3);
    // The signed news switch counts.
    EXPECT_FALSE(Find<QWidget>("paNews")->isHidden());
    EXPECT_EQ(Find<QLabel>("laNewsSummary")->text(), QStringLiteral("Notizia firmata"));
    Next();
    ASSERT_EQ(Page(), 4);
    // The catalogue's 12 rows match the Catalogue snapshot checked at the end.
    EXPECT_EQ(wizard->Session().cdsList.Data().RecordCount(), 12);
    PickOnGrid(Find<DataSetGrid>("grList"), wizard->Session().cdsList.Data(),
               {QStringLiteral("REGISTRO"), QStringLiteral("PRESTITI")});
    Next();
    ASSERT_EQ(Page(), 5);
    // The preselection list holds the two picked archives in picking order.
    EXPECT_EQ(ReadPreselectionList(),
              (QStringList{DemoUpdateServer::ArchiveName("REGISTRO", "2.1.0"),
                           DemoUpdateServer::ArchiveName("PRESTITI", "1.2.0")}));
    Next();
    ASSERT_EQ(Page(), 6);

    // The picked packages and all they depend on, whole, as the server has them.
    const QStringList downloaded{DemoUpdateServer::ArchiveName("AGGRAPIDO", "1.4.0"),
                                 DemoUpdateServer::ArchiveName("ANAGRAFE", "3.0.2"),
                                 DemoUpdateServer::ArchiveName("PRESTITI", "1.2.0"),
                                 DemoUpdateServer::ArchiveName("QNCOMMON", "5.2.1"),
                                 DemoUpdateServer::ArchiveName("REGISTRO", "2.1.0")};
    // Two picks pull in three dependencies, so five archives, the same five that must log " ...
    // OK".
    EXPECT_EQ(ZipsInFolder(), downloaded);
    for (const QString& zip : downloaded)
        EXPECT_EQ(TestRoot::ReadBytes(folder->filePath(zip)), server->Archive(zip))
            << zip.toStdString();
    EXPECT_EQ(TestRoot::ReadBytes(folder->filePath(QStringLiteral("right.txt"))), "XXX");
    EXPECT_EQ(Find<LogMemo>("meDldPkg")->Lines().filter(QStringLiteral(" ... OK")).size(), 5);
    // Downloading must not have shown the operator any message.
    EXPECT_TRUE(presenter.Messages().isEmpty()) << presenter.Texts().join(';').toStdString();

    Next();
    ASSERT_EQ(Page(), 7);
    // Page 7 arrives with exactly the two picked packages selected.
    EXPECT_EQ(
        Names(wizard->Session().cdsZipInfo.Data(), wizard->Session().cdsZipInfo.Selection().Rows()),
        (QStringList{QStringLiteral("REGISTRO"), QStringLiteral("PRESTITI")}));
    // What a package depends on is installed first; an application that is not installed
    // is not installed by its update either.
    const QStringList log = InstallSelection();
    // Takes the log from the line after the heading; if the heading were missing, indexOf gives
    // -1, so mid(0) yields the whole log and the comparison fails.
    EXPECT_EQ(log.mid(log.indexOf(QStringLiteral("AGGIORNAMENTO DEI SINGOLI PACCHETTI")) + 1),
              (QStringList{QStringLiteral("  \"Aggiornamento rapido\". OK"),
                           QStringLiteral("  \"Librerie comuni\". OK"),
                           QStringLiteral("  \"Anagrafe alunni\". OK"),
                           QStringLiteral("  \"Registro elettronico\". OK"),
                           QStringLiteral("  \"Prestiti\". IGNORATO: software non installato"),
                           QString(), QStringLiteral("AGGIORNAMENTO TERMINATO.")}));
    EXPECT_EQ(presenter.Texts(), QStringList{SomeSkipped});
    EXPECT_EQ(InstalledVersion("BIN/registro"), QStringLiteral("2.1.0"));
    EXPECT_TRUE(QFileInfo(mainDir->filePath(QStringLiteral("BIN/registro"))).isExecutable());
    EXPECT_EQ(InstalledVersion("BIN/aggrapido"), QStringLiteral("1.4.0"));
    EXPECT_FALSE(QFileInfo::exists(mainDir->filePath(QStringLiteral("BIN/prestiti"))));
    // ORARIO was not picked, so it stays at the preinstalled 1.7.0.
    EXPECT_EQ(InstalledVersion("BIN/orario"), QStringLiteral("1.7.0"));

    ExpectSnapshot(SnapshotKind::Catalogue, 12);
    // 12 catalogue rows, and 5 rows for what is installed locally.
    ExpectSnapshot(SnapshotKind::Local, 5);
    EXPECT_TRUE(wizard->close());
    // Closing the wizard leaves the preselection list file empty.
    EXPECT_EQ(QFileInfo(PreselectionListFileName()).size(), 0);
    // The setup programs' extraction folders must all be gone from the private TMPDIR.
    EXPECT_EQ(TestRoot::TempLeftovers(tempDir->path()), QStringList());

    // The trailing space keeps the catalogue filter from also matching the signature's lines.
    const QString catalogue = QStringLiteral("/_updates/quendra-suite/ziplist.cds ");
    const QString signature = QStringLiteral("/_updates/quendra-suite/ziplist.cds.sig ");
    // Each of these was fetched exactly once in the whole run.
    EXPECT_EQ(server->Requests().filter(catalogue).size(), 1);
    EXPECT_EQ(server->Requests().filter(signature).size(), 1);
    EXPECT_EQ(
        server->Requests().filter(QStringLiteral("/_updates/note/news/news.switch.sig ")).size(),
        1);
    if (proxy) {
        EXPECT_EQ(proxy->Requests().filter(catalogue).size(), 1);
        EXPECT_EQ(proxy->Requests().filter(signature).size(), 1);
        // Through the proxy, the same single catalogue and signature requests plus one request per
        // downloaded archive.
        EXPECT_EQ(proxy->Requests().filter(QStringLiteral("/quendra-suite/repos/")).size(), 5);
    }
}

// The test names end in /Direct and /ThroughProxy.
INSTANTIATE_TEST_SUITE_P(Routes, InternetRunTest,
                         ::testing::Values(Route{"Direct", false}, Route{"ThroughProxy", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The folder path over the archives a maker published: the newer release of a package
// replaces the installed one, and what is already current is told so.
TEST_F(WholeFlowTest, TheFolderPathInstallsFromTheUpdateFolder) {
    server->Publish(3);
    // Five archives are copied from the server into the update folder, as a maker would drop them.
    for (const char* zip : {"aggrapido_1_4_0.zip", "qncommon_5_2_1.zip", "anagrafe_3_0_2.zip",
                            "orario_1_7_3.zip", "bilancio_6_1_0.zip"})
        TestRoot::WriteBytes(folder->filePath(QString::fromLatin1(zip)),
                             server->Archive(QString::fromLatin1(zip)));
    // A preselection list in upper case with CRLF; page 7 must then come up with ORARIO selected.
    TestRoot::WriteBytes(PreselectionListFileName(), "ORARIO_1_7_3.ZIP\r\n");
    Configure(0);
    Start();
    ToFolderPage();
    // In this configuration the Next from the folder page lands straight on page 7, with no
    // download pages.
    Next();
    ASSERT_EQ(Page(), 7);
    EXPECT_EQ(wizard->Session().cdsZipInfo.Data().RecordCount(), 5);
    EXPECT_EQ(
        Names(wizard->Session().cdsZipInfo.Data(), wizard->Session().cdsZipInfo.Selection().Rows()),
        QStringList{QStringLiteral("ORARIO")});
    // BILANCIO is added to the ORARIO preselection with a Ctrl-click.
    PickOnGrid(Find<DataSetGrid>("grListLocal"), wizard->Session().cdsZipInfo.Data(),
               {QStringLiteral("BILANCIO")});

    const QStringList log = InstallSelection();
    EXPECT_EQ(log.last(), QStringLiteral("AGGIORNAMENTO TERMINATO."))
        << log.join('\n').toStdString();
    EXPECT_EQ(InstalledVersion("BIN/orario"), QStringLiteral("1.7.3"));
    EXPECT_EQ(InstalledVersion("BIN/bilancio"), QStringLiteral("6.1.0"));
    // REGISTRO had no archive in the folder, so it keeps its preinstalled version.
    EXPECT_EQ(InstalledVersion("BIN/registro"), QStringLiteral("2.0.3"));
    ExpectSnapshot(SnapshotKind::Local, 5);
    EXPECT_TRUE(wizard->close());
    EXPECT_EQ(QFileInfo(PreselectionListFileName()).size(), 0);
}
