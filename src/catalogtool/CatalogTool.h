#pragma once

#include "platform/DataPacket.h"

#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>

class DataSet;
class ServerTree;
struct InspectedPackage;

// vorgo-catalog, the maker's and support's tool for package catalogues and snapshots:
//   show FILE                          fields and visible rows, either encoding
//   convert IN OUT --binary|--xml|--xml-utf8
//   build FOLDER OUT [--binary|--xml]  a catalogue from the archives of a folder
//   publish FOLDER SERVER_ROOT         the update server's files, from checked archives
//           [--replace-changed-archives]
//   keygen PRIVATE_KEY PUBLIC_KEY      a key pair for signing catalogues
//   sign PRIVATE_KEY FILE [--valid-days N]
//                                      FILE.sig, the signature of a published file
//   status UPDATE_FOLDER [--json]      the workstations' state files, one table
class CatalogTool {
public:
    static constexpr int Success = 0;
    static constexpr int Failure = 1;
    static constexpr int UsageError = 2;

    CatalogTool(QTextStream& out, QTextStream& err) : FOut(out), FErr(err) {}

    // Runs one command (the arguments after the program name); returns the exit code.
    int Run(const QStringList& arguments);

private:
    int Show(const QString& fileName);
    int Convert(const QString& input, const QString& output, PacketFormat format);
    int Build(const QString& folder, const QString& output, PacketFormat format);
    int Publish(const QString& folder, const QString& serverRoot, PacketFormat format,
                bool replaceChanged);
    int CheckChangedArchives(const ServerTree& tree, const QStringList& archives,
                             bool replaceChanged);
    int Keygen(const QString& privateKeyFile, const QString& publicKeyFile);
    int Sign(const QString& privateKeyFile, const QString& catalogueFile, int validDays);
    int Status(const QString& zipFolder, bool json);
    static bool WriteNewFile(const QString& fileName, const QByteArray& bytes,
                             QFile::Permissions rights, QString& error);
    std::optional<QStringList> ListArchives(const QString& folder);
    QList<InspectedPackage> InspectAll(const QStringList& archives, int& refused);
    // Given the archives' hashes (by archive path), the catalogue lists them too.
    static void FillCatalogue(DataSet& catalogue, const QList<InspectedPackage>& packages,
                              const QHash<QString, QString>& hashes = {});
    void PrintFields(const DataSet& dataSet);
    void PrintRows(DataSet& dataSet);
    int Usage(const QString& problem);
    // Reports a failure of the command; returns the exit code.
    int Fail(const QString& problem);

    QTextStream& FOut;
    QTextStream& FErr;
};
