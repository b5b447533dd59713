/*
 * Runs one command of a command-line tool per call. Run sorts the arguments into positional words
 * and options, checks that each option belongs to its command, then calls one handler. Each
 * handler writes results to FOut and errors to FErr and returns Success, Failure or UsageError as
 * the exit code. Show and Convert load a data packet through DataSet. Build and Publish list a
 * folder's *.zip archives, inspect each through PackageInspector and fill a catalogue DataSet from
 * the package records, while Keygen, Sign and Status cover key pairs, .sig files and the
 * WorkstationTable of an update folder.
 */
#include "catalogtool/CatalogTool.h"

#include "catalogtool/PackageInspector.h"
#include "catalogtool/ServerTree.h"
#include "catalogtool/WorkstationTable.h"
#include "packages/ArchiveHash.h"
#include "packages/CatalogueSignature.h"
#include "packages/PackageRecord.h"
#include "packages/UtilZip.h"
#include "platform/BinaryPacket.h"
#include "platform/DataSet.h"
#include "platform/FilePaths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <optional>

namespace {

// Printed in full to FOut on --help and to FErr after every usage problem; the option spellings
// here must match the constants below and the tests in Run.
const char* const UsageText =
    "usage: vorgo-catalog show FILE\n"
    "       vorgo-catalog convert IN OUT --binary|--xml|--xml-utf8\n"
    "       vorgo-catalog build FOLDER OUT [--binary|--xml]\n"
    "       vorgo-catalog publish FOLDER SERVER_ROOT [--binary|--xml]\n"
    "                             [--replace-changed-archives]\n"
    "       vorgo-catalog keygen PRIVATE_KEY PUBLIC_KEY\n"
    "       vorgo-catalog sign PRIVATE_KEY FILE [--valid-days N]\n"
    "       vorgo-catalog status UPDATE_FOLDER [--json]\n"
    "       vorgo-catalog --help | --version\n"
    "\n"
    "show     prints the fields and rows of a catalogue or snapshot, binary or XML\n"
    "convert  rewrites a catalogue or snapshot in another encoding\n"
    "build    writes a catalogue of the package archives (*.zip) of FOLDER\n"
    "publish  checks the package archives of FOLDER and lays out the update server's\n"
    "         files below SERVER_ROOT: _updates/quendra-suite/ziplist.cds, the archives\n"
    "         in _updates/quendra-suite/repos/ and _updates/note/news/news.switch;\n"
    "         refuses an archive whose lower-cased name repos/ already holds with other\n"
    "         content (caching proxies keep the old bytes under that name; give a changed\n"
    "         archive a new name), unless --replace-changed-archives is given\n"
    "keygen   writes a new Ed25519 key pair: PRIVATE_KEY (PEM, readable by its owner only;\n"
    "         keep it off the update server) and PUBLIC_KEY, the line for the setting\n"
    "         CataloguePublicKey of section [Param] in the workstations' vorgo.ini;\n"
    "         refuses to overwrite either file\n"
    "sign     writes FILE.sig beside FILE (the catalogue, the news switch): the signature\n"
    "         of its exact bytes, of the time of signing and of an expiry N days later\n"
    "         (default 30, at most 3650); sign again after every publish and before the\n"
    "         expiry\n"
    "status   one line per workstation whose state file is in UPDATE_FOLDER/postazioni/\n"
    "         (the updater writes it after each install run, the lookup after each look),\n"
    "         tab-separated under a header: HOST, LAST_LOOK and LAST_INSTALL (UTC), RESULT\n"
    "         of the last install run (ok, skipped N, failed PACKAGE: MESSAGE, stopped), then\n"
    "         one column per package: the installed version (- not installed or not known\n"
    "         there, ? no version, n/a no test file), followed by <F when the update folder\n"
    "         has a newer one and <S when the server does, <FS for both; newer than the\n"
    "         newest version any workstation recorded there at its last look or install run\n"
    "         (no archive is read and no server asked); - for no value; --json gives the\n"
    "         same as a JSON object. A state file that is damaged, longer than 256 KB, a\n"
    "         link or not a regular file is skipped with a message on standard error and\n"
    "         the exit status is 1; 2 when UPDATE_FOLDER is not a folder\n";

// Used by sign when --valid-days is absent; Run refuses values outside 1..MaxValidDays, for
// example 0 or 3651, before any file is opened.
constexpr int DefaultValidDays = 30;
constexpr int MaxValidDays = 3650;
const QLatin1String ValidDaysOption("--valid-days");

// Plain char pointers because they are also streamed into messages; Run compares them by wrapping
// them in QLatin1String.
const char* const ReplaceChangedOption = "--replace-changed-archives";
const char* const JsonOption = "--json";

// Maps one of the three encoding switches to a PacketFormat; any other text gives nullopt, which
// Run reports as an unknown option.
std::optional<PacketFormat> FormatOption(const QString& option) {
    if (option == QLatin1String("--binary"))
        return PacketFormat::Binary;
    if (option == QLatin1String("--xml"))
        return PacketFormat::Xml;
    if (option == QLatin1String("--xml-utf8"))
        return PacketFormat::XmlUtf8;
    return std::nullopt;
}

// Label for show's field list: sized kinds carry def.Size, so a string field of size 20 prints
// string(20); both BCD kinds add Decimals, as in bcd(10,2), and the three timestamp kinds share
// one label.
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
    // Reached only for a FieldType value outside the cases above, which then prints an empty
    // label.
    return QString();
}

// Each path argument is resolved against the current directory once, so every later message and
// file call uses the full path.
QString ToAbsolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

int CatalogTool::Run(const QStringList& arguments) {
    // --help and --version count only as the sole argument; beside anything else they reach the
    // option loop and are refused as unknown options.
    if (arguments == QStringList{QStringLiteral("--help")}) {
        FOut << UsageText;
        FOut.flush();
        return Success;
    }
    if (arguments == QStringList{QStringLiteral("--version")}) {
        FOut << "vorgo-catalog " << VORGO_VERSION << "\n";
        FOut.flush();
        return Success;
    }
    QStringList positional;
    std::optional<PacketFormat> format;
    std::optional<int> validDays;
    bool replaceChanged = false;
    bool json = false;
    // Options may stand anywhere among the positional words; a later format switch replaces an
    // earlier one because format is simply reassigned.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!argument.startsWith(QLatin1String("--"))) {
            positional.append(argument);
            continue;
        }
        if (argument == ValidDaysOption) {
            bool number = false;
            // The value is the next argument, taken by advancing i; past the end value() yields an
            // empty string whose toInt fails, so a trailing --valid-days is refused.
            validDays = arguments.value(++i).toInt(&number);
            if (!number || *validDays < 1 || *validDays > MaxValidDays)
                return Usage(QStringLiteral("%1 needs a number of days from 1 to %2")
                                 .arg(ValidDaysOption)
                                 .arg(MaxValidDays));
            continue;
        }
        if (argument == QLatin1String(ReplaceChangedOption)) {
            replaceChanged = true;
            continue;
        }
        if (argument == QLatin1String(JsonOption)) {
            json = true;
            continue;
        }
        format = FormatOption(argument);
        if (!format)
            return Usage(QStringLiteral("unknown option %1").arg(argument));
    }
    // Option ownership is checked after the loop because the command word may come after its
    // options, as in --json status FOLDER.
    const QString command = positional.value(0);
    if (validDays && command != QLatin1String("sign"))
        return Usage(QStringLiteral("wrong use of %1").arg(command));
    if (replaceChanged && command != QLatin1String("publish"))
        return Usage(QStringLiteral("%1 is an option of publish only").arg(ReplaceChangedOption));
    if (json && command != QLatin1String("status"))
        return Usage(QStringLiteral("%1 is an option of status only").arg(JsonOption));
    // Each command needs an exact count of positional words and takes a format switch only where
    // it uses one; any mismatch falls through to the final usage message.
    if (command == QLatin1String("show") && positional.size() == 2 && !format)
        return Show(ToAbsolute(positional.at(1)));
    if (command == QLatin1String("convert") && positional.size() == 3 && format)
        return Convert(ToAbsolute(positional.at(1)), ToAbsolute(positional.at(2)), *format);
    // build and publish default to binary and refuse --xml-utf8, which only convert accepts.
    if (command == QLatin1String("build") && positional.size() == 3 &&
        format.value_or(PacketFormat::Binary) != PacketFormat::XmlUtf8)
        return Build(ToAbsolute(positional.at(1)), ToAbsolute(positional.at(2)),
                     format.value_or(PacketFormat::Binary));
    if (command == QLatin1String("publish") && positional.size() == 3 &&
        format.value_or(PacketFormat::Binary) != PacketFormat::XmlUtf8)
        return Publish(ToAbsolute(positional.at(1)), ToAbsolute(positional.at(2)),
                       format.value_or(PacketFormat::Binary), replaceChanged);
    if (command == QLatin1String("keygen") && positional.size() == 3 && !format)
        return Keygen(ToAbsolute(positional.at(1)), ToAbsolute(positional.at(2)));
    if (command == QLatin1String("sign") && positional.size() == 3 && !format)
        return Sign(ToAbsolute(positional.at(1)), ToAbsolute(positional.at(2)),
                    validDays.value_or(DefaultValidDays));
    if (command == QLatin1String("status") && positional.size() == 2 && !format)
        return Status(ToAbsolute(positional.at(1)), json);
    return Usage(command.isEmpty() ? QStringLiteral("no command")
                                   : QStringLiteral("wrong use of %1").arg(command));
}

// Writes the problem and then the whole usage text to standard error; exit code 2 separates a
// wrong command line from a failed command.
int CatalogTool::Usage(const QString& problem) {
    FErr << "vorgo-catalog: " << problem << "\n" << UsageText;
    FErr.flush();
    return UsageError;
}

// Loading first means an unreadable or malformed file is reported on FErr before anything reaches
// FOut.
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
    // The encoding label comes from a second read of the first four bytes checked against the
    // binary packet magic; any other start, or a failed open, is labelled XML.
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

// Rows are numbered from 1, and a value that is not valid prints as (NULL), so a missing value
// stays distinct from an empty string.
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

// One try block covers loading and saving, so a failure in either gives the same one-line message
// and exit code 1; the row count is printed only after the save returned.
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

// Gives the folder's *.zip files sorted without regard to case, so catalogue order does not follow
// the directory listing; gives nullopt after a message when folder is not a directory or holds
// none.
std::optional<QStringList> CatalogTool::ListArchives(const QString& folder) {
    if (!QFileInfo(folder).isDir()) {
        FErr << "vorgo-catalog: " << folder << " is not a folder\n";
        FErr.flush();
        return std::nullopt;
    }
    QStringList archives;
    ListFiles(FilePaths::Join(folder, QStringLiteral("*.zip")), FileAttr::AnyFile, archives, true);
    archives.sort(Qt::CaseInsensitive);
    if (archives.isEmpty()) {
        FErr << "vorgo-catalog: " << folder << " holds no package archives (*.zip)\n";
        FErr.flush();
        return std::nullopt;
    }
    return archives;
}

// Every archive's package, with the findings of the whole set; the archives that cannot be
// read at all are reported and counted in refused.
QList<InspectedPackage> CatalogTool::InspectAll(const QStringList& archives, int& refused) {
    // Inspection goes on past failures so every unreadable archive is reported in one run;
    // CheckSet then sees only the packages that could be read.
    QList<InspectedPackage> packages;
    refused = 0;
    for (const QString& archive : archives) {
        try {
            packages.append(PackageInspector::Inspect(archive));
        } catch (const Exception& error) {
            FErr << "vorgo-catalog: " << archive << ": " << error.Message() << "\n";
            ++refused;
        }
    }
    PackageInspector::CheckSet(packages);
    FErr.flush();
    return packages;
}

// Unreadable archives stop the build, but findings are printed only as warnings here, whereas
// Publish counts each package with findings as refused.
int CatalogTool::Build(const QString& folder, const QString& output, PacketFormat format) {
    const std::optional<QStringList> archives = ListArchives(folder);
    if (!archives)
        return Failure;
    int refused = 0;
    const QList<InspectedPackage> packages = InspectAll(*archives, refused);
    if (refused > 0) {
        FErr << "vorgo-catalog: " << refused << " archive(s) refused; " << output
             << " was not written\n";
        FErr.flush();
        return Failure;
    }
    for (const InspectedPackage& package : packages) {
        for (const QString& finding : package.Findings)
            FErr << "vorgo-catalog: warning: " << package.Archive << ": " << finding << "\n";
    }
    FErr.flush();
    // No hashes are passed, so a built catalogue lacks the hash column that a published one
    // carries.
    try {
        DataSet catalogue;
        FillCatalogue(catalogue, packages);
        catalogue.SaveToFile(output, format);
    } catch (const Exception& error) {
        FErr << "vorgo-catalog: " << error.Message() << "\n";
        FErr.flush();
        return Failure;
    }
    FOut << output << ": " << packages.size() << " packages written\n";
    FOut.flush();
    return Success;
}

// All checks run before anything is written: unreadable archives, packages with findings and
// changed archive names all add to refused, so one run reports them all and publishes nothing if
// any is counted.
int CatalogTool::Publish(const QString& folder, const QString& serverRoot, PacketFormat format,
                         bool replaceChanged) {
    const std::optional<QStringList> archives = ListArchives(folder);
    if (!archives)
        return Failure;
    int refused = 0;
    const QList<InspectedPackage> packages = InspectAll(*archives, refused);
    for (const InspectedPackage& package : packages) {
        for (const QString& finding : package.Findings)
            FErr << "vorgo-catalog: " << package.Archive << ": " << finding << "\n";
        if (!package.Findings.isEmpty())
            ++refused;
    }
    const ServerTree tree(serverRoot);
    try {
        // An exception while comparing against the server tree ends the command with exit code 1
        // before the refusal total is printed.
        refused += CheckChangedArchives(tree, *archives, replaceChanged);
    } catch (const Exception& error) {
        return Fail(error.Message());
    }
    if (refused > 0) {
        FErr << "vorgo-catalog: " << refused << " package(s) refused; nothing was published\n";
        FErr.flush();
        return Failure;
    }
    try {
        // The catalogue is built inside the callback because the hashes come from the tree's
        // publish step; they are looked up by archive path, so a package with no entry gets an
        // empty hash string.
        tree.Publish(*archives, [&](const QHash<QString, QString>& hashes) {
            DataSet catalogue;
            FillCatalogue(catalogue, packages, hashes);
            return catalogue.SaveToBytes(format);
        });
    } catch (const Exception& error) {
        FErr << "vorgo-catalog: " << error.Message() << "\n";
        FErr.flush();
        return Failure;
    }
    FOut << tree.CatalogueFile() << ": " << packages.size() << " packages published\n";
    FOut.flush();
    return Success;
}

// An archive name once published keeps its bytes: reports every archive that would change
// them, as a refusal (counted in the result) or, when replacing is asked for, as a warning.
int CatalogTool::CheckChangedArchives(const ServerTree& tree, const QStringList& archives,
                                      bool replaceChanged) {
    // Every changed archive is reported on its own line before anything is counted.
    const QStringList changed = tree.ArchivesChangedUnderTheirName(archives);
    for (const QString& archive : changed) {
        const QString name = ServerTree::ServerName(archive);
        if (replaceChanged)
            FErr << "vorgo-catalog: warning: " << archive << ": replaces " << name
                 << " in the repository; caching proxies may go on serving the old bytes\n";
        else
            FErr << "vorgo-catalog: " << archive << ": the repository already holds " << name
                 << " with other content; publish the changed archive under a new name, or give "
                 << ReplaceChangedOption << "\n";
    }
    FErr.flush();
    // When replacing is allowed the archives only draw warnings and the result is 0; otherwise
    // each counts one refusal, so two changed names return 2.
    return replaceChanged ? 0 : int(changed.size());
}

void CatalogTool::FillCatalogue(DataSet& catalogue, const QList<InspectedPackage>& packages,
                                const QHash<QString, QString>& hashes) {
    // The hash field is added only when hashes are given, so build and publish give different
    // field lists from the same records.
    QList<FieldDef> fields = PackageRecord::FieldDefs();
    if (!hashes.isEmpty())
        fields.append(ArchiveHash::FieldDefinition());
    // Field definitions must be set before CreateDataSet; each row is then Append, the record's
    // fields, the optional hash, then Post.
    catalogue.SetFieldDefs(fields);
    catalogue.CreateDataSet();
    for (const InspectedPackage& package : packages) {
        catalogue.Append();
        package.Record.ToDataSet(catalogue);
        if (!hashes.isEmpty())
            catalogue.FieldByName(ArchiveHash::FieldName())
                .SetAsString(hashes.value(package.Archive));
        catalogue.Post();
    }
}

// Both targets are checked before any key is generated; a dangling link is refused as well because
// QFileInfo::exists follows links and reports false for it.
int CatalogTool::Keygen(const QString& privateKeyFile, const QString& publicKeyFile) {
    if (privateKeyFile == publicKeyFile)
        return Usage(QStringLiteral("the two key files must differ"));
    for (const QString& fileName : {privateKeyFile, publicKeyFile}) {
        if (QFileInfo::exists(fileName) || QFileInfo(fileName).isSymLink())
            return Fail(QStringLiteral("%1 already exists; no key was written").arg(fileName));
    }
    const CatalogueSigningKeys keys = CatalogueSigningKeys::Generate();
    QString error;
    // The private key is created readable and writable by its owner alone.
    if (!WriteNewFile(privateKeyFile, keys.PrivateKeyPem, QFile::ReadOwner | QFile::WriteOwner,
                      error))
        return Fail(error);
    const QFile::Permissions readable =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    // When the public key cannot be written, the private key just created is removed, so a failed
    // run leaves neither file behind.
    if (!WriteNewFile(publicKeyFile, keys.PublicKeyLine.toLatin1() + '\n', readable, error)) {
        QFile::remove(privateKeyFile);
        return Fail(error);
    }
    FOut << privateKeyFile << ": private key, for signing only (keep it secret)\n"
         << publicKeyFile
         << ": public key, for vorgo.ini: [Param] CataloguePublicKey=" << keys.PublicKeyLine
         << "\n";
    FOut.flush();
    return Success;
}

// Creates fileName, which must not exist yet, with exactly the given rights.
bool CatalogTool::WriteNewFile(const QString& fileName, const QByteArray& bytes,
                               QFile::Permissions rights, QString& error) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, rights)) {
        error = QStringLiteral("cannot create %1: %2").arg(fileName, file.errorString());
        return false;
    }
    if (file.setPermissions(rights) && file.write(bytes) == bytes.size() && file.flush())
        return true;
    error = QStringLiteral("cannot write %1: %2").arg(fileName, file.errorString());
    file.remove();
    return false;
}

// Both files are opened before signing so each missing one fails with its own message; the
// signature covers the exact bytes read, the current UTC time and an expiry validDays later, 30
// days by default.
int CatalogTool::Sign(const QString& privateKeyFile, const QString& catalogueFile, int validDays) {
    QFile key(privateKeyFile);
    if (!key.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("cannot read %1: %2").arg(privateKeyFile, key.errorString()));
    QFile catalogue(catalogueFile);
    if (!catalogue.open(QIODevice::ReadOnly))
        return Fail(
            QStringLiteral("cannot read %1: %2").arg(catalogueFile, catalogue.errorString()));
    const QString signatureFile = catalogueFile + QStringLiteral(".sig");
    try {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const CatalogueSignature signature = CatalogueSignature::Sign(
            key.readAll(), catalogue.readAll(), now, now.addDays(validDays));
        // QSaveFile writes a temporary file and replaces FILE.sig only on commit, so a failed
        // write leaves a previous signature unchanged.
        QSaveFile output(signatureFile);
        if (!output.open(QIODevice::WriteOnly) || output.write(signature.ToFileBytes()) < 0 ||
            !output.commit())
            return Fail(
                QStringLiteral("cannot write %1: %2").arg(signatureFile, output.errorString()));
        FOut << signatureFile << ": signed at "
             << CatalogueSignature::TimeText(signature.SignedAt()) << ", expires at "
             << CatalogueSignature::TimeText(*signature.ExpiresAt()) << "\n";
        FOut.flush();
        return Success;
    } catch (const Exception& error) {
        // Exceptions thrown while signing or writing are reported under the private key file's
        // name.
        return Fail(QStringLiteral("%1: %2").arg(privateKeyFile, error.Message()));
    }
}

int CatalogTool::Fail(const QString& problem) {
    FErr << "vorgo-catalog: " << problem << "\n";
    FErr.flush();
    return Failure;
}

// A path that is not a folder exits with the usage code 2; skipped state files are listed on FErr,
// the table of the rest is still printed, and the exit code is then 1.
int CatalogTool::Status(const QString& zipFolder, bool json) {
    if (!QFileInfo(zipFolder).isDir()) {
        FErr << "vorgo-catalog: " << zipFolder << " is not a folder\n";
        FErr.flush();
        return UsageError;
    }
    const WorkstationTable table = WorkstationTable::Read(zipFolder);
    for (const WorkstationTable::SkippedFile& skipped : table.Skipped())
        FErr << "vorgo-catalog: skipped " << skipped.File << ": " << skipped.Reason << "\n";
    FErr.flush();
    // With --json the table's JSON object is printed as indented UTF-8 text; otherwise the
    // tab-separated text form.
    FOut << (json ? QString::fromUtf8(QJsonDocument(table.ToJson()).toJson()) : table.ToText());
    FOut.flush();
    return table.Skipped().isEmpty() ? Success : Failure;
}
