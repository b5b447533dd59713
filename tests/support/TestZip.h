#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <ctime>

// Builds real zip archives with libzip for the tests, and finds the records to patch.
namespace TestZip {

struct Entry {
    QByteArray Name; // stored as given, without conversion
    QByteArray Data;
    quint8 Host = 3; // system the entry was made on: 0 MS-DOS, 3 Unix, ...
    quint32 UnixMode = 0100644;
    bool Utf8Name = false; // sets the UTF-8 flag
    bool Stored = false;   // no compression, so the data can be found in the file
    std::time_t ModTime = 1700000000;
    bool Folder = false;
};

Entry File(const QByteArray& name, const QByteArray& data);

void Write(const QString& path, const QList<Entry>& entries, const QByteArray& comment = {});
QByteArray Bytes(const QList<Entry>& entries, const QByteArray& comment = {});

// Zip64 archives made by the Info-ZIP tool: one with Zip64 records forced for the given
// files (written below a scratch folder under their names), and one whose single entry,
// named "-", was streamed from standard input.
QByteArray ForcedZip64(const QList<Entry>& files);
QByteArray StreamedZip64(const QByteArray& data);

// Offsets of the end record and of the central header of entry index.
qint64 EndRecordOffset(const QByteArray& zip);
qint64 CentralHeaderOffset(const QByteArray& zip, int index);
void PatchU8(QByteArray& bytes, qint64 at, quint8 value);
void PatchU16(QByteArray& bytes, qint64 at, quint16 value);
void PatchU32(QByteArray& bytes, qint64 at, quint32 value);

// A file of the system whose reported size is larger than what reading it gives, like a
// file on a network share that breaks off; empty when the system has none.
QString ShortReadingFile();

} // namespace TestZip
