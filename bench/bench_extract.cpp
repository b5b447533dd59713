// Extracts every entry of an archive of about 200 MB (40 deflated files and their folders)
// with TZip and with the unzip program, into a fresh folder each time.

#include "BenchTable.h"
#include "foundation/Foundation.h"
#include "packages/Zip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// There are 40 files of 8 MiB each, which is 320 MiB before compression.
constexpr int kFiles = 40;
constexpr qint64 kFileSize = 8 * 1024 * 1024;

int Repeats() {
    // A positive VORGO_BENCH_REPEATS sets the repeat count. An unset, non-numeric or non-positive
    // value gives 3.
    const int repeats = qEnvironmentVariableIntValue("VORGO_BENCH_REPEATS");
    return repeats > 0 ? repeats : 3;
}

// Half the bits of every byte vary: deflate shrinks it to a little over half.
void WriteContentFile(const QString& fileName, quint32 seed) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        BenchTable::Fail(QStringLiteral("cannot write %1").arg(fileName));
    QByteArray content(kFileSize, Qt::Uninitialized);
    quint32 state = seed;
    for (qsizetype i = 0; i < content.size(); ++i) {
        // This is a linear congruential step. Four bits of the top byte pick one of the 16 letters
        // 'A' to 'P'. Seeds i + 1 make every file different.
        state = state * 1664525u + 1013904223u;
        content[i] = static_cast<char>('A' + ((state >> 24) & 0x0F));
    }
    file.write(content);
}

QString MakeArchive(const QTemporaryDir& folder) {
    const QString content = folder.filePath(QStringLiteral("content"));
    for (int i = 0; i < kFiles; ++i) {
        // The files are spread by i % 4 over part0 to part3: file5 goes to part1.
        const QString sub = QStringLiteral("%1/part%2").arg(content).arg(i % 4);
        QDir().mkpath(sub);
        WriteContentFile(QStringLiteral("%1/file%2.dat").arg(sub).arg(i), quint32(i + 1));
    }
    const QString archive = folder.filePath(QStringLiteral("package.zip"));
    // zip runs inside the content folder, so the entry names are relative. The content is then
    // removed, leaving only the archive.
    BenchTable::RunShell(QStringLiteral("cd '%1' && zip -q -r '%2' .").arg(content, archive));
    QDir(content).removeRecursively();
    return archive;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    InitFoundation();
    const QTemporaryDir folder;
    if (!folder.isValid())
        BenchTable::Fail(QStringLiteral("no scratch folder"));
    const QString archive = MakeArchive(folder);
    const QString target = folder.filePath(QStringLiteral("extracted"));
    // Each run extracts into an empty, freshly created folder with earlier writes flushed to disk.
    const auto prepare = [&] {
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        ::sync();
    };

    const BenchTable::Timing ours = BenchTable::Measure(
        Repeats(),
        [&] {
            TZip zip;
            zip.ShowProgressDialog = false;
            zip.ExtractFolder = target;
            zip.SetArchiveName(archive);
            // Extract's result must equal the 40 files, and no error may be counted.
            if (zip.Extract() != kFiles || zip.ErrorCount() != 0)
                BenchTable::Fail(QStringLiteral("the extraction failed"));
        },
        prepare);
    const BenchTable::Timing unzip = BenchTable::Measure(
        Repeats(),
        [&] {
            // -o overwrites without asking, so unzip never waits for input.
            BenchTable::RunShell(QStringLiteral("unzip -q -o '%1' -d '%2'").arg(archive, target));
        },
        prepare);
    QDir(target).removeRecursively();

    BenchTable::Row(QStringLiteral("extract a %1 MB archive vs unzip -q -d")
                        .arg(QFileInfo(archive).size() / (1024 * 1024)),
                    ours, unzip);
    // This pairs with the InitFoundation call at the start of main.
    DoneFoundation();
    return 0;
}
