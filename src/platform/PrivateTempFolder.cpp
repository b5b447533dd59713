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

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString RunFolderPrefix = QStringLiteral("vorgo-run-");
const QByteArray RandomPart = "XXXXXX";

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
    QByteArray path = NameTemplate(base, RunFolderPrefix, QString());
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
