// The local package list of 1,000 and 10,000 archives against a loop of "unzip -p" reading
// each archive's info file, and how both grow with ten times the archives; and the list that
// also deletes superseded archives, whose info files spell the ZipNames in capitals. Given archive
// counts as arguments, it measures those alone, without the growth; VORGO_BENCH_NO_PEER=1
// leaves out the unzip loop there, which takes minutes at 10,000 archives.

#include "BenchTable.h"
#include "BenchZip.h"
#include "packages/PackageList.h"
#include "platform/DataSet.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// VORGO_BENCH_REPEATS shortens a run on a slow machine: the 10,000 calls of unzip take long.
int Repeats() {
    const int repeats = qEnvironmentVariableIntValue("VORGO_BENCH_REPEATS");
    return repeats > 0 ? repeats : 3;
}

bool PeerWanted(bool growth) {
    return growth || qEnvironmentVariableIntValue("VORGO_BENCH_NO_PEER") == 0;
}

void WriteArchive(const QString& fileName, int i) {
    const QByteArray info = QStringLiteral("PkgName=P%1\r\nAreaCode=%2\r\nOrder=%3\r\n"
                                           "ZipName=P%1.ZIP\r\nSWVersion=1.%4\r\n"
                                           "SetupFileName=setup.exe\r\n")
                                .arg(i)
                                .arg(i % 17)
                                .arg(i % 100)
                                .arg(i % 10)
                                .toLatin1();
    const QByteArray setup(64 * 1024, 'x');
    BenchZip::Write(fileName, {{"pkginfo.dat", info}, {"setup.exe", setup}});
}

// Looks up every row's archive by its ZipName, in another letter case than the file's.
void MeasureDeleting(DataSet& list, const QString& folder, int archives) {
    using namespace BenchTable;
    const Timing deleting = Measure(Repeats(), [&] {
        BuildLocalPackageList(list, folder, true, true);
        if (list.RecordCount() != archives)
            Fail(QStringLiteral("the list has %1 rows").arg(list.RecordCount()));
    });
    Row(QStringLiteral("local package list %1 archives, deleting superseded").arg(archives),
        deleting);
}

std::pair<BenchTable::Timing, BenchTable::Timing> Run(int archives, bool growth) {
    using namespace BenchTable;
    QTemporaryDir folder;
    if (!folder.isValid())
        Fail(QStringLiteral("no scratch folder"));
    for (int i = 0; i < archives; ++i)
        WriteArchive(folder.filePath(QStringLiteral("p%1.zip").arg(i)), i);
    DataSet list;
    const Timing ours = Measure(Repeats(), [&] {
        BuildLocalPackageList(list, folder.path(), false, true);
        if (list.RecordCount() != archives)
            Fail(QStringLiteral("the list has %1 rows").arg(list.RecordCount()));
    });
    if (!PeerWanted(growth)) {
        Row(QStringLiteral("local package list %1 archives").arg(archives), ours);
        MeasureDeleting(list, folder.path(), archives);
        return {ours, Timing()};
    }
    const Timing peer = Measure(Repeats(), [&] {
        RunShell(
            QStringLiteral("for f in '%1'/*.zip; do unzip -p \"$f\" pkginfo.dat >/dev/null; done")
                .arg(folder.path()));
    });
    Row(QStringLiteral("local package list %1 archives vs unzip -p loop").arg(archives), ours,
        peer);
    MeasureDeleting(list, folder.path(), archives);
    return {ours, peer};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1) {
        for (int i = 1; i < argc; ++i)
            Run(QString::fromLocal8Bit(argv[i]).toInt(), false);
        return 0;
    }
    const auto small = Run(1000, true);
    const auto large = Run(10000, true);
    BenchTable::Value(QStringLiteral("local package list growth for 10x archives (ours / unzip)"),
                      large.first.MedianMs / small.first.MedianMs,
                      large.second.MedianMs / small.second.MedianMs);
    return 0;
}
