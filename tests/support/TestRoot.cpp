#include "TestRoot.h"

#include "foundation/QnParam.h"
#include "foundation/QnUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace TestRoot {

QString Path() {
    return GetInstallRoot();
}

void Clean() {
    for (const char* folder : {"etc", "usr", "var"})
        QDir(Path() + QLatin1Char('/') + QLatin1String(folder)).removeRecursively();
}

void SetMainDir(const QString& mainDir) {
    const QString registry = Path() + QStringLiteral("/registry.ini");
    QFile::remove(registry);
    if (!mainDir.isEmpty())
        WriteBytes(registry, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QuendraMorlena]\r\nMainDir=" +
                                 mainDir.toLocal8Bit() + "\r\n");
    qputenv("QUENDRA_REGISTRY", registry.toLocal8Bit());
    delete InstallParams;
    InstallParams = new TQnParam;
}

void WriteBytes(const QString& fileName, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(fileName));
}

QByteArray ReadBytes(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

std::unique_ptr<QTemporaryDir> NewScratchDir() {
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        qFatal("cannot create a scratch folder");
    return dir;
}

} // namespace TestRoot
