/*
 * Converts a package record between data set rows, "Key=Value" info text and field definitions
 * through one table of text fields and member pointers, so every conversion uses the same names,
 * widths and order. Version texts become keys of three-character groups that compare as plain
 * text, and keys turn back into dotted display versions. A package counts as installed when its
 * test file exists below the main directory; that file's version comes from PE version information
 * or from a companion ".version" file.
 */
#include "packages/PackageRecord.h"

#include "foundation/QnParam.h"
#include "foundation/QnStrings.h"
#include "platform/AnsiCodec.h"
#include "platform/DataSet.h"
#include "platform/FilePaths.h"
#include "platform/PeResources.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// A boolean column placed after the text fields; FromInfoText never sets it, so it is only carried
// between data sets.
const QString ReadmeField = QStringLiteral("_ReadmeExists");
// Each dotted part takes three characters of a key: "7" becomes "007".
constexpr int VersionPartWidth = 3;
constexpr int ComparedKeyLength = 9;

// An empty name passes, so a record without a zip or setup name is not refused.
bool IsSafeName(const QString& name) {
    return name.isEmpty() || FilePaths::IsBareFileName(name);
}

// A group of a version key written as a number without leading zeros; a group that is not
// a decimal number (such as "$1F" or "0x1", which would read as hexadecimal) gives nothing.
QString DecimalGroup(const QString& group) {
    // Only an optional sign and digits pass; toInt then drops leading zeros, so "010" gives "10"
    // and "000" gives "0".
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    return decimal.match(group).hasMatch() ? QString::number(group.toInt()) : QString();
}

// The first line of a version file, when it is a dotted version such as "2.1.0"; else empty.
QString ReadVersionFile(const QString& fileName) {
    // A longer first line is cut at this size before the dotted check.
    constexpr qint64 MaxVersionFileBytes = 256;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Section 0 ends at the first CR or LF, so both line endings work.
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
    const QString line =
        AnsiCodec::Decode(file.read(MaxVersionFileBytes)).section(lineBreak, 0, 0).trimmed();
    // Only digit groups joined by single dots pass: "2.1" is kept, while "v2.1" or "2.1-beta"
    // gives empty.
    static const QRegularExpression dotted(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return dotted.match(line).hasMatch() ? line : QString();
}

} // namespace

// The order here is the column order of FieldDefs and the walking order of every conversion; each
// width is that string field's size.
const std::array<PackageRecord::TextField, 14>& PackageRecord::TextFields() {
    static const std::array<TextField, 14> fields = {{
        {"PkgInfoVersion", 10, &PackageRecord::PkgInfoVersion},
        {"PkgName", 50, &PackageRecord::PkgName},
        {"AreaCode", 10, &PackageRecord::AreaCode},
        {"AreaName", 50, &PackageRecord::AreaName},
        {"Order", 10, &PackageRecord::Order},
        {"ZipName", 200, &PackageRecord::ZipName},
        {"ZipByteSize", 50, &PackageRecord::ZipByteSize},
        {"SWName", 50, &PackageRecord::SWName},
        {"SWUpdTestFile", 50, &PackageRecord::SWUpdTestFile},
        {"SWBinFile", 50, &PackageRecord::SWBinFile},
        {"SWVersion", 10, &PackageRecord::SWVersion},
        {"SetupFileName", 50, &PackageRecord::SetupFileName},
        {"DependencyList", 200, &PackageRecord::DependencyList},
        {"DepDate", 20, &PackageRecord::DepDate},
    }};
    return fields;
}

QList<FieldDef> PackageRecord::FieldDefs() {
    QList<FieldDef> defs;
    for (const TextField& field : TextFields())
        defs.append(FieldDef::String(QLatin1String(field.Name), field.Width));
    defs.append(FieldDef::Boolean(ReadmeField));
    return defs;
}

// Looks fields up by name, so a data set with fewer columns still fills what it has.
PackageRecord PackageRecord::FromDataSet(const DataSet& dataSet) {
    PackageRecord record;
    for (const TextField& field : TextFields()) {
        if (const Field* source = dataSet.FindField(QLatin1String(field.Name)))
            record.*field.Member = source->AsString();
    }
    if (const Field* readme = dataSet.FindField(ReadmeField))
        record.ReadmeExists = readme->AsBoolean();
    return record;
}

// Each field is looked up by name, and a field the data set lacks is skipped.
void PackageRecord::ToDataSet(DataSet& dataSet) const {
    // Made once: a fill calls this for every row.
    static const QStringList names = [] {
        QStringList list;
        for (const TextField& field : TextFields())
            list.append(QLatin1String(field.Name));
        return list;
    }();
    for (size_t i = 0; i < TextFields().size(); ++i) {
        if (Field* target = dataSet.FindField(names.at(qsizetype(i))))
            target->SetAsString(this->*TextFields().at(i).Member);
    }
    if (Field* readme = dataSet.FindField(ReadmeField))
        readme->SetAsBoolean(ReadmeExists);
}

PackageRecord PackageRecord::FromInfoText(const QString& text) {
    PackageRecord record;
    // A field leaves this list once it is assigned, so a later line with the same key finds no
    // match and is dropped.
    QList<const TextField*> unset;
    for (const TextField& field : TextFields())
        unset.append(&field);
    // "\r\n" is tried first, so a CRLF counts as one break rather than two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (const QString& line : text.split(lineBreak)) {
        // The split is at the first '=', so "SWName=a=b" gives "a=b"; neither key nor value is
        // trimmed, so " PkgName=x" matches no field.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals);
        for (qsizetype i = 0; i < unset.size(); ++i) {
            if (key.compare(QLatin1String(unset.at(i)->Name), Qt::CaseInsensitive) == 0) {
                record.*(unset.at(i)->Member) = line.mid(equals + 1);
                unset.removeAt(i);
                break;
            }
        }
    }
    return record;
}

PackageRecord PackageRecord::FromInfoFile(const QString& folder) {
    const QString path =
        FilePaths::ResolveCase(FilePaths::Join(folder, QStringLiteral("pkginfo.dat")));
    return FromInfoText(AnsiCodec::ReadTextFile(path));
}

bool PackageRecord::HasSafeFileNames() const {
    return IsSafeName(ZipName) && IsSafeName(SetupFileName);
}

// "a, b,,c" gives "a", "b", "", "c"; "a," gives only "a", because the rest after the last comma is
// blank.
QStringList CutPieces(const QString& text, QChar separator) {
    QStringList pieces;
    QString rest = text;
    while (!TrimText(rest).isEmpty()) {
        const qsizetype at = rest.indexOf(separator);
        pieces.append(TrimText(at < 0 ? rest : rest.left(at)));
        rest = at < 0 ? QString() : rest.mid(at + 1);
    }
    return pieces;
}

QStringList DependencyWalk(const QString& dependencyList) {
    return QStringList{QLatin1String(BasePackageName)} +
           CutPieces(dependencyList, QLatin1Char(','));
}

// An empty or blank version gives an empty key.
QString MakeVersionKey(const QString& version) {
    QString key;
    for (const QString& piece : CutPieces(version, QLatin1Char('.')))
        key += PadLeft(piece, QStringLiteral("0"), VersionPartWidth);
    return key;
}

// The key is read three characters at a time, and a shorter last group is read as it stands; a
// group that is not decimal adds nothing between its dots, and trailing dots are chopped, so
// "001002000" gives "1.2.0".
QString MakeDisplayVersion(const QString& key) {
    QString display;
    for (qsizetype at = 0; at < key.size(); at += VersionPartWidth) {
        display += DecimalGroup(TrimText(key.mid(at, VersionPartWidth)));
        display += QLatin1Char('.');
    }
    while (display.endsWith(QLatin1Char('.')))
        display.chop(1);
    return display;
}

// "1.2.10" against "1.10.0" compares "001002010" with "001010000", which is below 0, so the
// package is newer.
int CompareInstalledVersion(const QString& installedVersion, const QString& packageVersion) {
    return MakeVersionKey(installedVersion)
        .left(ComparedKeyLength)
        .compare(MakeVersionKey(packageVersion).left(ComparedKeyLength));
}

QString InstalledVersionText(bool hasTestFile, bool installed, const QString& version) {
    if (!hasTestFile)
        return QStringLiteral("n/a");
    if (!installed)
        return QStringLiteral("-");
    return version.isEmpty() ? QStringLiteral("?") : version;
}

// When SWBinFile equals SWVersion, including when both are empty, the package has no test file.
QString GetTestFile(const PackageRecord& record) {
    if (!record.SWUpdTestFile.isEmpty())
        return record.SWUpdTestFile;
    return record.SWBinFile == record.SWVersion ? QString() : record.SWBinFile;
}

// An empty test file short-circuits before any file system check.
bool IsPackageInstalled(const PackageRecord& record) {
    const QString testFile = GetTestFile(record);
    return !testFile.isEmpty() &&
           FilePaths::FileExistsAnyCase(FilePaths::Join(InstallParams->GetMainDir(), testFile));
}

// The case is resolved first, so both the PE check and the companion name start from the name
// found on disk.
QString GetFileVersionText(const QString& fileName) {
    const QString file = FilePaths::ResolveCase(fileName);
    if (PeResources(file).IsPe())
        return PeResources::FileVersionText(file);
    return ReadVersionFile(FilePaths::ResolveCase(file + QStringLiteral(".version")));
}
