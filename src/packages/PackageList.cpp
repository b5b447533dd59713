#include "packages/PackageList.h"

#include "foundation/QnFolders.h"
#include "foundation/QnMessageBox.h"
#include "foundation/QnUtils.h"
#include "foundation/Settings.h"
#include "packages/ArchiveHash.h"
#include "packages/ArchiveReadme.h"
#include "packages/PackageRecord.h"
#include "packages/UtilZip.h"
#include "packages/Zip.h"
#include "packages/ZipEngine.h"
#include "platform/AnsiCodec.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/SharedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace {

const QString PkgNameField = QStringLiteral("PkgName");
const QString VersionField = QStringLiteral("SWVersion");
const QString ZipNameField = QStringLiteral("ZipName");

void PrepareList(DataSet& list) {
    if (list.FieldDefs().isEmpty())
        list.SetFieldDefs(PackageRecord::FieldDefs());
    if (!list.Active())
        list.CreateDataSet();
    list.SetIndexFieldNames(QString());
    list.EmptyDataSet();
}

void AppendRecord(DataSet& dataSet, const PackageRecord& record) {
    dataSet.Append();
    record.ToDataSet(dataSet);
    dataSet.Post();
}

// The files ZipNames name in the folder, links resolved; empty when there is none.
class ArchiveFiles {
public:
    explicit ArchiveFiles(const QString& folder) : FLookup(folder) {}
    QString Find(const QString& zipName) {
        if (!FilePaths::IsBareFileName(zipName))
            return QString();
        return QFileInfo(FLookup.Resolve(zipName)).canonicalFilePath();
    }

private:
    FilePaths::FolderLookup FLookup;
};

// Which archives the last server catalogue vouches for. Once the workstation has saved a
// catalogue with archive hashes, an archive it does not vouch for never displaces one it
// does: a file planted in the update folder under a higher version would otherwise win the
// list and have the published archive deleted as superseded. The snapshot is read, and
// archives hashed, only where two archives of one package meet.
class CatalogueTrust {
public:
    explicit CatalogueTrust(const QString& folder) : FFiles(folder) {}

    bool Binding() { return Hashes().Binding(); }
    bool Vouches(const QString& zipName) {
        const QString key = zipName.toCaseFolded();
        const auto known = FVerdicts.constFind(key);
        if (known != FVerdicts.cend())
            return *known;
        const bool vouched = Matches(zipName);
        FVerdicts.insert(key, vouched);
        return vouched;
    }

private:
    const ArchiveHash::ListedHashes& Hashes() {
        if (!FHashes)
            FHashes = ArchiveHash::ListedHashes::FromCatalogueSnapshot();
        return *FHashes;
    }
    bool Matches(const QString& zipName) {
        const QString expected = Hashes().Of(zipName);
        const QString file = expected.isEmpty() ? QString() : FFiles.Find(zipName);
        if (file.isEmpty())
            return false;
        try {
            return ArchiveHash::FileMatches(file, expected);
        } catch (const Exception&) {
            return false;
        }
    }

    ArchiveFiles FFiles;
    std::optional<ArchiveHash::ListedHashes> FHashes;
    QHash<QString, bool> FVerdicts;
};

// The list's rows by package name, letter case ignored, so that merging an archive does not
// search the whole list.
using PackageRows = QHash<QString, DataSet::Bookmark>;

// True when record is to take the place of the list's current row of the same package: a
// higher version does, unless only the row's archive is one the catalogue vouches for.
bool Displaces(const DataSet& list, const PackageRecord& record, CatalogueTrust& trust) {
    const bool higher = list.FieldByName(VersionField).AsString() < record.SWVersion;
    if (!trust.Binding())
        return higher;
    const bool rowVouched = trust.Vouches(list.FieldByName(ZipNameField).AsString());
    const bool recordVouched = trust.Vouches(record.ZipName);
    return rowVouched == recordVouched ? higher : recordVouched;
}

// Keeps the preferred archive of a package in the list; the other goes to the superseded
// list.
void MergeRecord(DataSet& list, DataSet& superseded, PackageRows& rows, CatalogueTrust& trust,
                 const PackageRecord& record) {
    const auto known = rows.constFind(record.PkgName.toCaseFolded());
    if (known == rows.cend() || !list.GotoBookmark(*known)) {
        AppendRecord(list, record);
        // Keyed by the name as stored, which the field's width may have cut.
        rows.insert(list.FieldByName(PkgNameField).AsString().toCaseFolded(), list.GetBookmark());
        return;
    }
    if (Displaces(list, record, trust)) {
        superseded.Append();
        superseded.CopyFields(list);
        superseded.Post();
        list.Edit();
        record.ToDataSet(list);
        list.Post();
    } else {
        AppendRecord(superseded, record);
    }
}

void AskDeleteNonConforming(const QString& archive) {
    const QString text =
        QStringLiteral("Pacchetto non conforme\nZip File: ") + archive + QStringLiteral("\n\n") +
        QStringLiteral("Il file indicato è uno zip valido ma non contiene le\n") +
        QStringLiteral("informazioni necessarie ad effettuare l'aggiornamento:\n") +
        QStringLiteral("per tale motivo non può essere utilizzato.\n\n") +
        QStringLiteral("Si vuole cancellare il file ?");
    if (ShowMsgBox(text, MsgBox::YesNo | MsgBox::IconQuestion | MsgBox::DefaultButton2, 0) ==
        MsgBox::IdYes)
        QFile::remove(archive);
}

// The largest package info file read without extracting the archive.
constexpr qint64 MaxInfoBytes = 1024 * 1024;

// What the list needs from one archive, read without extracting it.
struct ArchiveInfo {
    enum class Outcome { Read, Skipped, NeedsExtraction };
    Outcome Result = Outcome::Read;
    std::optional<QByteArray> InfoBytes; // none when the archive has no readable info file
    bool ReadmeExists = false;
};

// The one entry matching name, -1 for none; nullopt when the archive holds several, or an
// unsafe or folder entry of that name, which only the extraction handles as it should.
std::optional<qsizetype> SingleEntry(const TZip& zip, const QString& name) {
    qsizetype found = -1;
    for (qsizetype i = 0; i < zip.Entries().size(); ++i) {
        const TFileInfo& entry = zip.Entries().at(i);
        if (!FilePaths::WildcardMatch(name, entry.FileName))
            continue;
        if (found >= 0 || entry.IsFolder() || !TZip::IsSafeEntryName(entry.FileName))
            return std::nullopt;
        found = i;
    }
    return found;
}

// Reads "pkginfo.dat", and reads the release notes through to learn that they are whole, as
// the extraction would find them, holding only one block of them at a time. What would make
// the extraction ask a question (a damaged entry, a multi-disk archive, odd names) is left to
// the extraction. An archive that is no valid zip is offered for deletion; one the engine
// refuses raises ZipNonConformingException.
ArchiveInfo ReadArchiveInfo(const QString& archive) {
    TZip zip;
    try {
        zip.OpenExisting(FilePaths::ResolveCase(archive));
    } catch (const ZipNotValidException&) {
        AskDeleteInvalidZip(archive, true);
        return {ArchiveInfo::Outcome::Skipped, std::nullopt, false};
    }
    ArchiveInfo info;
    if (zip.Entries().isEmpty())
        return info;
    const auto infoEntry = SingleEntry(zip, QStringLiteral("pkginfo.dat"));
    if (zip.DiskNumber() != 0 || !infoEntry ||
        (*infoEntry >= 0 && zip.Entries().at(*infoEntry).UncompressedSize() > MaxInfoBytes))
        return {ArchiveInfo::Outcome::NeedsExtraction, std::nullopt, false};
    ZipEngine engine(QFileInfo(zip.ArchiveName()).absoluteFilePath(), zip.DataOffset());
    const ArchiveReadme::State readme = ArchiveReadme::Check(zip, engine);
    if (readme == ArchiveReadme::State::Damaged)
        return {ArchiveInfo::Outcome::NeedsExtraction, std::nullopt, false};
    info.ReadmeExists = readme == ArchiveReadme::State::Whole;
    if (*infoEntry >= 0) {
        QByteArray content;
        const ZipEngine::Result result = engine.ReadFile(
            *infoEntry, zip.Entries().at(*infoEntry).RawName, MaxInfoBytes, content);
        if (result == ZipEngine::Result::CrcError)
            return {ArchiveInfo::Outcome::NeedsExtraction, std::nullopt, false};
        if (result == ZipEngine::Result::Written)
            info.InfoBytes = content;
    }
    return info;
}

// The archive's info as the extraction leaves it in a temporary folder.
ArchiveInfo ExtractArchiveInfo(const QString& archive) {
    const QString extraction = ExtractToTempFolder(archive, QStringLiteral("pkginfo.dat"), false);
    if (extraction.isEmpty())
        return {ArchiveInfo::Outcome::Skipped, std::nullopt, false};
    ArchiveInfo info;
    const QString infoFile =
        FilePaths::ResolveCase(FilePaths::Join(extraction, QStringLiteral("pkginfo.dat")));
    QFile file(infoFile);
    if (file.open(QIODevice::ReadOnly))
        info.InfoBytes = file.readAll();
    info.ReadmeExists =
        FilePaths::FileExistsAnyCase(FilePaths::Join(extraction, QStringLiteral("readme.txt")));
    file.close();
    RemoveTempFolder(extraction);
    return info;
}

// The info of one archive; skipped when it is no valid zip (offered for deletion), or
// refused by the engine (offered for deletion as a non-conforming package unless silent).
ArchiveInfo PackageInfo(const QString& archive, bool silent) {
    try {
        ArchiveInfo info = ReadArchiveInfo(archive);
        if (info.Result == ArchiveInfo::Outcome::NeedsExtraction)
            info = ExtractArchiveInfo(archive);
        return info;
    } catch (const ZipNonConformingException&) {
        if (!silent)
            AskDeleteNonConforming(archive);
        return {ArchiveInfo::Outcome::Skipped, std::nullopt, false};
    }
}

// Puts the package of one archive into the lists. An archive without a usable info file is
// offered for deletion unless silent; a record the list cannot take skips it.
void AddPackage(DataSet& list, DataSet& superseded, PackageRows& rows, CatalogueTrust& trust,
                const QString& archive, const ArchiveInfo& info, bool silent) {
    bool nonConforming = !info.InfoBytes;
    if (info.InfoBytes) {
        PackageRecord record = PackageRecord::FromInfoText(AnsiCodec::Decode(*info.InfoBytes));
        nonConforming = !record.HasSafeFileNames();
        if (!nonConforming) {
            record.SWVersion = MakeVersionKey(record.SWVersion);
            record.ReadmeExists = info.ReadmeExists;
            try {
                MergeRecord(list, superseded, rows, trust, record);
            } catch (const Exception&) {
            }
        }
    }
    if (nonConforming && !silent)
        AskDeleteNonConforming(archive);
}

void ShowDisplayVersions(DataSet& list) {
    for (list.First(); !list.Eof(); list.Next()) {
        list.Edit();
        Field& version = list.FieldByName(VersionField);
        version.SetAsString(MakeDisplayVersion(version.AsString()));
        list.Post();
    }
}

QSet<QString> ListedArchives(DataSet& list, ArchiveFiles& files) {
    QSet<QString> listed;
    for (list.First(); !list.Eof(); list.Next())
        listed.insert(files.Find(list.FieldByName(ZipNameField).AsString()));
    return listed;
}

// The superseded archives the catalogue does not vouch for, once it vouches for archives at
// all; their files join kept. Such an archive may be a release newer than the saved
// catalogue, brought into a shared folder by another workstation: only a newer catalogue can
// tell, so it is neither listed nor deleted.
QStringList UnvouchedArchives(DataSet& superseded, ArchiveFiles& files, CatalogueTrust& trust,
                              QSet<QString>& kept) {
    QStringList names;
    if (superseded.RecordCount() == 0 || !trust.Binding())
        return names;
    for (superseded.First(); !superseded.Eof(); superseded.Next()) {
        const QString zipName = superseded.FieldByName(ZipNameField).AsString();
        const QString file = files.Find(zipName);
        if (file.isEmpty() || kept.contains(file) || trust.Vouches(zipName))
            continue;
        kept.insert(file);
        names.append(zipName);
    }
    return names;
}

// Deletes the archives the superseded rows name, except those kept.
void DeleteSuperseded(DataSet& superseded, ArchiveFiles& files, const QSet<QString>& kept) {
    for (superseded.First(); !superseded.Eof(); superseded.Next()) {
        const QString file = files.Find(superseded.FieldByName(ZipNameField).AsString());
        if (!file.isEmpty() && !kept.contains(file))
            QFile::remove(file);
    }
}

} // namespace

QString NotListedArchiveLine(const QString& zipName) {
    return QStringLiteral(
               "L'archivio %1 non è elencato nell'ultimo catalogo del server ricevuto da questa "
               "postazione: non viene installato né cancellato. Aggiornare da internet, o "
               "attendere che il prossimo controllo degli aggiornamenti rinnovi il catalogo.")
        .arg(zipName);
}

QStringList BuildLocalPackageList(DataSet& list, const QString& folder, bool deleteSuperseded,
                                  bool silent) {
    // The extraction changes the current folder, so an empty folder is fixed at the start.
    const QString searchFolder =
        FilePaths::WithTrailingSeparator(folder.isEmpty() ? QDir::currentPath() : folder);
    PrepareList(list);
    DataSet superseded;
    superseded.SetFieldDefs(list.FieldDefs());
    superseded.CreateDataSet();

    QStringList archives;
    ListFiles(searchFolder + QStringLiteral("*.zip"), FileAttr::AnyFile, archives, true);
    PackageRows rows;
    CatalogueTrust trust(searchFolder);
    for (const QString& archive : archives) {
        // A dangling link, or a file gone since the listing, is no archive; opening it
        // would create an empty one in its place.
        if (!QFileInfo(archive).isFile())
            continue;
        const ArchiveInfo info = PackageInfo(archive, silent);
        if (info.Result != ArchiveInfo::Outcome::Skipped)
            AddPackage(list, superseded, rows, trust, archive, info, silent);
        QCoreApplication::processEvents();
    }

    ShowDisplayVersions(list);
    list.MergeChangeLog();
    list.SetIndexFieldNames(QStringLiteral("AreaCode; Order"));
    ArchiveFiles files(searchFolder);
    // The list's own archives stay: an older copy saved under another name names the newer
    // archive as its ZipName.
    QSet<QString> kept = ListedArchives(list, files);
    const QStringList unvouched = UnvouchedArchives(superseded, files, trust, kept);
    if (deleteSuperseded)
        DeleteSuperseded(superseded, files, kept);
    list.First();
    return unvouched;
}

QString PreselectionListFileName() {
    return FilePaths::Join(GetDataDir(), QStringLiteral("updatedpkg.txt"));
}

QStringList ReadPreselectionList() {
    const QString fileName = PreselectionListFileName();
    if (!QFileInfo::exists(fileName))
        return {};
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = AnsiCodec::ReadTextFile(fileName).split(lineBreak);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void WritePreselectionList(const QStringList& zipNames) {
    const QString fileName = PreselectionListFileName();
    ForceDirectories(QFileInfo(fileName).absolutePath());
    QString text;
    for (const QString& name : zipNames)
        text += name + QStringLiteral("\r\n");
    AnsiCodec::WriteTextFile(fileName, text, NewFileRights::Shared, Settings::LockWait());
}
