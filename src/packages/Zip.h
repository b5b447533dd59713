#pragma once

#include "packages/ZipExceptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QFile;
class ZipEngine;
class ZipProgressSink;

// One entry of the central directory.
struct TFileInfo {
    QByteArray Header; // the 46 bytes of the central file header as stored
    bool Encrypted = false;
    QByteArray RawName;
    QString FileName; // decoded, with "\" as separator
    QByteArray ExtraField;
    QString Comment;

    quint8 MadeByVersion() const;
    quint8 MadeByHost() const;
    quint16 Flags() const;
    // From the Zip64 extra field when the header's own field is full.
    quint64 UncompressedSize() const;
    bool IsFolder() const { return FileName.endsWith(QLatin1Char('\\')); }
    // A symbolic link stored by a Unix zip tool: its data is the link's target.
    bool IsLink() const;
};

// A zip archive: reads its central directory itself and hands extraction to the engine.
// Entries are extracted below the extraction folder with their folder names recreated; an
// existing file is replaced only by a newer entry. An entry whose name would leave the
// extraction folder is refused, and so is a link entry; then nothing is extracted.
class TZip {
public:
    TZip();
    ~TZip();
    TZip(const TZip&) = delete;
    TZip& operator=(const TZip&) = delete;

    bool ShowProgressDialog = true;
    // Entry names or wildcard patterns to extract ("*.*" for all), matched as the system
    // matches file names, letter case ignored; emptied by Extract. No entry at all
    // extracts everything.
    QStringList FileMasks;
    // Target of Extract; empty means the archive's own folder.
    QString ExtractFolder;

    // Opens the archive and reads its central directory; a name that does not exist is
    // created as an empty archive.
    void SetArchiveName(const QString& name);
    // The same for reading only: a name that does not exist is read as an archive without
    // entries, and nothing is created.
    void OpenExisting(const QString& name);
    const QString& ArchiveName() const { return FArchiveName; }

    const QList<TFileInfo>& Entries() const { return FEntries; }
    // The directory's place: from the end record, or from the Zip64 end record when the
    // archive has one.
    qint64 DiskNumber() const { return FDirectory.Disk; }
    qint64 DirectoryDisk() const { return FDirectory.DirectoryDisk; }
    qint64 TotalEntries() const { return FDirectory.TotalEntries; }
    qint64 DirectorySize() const { return FDirectory.Size; }
    qint64 DirectoryOffset() const { return FDirectory.Offset; }
    // Bytes in front of the archive's data, such as a self-extracting stub.
    qint64 DataOffset() const;

    // Shown while extracting when ShowProgressDialog is set; not owned.
    void SetProgressSink(ZipProgressSink* sink) { FProgressSink = sink; }
    void Cancel() { FCancelled = true; }
    bool Cancelled() const { return FCancelled; }

    // Extracts the entries matching FileMasks; returns the number of files written.
    int Extract();
    int ErrorCount() const { return FErrorCount; }
    // True when the last Extract wrote every entry it was to extract (files and folders):
    // none failed, was skipped, refused after a CRC error or left by a cancel.
    bool WroteAll() const { return FDoneCount == FPlannedCount; }
    // Why the first entry that could not be written failed; empty when none did.
    const QString& FirstError() const { return FFirstError; }
    // The bytes the entries matching FileMasks take once extracted.
    quint64 UncompressedSize() const;

    // True when an entry name stays below the folder it is extracted to: no absolute
    // path, drive, colon or ".." component.
    static bool IsSafeEntryName(const QString& name);

private:
    struct DirectoryPlace {
        qint64 Disk = 0;
        qint64 DirectoryDisk = 0;
        qint64 TotalEntries = 0;
        qint64 Size = 0;
        qint64 Offset = 0;
        qint64 End = 0; // where the record that follows the directory begins
    };
    struct PlannedEntry {
        qsizetype Index;
        QString Target;
    };

    void Clear();
    void CheckDriveAccess() const;
    void CreateEmptyArchive() const;
    void ReadDirectory();
    bool FindEndRecord(QFile& file);
    void ReadZip64EndRecord(QFile& file);
    void ReadEntries(QFile& file);
    bool MatchesMasks(const QString& name) const;
    void NoteFailure(const QString& reason);
    QList<PlannedEntry> PlanExtraction(const QString& folder) const;
    void ExtractEntries(const QString& archive, const QList<PlannedEntry>& plan);
    bool ExtractOne(ZipEngine& engine, const PlannedEntry& item, qint64 total, qint64& done);
    bool AfterMessage();
    int AskQuestion(const QString& text, int flags);

    QString FArchiveName;
    QList<TFileInfo> FEntries;
    QByteArray FEndRecord;
    qint64 FEndRecordPosition = 0;
    DirectoryPlace FDirectory;
    // Entry names and comments are converted from the OEM code page.
    bool FOemNames = false;
    ZipProgressSink* FProgressSink = nullptr;
    bool FProgressShown = false;
    bool FCancelled = false;
    int FFileCount = 0;
    int FErrorCount = 0;
    qsizetype FPlannedCount = 0;
    qsizetype FDoneCount = 0;
    QString FFirstError;
};
