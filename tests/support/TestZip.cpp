/*
 * Builds zip archives from Entry lists. libzip is used for ordinary archives, and the external zip
 * tool when Zip64 records are wanted. Archives meant as bytes are written into a scratch folder,
 * read back and removed when the helper returns. The offset helpers walk the end record and the
 * central directory of such bytes, so a test can overwrite single little-endian fields in place
 * with the Patch functions.
 */
#include "TestZip.h"

#include "TestRoot.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <zip.h>

namespace TestZip {

Entry File(const QByteArray& name, const QByteArray& data) {
    Entry entry;
    entry.Name = name;
    entry.Data = data;
    return entry;
}

void Write(const QString& path, const QList<Entry>& entries, const QByteArray& comment) {
    int error = 0;
    zip_t* archive = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        qFatal("zip_open %s: %d", qPrintable(path), error);
    for (const Entry& entry : entries) {
        const zip_flags_t flags = entry.Utf8Name ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437;
        zip_int64_t index = -1;
        if (entry.Folder) {
            index = zip_dir_add(archive, entry.Name.constData(), flags);
        } else {
            // With freep 0, libzip neither copies nor frees the data and reads it only at
            // zip_close. That call happens while the entries list is still alive. If the add
            // fails, the source still belongs to this code and is freed just below; on success the
            // archive owns it.
            zip_source_t* source =
                zip_source_buffer(archive, entry.Data.constData(), entry.Data.size(), 0);
            index = zip_file_add(archive, entry.Name.constData(), source, flags);
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0)
            qFatal("zip add %s: %s", entry.Name.constData(), zip_strerror(archive));
        // On Unix hosts the mode goes in the high 16 bits of the external attributes, so 0100644
        // becomes 0x81A40000; any other host gets 0x20, the MS-DOS archive bit.
        const zip_uint32_t attributes = entry.Host == 3 ? entry.UnixMode << 16 : 0x20;
        zip_file_set_external_attributes(archive, index, 0, entry.Host, attributes);
        zip_file_set_mtime(archive, index, entry.ModTime, 0);
        if (entry.Stored)
            zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
    }
    if (!comment.isEmpty())
        zip_set_archive_comment(archive, comment.constData(), zip_uint16_t(comment.size()));
    if (zip_close(archive) != 0)
        qFatal("zip_close %s: %s", qPrintable(path), zip_strerror(archive));
}

QByteArray Bytes(const QList<Entry>& entries, const QByteArray& comment) {
    const auto dir = TestRoot::NewScratchDir();
    const QString path = dir->filePath(QStringLiteral("a.zip"));
    Write(path, entries, comment);
    return TestRoot::ReadBytes(path);
}

namespace {

void RunZipTool(const QString& folder, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess zip;
    zip.setWorkingDirectory(folder);
    zip.start(QStringLiteral(VORGO_ZIP_TOOL), arguments);
    // The input is written before the write channel is closed, so an argument of "-" reads exactly
    // these bytes; with no input the tool sees end of file at once.
    zip.write(input);
    zip.closeWriteChannel();
    if (!zip.waitForFinished(60000) || zip.exitStatus() != QProcess::NormalExit ||
        zip.exitCode() != 0)
        qFatal("zip %s: %s", qPrintable(arguments.join(' ')),
               zip.readAllStandardError().constData());
}

} // namespace

QByteArray ForcedZip64(const QList<Entry>& files) {
    const auto dir = TestRoot::NewScratchDir();
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-X"), QStringLiteral("-fz"),
                          QStringLiteral("out.zip")};
    for (const Entry& file : files) {
        TestRoot::WriteBytes(dir->filePath(QString::fromUtf8(file.Name)), file.Data);
        arguments.append(QString::fromUtf8(file.Name));
    }
    RunZipTool(dir->path(), arguments);
    return TestRoot::ReadBytes(dir->filePath(QStringLiteral("out.zip")));
}

QByteArray StreamedZip64(const QByteArray& data) {
    const auto dir = TestRoot::NewScratchDir();
    RunZipTool(dir->path(), {QStringLiteral("-q"), QStringLiteral("out.zip"), QStringLiteral("-")},
               data);
    return TestRoot::ReadBytes(dir->filePath(QStringLiteral("out.zip")));
}

qint64 EndRecordOffset(const QByteArray& zip) {
    return zip.lastIndexOf("PK\x05\x06");
}

qint64 CentralHeaderOffset(const QByteArray& zip, int index) {
    const qint64 end = EndRecordOffset(zip);
    // The central directory's size is the 32-bit field 12 bytes into the end record. The directory
    // is taken to end where the end record starts, so its first header lies at end minus size.
    const qint64 size = qFromLittleEndian<quint32>(zip.constData() + end + 12);
    qint64 at = end - size;
    for (int i = 0; i < index; ++i) {
        const auto u16 = [&](qint64 offset) {
            return qFromLittleEndian<quint16>(zip.constData() + at + offset);
        };
        // Each central header is 46 fixed bytes plus its name, extra field and comment, whose
        // 16-bit lengths sit at offsets 28, 30 and 32. For example, a 5-byte name with no extra
        // field or comment moves on by 51 bytes.
        at += 46 + u16(28) + u16(30) + u16(32);
    }
    return at;
}

void PatchU8(QByteArray& bytes, qint64 at, quint8 value) {
    bytes[at] = char(value);
}

void PatchU16(QByteArray& bytes, qint64 at, quint16 value) {
    qToLittleEndian(value, bytes.data() + at);
}

void PatchU32(QByteArray& bytes, qint64 at, quint32 value) {
    qToLittleEndian(value, bytes.data() + at);
}

QString ShortReadingFile() {
    const QString candidate = QStringLiteral("/sys/devices/system/cpu/online");
    QFile file(candidate);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The size the file system reports is compared with what one read returns; the path is given
    // only when the read comes up shorter.
    return file.size() > file.readAll().size() ? candidate : QString();
}

} // namespace TestZip
