/*
 * Inspects one package archive, and then a set of them, before they go into a catalogue. Inspect
 * lists the zip's entries and extracts only the info file into a temporary folder, which is
 * removed on every exit. It then builds the record and fills its size and readme flag from the
 * archive itself. Problems the programs cannot work around raise exceptions. Everything else
 * becomes a finding: entry names that IsSafeEntryName rejects, a UTF-8 info file, over-long text
 * fields and a setup program missing from the top level. CheckSet runs after every archive has
 * been inspected and compares the packages with each other.
 */
#include "catalogtool/PackageInspector.h"

#include "packages/ArchiveReadme.h"
#include "packages/UtilZip.h"
#include "packages/Zip.h"
#include "platform/FilePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QStringDecoder>

namespace {

// The only entry extracted from each archive. It is selected through the zip's file masks and read
// back from the extraction folder.
const QString InfoFileName = QStringLiteral("pkginfo.dat");

// A file that cannot be opened yields an empty array. The encoding check below treats that as
// plain ASCII, so it adds no finding.
QByteArray ReadBytes(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text that decodes as UTF-8 and holds a character beyond ASCII was written as UTF-8;
// Windows-1252 text with accents almost never forms valid UTF-8 sequences.
bool IsUtf8BeyondAscii(const QByteArray& bytes) {
    // Pure ASCII reads the same in UTF-8 and in Windows-1252, so it is never reported. An empty
    // array also lands here.
    const bool ascii =
        std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return (c & 0x80) == 0; });
    if (ascii)
        return false;
    // The whole buffer is decoded in one call, so hasError afterwards reflects every malformed
    // byte in it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    return !decoded.isEmpty() && !utf8.hasError();
}

} // namespace

InspectedPackage PackageInspector::Inspect(const QString& archive) {
    InspectedPackage package;
    package.Archive = archive;
    const QString extraction = NewTempFolder();
    // Runs on return and on every throw, including a failure to open the archive, so no extraction
    // folder is left behind.
    const auto removeExtraction = qScopeGuard([&] { QDir(extraction).removeRecursively(); });
    TZip zip;
    zip.ShowProgressDialog = false;
    zip.OpenExisting(archive);
    // The names come from the zip's listing, not from disk, so entries that would escape the
    // extraction folder are seen without ever being written.
    QStringList entryNames;
    for (const TFileInfo& entry : zip.Entries())
        entryNames << entry.FileName;
    CheckEntries(entryNames, package);
    // Only the info file is extracted; every other check works from the listing gathered above.
    zip.FileMasks << InfoFileName;
    zip.ExtractFolder = extraction;
    zip.Extract();
    PackageRecord& record = package.Record;
    record = PackageRecord::FromInfoFile(extraction);
    // This raises rather than adding a finding, because the archive-name check below and the
    // programs depend on these being bare names.
    if (!record.HasSafeFileNames())
        throw Exception(QStringLiteral("ZipName and SetupFileName must be plain file names"));
    const QString archiveName = QFileInfo(archive).fileName();
    // The comparison ignores letter case: a ZipName of "Maps.zip" passes for an archive stored as
    // "MAPS.ZIP".
    if (record.ZipName.compare(archiveName, Qt::CaseInsensitive) != 0)
        throw Exception(
            QStringLiteral("ZipName \"%1\" does not name the archive itself").arg(record.ZipName));
    // The size is taken from the archive file, not from the info file. For example, 1048576 bytes
    // becomes "1048576".
    record.ZipByteSize = QString::number(QFileInfo(archive).size());
    record.ReadmeExists = ArchiveReadme::Listed(zip);
    if (IsUtf8BeyondAscii(
            ReadBytes(FilePaths::ResolveCase(FilePaths::Join(extraction, InfoFileName)))))
        package.Findings << QStringLiteral("pkginfo.dat is written in UTF-8; the programs read it "
                                           "as Windows-1252, so its accented letters would show "
                                           "wrongly");
    // Runs last, after ZipByteSize and ReadmeExists are filled, and only when nothing above
    // raised.
    CheckRecord(entryNames, package);
    return package;
}

void PackageInspector::CheckEntries(const QStringList& entryNames, InspectedPackage& package) {
    for (const QString& name : entryNames) {
        // Every rejected name gets its own finding; the loop never stops early.
        if (!TZip::IsSafeEntryName(name))
            package.Findings << QStringLiteral("the entry \"%1\" would leave the folder it is "
                                               "extracted to")
                                    .arg(name);
    }
}

void PackageInspector::CheckRecord(const QStringList& entryNames, InspectedPackage& package) {
    const PackageRecord& record = package.Record;
    // A name made only of spaces counts as empty.
    if (record.PkgName.trimmed().isEmpty())
        package.Findings << QStringLiteral("PkgName is empty");
    // Each field reaches its member through a pointer and carries a width. For example,
    // "Geography" in a field of width 8 is reported as cut to "Geograph".
    for (const PackageRecord::TextField& field : PackageRecord::TextFields()) {
        const QString& value = record.*field.Member;
        if (value.size() > field.Width)
            package.Findings << QStringLiteral("%1 \"%2\" is longer than %3 characters and "
                                               "would be cut to \"%4\"")
                                    .arg(QLatin1String(field.Name), value)
                                    .arg(field.Width)
                                    .arg(value.left(field.Width));
    }
    if (record.SetupFileName.isEmpty()) {
        package.Findings << QStringLiteral("SetupFileName is empty");
        // Without a setup name, the entry check below would have nothing to look for.
        return;
    }
    // Matches a whole entry name without letter case, so "SETUP.EXE" matches "setup.exe", but an
    // entry "bin/setup.exe" does not count.
    if (!entryNames.contains(record.SetupFileName, Qt::CaseInsensitive))
        package.Findings << QStringLiteral("the setup program \"%1\" is not at the top of the "
                                           "archive")
                                .arg(record.SetupFileName);
}

void PackageInspector::CheckSet(QList<InspectedPackage>& packages) {
    // Works in two passes. The first groups archive file names by lower-case PkgName and by
    // lower-case file name; the second reports every group with more than one member.
    QHash<QString, QStringList> archivesByName;
    QHash<QString, QStringList> archivesByServerName;
    for (const InspectedPackage& package : packages) {
        const QString archiveName = QFileInfo(package.Archive).fileName();
        // Packages without a PkgName are left out of the grouping, since CheckRecord already
        // reports them.
        if (!package.Record.PkgName.trimmed().isEmpty())
            archivesByName[package.Record.PkgName.toLower()] << archiveName;
        archivesByServerName[archiveName.toLower()] << archiveName;
    }
    for (InspectedPackage& package : packages) {
        const QString archiveName = QFileInfo(package.Archive).fileName();
        QStringList others = archivesByName.value(package.Record.PkgName.toLower());
        // removeOne drops only one copy of the package's own file name. A second archive with the
        // identical file name from another folder therefore still appears in the list.
        others.removeOne(archiveName);
        if (!others.isEmpty() && !package.Record.PkgName.trimmed().isEmpty())
            package.Findings << QStringLiteral("PkgName \"%1\" is used by %2 too")
                                    .arg(package.Record.PkgName, others.join(QLatin1String(", ")));
        QStringList sameServerName = archivesByServerName.value(archiveName.toLower());
        sameServerName.removeOne(archiveName);
        // For example, with "Maps.zip" and "maps.zip" in one set, each gets a finding naming the
        // other, since both share the lower-case name.
        if (!sameServerName.isEmpty())
            package.Findings << QStringLiteral("%1 has the same name in lower case")
                                    .arg(sameServerName.join(QLatin1String(", ")));
    }
}
