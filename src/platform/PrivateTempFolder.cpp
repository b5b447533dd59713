#include "platform/PrivateTempFolder.h"

#include "platform/Exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString RunFolderPrefix = QStringLiteral("vorgo-run-");
const QByteArray RandomPart = "XXXXXX";

// When process pid started, in clock ticks after the system's start (the 22nd field of its
// stat file, counted after the command name, which may hold blanks and parentheses), and its
// owner. False when the process cannot be read.
bool ReadProcess(pid_t pid, qint64& startTime, uid_t& owner) {
    const QByteArray folder = "/proc/" + QByteArray::number(pid);
    struct stat info;
    QFile file(QFile::decodeName(folder + "/stat"));
    if (lstat(folder.constData(), &info) != 0 || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.read(4096);
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // The state is field 3, the first after the name.
    constexpr int StartTimeField = 22 - 3;
    bool isNumber = false;
    startTime = fields.value(StartTimeField).toLongLong(&isNumber);
    owner = info.st_uid;
    return isNumber;
}

// "vorgo-run-<process id>-<its start time>-": a run folder names the process that made it,
// so that a later run can tell whether that process has gone.
QString RunFolderName(pid_t pid) {
    qint64 startTime = 0;
    uid_t owner = 0;
    ReadProcess(pid, startTime, owner);
    return RunFolderPrefix + QString::number(pid) + QLatin1Char('-') + QString::number(startTime) +
           QLatin1Char('-');
}

// A folder this user alone may enter: its own, a folder and no link, mode 0700.
bool IsPrivateFolder(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 07777) == 0700;
}

// The folders of this process's runs, by the temporary folder they were made in.
class RunFolders {
public:
    PrivateTempFolder* For(const QString& base) {
        const std::lock_guard<std::mutex> lock(FMutex);
        std::unique_ptr<PrivateTempFolder>& folder = FByBase[base];
        if (folder && folder->IsInPlace())
            return folder.get();
        if (folder)
            FGone.push_back(std::move(folder));
        auto made = std::make_unique<PrivateTempFolder>(base);
        if (!made->IsValid())
            return nullptr;
        folder = std::move(made);
        return folder.get();
    }

    QStringList Paths() {
        const std::lock_guard<std::mutex> lock(FMutex);
        QStringList paths;
        for (const auto& [base, folder] : FByBase)
            if (folder)
                paths.append(folder->Path());
        return paths;
    }

private:
    std::mutex FMutex;
    std::map<QString, std::unique_ptr<PrivateTempFolder>> FByBase;
    std::vector<std::unique_ptr<PrivateTempFolder>> FGone;
};

RunFolders& TheRunFolders() {
    static RunFolders folders;
    return folders;
}

// The template of a new name in folder: path bytes ending in the random part and suffix.
QByteArray NameTemplate(const QString& folder, const QString& prefix, const QString& suffix) {
    return QFile::encodeName(folder + QLatin1Char('/') + prefix) + RandomPart +
           QFile::encodeName(suffix);
}

} // namespace

PrivateTempFolder::PrivateTempFolder(const QString& base) : FCreator(getpid()) {
    QByteArray path = NameTemplate(base, RunFolderName(FCreator), QString());
    if (mkdtemp(path.data()) == nullptr)
        return;
    FPath = QFile::decodeName(path);
    const int handle = open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (handle < 0 || fstat(handle, &info) != 0 || !IsPrivateFolder(info)) {
        if (handle >= 0)
            close(handle);
        rmdir(path.constData());
        return;
    }
    FHandle = handle;
}

PrivateTempFolder::~PrivateTempFolder() {
    if (FHandle < 0)
        return;
    // A child that ended through exit() would otherwise remove the folder its parent uses.
    const bool remove = getpid() == FCreator && IsInPlace();
    close(FHandle);
    if (!remove)
        return;
    std::error_code error;
    const std::filesystem::path folder(QFile::encodeName(FPath).toStdString());
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(entry.path().string()));
        if (!FKept.contains(path))
            std::filesystem::remove_all(entry.path(), error);
    }
    rmdir(folder.c_str());
}

bool PrivateTempFolder::IsInPlace() const {
    struct stat made, inPlace;
    return FHandle >= 0 && fstat(FHandle, &made) == 0 &&
           lstat(QFile::encodeName(FPath).constData(), &inPlace) == 0 &&
           made.st_dev == inPlace.st_dev && made.st_ino == inPlace.st_ino &&
           IsPrivateFolder(inPlace);
}

QString PrivateTempFolder::NewFile(const QString& prefix, const QString& suffix) const {
    QByteArray name = NameTemplate(FPath, prefix, suffix);
    // The random part is always followed by the suffix; O_EXCL never follows a link.
    const int handle = IsInPlace() ? mkostemps(name.data(), QFile::encodeName(suffix).size(),
                                               O_CLOEXEC | O_NOFOLLOW)
                                   : -1;
    if (handle < 0)
        throw EInOutError(QStringLiteral("Can't create temporary file"));
    close(handle);
    return QFile::decodeName(name);
}

QString PrivateTempFolder::NewFolder(const QString& prefix) const {
    QByteArray name = NameTemplate(FPath, prefix, QString());
    if (!IsInPlace() || mkdtemp(name.data()) == nullptr)
        throw Exception(QStringLiteral("Can't create temporary directory"));
    return QFile::decodeName(name);
}

void PrivateTempFolder::KeepAfterRun(const QString& path) {
    FKept.append(QDir::cleanPath(QDir::fromNativeSeparators(path)));
}

PrivateTempFolder* PrivateTempFolder::OfRun() {
    return TheRunFolders().For(SystemTempFolder());
}

QString PrivateTempFolder::SystemTempFolder() {
    const QString temp = QDir::tempPath();
    return !temp.isEmpty() && QFileInfo(temp).isDir() ? temp
                                                      : QCoreApplication::applicationDirPath();
}

bool PrivateTempFolder::IsAbandoned(const QString& runFolder) {
    const QStringList parts = QFileInfo(runFolder).fileName().split(QLatin1Char('-'));
    bool isPid = false;
    bool isTime = false;
    const pid_t pid = pid_t(parts.value(2).toInt(&isPid));
    const qint64 madeBy = parts.value(3).toLongLong(&isTime);
    if (parts.size() != 5 || !isPid || !isTime || pid <= 0)
        return false;
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    qint64 startTime = 0;
    uid_t owner = 0;
    // A process that cannot be read is not judged.
    if (!ReadProcess(pid, startTime, owner))
        return false;
    return owner != geteuid() || startTime != madeBy;
}

QStringList PrivateTempFolder::EarlierRunFolders() {
    const QStringList ours = TheRunFolders().Paths();
    const QString base = SystemTempFolder();
    QStringList folders;
    DIR* dir = opendir(QFile::encodeName(base).constData());
    if (!dir)
        return folders;
    while (const dirent* entry = readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        const QString path = base + QLatin1Char('/') + name;
        struct stat info;
        if (name.startsWith(RunFolderPrefix) && !ours.contains(path) &&
            lstat(QFile::encodeName(path).constData(), &info) == 0 && IsPrivateFolder(info))
            folders.append(path);
    }
    closedir(dir);
    return folders;
}
