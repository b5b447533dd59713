#include "packages/PackageList.h"

#include "foundation/QnFolders.h"
#include "foundation/QnMessageBox.h"
#include "foundation/QnUtils.h"
#include "packages/PackageRecord.h"
#include "packages/UtilZip.h"
#include "packages/Zip.h"
#include "platform/AnsiCodec.h"
#include "platform/DataSet.h"
#include "platform/FilePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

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

// Keeps the higher version of a package in the list; the other goes to the superseded list.
void MergeRecord(DataSet& list, DataSet& superseded, const PackageRecord& record) {
    LocateOptions anyCase;
    anyCase.CaseInsensitive = true;
    if (!list.Locate(PkgNameField, record.PkgName, anyCase)) {
        AppendRecord(list, record);
        return;
    }
    if (list.FieldByName(VersionField).AsString() < record.SWVersion) {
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

// Reads the package info of one extracted archive into the lists. An archive without a
// usable info file is offered for deletion unless silent; any other failure skips it.
void ReadExtractedPackage(DataSet& list, DataSet& superseded, const QString& archive,
                          const QString& extraction, bool silent) {
    bool nonConforming = false;
    try {
        PackageRecord record = PackageRecord::FromInfoFile(extraction);
        nonConforming = !record.HasSafeFileNames();
        if (!nonConforming) {
            record.SWVersion = MakeVersionKey(record.SWVersion);
            record.ReadmeExists = FilePaths::FileExistsAnyCase(
                FilePaths::Join(extraction, QStringLiteral("readme.txt")));
            MergeRecord(list, superseded, record);
        }
    } catch (const Exception& error) {
        nonConforming = error.Message().contains(QLatin1String("pkginfo.dat"));
    }
    if (nonConforming && !silent)
        AskDeleteNonConforming(archive);
}

// The extraction folder holding the archive's "pkginfo.dat", or empty when the archive is
// skipped: no valid zip (offered for deletion by the extraction), or refused by the engine
// (offered for deletion as a non-conforming package unless silent).
QString ExtractPackageInfo(const QString& archive, bool silent) {
    try {
        return ExtractToTempFolder(archive, QStringLiteral("pkginfo.dat"), false);
    } catch (const ZipNonConformingException&) {
        if (!silent)
            AskDeleteNonConforming(archive);
        return QString();
    }
}

void ShowDisplayVersions(DataSet& list) {
    for (list.First(); !list.Eof(); list.Next()) {
        list.Edit();
        Field& version = list.FieldByName(VersionField);
        version.SetAsString(MakeDisplayVersion(version.AsString()));
        list.Post();
    }
}

// The file a ZipName names in the folder, links resolved; empty when there is none.
QString ArchiveFile(const QString& folder, const QString& zipName) {
    if (!FilePaths::IsBareFileName(zipName))
        return QString();
    return QFileInfo(FilePaths::ResolveCase(FilePaths::Join(folder, zipName))).canonicalFilePath();
}

QSet<QString> ListedArchives(DataSet& list, const QString& folder) {
    QSet<QString> files;
    for (list.First(); !list.Eof(); list.Next())
        files.insert(ArchiveFile(folder, list.FieldByName(ZipNameField).AsString()));
    return files;
}

// Deletes the archives the superseded rows name, except those the list keeps: an older copy
// saved under another name names the newer archive as its ZipName.
void DeleteSuperseded(DataSet& superseded, const QSet<QString>& listed, const QString& folder) {
    for (superseded.First(); !superseded.Eof(); superseded.Next()) {
        const QString file = ArchiveFile(folder, superseded.FieldByName(ZipNameField).AsString());
        if (!file.isEmpty() && !listed.contains(file))
            QFile::remove(file);
    }
}

} // namespace

void BuildLocalPackageList(DataSet& list, const QString& folder, bool deleteSuperseded,
                           bool silent) {
    // The extraction changes the current folder, so an empty folder is fixed at the start.
    const QString searchFolder =
        WithTrailingBackslash(folder.isEmpty() ? QDir::currentPath() : folder);
    PrepareList(list);
    DataSet superseded;
    superseded.SetFieldDefs(list.FieldDefs());
    superseded.CreateDataSet();

    QStringList archives;
    ListFiles(searchFolder + QStringLiteral("*.zip"), FileAttr::AnyFile, archives, true);
    for (const QString& archive : archives) {
        // A dangling link, or a file gone since the listing, is no archive; opening it
        // would create an empty one in its place.
        if (!QFileInfo(archive).isFile())
            continue;
        const QString extraction = ExtractPackageInfo(archive, silent);
        if (extraction.isEmpty())
            continue;
        try {
            ReadExtractedPackage(list, superseded, archive, extraction, silent);
        } catch (...) {
            RemoveTempFolder(extraction);
            throw;
        }
        RemoveTempFolder(extraction);
    }

    ShowDisplayVersions(list);
    list.MergeChangeLog();
    list.SetIndexFieldNames(QStringLiteral("AreaCode; Order"));
    const QSet<QString> listed = ListedArchives(list, searchFolder);
    list.First();
    if (deleteSuperseded)
        DeleteSuperseded(superseded, listed, searchFolder);
}

QString PackageSnapshotFileName(int kind) {
    switch (kind) {
    case SnapshotKind::Catalogue:
        return FilePaths::Join(GetDataDir(), QStringLiteral("ziplist-inet.cds"));
    case SnapshotKind::Local:
        return FilePaths::Join(GetDataDir(), QStringLiteral("ziplist-local.cds"));
    default:
        return QString();
    }
}

void SavePackageSnapshot(DataSet& list, int kind, PacketFormat format) {
    const QString fileName = PackageSnapshotFileName(kind);
    if (fileName.isEmpty())
        return;
    try {
        ForceDirectories(QFileInfo(fileName).absolutePath());
        list.SaveToFile(fileName, format);
    } catch (const Exception&) {
    }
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
    AnsiCodec::WriteTextFile(fileName, text);
}
