// The update system's traffic at the update server and the cost of a lookup pass, measured on
// the real programs against the test HTTP server serving a published tree the way the sample
// nginx site does (validators, 304, byte ranges, its Cache-Control), which counts the
// requests and the bytes it sends. Whatever the programs ask for, these figures follow:
// - a lookup check when nothing changed (vorgolookup, 5,000-row signed catalogue): requests
//   and bytes at the server per check, and the daily traffic of 10,000 workstations at one
//   look a day;
// - a 256 MB archive whose first transfer drops at 90 %: the bytes the server sends after
//   the drop until the wizard (its pages from the first to the download page, in a copy of
//   this program in an installation root of its own) has the whole archive, and the runs of
//   the wizard that takes;
// - the lookup pass at 5,000 catalogue rows and 1,000 archives in the update folder: time
//   and peak resident memory, cold (a new process each time, with the update folder, the
//   snapshots and the served files evicted from the page cache).
// With --wizard-download ZIPNAME the program is that wizard run instead.

#include "BenchTable.h"
#include "LoopbackServer.h"
#include "comm/mxcomm.h"
#include "forms/LogMemo.h"
#include "foundation/Foundation.h"
#include "packages/PackageList.h"
#include "updater/WizUpdate.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <vector>

extern char** environ;

namespace {

constexpr int kCatalogueRows = 5000;
constexpr int kFolderArchives = 1000;
constexpr int kWorkstations = 10000;
constexpr qint64 kBigArchiveBytes = 256LL * 1024 * 1024;
constexpr double kDropFraction = 0.9;
const QString kBigPackage = QStringLiteral("GRANDE");

int Repeats() {
    const int repeats = qEnvironmentVariableIntValue("VORGO_BENCH_REPEATS");
    return repeats > 0 ? repeats : 3;
}

QString Join(const QString& folder, const QString& name) {
    return folder + QLatin1Char('/') + name;
}

void WriteFile(const QString& fileName, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        BenchTable::Fail(QStringLiteral("cannot write %1").arg(fileName));
}

// A runnable package archive: pkginfo.dat, setup.exe and, when given, a payload file stored
// as it is.
void WritePackage(const QString& fileName, const QString& pkgName, int i,
                  const QString& payload = QString()) {
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(fileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        BenchTable::Fail(QStringLiteral("cannot create %1").arg(fileName));
    const QByteArray info =
        QStringLiteral("PkgInfoVersion=1\r\nPkgName=%1\r\nAreaCode=%2\r\nAreaName=Area %2\r\n"
                       "Order=%3\r\nZipName=%4\r\nZipByteSize=\r\nSWName=Programma %1\r\n"
                       "SWUpdTestFile=BIN\\%1.exe\r\nSWBinFile=BIN\\%1.exe\r\nSWVersion=1.%5.0\r\n"
                       "SetupFileName=setup.exe\r\nDependencyList=\r\nDepDate=2026-11-%6\r\n")
            .arg(pkgName)
            .arg(i % 17, 2, 10, QLatin1Char('0'))
            .arg(i % 100)
            .arg(QFileInfo(fileName).fileName())
            .arg(i % 10)
            .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
            .toLatin1();
    static const QByteArray setup = "#!/bin/sh\nexit 0\n";
    for (const auto& [name, data] :
         {std::pair{"pkginfo.dat", info}, std::pair{"setup.exe", setup}}) {
        zip_source_t* source =
            zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        if (!source || zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) < 0)
            BenchTable::Fail(QStringLiteral("cannot add to %1").arg(fileName));
    }
    if (!payload.isEmpty()) {
        zip_source_t* source =
            zip_source_file(archive, QFile::encodeName(payload).constData(), 0, -1);
        const zip_int64_t index =
            source ? zip_file_add(archive, "payload.bin", source, ZIP_FL_OVERWRITE) : -1;
        if (index < 0 || zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0))
            BenchTable::Fail(QStringLiteral("cannot add the payload to %1").arg(fileName));
    }
    if (zip_close(archive) != 0)
        BenchTable::Fail(QStringLiteral("cannot write %1").arg(fileName));
}

QString ArchiveName(int i) {
    return QStringLiteral("pacchetto%1.zip").arg(i);
}

void RunTool(const QStringList& arguments) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(VORGO_CATALOG_PROGRAM), arguments);
    if (!tool.waitForFinished(-1) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        BenchTable::Fail(
            QStringLiteral("vorgo-catalog %1: %2")
                .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(tool.readAll())));
}

// An update server's tree laid out by vorgo-catalog publish from a folder of packages, its
// catalogue and news switch signed with a key pair made for it.
class PublishedTree {
public:
    PublishedTree(const QString& folder, const QString& packages) : FFolder(folder) {
        QDir().mkpath(folder);
        RunTool({QStringLiteral("keygen"), Join(folder, QStringLiteral("catalogue.key")),
                 Join(folder, QStringLiteral("catalogue.pub"))});
        RunTool({QStringLiteral("publish"), packages, Root()});
        for (const QString& file :
             {QStringLiteral("quendra-suite/ziplist.cds"), QStringLiteral("note/news/news.switch")})
            RunTool({QStringLiteral("sign"), Join(folder, QStringLiteral("catalogue.key")),
                     Join(Root(), QStringLiteral("_updates/") + file)});
    }
    QString Root() const { return Join(FFolder, QStringLiteral("server")); }
    QString PublicKey() const {
        QFile key(Join(FFolder, QStringLiteral("catalogue.pub")));
        if (!key.open(QIODevice::ReadOnly))
            BenchTable::Fail(QStringLiteral("no public key"));
        return QString::fromLatin1(key.readAll().trimmed());
    }

private:
    QString FFolder;
};

// The test HTTP server on a published tree, logging what it sends.
class TrafficServer {
public:
    TrafficServer(const QString& root, const QString& log, const QStringList& options = {})
        : FLog(log) {
        FProcess.setStandardErrorFile(QProcess::nullDevice());
        FProcess.start(
            QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(VORGO_SOURCE_DIR "/tests/support/http_test_server.py"),
                        QStringLiteral("--root"), root, QStringLiteral("--log"), log} +
                options);
        if (!FProcess.waitForStarted() || !FProcess.waitForReadyRead(20000))
            BenchTable::Fail(QStringLiteral("the update server did not start"));
        const QByteArray line = FProcess.readLine().trimmed();
        if (!line.startsWith("PORT "))
            BenchTable::Fail(QStringLiteral("the update server announced no port"));
        FPort = line.mid(5).toInt();
    }
    ~TrafficServer() {
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    TrafficServer(const TrafficServer&) = delete;
    TrafficServer& operator=(const TrafficServer&) = delete;

    QString Url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1/_updates/%2").arg(FPort).arg(path);
    }
    struct Answer {
        QString Line;
        qint64 Sent = 0;
    };
    // What the server answered so far, in order.
    QList<Answer> Answers() const {
        QList<Answer> answers;
        QFile log(FLog);
        if (!log.open(QIODevice::ReadOnly))
            return answers;
        for (const QByteArray& line : log.readAll().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            answers.append({entry.value(QStringLiteral("line")).toString(),
                            qint64(entry.value(QStringLiteral("sent")).toDouble())});
        }
        return answers;
    }

private:
    QProcess FProcess;
    QString FLog;
    int FPort = 0;
};

// An installation root of its own: a program copied into bin/, vorgo.ini, the data folder,
// the update folder, the registry stand-in and private temporary and runtime folders.
class Workstation {
public:
    Workstation(const QString& root, const QString& program) : FRoot(root) {
        for (const char* folder : {"bin", "etc/vorgo", "usr/dati/vorgo", "zips", "tmp"})
            QDir().mkpath(Path(QString::fromLatin1(folder)));
        QDir().mkpath(Path(QStringLiteral("run")));
        QFile::setPermissions(Path(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FProgram = Path(QStringLiteral("bin/") + QFileInfo(program).fileName());
        if (!QFile::copy(program, FProgram))
            BenchTable::Fail(QStringLiteral("cannot copy %1").arg(program));
        WriteFile(Path(QStringLiteral("registry.ini")),
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QuendraMorlena]\r\nMainDir=" +
                      QFile::encodeName(Path(QStringLiteral("main/"))) + "\r\n");
    }
    void Configure(const TrafficServer& server, const QString& publicKey) const {
        const QStringList lines{
            QStringLiteral("[Param]"),
            QStringLiteral("LastMode=1"),
            QStringLiteral("ZipDir=") + Folder() + QLatin1Char('/'),
            QStringLiteral("ZipListURL=") + server.Url(QStringLiteral("quendra-suite/ziplist.cds")),
            QStringLiteral("ZipReposURL=") + server.Url(QStringLiteral("quendra-suite/repos/")),
            QStringLiteral("CataloguePublicKey=") + publicKey,
            QStringLiteral("[News]"),
            QStringLiteral("NewsSwitchURL=") + server.Url(QStringLiteral("note/news/news.switch"))};
        WriteFile(Path(QStringLiteral("etc/vorgo/vorgo.ini")),
                  (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    }
    QString Path(const QString& relative) const { return Join(FRoot, relative); }
    QString Folder() const { return Path(QStringLiteral("zips")); }
    const QString& Program() const { return FProgram; }
    QStringList Environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QUENDRA_REGISTRY"),
                           Path(QStringLiteral("registry.ini")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path(QStringLiteral("run")));
        environment.insert(QStringLiteral("TMPDIR"), Path(QStringLiteral("tmp")));
        return environment.toStringList();
    }

private:
    QString FRoot;
    QString FProgram;
};

struct ChildCost {
    double Ms = 0;
    qint64 PeakKb = 0;
};

// Runs a program to its end with wait4, for its own peak resident memory.
ChildCost RunMeasured(const QString& program, const QStringList& arguments,
                      const QStringList& environment) {
    std::vector<QByteArray> storage;
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (const QString& text : QStringList{program} + arguments)
        storage.push_back(text.toLocal8Bit());
    const size_t argc = storage.size();
    for (const QString& text : environment)
        storage.push_back(text.toLocal8Bit());
    for (size_t i = 0; i < storage.size(); ++i)
        (i < argc ? argv : envp).push_back(storage[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        BenchTable::Fail(QStringLiteral("cannot start %1").arg(program));
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        BenchTable::Fail(QStringLiteral("%1 failed").arg(program));
    return {double(timer.nsecsElapsed()) / 1e6, qint64(usage.ru_maxrss)};
}

// Drops the clean pages of the files below folder from the page cache.
void Evict(const QString& folder) {
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const int fd = ::open(QFile::encodeName(files.next()).constData(), O_RDONLY);
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

qint64 SentSince(const TrafficServer& server, qsizetype first, qsizetype* requests) {
    const QList<TrafficServer::Answer> answers = server.Answers();
    qint64 sent = 0;
    for (qsizetype i = first; i < answers.size(); ++i)
        sent += answers[i].Sent;
    *requests = answers.size() - first;
    return sent;
}

// The lookup check with nothing changed, its traffic, its time and memory.
void MeasureLookup(const QTemporaryDir& scratch) {
    using namespace BenchTable;
    const QString packages = scratch.filePath(QStringLiteral("packages"));
    QDir().mkpath(packages);
    for (int i = 0; i < kCatalogueRows; ++i)
        WritePackage(Join(packages, ArchiveName(i)), QStringLiteral("PACCHETTO%1").arg(i), i);
    const PublishedTree tree(scratch.filePath(QStringLiteral("catalogue")), packages);
    const TrafficServer server(tree.Root(), scratch.filePath(QStringLiteral("lookup.jsonl")));
    const Workstation workstation(scratch.filePath(QStringLiteral("lookup-root")),
                                  QStringLiteral(VORGO_LOOKUP_PROGRAM));
    workstation.Configure(server, tree.PublicKey());
    for (int i = 0; i < kFolderArchives; ++i)
        QFile::copy(Join(packages, ArchiveName(i)), Join(workstation.Folder(), ArchiveName(i)));
    const QStringList arguments{QStringLiteral("--delay"), QStringLiteral("0")};
    // The first look only notes what it sees.
    RunMeasured(workstation.Program(), arguments, workstation.Environment());
    const QString page = workstation.Path(QStringLiteral("var/vorgo/inetlookup.html"));

    std::vector<double> times;
    qint64 peakKb = 0;
    qint64 bytes = 0;
    qsizetype requests = 0;
    for (int i = 0; i < Repeats(); ++i) {
        ::sync();
        for (const QString& folder : {workstation.Folder(), workstation.Path(QStringLiteral("usr")),
                                      workstation.Path(QStringLiteral("var")), tree.Root()})
            Evict(folder);
        QFile::remove(page);
        const qsizetype before = server.Answers().size();
        const ChildCost cost =
            RunMeasured(workstation.Program(), arguments, workstation.Environment());
        // The pass compares the catalogue and writes its page even when nothing changed.
        if (!QFileInfo::exists(page))
            Fail(QStringLiteral("the lookup pass compared no catalogue"));
        times.push_back(cost.Ms);
        peakKb = std::max(peakKb, cost.PeakKb);
        bytes = SentSince(server, before, &requests);
    }
    std::sort(times.begin(), times.end());
    Value(QStringLiteral("lookup check, nothing changed, %1 catalogue rows: requests at the server")
              .arg(kCatalogueRows),
          double(requests));
    Value(QStringLiteral("lookup check, nothing changed, %1 catalogue rows: bytes the server sends")
              .arg(kCatalogueRows),
          double(bytes));
    Value(QStringLiteral("the same for %1 workstations at one look a day, MB a day")
              .arg(kWorkstations),
          double(bytes) * kWorkstations / 1e6);
    Row(QStringLiteral("lookup pass, %1 catalogue rows, %2 archives in the folder, cold: time")
            .arg(kCatalogueRows)
            .arg(kFolderArchives),
        {times[times.size() / 2], times.front()});
    Value(QStringLiteral("lookup pass, %1 catalogue rows, %2 archives in the folder, cold: peak "
                         "resident memory, kB")
              .arg(kCatalogueRows)
              .arg(kFolderArchives),
          double(peakKb));
}

// The 256 MB archive whose first transfer drops at 90 %, fetched by runs of the wizard until
// the update folder holds it whole.
void MeasureDroppedDownload(const QTemporaryDir& scratch) {
    using namespace BenchTable;
    const QString packages = scratch.filePath(QStringLiteral("big-packages"));
    const QString payload = scratch.filePath(QStringLiteral("payload.bin"));
    const QString zipName = kBigPackage.toLower() + QStringLiteral(".zip");
    QDir().mkpath(packages);
    WritePatternFile(payload, kBigArchiveBytes);
    WritePackage(Join(packages, zipName), kBigPackage, 0, payload);
    QFile::remove(payload);
    const PublishedTree tree(scratch.filePath(QStringLiteral("big")), packages);
    QDir(packages).removeRecursively();
    const QString archivePath = QStringLiteral("/_updates/quendra-suite/repos/") + zipName;
    const TrafficServer server(
        tree.Root(), scratch.filePath(QStringLiteral("download.jsonl")),
        {QStringLiteral("--drop"), archivePath + QStringLiteral("=%1").arg(kDropFraction)});
    const Workstation workstation(scratch.filePath(QStringLiteral("wizard-root")),
                                  QCoreApplication::applicationFilePath());
    workstation.Configure(server, tree.PublicKey());
    const QString published =
        Join(tree.Root(), QStringLiteral("_updates/quendra-suite/repos/") + zipName);
    const QString downloaded = Join(workstation.Folder(), zipName);
    int runs = 0;
    while (runs < 3 && !(QFileInfo(downloaded).size() == QFileInfo(published).size())) {
        RunMeasured(workstation.Program(), {QStringLiteral("--wizard-download"), zipName},
                    workstation.Environment());
        ++runs;
    }
    if (QFileInfo(downloaded).size() != QFileInfo(published).size())
        Fail(QStringLiteral("three runs of the wizard did not download the archive"));
    qint64 total = 0;
    qint64 dropped = -1;
    for (const TrafficServer::Answer& answer : server.Answers()) {
        if (!answer.Line.contains(archivePath + QLatin1Char(' ')))
            continue;
        if (dropped < 0)
            dropped = answer.Sent;
        total += answer.Sent;
    }
    Value(QStringLiteral("256 MB archive dropped at 90 %: MB sent before the drop"),
          double(dropped) / 1e6);
    Value(QStringLiteral("256 MB archive dropped at 90 %: MB sent after it to finish it"),
          double(total - dropped) / 1e6);
    Value(QStringLiteral("256 MB archive dropped at 90 %: runs of the wizard to finish it"),
          double(runs));
}

// The wizard of this installation root from its first page to the end of the download page,
// the archive picked through the pre-selection list; the download log goes to standard output.
int WizardDownload(const QString& zipName) {
    WritePreselectionList({zipName});
    TdmINet inet;
    dmINet = &inet;
    int result = 0;
    {
        TfmWizUpdate wizard;
        wizard.show();
        if (!QTest::qWaitForWindowExposed(&wizard))
            result = 1;
        const auto next = [&] { QTest::mouseClick(wizard.buNext, Qt::LeftButton); };
        next();
        if (auto* consent = wizard.findChild<QCheckBox*>(QStringLiteral("chkPresaVisione")))
            consent->click();
        for (int page = 1; page < 6 && wizard.pcMain->currentIndex() == page; ++page)
            next();
        if (const auto* log = wizard.findChild<LogMemo*>(QStringLiteral("meDldPkg")))
            std::printf("%s\n", qPrintable(log->Lines().join(QLatin1Char('\n'))));
        wizard.close();
    }
    dmINet = nullptr;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && QByteArray(argv[1]) == "--wizard-download") {
        QApplication app(argc, argv);
        InitFoundation();
        const int result = WizardDownload(QString::fromLocal8Bit(argv[2]));
        DoneFoundation();
        return result;
    }
    QCoreApplication app(argc, argv);
    const QTemporaryDir scratch;
    if (!scratch.isValid())
        BenchTable::Fail(QStringLiteral("no scratch folder"));
    MeasureLookup(scratch);
    MeasureDroppedDownload(scratch);
    return 0;
}
