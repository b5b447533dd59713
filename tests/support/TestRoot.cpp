#include "TestRoot.h"

#include "foundation/QnParam.h"
#include "foundation/QnUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::ostream& operator<<(std::ostream& out, const Ownership& ownership) {
    return out << ownership.uid << ':' << ownership.gid << " mode 0" << std::oct << ownership.mode
               << std::dec;
}

Ownership OwnershipOf(const QString& path) {
    struct stat info;
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {0, 0, 0};
    return {info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777)};
}

void SetOwnership(const QString& path, const Ownership& ownership) {
    const QByteArray name = QFile::encodeName(path);
    if (chown(name.constData(), ownership.uid, ownership.gid) != 0 ||
        chmod(name.constData(), ownership.mode) != 0)
        qFatal("cannot set the owner of %s", name.constData());
}

bool CanActAsOthers() {
    return geteuid() == 0;
}

Ownership Nobody(mode_t mode) {
    const passwd* account = getpwnam("nobody");
    if (account == nullptr)
        qFatal("there is no account nobody");
    return {account->pw_uid, account->pw_gid, mode};
}

} // namespace TestRoot
