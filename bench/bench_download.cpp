// Downloads a 256 MB file from a loopback server with DownloadFile and with the curl
// program, alternately, and prints the throughput of both, their ratio and the peak
// memory of this process while DownloadFile runs.

#include "PeakMemory.h"
#include "comm/mxcomm.h"
#include "foundation/Foundation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

constexpr qint64 kFileSize = 256LL * 1024 * 1024;
constexpr int kRounds = 5;

[[noreturn]] void Fail(const QString& message) {
    std::fprintf(stderr, "bench_download: %s\n", qPrintable(message));
    std::exit(1);
}

void WriteSourceFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        Fail(QStringLiteral("cannot write %1").arg(fileName));
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 7919) % 251);
    for (qint64 written = 0; written < kFileSize; written += block.size())
        file.write(block);
}

class LoopbackServer {
public:
    explicit LoopbackServer(const QString& folder) {
        FProcess.setStandardErrorFile(QProcess::nullDevice());
        FProcess.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(VORGO_SOURCE_DIR "/tests/support/http_test_server.py"),
                        QStringLiteral("--files"), folder});
        if (!FProcess.waitForStarted() || !FProcess.waitForReadyRead(20000))
            Fail(QStringLiteral("the loopback server did not start"));
        const QByteArray line = FProcess.readLine().trimmed();
        if (!line.startsWith("PORT "))
            Fail(QStringLiteral("the loopback server announced no port"));
        FPort = line.mid(5).toInt();
    }
    ~LoopbackServer() {
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    int Port() const { return FPort; }

private:
    QProcess FProcess;
    int FPort = 0;
};

qint64 TimeCurl(const QString& url, const QString& target) {
    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-o"), target, url});
    if (!curl.waitForFinished(-1) || curl.exitCode() != 0)
        Fail(QStringLiteral("curl failed: %1")
                 .arg(QString::fromLocal8Bit(curl.readAllStandardError())));
    return timer.nsecsElapsed();
}

qint64 TimeDownloadFile(const QString& url, const QString& target) {
    QElapsedTimer timer;
    timer.start();
    DownloadFile(url, target);
    return timer.nsecsElapsed();
}

void CheckSize(const QString& fileName) {
    if (QFileInfo(fileName).size() != kFileSize)
        Fail(QStringLiteral("%1 is incomplete").arg(fileName));
    QFile::remove(fileName);
}

double MegabytesPerSecond(qint64 nanoseconds) {
    return (static_cast<double>(kFileSize) / (1024.0 * 1024.0)) /
           (static_cast<double>(nanoseconds) / 1e9);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    InitFoundation();
    const auto inet = std::make_unique<TdmINet>();
    dmINet = inet.get();

    const QTemporaryDir folder;
    if (!folder.isValid())
        Fail(QStringLiteral("no scratch folder"));
    WriteSourceFile(folder.filePath(QStringLiteral("big.bin")));
    const LoopbackServer server(folder.path());
    const QString url = QStringLiteral("http://127.0.0.1:%1/file/big.bin").arg(server.Port());
    const QString target = folder.filePath(QStringLiteral("download.bin"));

    qint64 bestCurl = std::numeric_limits<qint64>::max();
    qint64 bestOwn = std::numeric_limits<qint64>::max();
    qint64 peakKb = 0;
    qint64 growthKb = 0;
    const bool peakResettable = PeakMemory::Reset();
    for (int round = 0; round < kRounds; ++round) {
        bestCurl = std::min(bestCurl, TimeCurl(url, target));
        CheckSize(target);
        PeakMemory::Reset();
        const qint64 baseKb = PeakMemory::Kb();
        bestOwn = std::min(bestOwn, TimeDownloadFile(url, target));
        peakKb = std::max(peakKb, PeakMemory::Kb());
        growthKb = std::max(growthKb, PeakMemory::Kb() - baseKb);
        CheckSize(target);
    }

    std::printf("file size:                 %lld MB\n", kFileSize / (1024 * 1024));
    std::printf("curl (best of %d):          %.1f MB/s\n", kRounds, MegabytesPerSecond(bestCurl));
    std::printf("DownloadFile (best of %d):  %.1f MB/s\n", kRounds, MegabytesPerSecond(bestOwn));
    std::printf("throughput ratio:          %.2f (DownloadFile / curl)\n",
                static_cast<double>(bestCurl) / static_cast<double>(bestOwn));
    std::printf(
        "DownloadFile peak memory:  %lld kB resident (%s%lld kB over the start of the download)\n",
        peakKb, peakResettable ? "" : "peak not resettable; ", growthKb);
    dmINet = nullptr;
    DoneFoundation();
    return 0;
}
