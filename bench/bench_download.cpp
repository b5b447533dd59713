// Downloads a 256 MB and a 1 GB file from a loopback server with DownloadFile, with the
// curl program, and with curl followed by a flush of the file to disk (what DownloadFile
// does before it replaces its target), and the peak memory of DownloadFile for both sizes.
// The disk is flushed before every run, so that no run pays for the one before.

#include "BenchTable.h"
#include "LoopbackServer.h"
#include "PeakMemory.h"
#include "comm/mxcomm.h"
#include "foundation/Foundation.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

constexpr qint64 kMegabyte = 1024 * 1024;

int Repeats() {
    // A positive VORGO_BENCH_REPEATS sets the repeat count. An unset, non-numeric or non-positive
    // value gives 3.
    const int repeats = qEnvironmentVariableIntValue("VORGO_BENCH_REPEATS");
    return repeats > 0 ? repeats : 3;
}

void CheckAndRemove(const QString& fileName, qint64 size) {
    // A download of the wrong size fails the bench. Removing the file lets the next run start
    // without a target.
    if (QFileInfo(fileName).size() != size)
        BenchTable::Fail(QStringLiteral("%1 is incomplete").arg(fileName));
    QFile::remove(fileName);
}

void MeasureSize(const LoopbackServer& server, const QTemporaryDir& folder, qint64 size,
                 const QString& sizeName) {
    // The byte count names the source: 256 MB gives "source-268435456.bin".
    const QString source = QStringLiteral("source-%1.bin").arg(size);
    WritePatternFile(folder.filePath(source), size);
    const QString url = server.FileUrl(source);
    const QString target = folder.filePath(QStringLiteral("download.bin"));
    // Each run starts with no target and with earlier writes flushed to disk, so no run pays for
    // the one before.
    const auto prepare = [&] {
        QFile::remove(target);
        ::sync();
    };
    const QString curl = QStringLiteral("curl -sS -o '%1' '%2'").arg(target, url);

    // Growth and peak keep the largest value seen over all repeats of DownloadFile.
    qint64 growthKb = 0;
    qint64 peakKb = 0;
    const BenchTable::Timing ours = BenchTable::Measure(
        Repeats(),
        [&] {
            // The peak is reset before the baseline is read, so growth is the peak reached during
            // the download minus the resident size before it.
            PeakMemory::Reset();
            const qint64 baseKb = PeakMemory::Kb();
            DownloadFile(url, target);
            growthKb = std::max(growthKb, PeakMemory::Kb() - baseKb);
            peakKb = std::max(peakKb, PeakMemory::Kb());
            CheckAndRemove(target, size);
        },
        prepare);
    const BenchTable::Timing plainCurl = BenchTable::Measure(
        Repeats(), [&] { BenchTable::RunShell(curl); }, prepare);
    const BenchTable::Timing flushedCurl = BenchTable::Measure(
        Repeats(),
        [&] { BenchTable::RunShell(curl + QStringLiteral(" && sync '%1'").arg(target)); }, prepare);
    QFile::remove(target);
    QFile::remove(folder.filePath(source));

    BenchTable::Row(QStringLiteral("download %1 vs curl -o && sync").arg(sizeName), ours,
                    flushedCurl);
    BenchTable::Row(QStringLiteral("download %1 vs curl -o").arg(sizeName), ours, plainCurl);
    BenchTable::Value(QStringLiteral("download %1: peak resident memory, kB").arg(sizeName),
                      double(peakKb));
    BenchTable::Value(
        QStringLiteral("download %1: its growth during the download, kB").arg(sizeName),
        double(growthKb));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    InitFoundation();
    // The global dmINet points at an instance owned here, and it is cleared before that instance
    // is destroyed at the end of main.
    const auto inet = std::make_unique<TdmINet>();
    dmINet = inet.get();
    // The bench ends before any work if the peak memory cannot be reset and read.
    if (!PeakMemory::Reset() || PeakMemory::Kb() < 0)
        BenchTable::Fail(QStringLiteral("the peak memory of the process cannot be measured"));

    const QTemporaryDir folder;
    if (!folder.isValid())
        BenchTable::Fail(QStringLiteral("no scratch folder"));
    // The server serves the scratch folder, where MeasureSize writes each source file.
    const LoopbackServer server(folder.path());
    MeasureSize(server, folder, 256 * kMegabyte, QStringLiteral("256 MB"));
    MeasureSize(server, folder, 1024 * kMegabyte, QStringLiteral("1 GB"));

    dmINet = nullptr;
    DoneFoundation();
    return 0;
}
