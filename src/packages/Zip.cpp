/*
 * Reads a zip archive's central directory and extracts chosen entries from it. Opening finds the
 * end record in the file's last bytes, lets a Zip64 end record replace its directory fields when a
 * locator precedes it, and reads each central header into FEntries. Extract plans the entries
 * matching FileMasks, refusing the whole run on an unsafe name or a link before anything is
 * written. It then hands each planned entry to ZipEngine, counting results and reporting through
 * the progress sink and message boxes. OpenExisting or SetArchiveName must come first; without
 * them Extract finds no entries and returns 0.
 */
#include "packages/Zip.h"

#include "foundation/QnMessageBox.h"
#include "packages/ZipEngine.h"
#include "packages/ZipProgressSink.h"
#include "platform/AnsiCodec.h"
#include "platform/FilePaths.h"
#include "platform/FreeSpace.h"
#include "platform/LittleEndian.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <limits>

namespace {

constexpr quint32 EndSignature = 0x06054b50;
constexpr quint32 CentralSignature = 0x02014b50;
constexpr quint32 Zip64EndSignature = 0x06064b50;
constexpr quint32 Zip64LocatorSignature = 0x07064b50;
constexpr qint64 Zip64EndRecordSize = 56;
constexpr qint64 Zip64LocatorSize = 20;
constexpr quint16 Zip64ExtraId = 0x0001;
constexpr quint32 Full32 = 0xFFFFFFFF;
constexpr qint64 EndRecordSize = 22;
constexpr qint64 CentralHeaderSize = 46;
// The end record is looked for only in the file's last 65535 bytes, or in the whole file when it
// is smaller.
constexpr qint64 EndSearchSize = 65535;
// Disk numbers above this are treated as damage rather than as part of a spanned archive.
constexpr int MaxDiskNumber = 1000;
constexpr int YesNoCancel = 3;

using LittleEndian::U16;
using LittleEndian::U32;

// A 22-byte end record with its signature and every other field zero: no entries, and an empty
// directory at offset 0.
QByteArray EmptyEndRecord() {
    QByteArray record(EndRecordSize, '\0');
    qToLittleEndian(EndSignature, record.data());
    return record;
}

ZipNotValidException NotValid(const QString& archive) {
    return ZipNotValidException(QStringLiteral("\"%1\"\nis not a valid Zip file.").arg(archive));
}

ZipException ReadFailure(const QString& archive, const QString& reason) {
    return ZipException(
        QStringLiteral("Unable to read the Zip file\n\"%1\"\n%2").arg(archive, reason));
}

// Up to size bytes at position at; fewer at the end of the file.
QByteArray ReadAt(QFile& file, const QString& archive, qint64 at, qint64 size) {
    // A position outside the file gives no bytes, without seeking, so a bad offset reads as a
    // missing record instead of raising.
    if (at < 0 || at > file.size())
        return QByteArray();
    if (!file.seek(at))
        throw ReadFailure(archive, file.errorString());
    const QByteArray bytes = file.read(size);
    if (file.error() != QFileDevice::NoError)
        throw ReadFailure(archive, file.errorString());
    return bytes;
}

// The data of the extra field block with the given id; empty when there is none.
QByteArray ExtraBlock(const QByteArray& extra, quint16 id) {
    // Each block is a 2-byte id and a 2-byte size, followed by its data: with "01 00 08 00" and
    // eight bytes, id 1 returns those eight bytes. A size running past the end is cut short by
    // mid, and the walk stops when fewer than 4 bytes remain.
    for (qint64 at = 0; at + 4 <= extra.size();) {
        const quint16 size = U16(extra, at + 2);
        if (U16(extra, at) == id)
            return extra.mid(at + 4, size);
        at += 4 + size;
    }
    return QByteArray();
}

// The reason of a failed or short read.
QString ReadFailureReason(const QFile& file) {
    return file.error() == QFileDevice::NoError
               ? QStringLiteral("The file ended before its reported size.")
               : file.errorString();
}

// Names are stored in UTF-8 when the entry says so, else in the OEM code page when the
// archive was made on an OEM system, else in the ANSI code page.
QString DecodeName(const QByteArray& raw, quint16 flags, bool oem) {
    // Bit 11 of the general purpose flags marks UTF-8 names.
    if (flags & 0x0800)
        return QString::fromUtf8(raw);
    return oem ? AnsiCodec::DecodeOem(raw) : AnsiCodec::Decode(raw);
}

bool IsDotsOnly(const QString& component) {
    // A single "." is not counted; "..", "..." and ". ." are.
    if (component.size() < 2)
        return false;
    for (const QChar c : component) {
        if (c != QLatin1Char('.') && c != QLatin1Char(' '))
            return false;
    }
    return true;
}

} // namespace

quint8 TFileInfo::MadeByVersion() const {
    // Header offset 4 holds "version made by": the low byte is the version and the high byte is
    // the host system.
    return quint8(U16(Header, 4) & 0xFF);
}
quint8 TFileInfo::MadeByHost() const {
    return quint8(U16(Header, 4) >> 8);
}
quint16 TFileInfo::Flags() const {
    return U16(Header, 8);
}
quint64 TFileInfo::UncompressedSize() const {
    const quint32 size = U32(Header, 24);
    // A 32-bit size below 0xFFFFFFFF is the size itself. The all-ones value points to the Zip64
    // block; when that block is shorter than 8 bytes, the all-ones value is returned as it is.
    if (size != Full32)
        return size;
    // The Zip64 block holds the full fields in header order, uncompressed size first.
    const QByteArray zip64 = ExtraBlock(ExtraField, Zip64ExtraId);
    return zip64.size() >= 8 ? LittleEndian::U64(zip64, 0) : size;
}

bool TFileInfo::IsLink() const {
    constexpr quint8 UnixHost = 3;
    constexpr quint32 FileTypeBits = 0170000;
    constexpr quint32 LinkType = 0120000;
    // Only entries made on Unix are checked. The high 16 bits of the external attributes at offset
    // 38 hold the file mode, and type 0120000 is a symbolic link.
    return MadeByHost() == UnixHost && ((U32(Header, 38) >> 16) & FileTypeBits) == LinkType;
}

TZip::TZip() {
    Clear();
}

TZip::~TZip() = default;

qint64 TZip::DataOffset() const {
    // For a single-disk archive, this is the number of bytes in front of the archive data: where
    // the directory really starts (End - Size) minus where it claims to start. Example: End 1200,
    // Size 200 and a stored Offset of 900 give a 100-byte stub. A negative result is taken as 0.
    if (DiskNumber() != 0)
        return 0;
    return std::max<qint64>(FDirectory.End - DirectorySize() - DirectoryOffset(), 0);
}

void TZip::Clear() {
    FEndRecord = EmptyEndRecord();
    FEndRecordPosition = 0;
    FDirectory = DirectoryPlace();
    FEntries.clear();
    FOemNames = false;
}

// Unlike OpenExisting, a missing archive is first created empty and then read.
void TZip::SetArchiveName(const QString& name) {
    Clear();
    FArchiveName = name;
    if (name.isEmpty())
        return;
    CheckDriveAccess();
    if (!QFileInfo::exists(name))
        CreateEmptyArchive();
    ReadDirectory();
}

void TZip::OpenExisting(const QString& name) {
    Clear();
    FArchiveName = name;
    if (name.isEmpty())
        return;
    CheckDriveAccess();
    // A missing archive is left missing: no file is made, and there are no entries.
    if (QFileInfo::exists(name))
        ReadDirectory();
}

// The volume holding the archive must answer: the nearest existing folder of the path is
// asked for its file system's information.
void TZip::CheckDriveAccess() const {
    if (AvailableBytesAtOrAbove(QFileInfo(FArchiveName).absoluteFilePath()) < 0)
        throw ZipException(QStringLiteral("Unable to access the selected drive!"));
}

void TZip::CreateEmptyArchive() const {
    QFile file(FArchiveName);
    // NewOnly fails when a file of that name appeared after the existence check, so no file is
    // overwritten.
    if (!file.open(QIODevice::NewOnly) || file.write(EmptyEndRecord()) != EndRecordSize)
        throw ZipException(QStringLiteral("Unable to create \n\"%1\"").arg(FArchiveName));
}

void TZip::ReadDirectory() {
    QFile file(FArchiveName);
    if (!file.open(QIODevice::ReadOnly))
        throw ReadFailure(FArchiveName, file.errorString());
    if (!FindEndRecord(file))
        throw NotValid(FArchiveName);
    // Disk numbers in the end record above MaxDiskNumber make the file invalid.
    if (DiskNumber() > MaxDiskNumber || DirectoryDisk() > MaxDiskNumber)
        throw NotValid(FArchiveName);
    // Runs before the entries are read, since it may replace the directory's count, size, offset
    // and end.
    ReadZip64EndRecord(file);
    // The directory of a spanned archive may lie on another disk, which cannot be asked
    // for here: such a part is read as holding no entries.
    if (TotalEntries() == 0 || DirectoryDisk() != DiskNumber())
        return;
    try {
        ReadEntries(file);
    } catch (const ZipException&) {
        // A partly read list is dropped, so the object never keeps half a directory.
        FEntries.clear();
        throw;
    }
}

bool TZip::FindEndRecord(QFile& file) {
    const qint64 size = file.size();
    if (size < EndRecordSize)
        return false;
    // Example: a 100-byte file is read whole and searched from position 78 down to 0; a 1 MB file
    // is searched only in its last 65535 bytes.
    const qint64 tailSize = std::min(size, EndSearchSize);
    if (!file.seek(size - tailSize))
        throw ReadFailure(FArchiveName, file.errorString());
    const QByteArray tail = file.read(tailSize);
    if (tail.size() != tailSize)
        throw ReadFailure(FArchiveName, ReadFailureReason(file));
    qint64 found = -1;
    // Searching backward from the last place where a whole record fits finds the signature nearest
    // the end.
    for (qint64 at = tail.size() - EndRecordSize; at >= 0; --at) {
        if (U32(tail, at) == EndSignature) {
            found = at;
            break;
        }
    }
    if (found < 0)
        return false;
    FEndRecordPosition = size - tailSize + found;
    FEndRecord = tail.mid(found, EndRecordSize);
    // Offsets 4, 6, 10, 12 and 16 hold this disk, the directory's disk, the total entry count, the
    // directory's size and its stored offset. The directory is taken to end where the record
    // starts.
    FDirectory.Disk = U16(FEndRecord, 4);
    FDirectory.DirectoryDisk = U16(FEndRecord, 6);
    FDirectory.TotalEntries = U16(FEndRecord, 10);
    FDirectory.Size = U32(FEndRecord, 12);
    FDirectory.Offset = U32(FEndRecord, 16);
    FDirectory.End = FEndRecordPosition;
    return true;
}

// Large or streamed archives put a Zip64 end record, and a locator pointing to it, in front
// of the end record; the directory's place is then taken from the Zip64 record. Its stored
// offset counts from the start of the archive data, so with a stub in front the record is
// looked for right before the locator too.
void TZip::ReadZip64EndRecord(QFile& file) {
    const qint64 locatorAt = FEndRecordPosition - Zip64LocatorSize;
    const QByteArray locator = ReadAt(file, FArchiveName, locatorAt, Zip64LocatorSize);
    if (U32(locator, 0) != Zip64LocatorSignature)
        return;
    const ZipException damaged(QStringLiteral("Error reading CentralFileHeader."));
    QByteArray record;
    qint64 recordAt = -1;
    // The locator's stored offset is tried first, then the place just before the locator. A
    // candidate beyond the locator is skipped. When the locator lies less than 56 bytes from the
    // start, the second candidate wraps to a huge unsigned value and is skipped as well.
    for (const quint64 candidate :
         {LittleEndian::U64(locator, 8), quint64(locatorAt - Zip64EndRecordSize)}) {
        if (candidate > quint64(locatorAt))
            continue;
        record = ReadAt(file, FArchiveName, qint64(candidate), Zip64EndRecordSize);
        if (record.size() == Zip64EndRecordSize && U32(record, 0) == Zip64EndSignature) {
            recordAt = qint64(candidate);
            break;
        }
    }
    if (recordAt < 0)
        throw damaged;
    // 64-bit values above qint64's range are damage, so later arithmetic on positions stays
    // signed.
    const auto field64 = [&](qint64 at) {
        const quint64 value = LittleEndian::U64(record, at);
        if (value > quint64(std::numeric_limits<qint64>::max()))
            throw damaged;
        return qint64(value);
    };
    FDirectory.Disk = U32(record, 16);
    FDirectory.DirectoryDisk = U32(record, 20);
    FDirectory.TotalEntries = field64(32);
    FDirectory.Size = field64(40);
    FDirectory.Offset = field64(48);
    // From here on, the directory ends where the Zip64 record starts; ReadEntries and DataOffset
    // both count back from this point.
    FDirectory.End = recordAt;
}

void TZip::ReadEntries(QFile& file) {
    const ZipException failure(QStringLiteral("Error reading CentralFileHeader."));
    // On disk 0 the start is counted back from the directory's end rather than taken from the
    // stored offset, so entries are still found when a stub precedes the archive.
    const qint64 start = DiskNumber() == 0 ? FDirectory.End - DirectorySize() : DirectoryOffset();
    if (start < 0 || !file.seek(start))
        throw failure;
    for (qint64 i = 0; i < TotalEntries(); ++i) {
        TFileInfo entry;
        entry.Header = file.read(CentralHeaderSize);
        if (file.error() != QFileDevice::NoError)
            throw ReadFailure(FArchiveName, file.errorString());
        // A short header or a missing signature fails the whole read.
        if (entry.Header.size() != CentralHeaderSize || U32(entry.Header, 0) != CentralSignature)
            throw failure;
        // The first entry's host decides the name code page for the whole archive: MS-DOS (0),
        // OS/2 (6), or NTFS (11) but only with made-by version 50.
        if (i == 0)
            FOemNames = entry.MadeByHost() == 0 || entry.MadeByHost() == 6 ||
                        (entry.MadeByHost() == 11 && entry.MadeByVersion() == 50);
        // The name, extra field and comment follow the 46-byte header in that order, with their
        // lengths at offsets 28, 30 and 32.
        const quint16 nameSize = U16(entry.Header, 28);
        const quint16 extraSize = U16(entry.Header, 30);
        const quint16 commentSize = U16(entry.Header, 32);
        entry.RawName = file.read(nameSize);
        entry.ExtraField = file.read(extraSize);
        const QByteArray comment = file.read(commentSize);
        if (file.error() != QFileDevice::NoError)
            throw ReadFailure(FArchiveName, file.errorString());
        if (entry.RawName.size() != nameSize || entry.ExtraField.size() != extraSize ||
            comment.size() != commentSize)
            throw failure;
        // Bit 0 of the flags marks an encrypted entry.
        entry.Encrypted = entry.Flags() & 1;
        entry.FileName = DecodeName(entry.RawName, entry.Flags(), FOemNames);
        // Names are kept with backslashes, the form that IsSafeEntryName and MatchesMasks compare
        // against.
        entry.FileName.replace(QLatin1Char('/'), QLatin1Char('\\'));
        entry.Comment = DecodeName(comment, entry.Flags(), FOemNames);
        FEntries.append(entry);
    }
}

bool TZip::IsSafeEntryName(const QString& name) {
    // Rejects empty names, names starting with either slash, any colon and any NUL: "C:\x", "\x"
    // and "/x" all fail.
    if (name.isEmpty() || name.startsWith(QLatin1Char('\\')) || name.startsWith(QLatin1Char('/')) ||
        name.contains(QLatin1Char(':')) || name.contains(QChar(0)))
        return false;
    const QStringList parts = QString(name)
                                  .replace(QLatin1Char('/'), QLatin1Char('\\'))
                                  .split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    // Any dots-only component fails the name, so "a\..\b" is refused. "a\\b" passes, since empty
    // parts are dropped.
    for (const QString& part : parts) {
        if (IsDotsOnly(part))
            return false;
    }
    return !parts.isEmpty();
}

bool TZip::MatchesMasks(const QString& name) const {
    // Without masks, every entry matches.
    if (FileMasks.isEmpty())
        return true;
    for (const QString& mask : FileMasks) {
        // Masks may use either slash; they are turned to backslashes to match the stored names.
        if (FilePaths::WildcardMatch(QString(mask).replace(QLatin1Char('/'), QLatin1Char('\\')),
                                     name))
            return true;
    }
    return false;
}

QList<TZip::PlannedEntry> TZip::PlanExtraction(const QString& folder) const {
    QList<PlannedEntry> plan;
    for (qsizetype i = 0; i < FEntries.size(); ++i) {
        const QString& name = FEntries.at(i).FileName;
        // Entries outside the masks are neither checked nor planned.
        if (!MatchesMasks(name))
            continue;
        // Every matching entry is checked before any is written, so one bad name or link leaves
        // the target folder untouched.
        if (!IsSafeEntryName(name))
            throw ZipException(
                QStringLiteral(
                    "The Zip file\n\"%1\"\nholds the unsafe name \"%2\": nothing was extracted.")
                    .arg(FArchiveName, name));
        // Only plain files and folders are written: a link could point anywhere.
        if (FEntries.at(i).IsLink())
            throw ZipNonConformingException(
                QStringLiteral(
                    "The Zip file\n\"%1\"\nholds the link \"%2\": nothing was extracted.")
                    .arg(FArchiveName, name));
        plan.append({i, FilePaths::Join(folder, name)});
    }
    return plan;
}

quint64 TZip::UncompressedSize() const {
    quint64 total = 0;
    for (const TFileInfo& entry : FEntries) {
        if (MatchesMasks(entry.FileName))
            total +=
                std::min(entry.UncompressedSize(), std::numeric_limits<quint64>::max() - total);
    }
    return total;
}

void TZip::NoteFailure(const QString& reason) {
    ++FErrorCount;
    if (FFirstError.isEmpty())
        FFirstError = reason;
}

int TZip::Extract() {
    // Counters and the first error are reset on each call, so they describe only this extraction.
    FCancelled = false;
    FFileCount = 0;
    FErrorCount = 0;
    FPlannedCount = 0;
    FDoneCount = 0;
    FFirstError.clear();
    if (FEntries.isEmpty())
        return 0;
    // Spanned archives are refused with a message, and nothing is extracted.
    if (DiskNumber() != 0) {
        ShowMsgBox(
            QStringLiteral("Cannot Add, Delete or Extract from a multiple disk Zip "
                           "file...\nMerge this Zip file onto the hard disk before retrying."),
            MsgBox::IconInformation, 0);
        return 0;
    }
    // An empty ExtractFolder means the archive's own folder; a named folder must already exist.
    if (!ExtractFolder.isEmpty() && !QFileInfo(ExtractFolder).isDir()) {
        ShowMsgBox(
            QStringLiteral("Unable to extract files to:\n\"%1\"\nThis folder does not exist.")
                .arg(ExtractFolder),
            MsgBox::IconInformation, 0);
        return 0;
    }
    // Relative names count from the current folder, which the extraction changes.
    const QString archive = QFileInfo(FArchiveName).absoluteFilePath();
    const QString folder = ExtractFolder.isEmpty() ? QFileInfo(archive).absolutePath()
                                                   : QFileInfo(ExtractFolder).absoluteFilePath();
    // The current folder remains the extraction folder after the call returns.
    QDir::setCurrent(folder);
    const QList<PlannedEntry> plan = PlanExtraction(folder);
    FPlannedCount = plan.size();
    ExtractEntries(archive, plan);
    // Masks are cleared only after an extraction ran. The early returns, and a plan that raised,
    // keep them.
    FileMasks.clear();
    return FFileCount;
}

void TZip::ExtractEntries(const QString& archive, const QList<PlannedEntry>& plan) {
    ZipEngine engine(archive, DataOffset());
    qint64 total = 0;
    // The planned sizes together give the scale for the progress bar.
    for (const PlannedEntry& item : plan)
        total += FEntries.at(item.Index).UncompressedSize();
    // The dialog is used only when a sink is set and ShowProgressDialog is on.
    FProgressShown = ShowProgressDialog && FProgressSink;
    if (FProgressShown)
        FProgressSink->ShowProgress(*this);
    qint64 done = 0;
    for (const PlannedEntry& item : plan) {
        // The first entry that reports a cancel or stop ends the loop; the dialog is hidden either
        // way.
        if (!ExtractOne(engine, item, total, done))
            break;
    }
    if (FProgressShown)
        FProgressSink->HideProgress();
    FProgressShown = false;
}

// Extracts one planned entry; false when the operator cancelled.
bool TZip::ExtractOne(ZipEngine& engine, const PlannedEntry& item, qint64 total, qint64& done) {
    const TFileInfo& entry = FEntries.at(item.Index);
    if (FProgressShown)
        FProgressSink->ShowFileName(entry.FileName);
    // Pending events are processed before each entry, so a cancel takes effect between entries.
    if (!AfterMessage())
        return false;
    // A folder entry counts as done, but not as a written file.
    if (entry.IsFolder()) {
        if (engine.MakeFolder(item.Target) == ZipEngine::Result::Failed)
            NoteFailure(engine.LastError());
        else
            ++FDoneCount;
        return true;
    }
    // Adds each chunk to the running total and scales it to the sink's range: 50 done out of a
    // total of 200 gives a quarter of ZipProgressSink::Maximum. A false return stops the engine.
    const auto progress = [&](qint64 bytes) {
        done += bytes;
        if (FProgressShown)
            FProgressSink->ShowPosition(
                total > 0 ? int(double(done) * ZipProgressSink::Maximum / double(total)) : 0);
        return AfterMessage();
    };
    switch (engine.ExtractFile(item.Index, entry.RawName, item.Target, progress)) {
    case ZipEngine::Result::Written:
        ++FFileCount;
        ++FDoneCount;
        return true;
    // A file that is already there is not counted as an error; only its message is kept, and only
    // if no other message came first.
    case ZipEngine::Result::Skipped:
        if (FFirstError.isEmpty())
            FFirstError = QStringLiteral("\"%1\" was not written: a file of that name is there "
                                         "already.")
                              .arg(entry.FileName);
        return true;
    case ZipEngine::Result::Stopped:
        return false;
    case ZipEngine::Result::Failed:
        NoteFailure(engine.LastError());
        return true;
    case ZipEngine::Result::CrcError:
        break;
    }
    // A CRC error always counts as an error, even when the file is kept.
    ++FErrorCount;
    const int answer = AskQuestion(
        QStringLiteral("\"%1\" may be corrupted (CRC error).\nExtract this file anyway? ...")
            .arg(entry.FileName),
        YesNoCancel | MsgBox::IconQuestion | MsgBox::DefaultButton2);
    // Yes keeps the written file and counts it as written.
    if (answer == MsgBox::IdYes) {
        ++FFileCount;
        ++FDoneCount;
        return true;
    }
    if (FFirstError.isEmpty())
        FFirstError = QStringLiteral("\"%1\" may be corrupted (CRC error).").arg(entry.FileName);
    // No or Cancel removes the suspect file; only Cancel also stops the extraction.
    QFile::remove(item.Target);
    if (answer == MsgBox::IdCancel)
        FCancelled = true;
    return !FCancelled;
}

// Lets the user interface process pending events after each step of the extraction;
// false once the operator has cancelled.
bool TZip::AfterMessage() {
    QCoreApplication::processEvents();
    return !FCancelled;
}

// The progress window steps aside while a question is shown.
int TZip::AskQuestion(const QString& text, int flags) {
    if (FProgressShown)
        FProgressSink->HideProgress();
    const int answer = ShowMsgBox(text, flags, 0);
    // After Cancel the window stays hidden, since the extraction ends.
    if (FProgressShown && answer != MsgBox::IdCancel)
        FProgressSink->ShowProgress(*this);
    return answer;
}
