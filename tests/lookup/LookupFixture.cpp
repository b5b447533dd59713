/*
 * Fixture for the lookup tests: each test gets a scratch folder served by HttpTestServer, settings
 * pointing the catalogue and news URLs at it, an update folder for ZipDir, and its own TdmINet and
 * ScriptedPresenter. WindowAnswerer polls for a modal TfmLookupShowUpd, records what it shows and
 * clicks scripted buttons, so a blocking lookup window can be driven from the test. Helpers write
 * the catalogue, news file and package archives the server and update folder offer. PlaceUpdater
 * puts a shell script at the updater's path that logs each start, and UpdaterStarts waits for
 * those lines.
 */
#include "LookupFixture.h"

#include "TestRoot.h"
#include "TestZip.h"
#include "foundation/Settings.h"
#include "lookup/LookupPageView.h"
#include "lookup/LookupShowUpd.h"
#include "platform/AnsiCodec.h"
#include "platform/DataSet.h"
#include "platform/FilePaths.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QThread>

namespace {

QString ServerFolder(const QTemporaryDir& scratch) {
    return scratch.filePath(QStringLiteral("server"));
}

QString UpdaterFileName() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vorgo");
}

QString UpdaterLog() {
    return TestRoot::Path() + QStringLiteral("/updater-starts.txt");
}

} // namespace

WindowAnswerer::WindowAnswerer() {
    // Every 10 ms, in whatever event loop is running, including the modal loop of the lookup
    // window.
    FTimer.setInterval(10);
    connect(&FTimer, &QTimer::timeout, this, &WindowAnswerer::Poll);
    FTimer.start();
}

QList<TLookupKind> WindowAnswerer::Kinds() const {
    QList<TLookupKind> kinds;
    for (const ShownWindow& shown : FShown)
        kinds.append(shown.Kind);
    return kinds;
}

void WindowAnswerer::Poll() {
    // Only the active modal widget is checked, so windows of other types, or windows not yet
    // visible, are left for a later tick.
    auto* window = qobject_cast<TfmLookupShowUpd*>(QApplication::activeModalWidget());
    if (!window || !window->isVisible())
        return;
    FShown.append({window->Kind(),
                   window->findChild<LookupPageView*>(QStringLiteral("wbrMain"))->toPlainText(),
                   window->findChild<QPushButton*>(QStringLiteral("buExec"))->text(),
                   window->findChild<QLabel*>(QStringLiteral("laDelayInfo"))->text(),
                   window->size()});
    // Each window shown takes one script entry; once the script is used up, windows are closed
    // with buClose.
    const QStringList buttons = FScript.empty() ? QStringList{"buClose"} : FScript.front();
    if (!FScript.empty())
        FScript.pop_front();
    for (const QString& name : buttons) {
        // A click can close the window, so the later buttons of the same entry are clicked only
        // while it is still visible.
        if (window->isVisible())
            window->findChild<QPushButton*>(name)->click();
    }
}

void LookupFixture::SetUp() {
    CleanRoot();
    QFile::remove(UpdaterFileName());
    QFile::remove(UpdaterLog());
    QDir(TestRoot::Path() + QStringLiteral("/lib")).removeRecursively();
    // Without this, closing the last lookup window would quit the application in the middle of the
    // test run.
    QApplication::setQuitOnLastWindowClosed(false);
    // Italian becomes the default locale for the test; TearDown restores the system locale.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    FScratch = TestRoot::NewScratchDir();
    QDir().mkpath(ServerFolder(*FScratch));
    QDir().mkpath(UpdateFolder());
    HttpTestServer::Options options;
    options.FilesFolder = ServerFolder(*FScratch);
    FServer = std::make_unique<HttpTestServer>(options);
    FINet = std::make_unique<TdmINet>();
    // dmINet is the global the code under test uses; it points at the fixture's instance for the
    // whole test.
    dmINet = FINet.get();
    FPresenter = std::make_unique<ScriptedPresenter>();
    Settings::ZipListURL.Write(FServer->Url(QStringLiteral("/file/ziplist.cds")));
    Settings::NewsSwitchURL.Write(FServer->Url(QStringLiteral("/file/news.switch")));
    Settings::ZipDir.Write(FilePaths::WithTrailingSeparator(UpdateFolder()));
}

void LookupFixture::TearDown() {
    // The global is cleared before its instance is destroyed, so it never points at a freed
    // object.
    dmINet = nullptr;
    FINet.reset();
    FPresenter.reset();
    QFile::remove(UpdaterFileName());
    QDir(TestRoot::Path() + QStringLiteral("/lib")).removeRecursively();
    QLocale::setDefault(QLocale::system());
}

void LookupFixture::ServeCatalogue(const QList<PackageRecord>& records) {
    PackageFixtures::WriteCatalogue(ServerFolder(*FScratch) + QStringLiteral("/ziplist.cds"),
                                    records, PacketFormat::Xml);
}

void LookupFixture::ServeNews(const QString& text) {
    TestRoot::WriteBytes(ServerFolder(*FScratch) + QStringLiteral("/news.switch"),
                         AnsiCodec::Encode(text));
}

void LookupFixture::AddArchive(const PackageRecord& record) {
    QString info;
    // pkginfo.dat holds one "Name=value" line per text field of the record, ended by CRLF and
    // encoded with AnsiCodec, beside a small setup.exe.
    for (const PackageRecord::TextField& field : PackageRecord::TextFields())
        info += QLatin1String(field.Name) + QLatin1Char('=') + record.*field.Member +
                QStringLiteral("\r\n");
    TestRoot::WriteBytes(UpdateFolder() + QLatin1Char('/') + record.ZipName,
                         TestZip::Bytes({TestZip::File("pkginfo.dat", AnsiCodec::Encode(info)),
                                         TestZip::File("setup.exe", "setup")}));
}

void LookupFixture::PlaceUpdater() {
    // The script appends "started N" to the log, with N the number of arguments it got, and is
    // made executable for the owner only.
    TestRoot::WriteBytes(UpdaterFileName(), "#!/bin/sh\necho \"started $#\" >> '" +
                                                UpdaterLog().toLocal8Bit() + "'\n");
    QFile::setPermissions(UpdaterFileName(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList LookupFixture::UpdaterStarts(qsizetype expected) const {
    // Each start runs on its own; give them a moment to write their lines.
    const auto lines = [this] {
        return QString::fromLocal8Bit(TestRoot::ReadBytes(UpdaterLog()))
            .split(u'\n', Qt::SkipEmptyParts);
    };
    // Polls every 20 ms for up to 10 s until `expected` lines are there, then returns whatever
    // lines exist, so a shortfall shows up in the caller's check.
    const QDeadlineTimer deadline(10000);
    while (lines().size() < expected && !deadline.hasExpired())
        QThread::msleep(20);
    return lines();
}

void LookupFixture::PlaceLogoLibrary() {
    QDir().mkpath(TestRoot::Path() + QStringLiteral("/lib"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORGO_LOGO_LIBRARY),
                            TestRoot::Path() + QStringLiteral("/lib/qnlcommon.dll")));
}

void LookupFixture::CleanRoot() {
    TestRoot::Clean();
    // The backslash form is passed to FilePaths::Join through RootFile.
    QDir().mkpath(RootFile(QStringLiteral("etc\\vorgo")));
}

QString LookupFixture::RootFile(const QString& relative) {
    return FilePaths::Join(TestRoot::Path(), relative);
}

QString LookupFixture::ReadText(const QString& relative) {
    // Files are read as raw bytes and decoded with AnsiCodec, the codec used to write the archives
    // and news.
    return AnsiCodec::Decode(TestRoot::ReadBytes(RootFile(relative)));
}

QString LookupFixture::UpdateFolder() const {
    return FScratch->filePath(QStringLiteral("updates"));
}
