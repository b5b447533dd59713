#include "DemoUpdateServer.h"
#include "QtPrinters.h"
#include "TestRoot.h"
#include "XDesktop.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString OfferTitle = QStringLiteral("Aggiornamenti TRAMONDA disponibili");
const QString WizardTitle = QStringLiteral("Aggiornamento rapido TRAMONDA  (" VORGO_VERSION ")");
const QString MessageTitle = QStringLiteral("Aggiornamento rapido programmi TRAMONDA");

// Places inside the wizard's window, from its top left corner.
constexpr QPoint NextButton{518, 443};
constexpr QPoint InstallButton{85, 406};
constexpr QPoint PageArea{330, 300};
// "Aggiorna" of the updates window, beside its 250-pixel page.
constexpr QPoint ExecButton{300, 22};
// The middle of a catalogue row on the selection page.
QPoint CatalogueRow(int row) {
    return {243, 73 + 17 * row};
}

// An installation of its own (copies of the programs below bin/, its configuration,
// data folder, suite main directory and registry stand-in) on a private X server, with
// the demo update server on loopback. The lookup last saw the first release; the server
// now offers a newer ORARIO.
class DesktopRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.IsRunning()) << "Xvfb did not start";
        root = TestRoot::NewScratchDir();
        for (const char* folder : {"bin", "etc/vorgo", "usr/dati/vorgo", "main", "zips", "tmp"})
            QDir().mkpath(Path(folder));
        QDir().mkpath(Path("run"));
        QFile::setPermissions(Path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(QFile::copy(QStringLiteral(VORGO_UPDATER_PROGRAM), Path("bin/vorgo")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VORGO_LOOKUP_PROGRAM), Path("bin/vorgolookup")));
        TestRoot::WriteBytes(Path("registry.ini"),
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QuendraMorlena]\r\nMainDir=" +
                                 Path("main/").toLocal8Bit() + "\r\n");
        DemoUpdateServer::Preinstall(Path("main"));
        TestRoot::WriteBytes(Path("usr/dati/vorgo/ziplist-inet.cds"), server.Catalogue());
        server.Publish(1);
        TestRoot::WriteBytes(Path("etc/vorgo/vorgo.ini"), server.Configuration(Path("zips"), 1));
    }
    void TearDown() override {
        if (lookup.state() != QProcess::NotRunning) {
            lookup.kill();
            lookup.waitForFinished();
        }
        // The wizard runs detached from the lookup; it ends with the X server at the latest.
    }

    QString Path(const char* relative) const {
        return root->filePath(QString::fromLatin1(relative));
    }
    void StartLookup() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), desktop.Display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QUENDRA_REGISTRY"), Path("registry.ini"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path("run"));
        environment.insert(QStringLiteral("TMPDIR"), Path("tmp"));
        lookup.setProcessEnvironment(environment);
        lookup.setProcessChannelMode(QProcess::ForwardedChannels);
        lookup.start(Path("bin/vorgolookup"), {QStringLiteral("--delay"), QStringLiteral("0")});
    }
    // Saves the screen below the test's output folder for a person to look at.
    void Screenshot(const char* name) const {
        const QString folder = QStringLiteral(VORGO_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        desktop.Screenshot(folder +
                           QStringLiteral("/desktop-%1.png").arg(QString::fromLatin1(name)));
    }
    QString Installed(const char* program) const {
        return QString::fromLatin1(
                   TestRoot::ReadBytes(Path("main/") + QString::fromLatin1(program) + ".version"))
            .trimmed();
    }
    QByteArray Preselection() const {
        return TestRoot::ReadBytes(Path("usr/dati/vorgo/updatedpkg.txt"));
    }
    static bool Changed(const QString& fileName, const QDateTime& before) {
        return QFileInfo(fileName).lastModified() != before;
    }
    bool ArchivesDownloaded(const QStringList& zipNames) const {
        for (const QString& zip : zipNames)
            if (TestRoot::ReadBytes(Path("zips/") + zip) != server.Archive(zip))
                return false;
        return true;
    }

    XDesktop desktop;
    std::unique_ptr<QTemporaryDir> root;
    DemoUpdateServer server;
    QProcess lookup;
};

} // namespace

// A person's run: the lookup offers the new release, "Aggiorna" starts the wizard preset to
// the server with that package picked, one more package is Ctrl-clicked on the catalogue,
// and keys and clicks take the wizard to the installation's end.
TEST_F(DesktopRunTest, TheLookupOffersTheNewReleaseAndTheWizardInstallsIt) {
    StartLookup();
    const qulonglong offer = desktop.WaitForWindow(OfferTitle);
    ASSERT_NE(offer, 0u) << "no updates window";
    Screenshot("1-lookup");
    // The updates window takes no focus and has no default button: a click on "Aggiorna".
    desktop.Click(offer, ExecButton);
    const qulonglong wizard = desktop.WaitForWindow(WizardTitle);
    ASSERT_NE(wizard, 0u) << "the lookup started no wizard";
    EXPECT_EQ(Preselection(), "orario_1_7_1.zip\r\n");
    EXPECT_TRUE(TestRoot::ReadBytes(Path("etc/vorgo/vorgo.ini")).contains("LastMode=1"));

    // The wizard opens beside the lookup's window; a click into it gives it the keyboard.
    desktop.Click(wizard, PageArea);
    // Mode page, internet mode preset: Tab past "Impostazioni proxy" and "Annulla".
    desktop.Keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                  QStringLiteral("space")});
    // Notice page: the consent box has the focus.
    desktop.Keys({QStringLiteral("space"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                  QStringLiteral("Tab"), QStringLiteral("space")});
    // Folder page, preset to the configured folder; then the catalogue page downloads.
    desktop.Click(wizard, NextButton);
    ASSERT_TRUE(WaitUntil(
        [&] { return !server.Requests().filter(QStringLiteral("ziplist.cds")).isEmpty(); }, 60000))
        << "the catalogue was not fetched";
    QThread::msleep(1500);

    const QString snapshot = Path("usr/dati/vorgo/ziplist-inet.cds");
    const QDateTime lookupSnapshot = QFileInfo(snapshot).lastModified();
    desktop.Click(wizard, NextButton);
    ASSERT_TRUE(WaitUntil([&] { return Changed(snapshot, lookupSnapshot); }, 60000))
        << "no catalogue page";
    QThread::msleep(500);
    Screenshot("2-catalogue");
    // Rows by area and order: REGISTRO is the fourth, ORARIO (pre-selected) the sixth.
    desktop.Click(wizard, CatalogueRow(3), true);
    desktop.Click(wizard, NextButton);
    ASSERT_TRUE(WaitUntil([&] { return Preselection().contains("registro"); }, 60000))
        << Preselection().toStdString();
    EXPECT_EQ(Preselection(), "registro_2_1_0.zip\r\norario_1_7_1.zip\r\n");

    QThread::msleep(500);
    desktop.Click(wizard, NextButton);
    const QStringList archives{
        QStringLiteral("aggrapido_1_4_0.zip"), QStringLiteral("qncommon_5_2_1.zip"),
        QStringLiteral("anagrafe_3_0_2.zip"), QStringLiteral("registro_2_1_0.zip"),
        QStringLiteral("orario_1_7_1.zip")};
    ASSERT_TRUE(WaitUntil([&] { return ArchivesDownloaded(archives); }, 120000));
    QThread::msleep(1500);
    Screenshot("3-downloaded");
    desktop.Click(wizard, NextButton);
    ASSERT_TRUE(WaitUntil(
        [&] { return QFileInfo::exists(Path("usr/dati/vorgo/ziplist-local.cds")); }, 60000))
        << "no local check";
    QThread::msleep(500);
    desktop.Click(wizard, NextButton);
    QThread::msleep(1000);
    desktop.Click(wizard, InstallButton);
    ASSERT_NE(desktop.WaitForWindow(MessageTitle, 120000), 0u) << "no end of the installation";
    Screenshot("4-installed");
    // Enter takes the message's OK; Esc then closes the wizard.
    desktop.Keys({QStringLiteral("Return")});
    QThread::msleep(500);
    Screenshot("5-install-log");
    desktop.Keys({QStringLiteral("Escape")});
    EXPECT_TRUE(desktop.WaitUntilGone(WizardTitle)) << "the wizard did not close";

    EXPECT_EQ(Installed("BIN/orario"), QStringLiteral("1.7.1"));
    EXPECT_EQ(Installed("BIN/registro"), QStringLiteral("2.1.0"));
    EXPECT_EQ(Installed("BIN/pagelle"), QStringLiteral("4.0.1"));
    EXPECT_EQ(QDir(Path("zips")).entryList({QStringLiteral("*.zip")}, QDir::Files).size(), 5);
    EXPECT_EQ(Preselection(), QByteArray());

    desktop.Click(offer, {300, 200});
    desktop.Keys({QStringLiteral("Escape")});
    ASSERT_TRUE(lookup.waitForFinished(30000)) << "the lookup did not close";
    EXPECT_EQ(lookup.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(lookup.exitCode(), 0);
}
