#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// Path building for names the suite spells with backslashes. Every file path is built
// here, so the native separator is used throughout.
class FilePaths {
public:
    static QChar Separator();
    // Turns "etc\vorgo\vorgo.ini" into the native form.
    static QString ToNative(const QString& path);
    // Joins a folder and a relative name (either may use backslashes).
    static QString Join(const QString& folder, const QString& name);
    // The folder as given when it ends in a separator, else with one added; the empty text
    // gives the separator (the root). Backslashes stay: on POSIX they belong to a name.
    static QString WithTrailingSeparator(const QString& folder);
    static bool EndsWithSeparator(const QString& path);

    // True when a name taken from outside (catalogue, info file, zip entry) is a bare file
    // name: no separator, no drive or colon, not "." or "..", not empty.
    static bool IsBareFileName(const QString& name);

    // Resolves each component without regard to letter case when the exact name does not
    // exist; components that match nothing are kept as given.
    static QString ResolveCase(const QString& path);
    static bool FileExistsAnyCase(const QString& path);
    // Every entry of folder named name without regard to letter case (a file may be there
    // under several spellings), as full paths in listing order.
    static QStringList EntriesAnyCase(const QString& folder, const QString& name);

    // Resolves names in one folder as ResolveCase does, listing the folder at most once: a
    // name looked up for each entry of a large folder would otherwise list it each time.
    class FolderLookup {
    public:
        explicit FolderLookup(const QString& folder) : FFolder(folder) {}
        // ResolveCase(Join(folder, name)) for a bare name.
        QString Resolve(const QString& name);

    private:
        QString FFolder;
        QString FResolvedFolder;
        // Each case-folded name with the first entry of that name in listing order.
        std::optional<QHash<QString, QString>> FEntries;
    };

    // ResolveCase for many paths, listing each folder at most once: for a tree that does not
    // change while the object is used.
    class TreeLookup {
    public:
        QString Resolve(const QString& path);
        bool FileExists(const QString& path);

    private:
        QString FindEntry(const QString& folder, const QString& name);
        // Each folder's case-folded names with the first entry of that name in listing order.
        QHash<QString, QHash<QString, QString>> FFolders;
    };

    // Entries of a folder whose names match a Windows wildcard pattern (* and ?, letter
    // case ignored), in the order the file system returns them. Full paths.
    enum class Kind { Files, FilesAndFolders };
    static QStringList ListMatching(const QString& folder, const QString& pattern,
                                    Kind kind = Kind::Files);
    static bool WildcardMatch(const QString& pattern, const QString& name);

    // Creates an empty file "zzzXXXXXX" in the private temporary folder of the run (see
    // PrivateTempFolder) and returns its full name; raises EInOutError("Can't create
    // temporary file") when that fails.
    static QString CreateTempFileName(const QString& prefix = QStringLiteral("zzz"));
};
