/*
 * Builds native paths from names spelled with backslashes, and finds files whose on-disk letter
 * case differs from the name given. ResolveCase walks a path part by part, trying the exact
 * spelling first and then a case-insensitive scan of the folder listing. FolderLookup and
 * TreeLookup resolve the same way but cache each listing in a hash keyed by case-folded names, so
 * they assume the folders do not change while they are used. WildcardMatch provides the
 * Windows-style pattern test that ListMatching applies to raw directory entries.
 * CreateTempFileName hands off to the run's PrivateTempFolder.
 */
#include "platform/FilePaths.h"

#include "platform/Exceptions.h"
#include "platform/PrivateTempFolder.h"

#include <QDir>
#include <QFileInfo>

#include <dirent.h>

QChar FilePaths::Separator() {
    return QDir::separator();
}

QString FilePaths::ToNative(const QString& path) {
    QString result = path;
    // Where the native separator is the backslash nothing changes; elsewhere every backslash
    // becomes the native separator, so a\b.ini becomes a/b.ini on POSIX.
    if (Separator() != QLatin1Char('\\'))
        result.replace(QLatin1Char('\\'), Separator());
    return result;
}

bool FilePaths::EndsWithSeparator(const QString& path) {
    // A forward slash counts too, wherever the native separator is something else.
    return path.endsWith(Separator()) || path.endsWith(QLatin1Char('/'));
}

QString FilePaths::WithTrailingSeparator(const QString& folder) {
    return EndsWithSeparator(folder) ? folder : folder + Separator();
}

QString FilePaths::Join(const QString& folder, const QString& name) {
    // With no folder, the name alone is returned in native form.
    if (folder.isEmpty())
        return ToNative(name);
    QString tail = ToNative(name);
    // Leading separators of the name are dropped so that it stays relative: on POSIX, folder
    // "data" and name "\x.db" join to "data/x.db" rather than a root path.
    while (tail.startsWith(Separator()))
        tail.remove(0, 1);
    return WithTrailingSeparator(ToNative(folder)) + tail;
}

bool FilePaths::IsBareFileName(const QString& name) {
    // NUL, '/', '\' and ':' are rejected on every platform, whatever the native separator is.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c.unicode() == 0)
            return false;
    }
    return true;
}

namespace {

QStringList FolderEntries(const QString& folder) {
    // An empty folder means the current directory, and hidden and system entries are listed too.
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QString FindEntryAnyCase(const QString& folder, const QString& name) {
    const QString exact = folder.isEmpty() ? name : FilePaths::Join(folder, name);
    // The exact spelling wins when it exists. Otherwise the first case-insensitive match in
    // listing order is used, and the name as given when nothing matches.
    if (QFileInfo::exists(exact))
        return exact;
    for (const QString& entry : FolderEntries(folder)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder.isEmpty() ? entry : FilePaths::Join(folder, entry);
    }
    return exact;
}

// The path as it exists, each part that does not exist as written found by findEntry in the
// folder before it.
template <typename FindEntryInFolder>
QString ResolveEachPart(const QString& path, FindEntryInFolder findEntry) {
    const QString native = FilePaths::ToNative(path);
    // Paths that exist, and the empty path, need no listing.
    if (native.isEmpty() || QFileInfo::exists(native))
        return native;
    const QChar separator = FilePaths::Separator();
    // Empty parts are skipped, so doubled separators collapse, and an absolute path starts from
    // the root separator. Example: "/Data/Report.TXT", where only "/data/report.txt" exists,
    // resolves part by part to the latter.
    const QStringList parts = native.split(separator, Qt::SkipEmptyParts);
    QString current = native.startsWith(separator) ? QString(separator) : QString();
    for (const QString& part : parts)
        current = findEntry(current, part);
    // A trailing separator on the input is kept on the result.
    if (FilePaths::EndsWithSeparator(native) && !FilePaths::EndsWithSeparator(current))
        current += separator;
    return current;
}

} // namespace

QString FilePaths::ResolveCase(const QString& path) {
    return ResolveEachPart(path, FindEntryAnyCase);
}

bool FilePaths::FileExistsAnyCase(const QString& path) {
    return QFileInfo::exists(ResolveCase(path));
}

QStringList FilePaths::EntriesAnyCase(const QString& folder, const QString& name) {
    QStringList found;
    for (const QString& entry : FolderEntries(folder)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            found.append(Join(folder, entry));
    }
    return found;
}

QString FilePaths::TreeLookup::Resolve(const QString& path) {
    return ResolveEachPart(path, [this](const QString& folder, const QString& name) {
        return FindEntry(folder, name);
    });
}

bool FilePaths::TreeLookup::FileExists(const QString& path) {
    return QFileInfo::exists(Resolve(path));
}

QString FilePaths::TreeLookup::FindEntry(const QString& folder, const QString& name) {
    const QString exact = folder.isEmpty() ? name : Join(folder, name);
    if (QFileInfo::exists(exact))
        return exact;
    // A folder is listed only on the first miss in it, and the listing is cached under the folder
    // string as built so far. Later changes on disk are not seen.
    auto entries = FFolders.find(folder);
    if (entries == FFolders.end()) {
        entries = FFolders.insert(folder, {});
        for (const QString& entry : FolderEntries(folder)) {
            const QString key = entry.toCaseFolded();
            // Only the first entry in listing order is kept for each case-folded name.
            if (!entries->contains(key))
                entries->insert(key, folder.isEmpty() ? entry : Join(folder, entry));
        }
    }
    // When nothing matches, the exact path is returned.
    return entries->value(name.toCaseFolded(), exact);
}

QString FilePaths::FolderLookup::Resolve(const QString& name) {
    const QString exact = Join(FFolder, name);
    if (QFileInfo::exists(exact))
        return exact;
    // On the first miss, the folder's own spelling is resolved and the folder is listed once; both
    // results stay for the life of the object.
    if (!FEntries) {
        FResolvedFolder = ResolveCase(FFolder);
        FEntries.emplace();
        for (const QString& entry : FolderEntries(FResolvedFolder)) {
            const QString key = entry.toCaseFolded();
            if (!FEntries->contains(key))
                FEntries->insert(key, Join(FResolvedFolder, entry));
        }
    }
    // The folder's own name may differ in letter case; the name as given then still wins.
    const QString inFolder = Join(FResolvedFolder, name);
    if (FResolvedFolder != FFolder && QFileInfo::exists(inFolder))
        return inFolder;
    // Otherwise the cached case-insensitive entry is used, or else the name under the resolved
    // folder.
    return FEntries->value(name.toCaseFolded(), inFolder);
}

bool FilePaths::WildcardMatch(const QString& pattern, const QString& name) {
    // Iterative glob match with backtracking on the last '*'.
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    // p and n walk the pattern and the name; starP and starN record the last '*' and the position
    // in the name up to which that star currently reaches.
    while (n < name.size()) {
        if (p < pattern.size() && (pattern.at(p) == QLatin1Char('?') ||
                                   pattern.at(p).toCaseFolded() == name.at(n).toCaseFolded())) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (starP >= 0) {
            // On a mismatch after a '*', the star takes in one more character and matching resumes
            // just after it. Example: "*.txt" against "a.b.txt" fails first at "b", then retries
            // until the star covers "a.b".
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the name.
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*'))
        ++p;
    // Windows lets "*.*" match names without a dot.
    if (p < pattern.size() && pattern.mid(p) == QLatin1String(".*"))
        return true;
    return p == pattern.size();
}

QStringList FilePaths::ListMatching(const QString& folder, const QString& pattern, Kind kind) {
    QStringList result;
    const QString dirName = folder.isEmpty() ? QStringLiteral(".") : ToNative(folder);
    // A folder that is missing or cannot be read gives an empty list, not an error.
    DIR* dir = ::opendir(QFile::encodeName(dirName).constData());
    if (!dir)
        return result;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (!WildcardMatch(pattern, name))
            continue;
        const QString full = Join(folder, name);
        // In Files mode directories are skipped, which costs one file-information lookup per
        // matching entry.
        if (kind == Kind::Files && QFileInfo(full).isDir())
            continue;
        result.append(full);
    }
    ::closedir(dir);
    return result;
}

QString FilePaths::CreateTempFileName(const QString& prefix) {
    const PrivateTempFolder* folder = PrivateTempFolder::OfRun();
    // Without a private folder for the run no temporary file can be made, and this is raised as
    // EInOutError.
    if (!folder)
        throw EInOutError(QStringLiteral("Can't create temporary file"));
    return ToNative(folder->NewFile(prefix));
}
