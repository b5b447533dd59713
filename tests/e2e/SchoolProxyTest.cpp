#include "DemoUpdateServer.h"
#include "QtPrinters.h"
#include "SquidProxy.h"
#include "TestRoot.h"
#include "comm/NameValueList.h"
#include "comm/mxcomm.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// What a run of the workstation program printed: its tagged lines, and the rest.
struct WorkstationRun {
    QStringList Lines;
    QString Errors;
    // The texts of the lines tagged so, in order.
    QStringList Tagged(const char* tag) const {
        QStringList texts;
        const QString prefix = QString::fromLatin1(tag) + QLatin1Char(' ');
        for (const QString& line : Lines) {
            if (line.startsWith(prefix))
                texts.append(line.mid(prefix.size()));
        }
        return texts;
    }
};

// A workstation of the school: an installation root of its own (the workstation program in
// bin/, the configuration pointing at the update server, proxy.conf naming the school's
// proxy, the data folder, an update folder, the suite's main directory as it stands before
// the update, the registry stand-in, private temporary and runtime folders).
class Workstation {
public:
    Workstation(const DemoUpdateServer& server, int proxyPort) : FRoot(TestRoot::NewScratchDir()) {
        for (const char* folder : {"bin", "etc/vorgo", "usr/dati/vorgo", "main", "zips", "tmp"})
            QDir().mkpath(Path(folder));
        QDir().mkpath(Path("run"));
        QFile::setPermissions(Path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!QFile::copy(QStringLiteral(VORGO_WORKSTATION_PROGRAM), Path("bin/e2e_workstation")))
            ADD_FAILURE() << "cannot copy the workstation program";
        TestRoot::WriteBytes(Path("registry.ini"),
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QuendraMorlena]\r\nMainDir=" +
                                 Path("main/").toLocal8Bit() + "\r\n");
        DemoUpdateServer::Preinstall(Path("main"));
        TestRoot::WriteBytes(Path("etc/vorgo/vorgo.ini"), server.Configuration(Path("zips"), 1));
        NameValueList proxy;
        proxy.SetValue(CommSettings::ProxyServer, QStringLiteral("127.0.0.1"));
        proxy.SetValue(CommSettings::ProxyPort, QString::number(proxyPort));
        TdmxComm().WriteProxySettings(proxy, Path("etc/proxy.conf"));
    }

    // The wizard to the end of its download page, these archives picked.
    WorkstationRun Download(const QStringList& zipNames) const {
        return Run(QStringList{QStringLiteral("download")} + zipNames);
    }
    // The server side of a lookup pass.
    WorkstationRun Lookup() const { return Run({QStringLiteral("lookup")}); }
    QByteArray Archive(const QString& zipName) const {
        return TestRoot::ReadBytes(Path("zips/") + zipName);
    }

private:
    QString Path(const char* relative) const {
        return FRoot->filePath(QString::fromLatin1(relative));
    }
    WorkstationRun Run(const QStringList& arguments) const {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QUENDRA_REGISTRY"), Path("registry.ini"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path("run"));
        environment.insert(QStringLiteral("TMPDIR"), Path("tmp"));
        process.setProcessEnvironment(environment);
        process.start(Path("bin/e2e_workstation"), arguments);
        const bool finished = process.waitForFinished(120000);
        WorkstationRun run{QString::fromLocal8Bit(process.readAllStandardOutput())
                               .split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                           QString::fromLocal8Bit(process.readAllStandardError())};
        EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0)
            << arguments.join(' ').toStdString() << ": " << run.Errors.toStdString();
        return run;
    }

    std::unique_ptr<QTemporaryDir> FRoot;
};

// Two workstations of a school behind squid, in front of the demo update server.
class SchoolProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        proxy = std::make_unique<SquidProxy>();
        if (!proxy->IsRunning())
            GTEST_SKIP() << "squid cannot start here: " << proxy->Failure().toStdString();
        server = std::make_unique<DemoUpdateServer>();
        first = std::make_unique<Workstation>(*server, proxy->Port());
        second = std::make_unique<Workstation>(*server, proxy->Port());
    }

    QStringList Results(const QString& path) const {
        QStringList results;
        for (const SquidProxy::Access& access : proxy->AccessesTo(path))
            results.append(access.Result);
        return results;
    }
    int ServerRequests(const QString& path) const {
        return static_cast<int>(server->Requests()
                                    .filter(QStringLiteral(" /_updates/") + path + QLatin1Char(' '))
                                    .size());
    }
    // What the proxy and the server logged, for a failure's message.
    std::string Logs() const {
        QStringList lines{QStringLiteral("proxy:")};
        for (const SquidProxy::Access& access : proxy->Accesses())
            lines.append(QStringLiteral("  %1 %2 %3 %4")
                             .arg(access.Result)
                             .arg(access.Status)
                             .arg(access.Bytes)
                             .arg(access.Url));
        lines.append(QStringLiteral("server:"));
        for (const QString& request : server->Requests())
            lines.append(QStringLiteral("  ") + request);
        return lines.join(QLatin1Char('\n')).toStdString();
    }

    std::unique_ptr<SquidProxy> proxy;
    std::unique_ptr<DemoUpdateServer> server;
    std::unique_ptr<Workstation> first;
    std::unique_ptr<Workstation> second;
};

const QString CatalogueFile = QStringLiteral("quendra-suite/ziplist.cds");
const QString SignatureFile = QStringLiteral("quendra-suite/ziplist.cds.sig");

} // namespace

// The archives a workstation fetched through the school's proxy are served to the next one
// from the proxy's cache, never again from the server; the catalogue and its signature are
// asked for again every time, so a new publication reaches every workstation at once, with
// the signature that matches it.
TEST_F(SchoolProxyTest, ArchivesComeFromTheCacheAndANewPublicationReachesEveryWorkstationAtOnce) {
    const QStringList picked{DemoUpdateServer::ArchiveName("REGISTRO", "2.1.0"),
                             DemoUpdateServer::ArchiveName("PRESTITI", "1.2.0")};
    const QStringList downloaded{DemoUpdateServer::ArchiveName("AGGRAPIDO", "1.4.0"),
                                 DemoUpdateServer::ArchiveName("ANAGRAFE", "3.0.2"),
                                 DemoUpdateServer::ArchiveName("PRESTITI", "1.2.0"),
                                 DemoUpdateServer::ArchiveName("QNCOMMON", "5.2.1"),
                                 DemoUpdateServer::ArchiveName("REGISTRO", "2.1.0")};
    for (const Workstation* workstation : {first.get(), second.get()}) {
        const WorkstationRun run = workstation->Download(picked);
        EXPECT_EQ(run.Tagged("PAGE"), QStringList{QStringLiteral("6")}) << run.Errors.toStdString();
        EXPECT_EQ(run.Tagged("LOG").filter(QStringLiteral(" ... OK")).size(), downloaded.size())
            << run.Lines.join('\n').toStdString() << run.Errors.toStdString();
        for (const QString& zip : downloaded)
            EXPECT_EQ(workstation->Archive(zip), server->Archive(zip)) << zip.toStdString();
    }
    for (const QString& zip : downloaded) {
        const QString path = QStringLiteral("quendra-suite/repos/") + zip;
        const QStringList results = Results(path);
        ASSERT_EQ(results.size(), 2) << zip.toStdString() << '\n' << Logs();
        EXPECT_EQ(results[0], QStringLiteral("TCP_MISS")) << zip.toStdString();
        EXPECT_TRUE(results[1] == QStringLiteral("TCP_HIT") ||
                    results[1] == QStringLiteral("TCP_MEM_HIT"))
            << zip.toStdString() << ": " << results[1].toStdString();
        EXPECT_EQ(ServerRequests(path), 1) << zip.toStdString() << '\n' << Logs();
    }
    // The catalogue and its signature went through the proxy and were asked for again at
    // the server for the second workstation.
    for (const QString& file : {CatalogueFile, SignatureFile}) {
        EXPECT_EQ(Results(file).size(), 2) << file.toStdString() << '\n' << Logs();
        EXPECT_EQ(ServerRequests(file), 2) << file.toStdString() << '\n' << Logs();
    }

    // A look with nothing published since offers nothing. Each workstation kept the
    // catalogue and its signature of the wizard's visit, so the server, asked through the
    // proxy whether they changed, answers 304 and sends neither again. (The second
    // workstation's wizard already got them from the proxy's copy, which the proxy had the
    // server confirm with a 304.)
    for (const Workstation* workstation : {first.get(), second.get()}) {
        const WorkstationRun run = workstation->Lookup();
        EXPECT_EQ(run.Tagged("FOUND"), QStringList{QStringLiteral("0")})
            << run.Errors.toStdString() << '\n'
            << Logs();
        EXPECT_EQ(run.Tagged("OFFERED"), QStringList());
    }
    for (const QString& file : {CatalogueFile, SignatureFile})
        EXPECT_EQ(server->Statuses(file), (QList<int>{200, 304, 304, 304}))
            << file.toStdString() << '\n'
            << Logs();

    // A new ORARIO, published and signed: the next look of each workstation accepts the new
    // catalogue's signature and offers it.
    server->Publish(1);
    for (const Workstation* workstation : {first.get(), second.get()}) {
        const WorkstationRun run = workstation->Lookup();
        EXPECT_EQ(run.Tagged("FOUND"), QStringList{QStringLiteral("1")})
            << run.Errors.toStdString() << '\n'
            << Logs();
        EXPECT_EQ(run.Tagged("OFFERED"),
                  QStringList{DemoUpdateServer::ArchiveName("ORARIO", "1.7.1")});
    }
    EXPECT_EQ(ServerRequests(CatalogueFile), 6) << Logs();
    EXPECT_EQ(ServerRequests(SignatureFile), 6) << Logs();
}

// An archive whose transfer breaks off on its way through the proxy is finished with a request
// for the rest, which the proxy passes on: the server sends the rest only, and the workstation
// has the whole archive, logged once.
TEST_F(SchoolProxyTest, ATransferCutOnItsWayThroughTheProxyIsFinishedWithTheRest) {
    const QString zip = DemoUpdateServer::ArchiveName("AGGRAPIDO", "1.4.0");
    const QString path = QStringLiteral("quendra-suite/repos/") + zip;
    server = std::make_unique<DemoUpdateServer>(
        QStringList{QStringLiteral("/_updates/") + path + QStringLiteral("=0.5")});
    first = std::make_unique<Workstation>(*server, proxy->Port());
    const WorkstationRun run = first->Download({zip});
    const QStringList lines = run.Tagged("LOG").filter(QStringLiteral(" ... "));
    ASSERT_EQ(lines.size(), 1) << run.Lines.join('\n').toStdString() << run.Errors.toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" ... OK"))) << lines[0].toStdString();
    EXPECT_EQ(first->Archive(zip), server->Archive(zip));
    EXPECT_EQ(server->Statuses(path), (QList<int>{200, 206})) << Logs();
    const QStringList results = Results(path);
    EXPECT_EQ(results.size(), 2) << Logs();
}
