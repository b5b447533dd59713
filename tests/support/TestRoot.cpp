/*
 * Test helpers for the installation root, scratch folders and Unix ownership. SetMainDir rewrites
 * the registry file named by an environment variable and rebuilds the global install parameters,
 * so later reads see the new main directory. The ownership setters, the nobody runners and
 * SharedTemp need root. SharedTemp combines them into a sticky world-writable folder beside a
 * root-only one, and swaps TMPDIR for its lifetime.
 */
#include "TestRoot.h"

#include "foundation/QnParam.h"
#include "foundation/QnUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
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
    // The parameters object is replaced because the old one may already have read the main
    // directory; no pointer to the old object may be kept across this call.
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

QStringList TempLeftovers(const QString& temp) {
    const auto filter = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QStringList names;
    for (const QFileInfo& entry : QDir(temp).entryInfoList(filter, QDir::Name)) {
        // A run's private folder is replaced by its own entries, one level deep; an entry with
        // that name that is a symbolic link is listed as itself and never followed.
        if (entry.fileName().startsWith(QStringLiteral("vorgo-run-")) && entry.isDir() &&
            !entry.isSymLink())
            names += QDir(entry.filePath()).entryList(filter, QDir::Name);
        else
            names += entry.fileName();
    }
    return names;
}

std::ostream& operator<<(std::ostream& out, const Ownership& ownership) {
    return out << ownership.uid << ':' << ownership.gid << " mode 0" << std::oct << ownership.mode
               << std::dec;
}

Ownership OwnershipOf(const QString& path) {
    struct stat info;
    // lstat, so a link reports its own owner. A failure gives 0:0 mode 0, the same value as a
    // root-owned file with no permission bits.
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

Ownership SharedFolder() {
    return {0, Nobody(0).gid, 02775};
}

void StartAsNobody(QProcess& process, const QString& program, const QStringList& arguments) {
    const Ownership nobody = Nobody(0);
    process.setChildProcessModifier([nobody] {
        // Runs in the child between fork and exec. Supplementary groups go first, then the group,
        // then the user, because after setuid the groups can no longer be changed. Any failure
        // exits with 126 before the program starts.
        if (setgroups(0, nullptr) != 0 || setgid(nobody.gid) != 0 || setuid(nobody.uid) != 0)
            _exit(126);
    });
    process.start(program, arguments);
}

int RunAsNobody(const QString& program, const QStringList& arguments) {
    QProcess process;
    StartAsNobody(process, program, arguments);
    // A timeout after two minutes and a crash both give -1; a real exit code is never negative.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

SharedTemp::SharedTemp() : FScratch(NewScratchDir()), FPreviousTemp(qgetenv("TMPDIR")) {
    // Root's with mode 0711, so nobody can pass through to tmp without listing the scratch folder.
    SetOwnership(FScratch->path(), {0, 0, 0711});
    QDir().mkdir(Path());
    // 01777: every user may create entries, and the sticky bit stops users from removing each
    // other's.
    SetOwnership(Path(), {0, 0, 01777});
    WriteBytes(Secret(), SecretText());
    SetOwnership(RootOnly(), {0, 0, 0700});
    qputenv("TMPDIR", QFile::encodeName(Path()));
}

SharedTemp::~SharedTemp() {
    qputenv("TMPDIR", FPreviousTemp);
}

QString SharedTemp::Path() const {
    return FScratch->filePath(QStringLiteral("tmp"));
}

QString SharedTemp::RootOnly() const {
    return FScratch->filePath(QStringLiteral("root-only"));
}

bool SharedTemp::PlantLink(const QString& target, const QString& name) {
    // Goes through the ln program started as nobody, so the link is created and owned by nobody,
    // as another user's would be in a shared /tmp.
    return RunAsNobody(QStringLiteral("/bin/ln"), {QStringLiteral("-s"), target, name}) == 0;
}

} // namespace TestRoot
