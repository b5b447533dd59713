// vorgo-catalog status over the state files of 1,000 workstations (or the count given as the
// first argument) with 30 packages each: the whole program, from its start to the table
// printed. The figure has no peer.

#include "BenchTable.h"
#include "packages/WorkstationState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int Repeats = 5;
constexpr int Packages = 30;

// Host names split workstations into rooms of 30, so workstation 65 becomes aula2-pc5; every
// workstation gets its own name, and its LastLook is one second after the previous workstation's.
WorkstationState State(int workstation) {
    WorkstationState state;
    state.Host = QStringLiteral("aula%1-pc%2").arg(workstation / 30).arg(workstation % 30);
    state.LastLook = QDateTime(QDate(2026, 12, 14), QTime(8, 0), Qt::UTC).addSecs(workstation);
    state.LastInstall = state.LastLook.addDays(-1);
    state.LastResult = InstallRunResult{InstallRunResult::Outcome::Ok, workstation % 3, {}, {}};
    for (int i = 0; i < Packages; ++i) {
        const QString version = QStringLiteral("2.%1.%2").arg(i).arg(workstation % 4);
        // Packages 0, 7, 14, 21 and 28 get false as the third field; the installed version's last
        // part cycles with the workstation (0 to 3), unlike the two fixed 2.i.3 and 2.i.4.
        state.Packages.append({QStringLiteral("PACCHETTO%1").arg(i), true, i % 7 != 0, version,
                               QStringLiteral("2.%1.3").arg(i), QStringLiteral("2.%1.4").arg(i)});
    }
    return state;
}

void WriteStates(const QString& folder, int workstations) {
    QDir().mkpath(folder);
    for (int i = 0; i < workstations; ++i) {
        const WorkstationState state = State(i);
        QFile file(QDir(folder).filePath(*WorkstationState::FileNameFor(state.Host)));
        if (!file.open(QIODevice::WriteOnly) || file.write(state.ToBytes()) < 0)
            BenchTable::Fail(QStringLiteral("cannot write %1").arg(file.fileName()));
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A non-numeric argument makes toInt return 0, so no state files are written and the tool
    // reads an empty folder.
    const int workstations = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    QTemporaryDir scratch;
    const QString updateFolder = scratch.filePath(QStringLiteral("updates"));
    // The states go where FolderOf puts them under the update folder, while the tool is given the
    // update folder itself.
    WriteStates(WorkstationState::FolderOf(updateFolder), workstations);
    qint64 bytes = 0;
    const BenchTable::Timing timing = BenchTable::Measure(Repeats, [&] {
        QProcess tool;
        tool.start(QStringLiteral(VORGO_CATALOG_PROGRAM), {QStringLiteral("status"), updateFolder});
        // The wait has no time limit, and a failure reports what the tool wrote to standard error.
        if (!tool.waitForFinished(-1) || tool.exitCode() != 0)
            BenchTable::Fail(QString::fromUtf8(tool.readAllStandardError()));
        // Each run overwrites this, so the row reports the table size of the last run.
        bytes = tool.readAllStandardOutput().size();
    });
    BenchTable::Row(QStringLiteral("vorgo-catalog status, %1 workstations x %2 packages (%3 "
                                   "bytes of table)")
                        .arg(workstations)
                        .arg(Packages)
                        .arg(bytes),
                    timing);
    return 0;
}
