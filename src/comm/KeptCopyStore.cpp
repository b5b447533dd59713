#include "comm/KeptCopyStore.h"

#include "foundation/QnFolders.h"
#include "foundation/QnUtils.h"
#include "foundation/Settings.h"
#include "platform/FilePaths.h"
#include "platform/SharedFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <curl/curl.h>

#include <algorithm>
#include <ctime>
#include <exception>

namespace {

const QByteArray RecordHeader = "vorgo-kept-copy 1";
const QByteArray RecordSuffix = ".kept";
constexpr qsizetype kMaxValidatorBytes = 512;
constexpr qsizetype kMaxNameBytes = 64;
// A record holds an address and two validators besides a few short lines.
constexpr qint64 kMaxRecordBytes = 16 * 1024;

QByteArray Sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

bool IsPrintable(const QByteArray& value, char lowest) {
    if (value.isEmpty() || value.size() > kMaxValidatorBytes)
        return false;
    for (const char c : value) {
        if (c < lowest || c > '~')
            return false;
    }
    return true;
}

// An entity tag as a header may carry it: visible ASCII only.
QByteArray UsableETag(const QByteArray& etag) {
    return IsPrintable(etag, '!') ? etag : QByteArray();
}

// A Last-Modified date serves as a validator only when it lies at least a second before the
// response's Date and before this computer's clock. A file changed again within the second it
// was sent keeps its date, and a request asking whether it changed since then would be told it
// had not; and a date still to come would have the server answer every later request with
// 304 Not Modified, also after the file changed. Without a Date only the clock counts.
QByteArray UsableLastModified(const QByteArray& lastModified, const QByteArray& date) {
    if (!IsPrintable(lastModified, ' '))
        return QByteArray();
    const time_t modified = curl_getdate(lastModified.constData(), nullptr);
    if (modified < 0)
        return QByteArray();
    time_t limit = std::time(nullptr);
    const time_t sent = date.isEmpty() ? -1 : curl_getdate(date.constData(), nullptr);
    if (sent >= 0)
        limit = std::min(limit, sent);
    return modified < limit ? lastModified : QByteArray();
}

// A readable name for the files of an address: its last path segment, safe characters only,
// and part of the hash of the whole address, so that two addresses never share files.
QString FileStem(const QString& url) {
    QString segment = url.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
    segment = segment.section(QLatin1Char('/'), -1).left(kMaxNameBytes);
    for (QChar& c : segment) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('.') &&
            c != QLatin1Char('-'))
            c = QLatin1Char('_');
    }
    return segment + QLatin1Char('-') + QString::fromLatin1(Sha256Hex(url.toUtf8()).left(16));
}

std::optional<QMap<QByteArray, QByteArray>> ParseRecord(const QByteArray& text) {
    if (!text.endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    if (lines.isEmpty() || lines.first() != RecordHeader)
        return std::nullopt;
    QMap<QByteArray, QByteArray> values;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype blank = lines[i].indexOf(' ');
        const QByteArray key = lines[i].left(blank);
        if (blank < 0 || values.contains(key))
            return std::nullopt;
        values.insert(key, lines[i].mid(blank + 1));
    }
    return values;
}

QByteArray RecordText(const QString& url, const QByteArray& bytes, const QByteArray& etag,
                      const QByteArray& lastModified) {
    QByteArray text = RecordHeader + "\nurl " + url.toUtf8() + '\n';
    if (!etag.isEmpty())
        text += "etag " + etag + '\n';
    if (!lastModified.isEmpty())
        text += "last-modified " + lastModified + '\n';
    return text + "size " + QByteArray::number(bytes.size()) + "\nsha256 " + Sha256Hex(bytes) +
           '\n';
}

} // namespace

KeptCopyStore::KeptCopyStore(QString folder) : FFolder(std::move(folder)) {
}

QString KeptCopyStore::DefaultFolder() {
    return FilePaths::Join(GetDataDir(), QStringLiteral("cache"));
}

QString KeptCopyStore::BytesFileName(const QString& url) const {
    return FilePaths::Join(FFolder, FileStem(url));
}

QString KeptCopyStore::RecordFileName(const QString& url) const {
    return BytesFileName(url) + QString::fromLatin1(RecordSuffix);
}

std::optional<KeptCopyStore::Copy> KeptCopyStore::Find(const QString& url, qint64 maxBytes) const {
    const std::optional<QByteArray> recordText =
        SharedFile::Read(RecordFileName(url), kMaxRecordBytes);
    const auto record = recordText ? ParseRecord(*recordText) : std::nullopt;
    if (!record || record->value("url") != url.toUtf8())
        return std::nullopt;
    bool validSize = false;
    const qint64 size = record->value("size").toLongLong(&validSize);
    if (!validSize || size < 0 || (maxBytes >= 0 && size > maxBytes))
        return std::nullopt;
    Copy copy;
    copy.ETag = UsableETag(record->value("etag"));
    copy.LastModified = UsableLastModified(record->value("last-modified"), QByteArray());
    if (copy.ETag.isEmpty() && copy.LastModified.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> bytes = SharedFile::Read(BytesFileName(url), size);
    if (!bytes || bytes->size() != size || Sha256Hex(*bytes) != record->value("sha256"))
        return std::nullopt;
    copy.Bytes = *bytes;
    return copy;
}

bool KeptCopyStore::Keep(const QString& url, const QByteArray& bytes,
                         const HttpResponse& response) const {
    const QByteArray etag = UsableETag(response.ETag);
    const QByteArray lastModified = UsableLastModified(response.LastModified, response.Date);
    if (etag.isEmpty() && lastModified.isEmpty()) {
        Forget(url);
        return false;
    }
    try {
        if (!ForceDirectories(QFileInfo(QDir::cleanPath(FFolder)).absolutePath()) ||
            !SharedFile::MakeFolder(FFolder))
            return false;
        SharedFile::Write(BytesFileName(url), bytes, NewFileRights::Shared, Settings::LockWait());
        SharedFile::Write(RecordFileName(url), RecordText(url, bytes, etag, lastModified),
                          NewFileRights::Shared, Settings::LockWait());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void KeptCopyStore::Forget(const QString& url) const {
    QFile::remove(RecordFileName(url));
    QFile::remove(BytesFileName(url));
}
