/*
 * Lays out the update server's files under one root folder and writes them. Publish copies each
 * archive into the repository through CopyFile, which hashes the bytes as it writes them. It
 * passes those hashes to the caller's catalogue maker, then writes the catalogue and, only if
 * missing, the news switch. ArchivesChangedUnderTheirName compares archives with their published
 * copies through SameBytes. Every write goes through QSaveFile, and every failure raises an
 * exception instead of returning a status.
 */
#include "catalogtool/ServerTree.h"

#include "platform/Exceptions.h"
#include "platform/FileErrors.h"
#include "platform/FilePaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Files are read in 1 MiB pieces, so neither copying nor comparing holds a whole archive in
// memory.
constexpr qint64 CopyChunk = 1 << 20;

} // namespace

QString ServerTree::CatalogueFile() const {
    return FilePaths::Join(FRoot, QStringLiteral("_updates/quendra-suite/ziplist.cds"));
}

QString ServerTree::RepositoryFolder() const {
    return FilePaths::Join(FRoot, QStringLiteral("_updates/quendra-suite/repos"));
}

QString ServerTree::NewsSwitchFile() const {
    return FilePaths::Join(FRoot, QStringLiteral("_updates/note/news/news.switch"));
}

// Keeps only the file name, lower-cased: "/in/Maps.ZIP" is stored as "maps.zip". Archives that
// differ only in letter case therefore share one server name.
QString ServerTree::ServerName(const QString& archive) {
    return QFileInfo(archive).fileName().toLower();
}

void ServerTree::Publish(const QStringList& archives, const CatalogueMaker& catalogue) const {
    MakeFolder(RepositoryFolder());
    // Keyed by the source path as given. An archive listed twice is copied twice but keeps a
    // single entry.
    QHash<QString, QString> hashes;
    for (const QString& archive : archives)
        hashes.insert(archive,
                      CopyFile(archive, FilePaths::Join(RepositoryFolder(), ServerName(archive))));
    WriteFile(CatalogueFile(), catalogue(hashes));
    const QString newsSwitch = NewsSwitchFile();
    // An existing switch keeps its content. Its folder is created here because it lies outside the
    // repository folder made above.
    if (!QFileInfo::exists(newsSwitch)) {
        MakeFolder(QFileInfo(newsSwitch).path());
        WriteFile(newsSwitch, QByteArray());
    }
}

QStringList ServerTree::ArchivesChangedUnderTheirName(const QStringList& archives) const {
    QStringList changed;
    for (const QString& archive : archives) {
        const QFileInfo published(FilePaths::Join(RepositoryFolder(), ServerName(archive)));
        // Archives not yet published are not counted as changed.
        if (published.exists() && !SameBytes(archive, published.filePath()))
            changed.append(archive);
    }
    return changed;
}

bool ServerTree::SameBytes(const QString& first, const QString& second) {
    // A missing or non-regular published copy, or a size difference, settles the answer before
    // either file is opened.
    if (!QFileInfo(second).isFile() || QFileInfo(first).size() != QFileInfo(second).size())
        return false;
    QFile a(first);
    QFile b(second);
    if (!a.open(QIODevice::ReadOnly))
        throw FileOpenError(first);
    if (!b.open(QIODevice::ReadOnly))
        throw FileOpenError(second);
    // With equal sizes, both files normally end together. The loop still runs until both are at
    // their end.
    while (!a.atEnd() || !b.atEnd()) {
        const QByteArray chunkA = a.read(CopyChunk);
        const QByteArray chunkB = b.read(CopyChunk);
        // A read error raises an exception rather than counting as a difference.
        if (a.error() != QFileDevice::NoError)
            throw EInOutError(
                QStringLiteral("Cannot read file \"%1\". %2").arg(first, a.errorString()));
        if (b.error() != QFileDevice::NoError)
            throw EInOutError(
                QStringLiteral("Cannot read file \"%1\". %2").arg(second, b.errorString()));
        if (chunkA != chunkB)
            return false;
    }
    return true;
}

void ServerTree::MakeFolder(const QString& folder) {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw EFCreateError(QStringLiteral("Cannot create folder \"%1\"").arg(folder));
}

QString ServerTree::CopyFile(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw FileOpenError(source);
    QSaveFile out(target);
    // If anything below throws before commit, the QSaveFile is destroyed uncommitted and its
    // temporary file is discarded. Any earlier target is left as it was.
    if (!out.open(QIODevice::WriteOnly))
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(target, out.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(CopyChunk);
        // An empty chunk alone can simply mean the end of the file; only with an error set is it a
        // read failure.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            throw EInOutError(
                QStringLiteral("Cannot read file \"%1\". %2").arg(source, in.errorString()));
        if (out.write(chunk) != chunk.size())
            throw EFCreateError(
                QStringLiteral("Cannot write file \"%1\". %2").arg(target, out.errorString()));
        // Hashed after a successful write, so the digest covers exactly the bytes written.
        hash.addData(chunk);
    }
    if (!out.commit())
        throw EFCreateError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(target, out.errorString()));
    return QString::fromLatin1(hash.result().toHex());
}

void ServerTree::WriteFile(const QString& target, const QByteArray& bytes) {
    QSaveFile out(target);
    // Stops at the first failing step, so errorString describes that step. An empty byte array
    // produces an empty file.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(target, out.errorString()));
}
