/*
 * Builds a throwaway update server for end-to-end tests by running the real catalogue tool and the
 * demo package script as child processes in a scratch directory. The constructor makes a key pair,
 * publishes revision 0 and starts the HTTP test server. Publish and Announce later rewrite files
 * in the served tree and sign them again. The readers return archives, the catalogue, a matching
 * vorgo.ini and what the server logged in requests.jsonl. Every tool run goes through
 * RunToSuccess, so a failing step stops with its output.
 */
#include "DemoUpdateServer.h"

#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Joins a path in the source tree, such as the package script, to the directory fixed by
// VORGO_SOURCE_DIR.
QString SourceFile(const char* path) {
    return QStringLiteral(VORGO_SOURCE_DIR "/") + QString::fromLatin1(path);
}

} // namespace

// Output channels are merged and read only after the wait, which has a two-minute limit. As
// ASSERTs in a void helper, a failure ends this helper and marks the test failed, but the caller
// carries on.
void RunToSuccess(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(120000);
    const QString output = QString::fromLocal8Bit(process.readAll());
    ASSERT_TRUE(finished) << program.toStdString() << ": " << output.toStdString();
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << output.toStdString();
}

// FDir is declared first in the class, so the scratch directory exists before the body runs.
// keygen must come before Publish, whose Sign calls read catalogue.key. Publishing comes before
// Serve, so the tree is in place when the server starts.
DemoUpdateServer::DemoUpdateServer(const QStringList& drops) : FDir(TestRoot::NewScratchDir()) {
    RunToSuccess(QStringLiteral(VORGO_CATALOG_PROGRAM),
                 {QStringLiteral("keygen"), FDir->filePath(QStringLiteral("catalogue.key")),
                  FDir->filePath(QStringLiteral("catalogue.pub"))});
    Publish(0);
    Serve(drops);
}

void DemoUpdateServer::Publish(int revision) {
    const QString packages = FDir->filePath(QStringLiteral("packages"));
    RunToSuccess(QStringLiteral("/usr/bin/python3"),
                 {SourceFile("scripts/demo-packages.py"), QStringLiteral("packages"), packages,
                  QStringLiteral("--revision"), QString::number(revision)});
    RunToSuccess(QStringLiteral(VORGO_CATALOG_PROGRAM),
                 {QStringLiteral("publish"), packages, FDir->filePath(QStringLiteral("server"))});
    // Sign runs after publish, as it takes its files from the server tree that publish fills.
    Sign("quendra-suite/ziplist.cds");
    Sign("note/news/news.switch");
}

void DemoUpdateServer::Announce(const QByteArray& newsSwitch) {
    TestRoot::WriteBytes(FDir->filePath(QStringLiteral("server/_updates/note/news/news.switch")),
                         newsSwitch);
    // The new bytes are signed again at once, since any earlier signature was made for the file as
    // it stood before.
    Sign("note/news/news.switch");
}

void DemoUpdateServer::Sign(const char* serverFile) {
    RunToSuccess(
        QStringLiteral(VORGO_CATALOG_PROGRAM),
        {QStringLiteral("sign"), FDir->filePath(QStringLiteral("catalogue.key")),
         FDir->filePath(QStringLiteral("server/_updates/") + QString::fromLatin1(serverFile))});
}

void DemoUpdateServer::Serve(const QStringList& drops) {
    // Served as the sample nginx site serves the update server: the caches of the schools'
    // proxies follow its rules.
    QStringList arguments{PeerScript(QStringLiteral("http_test_server.py")),
                          QStringLiteral("--root"), FDir->filePath(QStringLiteral("server")),
                          QStringLiteral("--log"),
                          FDir->filePath(QStringLiteral("requests.jsonl"))};
    for (const QString& drop : drops)
        arguments << QStringLiteral("--drop") << drop;
    FProcess = std::make_unique<PeerProcess>(QStringLiteral("/usr/bin/python3"), arguments,
                                             FDir->filePath(QStringLiteral("server.log")));
    // Url reads FPort, so it gives a usable address only after this line; before it, the port is
    // 0.
    FPort = FProcess->ReadAnnouncedPort();
}

QString DemoUpdateServer::Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1/_updates/%2").arg(FPort).arg(path);
}

QByteArray DemoUpdateServer::Archive(const QString& zipName) const {
    return TestRoot::ReadBytes(
        FDir->filePath(QStringLiteral("server/_updates/quendra-suite/repos/") + zipName));
}

QByteArray DemoUpdateServer::Catalogue() const {
    return TestRoot::ReadBytes(
        FDir->filePath(QStringLiteral("server/_updates/quendra-suite/ziplist.cds")));
}

QByteArray DemoUpdateServer::Configuration(const QString& zipDir, int mode) const {
    // Lines are joined with CR LF and end with one. ZipDir is made absolute with a trailing slash.
    const QStringList lines{
        QStringLiteral("[Param]"),
        QStringLiteral("ZipDir=") + QDir(zipDir).absolutePath() + QLatin1Char('/'),
        QStringLiteral("LastMode=%1").arg(mode),
        QStringLiteral("ZipListURL=") + Url(QStringLiteral("quendra-suite/ziplist.cds")),
        QStringLiteral("ZipReposURL=") + Url(QStringLiteral("quendra-suite/repos/")),
        QStringLiteral("CataloguePublicKey=") +
            QString::fromLatin1(
                TestRoot::ReadBytes(FDir->filePath(QStringLiteral("catalogue.pub"))).trimmed()),
        QStringLiteral("[News]"),
        QStringLiteral("NewsSwitchURL=") + Url(QStringLiteral("note/news/news.switch")),
        QStringLiteral("NewsLink=") + Url(QStringLiteral("note/news/news.html"))};
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

QStringList DemoUpdateServer::Requests() const {
    QStringList requests;
    const QByteArray log = TestRoot::ReadBytes(FDir->filePath(QStringLiteral("requests.jsonl")));
    for (const QByteArray& line : log.split('\n')) {
        if (!line.trimmed().isEmpty())
            requests.append(
                QJsonDocument::fromJson(line).object().value(QStringLiteral("line")).toString());
    }
    return requests;
}

QList<int> DemoUpdateServer::Statuses(const QString& path) const {
    QList<int> statuses;
    // The blanks on both sides match the whole path in the request line; without them,
    // "quendra-suite/repos/" would also match a request for an archive below it. Blank log lines
    // parse to an empty object and are skipped without a separate check.
    const QString wanted = QStringLiteral(" /_updates/") + path + QLatin1Char(' ');
    const QByteArray log = TestRoot::ReadBytes(FDir->filePath(QStringLiteral("requests.jsonl")));
    for (const QByteArray& line : log.split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value(QStringLiteral("line")).toString().contains(wanted))
            statuses.append(entry.value(QStringLiteral("status")).toInt());
    }
    return statuses;
}

void DemoUpdateServer::Preinstall(const QString& mainDir) {
    RunToSuccess(QStringLiteral("/usr/bin/python3"),
                 {SourceFile("scripts/demo-packages.py"), QStringLiteral("preinstall"), mainDir});
}

// For example, "ORARIO" at "1.7.1" gives "orario_1_7_1.zip".
QString DemoUpdateServer::ArchiveName(const char* pkgName, const char* version) {
    return QString::fromLatin1(pkgName).toLower() + QLatin1Char('_') +
           QString::fromLatin1(version).replace(QLatin1Char('.'), QLatin1Char('_')) +
           QStringLiteral(".zip");
}
