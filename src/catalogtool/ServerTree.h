#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// The files of the update server below its web root, as the programs fetch them: the
// catalogue, the package repository and the news switch.
class ServerTree {
public:
    explicit ServerTree(const QString& root) : FRoot(root) {}

    QString CatalogueFile() const;
    QString RepositoryFolder() const;
    QString NewsSwitchFile() const;
    // The name an archive is stored and requested under.
    static QString ServerName(const QString& archive);

    // The catalogue's bytes, made from the SHA-256 of each archive's copy by its source path.
    using CatalogueMaker = std::function<QByteArray(const QHash<QString, QString>& hashes)>;

    // Copies the archives into the repository under their server names, then replaces
    // the catalogue, then creates an empty news switch where none exists. Each file is
    // written beside its place and renamed over it when complete, so a failure (raised)
    // leaves every file of the tree whole; the catalogue comes last, so it never names an
    // archive that is not there yet. Archives already in the repository stay. The hashes
    // are those of the bytes written, so they hold for the copies the server offers.
    void Publish(const QStringList& archives, const CatalogueMaker& catalogue) const;

    // The archives whose server name the repository already holds with other bytes.
    // Caches between the server and the schools keep what they once fetched under a name,
    // so publishing such an archive in place would reach schools only in part. Raises when
    // a file cannot be read.
    QStringList ArchivesChangedUnderTheirName(const QStringList& archives) const;

private:
    static void MakeFolder(const QString& folder);
    // Returns the lower-case hexadecimal SHA-256 of the bytes copied.
    static QString CopyFile(const QString& source, const QString& target);
    static void WriteFile(const QString& target, const QByteArray& bytes);
    static bool SameBytes(const QString& first, const QString& second);

    QString FRoot;
};
