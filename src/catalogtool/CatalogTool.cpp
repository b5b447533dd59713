#include "catalogtool/CatalogTool.h"

#include "packages/PackageRecord.h"
#include "packages/UtilZip.h"
#include "packages/Zip.h"
#include "platform/BinaryPacket.h"
#include "platform/DataSet.h"
#include "platform/FilePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <optional>

namespace {

const char* const UsageText = "usage: vorgo-catalog show FILE\n"
                              "       vorgo-catalog convert IN OUT --binary|--xml|--xml-utf8\n"
                              "       vorgo-catalog build FOLDER OUT [--binary|--xml]\n";

std::optional<PacketFormat> FormatOption(const QString& option) {
    if (option == QLatin1String("--binary"))
        return PacketFormat::Binary;
    if (option == QLatin1String("--xml"))
        return PacketFormat::Xml;
    if (option == QLatin1String("--xml-utf8"))
        return PacketFormat::XmlUtf8;
    return std::nullopt;
}

QString TypeName(const FieldDef& def) {
    switch (def.Type) {
    case FieldType::String:
        return QStringLiteral("string(%1)").arg(def.Size);
    case FieldType::WideString:
        return QStringLiteral("widestring(%1)").arg(def.Size);
    case FieldType::Integer:
        return QStringLiteral("integer(%1)").arg(def.Size);
    case FieldType::Unsigned:
        return QStringLiteral("unsigned(%1)").arg(def.Size);
    case FieldType::Boolean:
        return QStringLiteral("boolean");
    case FieldType::Float:
        return QStringLiteral("float(%1)").arg(def.Size);
    case FieldType::Bcd:
    case FieldType::FmtBcd:
        return QStringLiteral("bcd(%1,%2)").arg(def.Size).arg(def.Decimals);
    case FieldType::Date:
        return QStringLiteral("date");
    case FieldType::Time:
        return QStringLiteral("time");
    case FieldType::DateTime:
    case FieldType::SqlTimeStamp:
    case FieldType::SqlTimeStampOffset:
        return QStringLiteral("timestamp");
    case FieldType::Bytes:
    case FieldType::VarBytes:
        return QStringLiteral("bytes(%1)").arg(def.Size);
    case FieldType::Blob:
        return def.IsMemo() ? QStringLiteral("memo") : QStringLiteral("blob");
    }
    return QString();
}

QString ToAbsolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

int CatalogTool::Run(const QStringList& arguments) {
    QStringList positional;
    std::optional<PacketFormat> format;
    for (const QString& argument : arguments) {
        if (!argument.startsWith(QLatin1String("--"))) {
            positional.append(argument);
            continue;
        }
        format = FormatOption(argument);
        if (!format)
            return Usage(QStringLiteral("unknown option %1").arg(argument));
    }
    const QString command = positional.value(0);
    if (command == QLatin1String("show") && positional.size() == 2 && !format)
        return Show(ToAbsolute(positional.at(1)));
    if (command == QLatin1String("convert") && positional.size() == 3 && format)
        return Convert(ToAbsolute(positional.at(1)), ToAbsolute(positional.at(2)), *format);
    if (command == QLatin1String("build") && positional.size() == 3 &&
        format.value_or(PacketFormat::Binary) != PacketFormat::XmlUtf8)
        return Build(ToAbsolute(positional.at(1)), ToAbsolute(positional.at(2)),
                     format.value_or(PacketFormat::Binary));
    return Usage(command.isEmpty() ? QStringLiteral("no command")
                                   : QStringLiteral("wrong use of %1").arg(command));
}

int CatalogTool::Usage(const QString& problem) {
    FErr << "vorgo-catalog: " << problem << "\n" << UsageText;
    FErr.flush();
    return UsageError;
}

int CatalogTool::Show(const QString& fileName) {
    DataSet dataSet;
    try {
        dataSet.LoadFromFile(fileName);
    } catch (const Exception& error) {
        FErr << "vorgo-catalog: " << fileName << ": " << error.Message() << "\n";
        FErr.flush();
        return Failure;
    }
    QFile file(fileName);
    const bool binary = file.open(QIODevice::ReadOnly) && BinaryPacket::HasMagic(file.read(4));
    FOut << fileName << ": " << (binary ? "binary" : "XML") << " data packet, "
         << dataSet.FieldCount() << " fields, " << dataSet.RecordCount() << " rows\n";
    PrintFields(dataSet);
    PrintRows(dataSet);
    FOut.flush();
    return Success;
}

void CatalogTool::PrintFields(const DataSet& dataSet) {
    FOut << "Fields:\n";
    for (const FieldDef& def : dataSet.FieldDefs())
        FOut << "  " << def.Name.leftJustified(16) << " " << TypeName(def) << "\n";
}

void CatalogTool::PrintRows(DataSet& dataSet) {
    for (int row = 0; row < dataSet.RecordCount(); ++row) {
        FOut << "Row " << row + 1 << ":\n";
        for (int field = 0; field < dataSet.FieldCount(); ++field) {
            const QString value = dataSet.ValueAt(row, field).isValid() ? dataSet.TextAt(row, field)
                                                                        : QStringLiteral("(NULL)");
            FOut << "  " << dataSet.FieldDefs().at(field).Name.leftJustified(16) << " " << value
                 << "\n";
        }
    }
}

int CatalogTool::Convert(const QString& input, const QString& output, PacketFormat format) {
    try {
        DataSet dataSet;
        dataSet.LoadFromFile(input);
        dataSet.SaveToFile(output, format);
        FOut << output << ": " << dataSet.RecordCount() << " rows written\n";
        FOut.flush();
        return Success;
    } catch (const Exception& error) {
        FErr << "vorgo-catalog: " << error.Message() << "\n";
        FErr.flush();
        return Failure;
    }
}

int CatalogTool::Build(const QString& folder, const QString& output, PacketFormat format) {
    if (!QFileInfo(folder).isDir()) {
        FErr << "vorgo-catalog: " << folder << " is not a folder\n";
        FErr.flush();
        return Failure;
    }
    QStringList archives;
    ListFiles(FilePaths::Join(folder, QStringLiteral("*.zip")), FileAttr::AnyFile, archives, true);
    archives.sort(Qt::CaseInsensitive);
    if (archives.isEmpty()) {
        FErr << "vorgo-catalog: " << folder << " holds no package archives (*.zip)\n";
        FErr.flush();
        return Failure;
    }
    DataSet catalogue;
    catalogue.SetFieldDefs(PackageRecord::FieldDefs());
    catalogue.CreateDataSet();
    int failures = 0;
    for (const QString& archive : archives) {
        try {
            const PackageRecord record = ReadArchive(archive);
            catalogue.Append();
            record.ToDataSet(catalogue);
            catalogue.Post();
        } catch (const Exception& error) {
            FErr << "vorgo-catalog: " << archive << ": " << error.Message() << "\n";
            ++failures;
        }
    }
    FErr.flush();
    if (failures > 0) {
        FErr << "vorgo-catalog: " << failures << " archive(s) refused; " << output
             << " was not written\n";
        FErr.flush();
        return Failure;
    }
    try {
        catalogue.SaveToFile(output, format);
    } catch (const Exception& error) {
        FErr << "vorgo-catalog: " << error.Message() << "\n";
        FErr.flush();
        return Failure;
    }
    FOut << output << ": " << catalogue.RecordCount() << " packages written\n";
    FOut.flush();
    return Success;
}

// The record of an archive's package info file, checked for what the programs rely on.
PackageRecord CatalogTool::ReadArchive(const QString& archive) {
    const QString extraction = NewTempFolder();
    const auto removeExtraction = qScopeGuard([&] { QDir(extraction).removeRecursively(); });
    TZip zip;
    zip.ShowProgressDialog = false;
    zip.SetArchiveName(archive);
    zip.FileMasks << QStringLiteral("pkginfo.dat") << QStringLiteral("readme.txt");
    zip.ExtractFolder = extraction;
    zip.Extract();
    PackageRecord record = PackageRecord::FromInfoFile(extraction);
    if (!record.HasSafeFileNames())
        throw Exception(QStringLiteral("ZipName and SetupFileName must be plain file names"));
    const QString archiveName = QFileInfo(archive).fileName();
    if (record.ZipName.compare(archiveName, Qt::CaseInsensitive) != 0)
        throw Exception(
            QStringLiteral("ZipName \"%1\" does not name the archive itself").arg(record.ZipName));
    record.ZipByteSize = QString::number(QFileInfo(archive).size());
    record.ReadmeExists =
        FilePaths::FileExistsAnyCase(FilePaths::Join(extraction, QStringLiteral("readme.txt")));
    return record;
}
