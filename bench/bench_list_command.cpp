// "vorgo --list" on a workstation of its own: the real program copied into a scratch bin/,
// an update folder of 1,000 archives (64 KiB of incompressible setup data each) and a saved
// server catalogue of 5,000 rows, the archives' packages and 4,000 found only on the server,
// listing every archive's hash. Of the archives' packages a quarter is not installed, a
// quarter installed in a newer version and half in an older one or without a version, so
// their archives are hashed as the install would check them; one in eight of the server's
// packages is installed. Timed from the program's start to its output; the figure has no
// peer.

#include "BenchTable.h"
#include "BenchZip.h"
#include "packages/ArchiveHash.h"
#include "packages/PackageRecord.h"
#include "platform/DataSet.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

constexpr int Repeats = 5;
constexpr int Archives = 1000;
constexpr int ServerOnly = 4000;
constexpr qsizetype SetupBytes = 64 * 1024;

class Installation {
public:
    Installation() {
        if (!FRoot.isValid())
            BenchTable::Fail(QStringLiteral("no scratch folder"));
        for (const char* folder : {"bin", "main", "updates"})
            QDir().mkpath(Path(folder));
        if (!QFile::copy(QStringLiteral(VORGO_UPDATER_PROGRAM), Path("bin/vorgo")))
            BenchTable::Fail(QStringLiteral("cannot copy %1").arg(VORGO_UPDATER_PROGRAM));
        Write(Path("registry.ini"), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QuendraMorlena]\r\nMainDir=" +
                                        QFile::encodeName(Path("main")) + "\r\n");
        Write(Path("etc/vorgo/vorgo.ini"),
              "[Param]\r\nZipDir=" + QFile::encodeName(Path("updates")) + "/\r\n");
    }

    QString Path(const char* relative) const { return FRoot.filePath(QString::fromUtf8(relative)); }
    QString Archive(const PackageRecord& package) const {
        return Path("updates") + u'/' + package.ZipName;
    }

    static void Write(const QString& fileName, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(fileName).path());
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            BenchTable::Fail(QStringLiteral("cannot write %1").arg(fileName));
    }

    // The installed program of the package, with the version its setup wrote unless empty.
    void Install(const PackageRecord& package, const QByteArray& version) const {
        const QString program = Path("main") + u'/' + package.SWBinFile;
        Write(program, "program");
        if (!version.isEmpty())
            Write(program + QStringLiteral(".version"), version + "\n");
    }

private:
    QTemporaryDir FRoot;
};

// Test files spread over a few folders of the main directory, as a suite's are.
PackageRecord Package(const QString& name, int i, const QString& version) {
    PackageRecord package;
    package.PkgName = name;
    package.SWName = QStringLiteral("Programma ") + name;
    package.AreaCode = QString::number(i % 17);
    package.AreaName = QStringLiteral("Area ") + package.AreaCode;
    package.Order = QString::number(i % 100);
    package.ZipName = name + QStringLiteral(".zip");
    package.SWBinFile = QStringLiteral("bin/area%1/%2").arg(i % 10).arg(name.toLower());
    package.SWVersion = version;
    package.SetupFileName = QStringLiteral("setup.sh");
    package.DepDate = QStringLiteral("03/05/2024");
    return package;
}

QByteArray InfoText(const PackageRecord& package) {
    return QStringLiteral("PkgName=%1\r\nSWName=%2\r\nAreaCode=%3\r\nOrder=%4\r\nZipName=%5\r\n"
                          "SWBinFile=%6\r\nSWVersion=%7\r\nSetupFileName=%8\r\n")
        .arg(package.PkgName, package.SWName, package.AreaCode, package.Order, package.ZipName,
             package.SWBinFile, package.SWVersion, package.SetupFileName)
        .toLatin1();
}

void WriteArchive(const QString& fileName, const PackageRecord& package, const QByteArray& setup) {
    BenchZip::Write(fileName, {{"pkginfo.dat", InfoText(package)}, {"setup.sh", setup}});
}

QByteArray SetupData(int i) {
    QByteArray data(SetupBytes, Qt::Uninitialized);
    QRandomGenerator random(quint32(i) + 1);
    random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    return data;
}

void WriteCatalogue(const QString& fileName, const QList<PackageRecord>& rows,
                    const QHash<QString, QString>& hashes) {
    DataSet catalogue;
    catalogue.SetFieldDefs(PackageRecord::FieldDefs() << ArchiveHash::FieldDefinition());
    catalogue.CreateDataSet();
    for (const PackageRecord& row : rows) {
        catalogue.Append();
        row.ToDataSet(catalogue);
        catalogue.FieldByName(ArchiveHash::FieldName()).SetAsString(hashes.value(row.ZipName));
        catalogue.Post();
    }
    QDir().mkpath(QFileInfo(fileName).path());
    catalogue.SaveToFile(fileName, PacketFormat::Binary);
}

// How many of the archives' packages the list plans to install.
int Populate(const Installation& installation) {
    QList<PackageRecord> rows;
    QHash<QString, QString> hashes;
    int installs = 0;
    for (int i = 0; i < Archives; ++i) {
        const PackageRecord package = Package(
            QStringLiteral("PACCHETTO%1").arg(i, 4, 10, QChar(u'0')), i, QStringLiteral("3.1.0"));
        WriteArchive(installation.Archive(package), package, SetupData(i));
        hashes.insert(package.ZipName, ArchiveHash::OfFile(installation.Archive(package)));
        switch (i % 4) {
        case 0:
            break;
        case 1:
            installation.Install(package, "3.0.5");
            ++installs;
            break;
        case 2:
            installation.Install(package, "3.5");
            break;
        case 3:
            installation.Install(package, {});
            ++installs;
            break;
        }
        PackageRecord offered = package;
        offered.SWVersion = QStringLiteral("3.2.0");
        rows.append(offered);
    }
    for (int i = 0; i < ServerOnly; ++i) {
        const PackageRecord package = Package(QStringLiteral("SERVER%1").arg(i, 4, 10, QChar(u'0')),
                                              i, QStringLiteral("1.0"));
        if (i % 8 == 0)
            installation.Install(package, "0.9");
        hashes.insert(package.ZipName,
                      QString::fromLatin1(QCryptographicHash::hash(package.ZipName.toUtf8(),
                                                                   QCryptographicHash::Sha256)
                                              .toHex()));
        rows.append(package);
    }
    WriteCatalogue(installation.Path("usr/dati/vorgo/ziplist-inet.cds"), rows, hashes);
    return installs;
}

QProcessEnvironment HeadlessEnvironment(const Installation& installation) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromUtf8(name));
    environment.insert(QStringLiteral("QUENDRA_REGISTRY"), installation.Path("registry.ini"));
    return environment;
}

// A listing that does not hold every package, or plans other than what was set up, would
// time some other work.
void CheckListing(const QByteArray& output, int installs) {
    const QList<QByteArray> lines = output.split('\n');
    const qsizetype expected = 1 + Archives + ServerOnly;
    if (!output.endsWith('\n') || lines.size() - 1 != expected)
        BenchTable::Fail(
            QStringLiteral("%1 lines listed, not %2").arg(lines.size() - 1).arg(expected));
    int planned = 0;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> cells = line.split('\t');
        if (cells.size() == 6 && cells.at(4) == "install" && cells.at(5) == "-")
            ++planned;
    }
    if (planned != installs)
        BenchTable::Fail(QStringLiteral("%1 installs planned, not %2").arg(planned).arg(installs));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Installation installation;
    const int installs = Populate(installation);
    const QProcessEnvironment environment = HeadlessEnvironment(installation);
    QList<QByteArray> outputs;
    const BenchTable::Timing timing = BenchTable::Measure(Repeats, [&] {
        QProcess vorgo;
        vorgo.setProcessEnvironment(environment);
        vorgo.start(installation.Path("bin/vorgo"), {QStringLiteral("--list")});
        if (!vorgo.waitForFinished(-1) || vorgo.exitStatus() != QProcess::NormalExit ||
            vorgo.exitCode() != 0)
            BenchTable::Fail(QStringLiteral("vorgo --list failed (exit %1): %2")
                                 .arg(vorgo.exitCode())
                                 .arg(QString::fromUtf8(vorgo.readAllStandardError())));
        outputs.append(vorgo.readAllStandardOutput());
    });
    for (const QByteArray& output : outputs)
        CheckListing(output, installs);
    BenchTable::Row(QStringLiteral("vorgo --list, %1 archives and %2 catalogue rows")
                        .arg(Archives)
                        .arg(Archives + ServerOnly),
                    timing);
    return 0;
}
