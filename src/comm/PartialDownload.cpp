/*
 * Lets a dropped download resume from what it already brought. Open takes the part file, and
 * TakeUpKept either carries on from the earlier bytes named by the info file or restarts empty.
 * Restart empties the file for a whole body and writes the info only when a validator exists.
 * Writes go through File(), and the attempt ends with Commit after Sha256, with Keep for a later
 * attempt, or with Discard. ValidatorOf and BringsRestFrom judge the server's responses for that
 * resumption.
 */
#include "comm/PartialDownload.h"

#include "comm/DownloadWriter.h"
#include "platform/SharedFile.h"

#include <QCryptographicHash>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

namespace {

const QByteArray kInfoHeader = "vorgo-partial-download 1";
constexpr qint64 kMaxInfoBytes = 16 * 1024;

// A validator goes into a header line: visible ASCII and blanks only.
bool IsHeaderValue(const QByteArray& value) {
    for (const char c : value) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    // An empty value is refused, so an empty validator never counts.
    return !value.isEmpty();
}

std::optional<qint64> WholeNumber(const QByteArray& text) {
    bool valid = false;
    const qint64 number = text.toLongLong(&valid);
    // Negative numbers are refused, which is why ReadInfo accepts "-1" as a length by itself.
    return valid && number >= 0 ? std::optional<qint64>(number) : std::nullopt;
}

} // namespace

QByteArray ValidatorOf(const HttpResponse& head) {
    // If-Range takes only a strong validator, so a weak ETag (W/ prefix) falls back to
    // Last-Modified.
    if (!head.ETag.isEmpty() && !head.ETag.startsWith("W/") && IsHeaderValue(head.ETag))
        return head.ETag;
    return IsHeaderValue(head.LastModified) ? head.LastModified : QByteArray();
}

bool BringsRestFrom(const HttpResponse& head, qint64 from, qint64 length, qint64 maxBytes) {
    // "bytes FIRST-LAST/TOTAL"
    const QByteArray range = head.ContentRange;
    if (!range.startsWith("bytes "))
        return false;
    const qsizetype dash = range.indexOf('-');
    const qsizetype slash = range.indexOf('/');
    if (dash < 0 || slash < dash)
        return false;
    // Offset 6 skips "bytes ".
    const auto first = WholeNumber(range.mid(6, dash - 6));
    const auto last = WholeNumber(range.mid(dash + 1, slash - dash - 1));
    const auto total = WholeNumber(range.mid(slash + 1));
    if (!first || !last || !total || *first != from || *last + 1 != *total)
        return false;
    if ((length >= 0 && *total != length) || (maxBytes >= 0 && *total > maxBytes))
        return false;
    // A negative ContentLength means none was declared.
    return head.ContentLength < 0 || head.ContentLength == *total - from;
}

PartialDownload::PartialDownload(const QString& target, const QString& url, const QString& sha256)
    : FTarget(target), FUrl(url), FSha256(sha256) {
}

PartialDownload::~PartialDownload() {
    // Only closes: the part and its info stay on disk.
    Close();
}

QString PartialDownload::PartName(const QString& target) {
    return target + QStringLiteral(".part");
}

QString PartialDownload::InfoName(const QString& target) {
    return PartName(target) + QStringLiteral(".info");
}

bool PartialDownload::Open() {
    const int handle = SharedFile::OpenOwnFile(PartName(FTarget));
    if (handle < 0)
        return false;
    FFile.setFileName(PartName(FTarget));
    // The QFile owns the descriptor only once open succeeds, so a failed open closes it here.
    if (!FFile.open(handle, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(handle);
        return false;
    }
    return true;
}

void PartialDownload::TakeUpKept(qint64 maxBytes) {
    const std::optional<KeptInfo> kept = ReadInfo();
    const qint64 size = FFile.size();
    // With a kept length of 5000, 1200 bytes on disk and maxBytes 10000, the download resumes at
    // 1200. An empty file, or one already at the whole length or at maxBytes, has nothing to ask
    // for and restarts.
    if (kept && size > 0 && (kept->Length < 0 || size < kept->Length) &&
        (maxBytes < 0 || size < maxBytes)) {
        FValidator = kept->Validator;
        FLength = kept->Length;
        // At the end, so the rest is appended.
        FFile.seek(size);
        return;
    }
    // No validator: the info is removed and nothing is resumable until a response brings one.
    Restart(QByteArray(), -1);
}

// The info file's lines: its header, then "url", "sha256", "validator" and "length" (-1 when
// not known), each followed by a blank and the value.
std::optional<PartialDownload::KeptInfo> PartialDownload::ReadInfo() const {
    const std::optional<QByteArray> info = SharedFile::Read(InfoName(FTarget), kMaxInfoBytes);
    const QList<QByteArray> lines = info ? info->split('\n') : QList<QByteArray>();
    // Exactly five lines: WriteInfo ends without a line break, so a trailing one makes a sixth
    // line and rejects the info.
    if (lines.size() != 5 || lines.at(0) != kInfoHeader || lines.at(1) != "url " + FUrl.toUtf8() ||
        lines.at(2) != "sha256 " + FSha256.toLatin1() || !lines.at(3).startsWith("validator ") ||
        !lines.at(4).startsWith("length "))
        return std::nullopt;
    // 10 and 7 are the lengths of "validator " and "length ".
    const QByteArray validator = lines.at(3).mid(10);
    const QByteArray lengthText = lines.at(4).mid(7);
    const std::optional<qint64> length =
        lengthText == "-1" ? std::optional<qint64>(-1) : WholeNumber(lengthText);
    if (!IsHeaderValue(validator) || !length)
        return std::nullopt;
    return KeptInfo{validator, *length};
}

qint64 PartialDownload::Size() const {
    return FFile.isOpen() ? FFile.size() : 0;
}

void PartialDownload::Restart(const QByteArray& validator, qint64 length) {
    // The info goes before the bytes, so no info stays beside a file it no longer describes.
    RemoveInfo();
    FFile.resize(0);
    FFile.seek(0);
    FValidator = IsHeaderValue(validator) ? validator : QByteArray();
    FLength = length;
    // When the info cannot be written the validator is dropped, so Resumable turns false.
    if (!FValidator.isEmpty() && !WriteInfo())
        FValidator.clear();
}

QByteArray PartialDownload::Sha256(const std::function<void()>& keepAlive) {
    // Flushed first so that pread, which reads at explicit offsets through the descriptor, sees
    // every buffered byte without moving the QFile's position; a read error yields an empty hash.
    FFile.flush();
    const int handle = FFile.handle();
    return RunKeepingAlive<QByteArray>(
        [handle] {
            QCryptographicHash hash(QCryptographicHash::Sha256);
            QByteArray buffer(1024 * 1024, Qt::Uninitialized);
            off_t at = 0;
            for (;;) {
                const ssize_t count = ::pread(handle, buffer.data(), buffer.size(), at);
                if (count < 0)
                    return QByteArray();
                if (count == 0)
                    return hash.result();
                hash.addData(QByteArrayView(buffer.constData(), count));
                at += count;
            }
        },
        keepAlive);
}

bool PartialDownload::Commit() {
    // The finished archive is the downloader's, readable by all and writable by the group, as
    // a whole download leaves it; the part was this user's alone until now.
    struct stat held, inPlace;
    const QByteArray part = QFile::encodeName(PartName(FTarget));
    // The permissions are changed through the descriptor, and device and inode are compared with
    // the path (not following a link), so the target is replaced only by the very file this
    // download wrote.
    if (fchmod(FFile.handle(), 0664) != 0 || fstat(FFile.handle(), &held) != 0 ||
        lstat(part.constData(), &inPlace) != 0 || held.st_dev != inPlace.st_dev ||
        held.st_ino != inPlace.st_ino ||
        std::rename(part.constData(), QFile::encodeName(FTarget).constData()) != 0)
        return false;
    // The info is removed after the rename.
    RemoveInfo();
    Close();
    return true;
}

void PartialDownload::Keep() {
    FFile.flush();
    Close();
}

void PartialDownload::Discard() {
    // The part is removed only while this object holds it open, so after a failed Open another
    // download's part is left alone.
    if (FFile.isOpen())
        QFile::remove(PartName(FTarget));
    RemoveInfo();
    Close();
}

void PartialDownload::Close() {
    FFile.close();
}

bool PartialDownload::WriteInfo() {
    FreshFile info(InfoName(FTarget), NewFileRights::OwnerOnly);
    // The same lines as ReadInfo reads.
    const QByteArray text = kInfoHeader + "\nurl " + FUrl.toUtf8() + "\nsha256 " +
                            FSha256.toLatin1() + "\nvalidator " + FValidator + "\nlength " +
                            QByteArray::number(FLength);
    // False when any step fails, and Restart then drops the validator.
    return info.IsOpen() && info.File().write(text) == text.size() && info.Commit();
}

void PartialDownload::RemoveInfo() {
    QFile::remove(InfoName(FTarget));
}
