// The local package list of one small archive whose release notes unpack to a large file
// (1024 MiB of zeros unless a size in MiB is given): how long the list takes and how much
// resident memory it adds. The archive is made in the temporary folder and removed after.

#include "BenchTable.h"
#include "PeakMemory.h"
#include "packages/PackageList.h"
#include "platform/DataSet.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

namespace {

constexpr qint64 Mebibyte = 1024 * 1024;

// An archive holding pkginfo.dat and a readme.txt of notesBytes zeros, compressed from a
// sparse file so that making it holds nothing in memory either.
void WriteArchive(const QString& folder, qint64 notesBytes) {
    const QString zeros = folder + QStringLiteral("/zeros");
    QFile sparse(zeros);
    if (!sparse.open(QIODevice::WriteOnly) || !sparse.resize(notesBytes))
        BenchTable::Fail(QStringLiteral("cannot make %1").arg(zeros));
    sparse.close();
    const QByteArray archiveName = QFile::encodeName(folder + QStringLiteral("/notes.zip"));
    const QByteArray info = "PkgName=NOTES\r\nSWVersion=1.0\r\nZipName=notes.zip\r\n";
    int error = 0;
    zip_t* archive = zip_open(archiveName.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive ||
        zip_file_add(archive, "pkginfo.dat",
                     zip_source_buffer(archive, info.constData(), zip_uint64_t(info.size()), 0),
                     0) < 0 ||
        zip_file_add(archive, "readme.txt",
                     zip_source_file(archive, QFile::encodeName(zeros).constData(), 0, -1),
                     0) < 0 ||
        zip_close(archive) != 0)
        BenchTable::Fail(
            QStringLiteral("cannot write %1").arg(QString::fromLocal8Bit(archiveName)));
    QFile::remove(zeros);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 notesMiB = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 1024;
    const QTemporaryDir folder;
    if (!folder.isValid() || notesMiB <= 0)
        BenchTable::Fail(QStringLiteral("no scratch folder, or no size"));
    WriteArchive(folder.path(), notesMiB * Mebibyte);
    const QString size =
        QStringLiteral("%1 MiB release notes in a %2 kB archive")
            .arg(notesMiB)
            .arg(QFileInfo(folder.filePath(QStringLiteral("notes.zip"))).size() / 1024);
    if (!PeakMemory::Reset() || PeakMemory::Kb() < 0)
        BenchTable::Fail(QStringLiteral("the peak memory of the process cannot be measured"));
    const qint64 baseKb = PeakMemory::Kb();
    DataSet list;
    const BenchTable::Timing timing = BenchTable::Measure(1, [&] {
        BuildLocalPackageList(list, folder.path(), false, true);
        if (list.RecordCount() != 1)
            BenchTable::Fail(QStringLiteral("the list has %1 rows").arg(list.RecordCount()));
    });
    BenchTable::Row(QStringLiteral("local package list, %1").arg(size), timing);
    BenchTable::Value(
        QStringLiteral("local package list, %1: growth of resident memory, kB").arg(size),
        double(PeakMemory::Kb() - baseKb));
    return 0;
}
