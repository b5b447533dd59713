/*
 * Builds a per-workstation, per-package table from the state files of an update folder. ReadFolder
 * reads each ".json" file in the state folder through ReadStateFile, parses it and checks that its
 * host maps back to the file name. Add then indexes the file's packages, and NotePackage raises
 * the newest folder and server versions seen for each case-folded package name. Read sorts the
 * workstations and fixes the package columns; after that, ToText and ToJson only read the
 * collected state. Every file or folder that cannot be used goes to FSkipped with a reason instead
 * of stopping the read.
 */
#include "catalogtool/WorkstationTable.h"

#include "packages/PackageRecord.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/SharedFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only names with this ending are read as state files.
const QString Extension = QStringLiteral(".json");

// The bytes of the regular file fileName, never through a link and at most the longest
// state file; nothing, with why, otherwise.
std::optional<QByteArray> ReadStateFile(const QString& fileName, QString& why) {
    struct stat info;
    const int handle = SharedFile::OpenRegular(fileName, info);
    // errno is read straight after the failed open. ELOOP is reported as not a regular file; any
    // other code is reported by its system text.
    if (handle < 0) {
        why = errno == ELOOP ? QStringLiteral("not a regular file (a link or a special file)")
                             : QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    QFile file;
    // AutoCloseHandle hands the descriptor to the QFile, which closes it on every return path
    // below.
    file.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    // Reading one byte past the limit tells a file of exactly the limit apart from a longer one:
    // getting MaxFileBytes + 1 bytes means the file is too long.
    const QByteArray bytes = file.read(WorkstationState::MaxFileBytes + 1);
    if (bytes.size() > WorkstationState::MaxFileBytes) {
        why = QStringLiteral("longer than %1 bytes").arg(WorkstationState::MaxFileBytes);
        return std::nullopt;
    }
    // A read error discards whatever was read, even a short valid prefix.
    if (file.error() != QFileDevice::NoError) {
        why = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

// Tabs and line breaks in a value would break the columns.
QString Cell(const QString& text) {
    // An empty value shows as "-", the same mark used for no value.
    if (text.isEmpty())
        return QStringLiteral("-");
    QString cell = text;
    for (QChar& c : cell) {
        // Tab, line feed and carriage return are all in this category, so "a\tb" becomes "a b".
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return cell;
}

QString TimeCell(const QDateTime& time) {
    return time.isValid() ? WorkstationState::TimeText(time) : QStringLiteral("-");
}

QString ResultCell(const std::optional<InstallRunResult>& result) {
    if (!result)
        return QStringLiteral("-");
    // A failure names its package when one is known, giving "failed Maps: no space"; otherwise it
    // gives "failed: no space".
    switch (result->Result) {
    case InstallRunResult::Outcome::Failed:
        return result->Package.isEmpty()
                   ? QStringLiteral("failed: %1").arg(result->Message)
                   : QStringLiteral("failed %1: %2").arg(result->Package, result->Message);
    case InstallRunResult::Outcome::Stopped:
        return QStringLiteral("stopped");
    // Ok falls through to the skipped count below: 0 gives "ok", and 3 gives "skipped 3".
    case InstallRunResult::Outcome::Ok:
        break;
    }
    return result->Skipped == 0 ? QStringLiteral("ok")
                                : QStringLiteral("skipped %1").arg(result->Skipped);
}

// The newer of two versions; an empty one counts as none.
QString Newer(const QString& a, const QString& b) {
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    // When the keys are equal, the first argument stays, so the version first recorded is kept.
    return MakeVersionKey(b) > MakeVersionKey(a) ? b : a;
}

// True when the installed version is older than the other one, as the install compares them.
bool Behind(const QString& installed, const QString& other) {
    // An empty version on either side never counts as behind. This uses CompareInstalledVersion,
    // not the MakeVersionKey ordering that picks the newest.
    return !installed.isEmpty() && !other.isEmpty() &&
           CompareInstalledVersion(installed, other) < 0;
}

QJsonValue OrNull(const QString& text) {
    // Empty text becomes JSON null rather than "".
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonValue TimeOrNull(const QDateTime& time) {
    return time.isValid() ? QJsonValue(WorkstationState::TimeText(time)) : QJsonValue();
}

} // namespace

WorkstationTable WorkstationTable::Read(const QString& zipFolder) {
    WorkstationTable table;
    // The state folder is derived from the update folder. ReadFolder fills FWorkstations, FNewest
    // and FSkipped.
    table.FStateFolder = WorkstationState::FolderOf(zipFolder);
    table.ReadFolder(table.FStateFolder);
    // Sorted after reading, so the row order follows the file names, not the directory listing.
    std::sort(table.FWorkstations.begin(), table.FWorkstations.end(),
              [](const Workstation& a, const Workstation& b) { return a.FileName < b.FileName; });
    // The column order: one column for each case-folded package name seen on any workstation,
    // sorted.
    table.FPackageKeys = table.FNewest.keys();
    table.FPackageKeys.sort();
    return table;
}

void WorkstationTable::ReadFolder(const QString& folder) {
    struct stat info;
    // lstat does not follow links, so a link in place of the state folder is caught by the folder
    // check below instead of being followed.
    if (lstat(QFile::encodeName(folder).constData(), &info) != 0) {
        // A missing folder gives an empty table with nothing skipped; any other lstat failure is
        // recorded.
        if (errno != ENOENT)
            FSkipped.append({folder, QString::fromLocal8Bit(std::strerror(errno))});
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        FSkipped.append({folder, QStringLiteral("not a folder (a link or a file)")});
        return;
    }
    const QDir dir(folder);
    // System and Hidden also list special files and hidden names, so a matching one is reported as
    // skipped rather than silently missed.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!name.endsWith(Extension))
            continue; // lock files and the fresh names of writes under way
        const QString fileName = dir.filePath(name);
        QString why;
        const std::optional<QByteArray> bytes = ReadStateFile(fileName, why);
        if (!bytes) {
            FSkipped.append({fileName, why});
            continue;
        }
        // Any Exception raised while parsing or adding is recorded as damaged, and the loop moves
        // on to the next file.
        try {
            WorkstationState state = WorkstationState::FromBytes(*bytes);
            // The host recorded inside must map back to this file name. The host is passed through
            // Cell so that control characters cannot break the reason text.
            if (WorkstationState::FileNameFor(state.Host) != name) {
                FSkipped.append({fileName, QStringLiteral("its host name %1 does not match "
                                                          "the file name")
                                               .arg(Cell(state.Host))});
                continue;
            }
            Add(name, std::move(state));
        } catch (const Exception& error) {
            FSkipped.append({fileName, QStringLiteral("damaged: %1").arg(error.Message())});
        }
    }
}

void WorkstationTable::Add(const QString& fileName, WorkstationState state) {
    Workstation workstation{fileName, std::move(state), {}};
    const QList<WorkstationPackage>& packages = workstation.State.Packages;
    for (qsizetype i = 0; i < packages.size(); ++i) {
        NotePackage(packages.at(i));
        // If one state lists a name twice, the later index wins, since insert replaces the
        // existing value.
        workstation.ByPackage.insert(packages.at(i).PkgName.toCaseFolded(), i);
    }
    FWorkstations.append(std::move(workstation));
}

void WorkstationTable::NotePackage(const WorkstationPackage& package) {
    // Creates the entry the first time a name is seen. Spellings that differ only in letter case
    // share one entry.
    Newest& newest = FNewest[package.PkgName.toCaseFolded()];
    // The first spelling met names the column; later spellings never rename it.
    if (newest.Name.isEmpty())
        newest.Name = package.PkgName;
    newest.FolderVersion = Newer(newest.FolderVersion, package.FolderVersion);
    newest.ServerVersion = Newer(newest.ServerVersion, package.ServerVersion);
}

QString WorkstationTable::InstalledCell(const Workstation& workstation, const QString& key) const {
    const auto at = workstation.ByPackage.constFind(key);
    if (at == workstation.ByPackage.cend())
        return QStringLiteral("-");
    const WorkstationPackage& package = workstation.State.Packages.at(*at);
    // Packages with no test file, not installed, or with no installed version are rendered by
    // InstalledVersionText and get no marks.
    if (!package.HasTestFile || !package.Installed || package.InstalledVersion.isEmpty())
        return InstalledVersionText(package.HasTestFile, package.Installed,
                                    package.InstalledVersion);
    const Newest& newest = FNewest[key];
    QString marks;
    if (Behind(package.InstalledVersion, newest.FolderVersion))
        marks += u'F';
    if (Behind(package.InstalledVersion, newest.ServerVersion))
        marks += u'S';
    // For example, installed 1.2 with newest folder 1.3 and newest server 1.2 gives "1.2<F";
    // behind both gives "1.2<FS".
    return Cell(package.InstalledVersion) + (marks.isEmpty() ? QString() : u'<' + marks);
}

QString WorkstationTable::ToText() const {
    QStringList header{QStringLiteral("HOST"), QStringLiteral("LAST_LOOK"),
                       QStringLiteral("LAST_INSTALL"), QStringLiteral("RESULT")};
    for (const QString& key : FPackageKeys)
        header.append(Cell(FNewest[key].Name));
    QString text = header.join(u'\t') + u'\n';
    for (const Workstation& workstation : FWorkstations) {
        const WorkstationState& state = workstation.State;
        QStringList cells{Cell(state.Host), TimeCell(state.LastLook), TimeCell(state.LastInstall),
                          Cell(ResultCell(state.LastResult))};
        for (const QString& key : FPackageKeys)
            cells.append(InstalledCell(workstation, key));
        text += cells.join(u'\t') + u'\n';
    }
    return text;
}

QJsonObject WorkstationTable::ToJson() const {
    QJsonArray packages;
    for (const QString& key : FPackageKeys) {
        // The same newest versions that drive the F and S marks in ToText.
        const Newest& newest = FNewest[key];
        packages.append(
            QJsonObject{{QStringLiteral("package"), newest.Name},
                        {QStringLiteral("folderVersion"), OrNull(newest.FolderVersion)},
                        {QStringLiteral("serverVersion"), OrNull(newest.ServerVersion)}});
    }
    QJsonArray workstations;
    for (const Workstation& workstation : FWorkstations) {
        const WorkstationState& state = workstation.State;
        QJsonArray installed;
        for (const WorkstationPackage& package : state.Packages) {
            // Always present, since NotePackage saw every package of every workstation that was
            // added.
            const Newest& newest = FNewest[package.PkgName.toCaseFolded()];
            // "installed" is null without a test file. The installed version and both behind flags
            // count only when a test file exists and shows the package installed.
            const bool known = package.HasTestFile && package.Installed;
            installed.append(QJsonObject{
                {QStringLiteral("package"), package.PkgName},
                {QStringLiteral("installed"),
                 package.HasTestFile ? QJsonValue(package.Installed) : QJsonValue()},
                {QStringLiteral("installedVersion"),
                 known ? OrNull(package.InstalledVersion) : QJsonValue()},
                {QStringLiteral("folderVersion"), OrNull(package.FolderVersion)},
                {QStringLiteral("serverVersion"), OrNull(package.ServerVersion)},
                {QStringLiteral("behindFolder"),
                 known && Behind(package.InstalledVersion, newest.FolderVersion)},
                {QStringLiteral("behindServer"),
                 known && Behind(package.InstalledVersion, newest.ServerVersion)},
            });
        }
        QJsonValue result;
        // lastResult stays null for a workstation that records no run.
        if (state.LastResult)
            result = QJsonObject{
                {QStringLiteral("result"), WorkstationState::OutcomeName(state.LastResult->Result)},
                {QStringLiteral("skipped"), state.LastResult->Skipped},
                {QStringLiteral("package"), OrNull(state.LastResult->Package)},
                {QStringLiteral("message"), OrNull(state.LastResult->Message)}};
        workstations.append(
            QJsonObject{{QStringLiteral("host"), state.Host},
                        {QStringLiteral("file"), workstation.FileName},
                        {QStringLiteral("lastLook"), TimeOrNull(state.LastLook)},
                        {QStringLiteral("lastInstall"), TimeOrNull(state.LastInstall)},
                        {QStringLiteral("lastResult"), result},
                        {QStringLiteral("packages"), installed}});
    }
    QJsonArray skipped;
    // Skipped entries keep their reading order; they are not sorted.
    for (const SkippedFile& file : FSkipped)
        skipped.append(QJsonObject{{QStringLiteral("file"), file.File},
                                   {QStringLiteral("reason"), file.Reason}});
    return {{QStringLiteral("stateFolder"), FStateFolder},
            {QStringLiteral("packages"), packages},
            {QStringLiteral("workstations"), workstations},
            {QStringLiteral("skipped"), skipped}};
}
