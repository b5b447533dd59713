/*
 * Reads resources straight from a PE file on any system. The constructor reads the headers, the
 * section table and the whole resource block into memory. Find walks the three-level resource tree
 * of type, name and language, and reads each leaf from that block or, when it lies outside,
 * through ReadRva. The static helpers go further: FileVersionText walks the VS_VERSIONINFO node
 * tree with QueryVersionValue, and BitmapFile puts a 14-byte file header in front of a bitmap
 * resource. Every read is bounded, so a damaged file gives empty results instead of raising.
 */
#include "platform/PeResources.h"

#include "platform/LittleEndian.h"

#include <QStringList>
#include <QtEndian>

namespace {

// No resource of a real program comes near this; it keeps damaged sizes from allocating.
constexpr quint32 MaxReadSize = 256u * 1024u * 1024u;
// In a directory entry this bit marks a string name (in the name field) or a subdirectory (in the
// offset field).
constexpr quint32 HighBit = 0x80000000u;

using LittleEndian::U16;
using LittleEndian::U32;

// Rounds up to a multiple of 4: 13 gives 16, 16 stays 16.
qint64 Align4(qint64 offset) {
    return (offset + 3) & ~qint64(3);
}

// One node of a VS_VERSIONINFO tree: length, value length, type, key, value, children.
struct VersionNode {
    QString Key;
    qint64 ValueAt = 0;
    qint64 ValueSize = 0;
    qint64 ChildrenAt = 0;
    qint64 End = 0;
};

std::optional<VersionNode> ReadVersionNode(const QByteArray& block, qint64 at, qint64 limit) {
    const quint16 length = U16(block, at);
    // A node needs at least its three 16-bit header words and must fit inside its parent.
    if (length < 6 || at + length > limit)
        return std::nullopt;
    VersionNode node;
    node.End = at + length;
    const quint16 valueLength = U16(block, at + 2);
    const bool isText = U16(block, at + 4) == 1;
    qint64 pos = at + 6;
    while (pos + 2 <= node.End && U16(block, pos) != 0) {
        node.Key.append(QChar(U16(block, pos)));
        pos += 2;
    }
    node.ValueAt = std::min(Align4(pos + 2), node.End);
    // A text value's length is counted in 16-bit units, so it is doubled to bytes; every offset is
    // clamped to the node's end.
    node.ValueSize =
        std::min<qint64>(isText ? valueLength * 2 : valueLength, node.End - node.ValueAt);
    node.ChildrenAt = std::min(Align4(node.ValueAt + node.ValueSize), node.End);
    return node;
}

std::optional<VersionNode> FindVersionChild(const QByteArray& block, const VersionNode& parent,
                                            const QString& key) {
    qint64 at = parent.ChildrenAt;
    while (at < parent.End) {
        const auto child = ReadVersionNode(block, at, parent.End);
        if (!child)
            return std::nullopt;
        if (child->Key.compare(key, Qt::CaseInsensitive) == 0)
            return child;
        // Siblings start at 4-aligned offsets; the first damaged child ends the search.
        at = Align4(child->End);
    }
    return std::nullopt;
}

QString Utf16Text(const QByteArray& bytes) {
    QString text;
    for (qint64 at = 0; at + 2 <= bytes.size(); at += 2) {
        const quint16 unit = U16(bytes, at);
        // Stops at the first NUL unit; an odd trailing byte is ignored.
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// Bytes of colour table that follow a DIB header of the given form.
qint64 ColourTableSize(const QByteArray& dib) {
    const quint32 headerSize = U32(dib, 0);
    // A 12-byte header has 3-byte colour entries and keeps its bit count at offset 10; other
    // headers have 4-byte entries and a bit count at 14.
    if (headerSize == 12) {
        const quint16 bits = U16(dib, 10);
        return bits <= 8 ? (qint64(1) << bits) * 3 : 0;
    }
    const quint16 bits = U16(dib, 14);
    const quint32 compression = U32(dib, 16);
    const quint32 coloursUsed = U32(dib, 32);
    // A nonzero coloursUsed sets the entry count; otherwise 8 bits gives 256 entries, 1024 bytes.
    qint64 size = coloursUsed ? qint64(coloursUsed) * 4 : (bits <= 8 ? (qint64(1) << bits) * 4 : 0);
    // With a 40-byte header, compression 3 or 6 adds 12 or 16 bytes after the table.
    if (headerSize == 40 && (compression == 3 || compression == 6))
        size += compression == 3 ? 12 : 16;
    return size;
}

} // namespace

PeResources::PeResources(const QString& fileName) : FFile(fileName) {
    if (FFile.open(QIODevice::ReadOnly) && !ReadHeaders()) {
        // FIsPe may still be true here; only HasResources turns false.
        FResourceSize = 0;
        FFile.close();
    }
}

QByteArray PeResources::ReadFileBytes(qint64 offset, qint64 size) {
    // A size from the file's headers may claim far more than the file holds, and reading
    // takes a buffer of the size asked for.
    const qint64 available = FFile.size() - offset;
    // A negative offset, an empty or oversized request, a position past the end or a failed seek
    // gives empty data.
    if (offset < 0 || size <= 0 || size > MaxReadSize || available <= 0 || !FFile.seek(offset))
        return QByteArray();
    return FFile.read(std::min(size, available));
}

bool PeResources::ReadHeaders() {
    const QByteArray dos = ReadFileBytes(0, 64);
    if (dos.size() < 64 || !dos.startsWith("MZ"))
        return false;
    // The DOS header field at 0x3C holds the offset of the PE signature.
    const quint32 peAt = U32(dos, 0x3C);
    const QByteArray coff = ReadFileBytes(peAt, 24);
    if (coff.size() < 24 || !coff.startsWith(QByteArray("PE\0\0", 4)))
        return false;
    const quint16 sectionCount = U16(coff, 6);
    const quint16 optionalSize = U16(coff, 20);
    const QByteArray optional = ReadFileBytes(peAt + 24, optionalSize);
    const quint16 magic = U16(optional, 0);
    if (magic != 0x10b && magic != 0x20b)
        return false;
    FIsPe = true;
    // The data directory table starts at one of two offsets, chosen by the magic; its entry count
    // is the 4 bytes just before it.
    const qint64 directories = magic == 0x10b ? 96 : 112;
    const quint32 directoryCount = U32(optional, directories - 4);
    if (directoryCount < 3)
        return false;
    // The third directory entry (8 bytes each: address, size) describes the resources.
    FResourceRva = U32(optional, directories + 2 * 8);
    FResourceSize = std::min(U32(optional, directories + 2 * 8 + 4), MaxReadSize);
    // The section table follows the optional header at 40 bytes per entry.
    const QByteArray table = ReadFileBytes(peAt + 24 + optionalSize, qint64(sectionCount) * 40);
    for (qint64 at = 0; at + 40 <= table.size(); at += 40)
        FSections.append(
            {U32(table, at + 12), U32(table, at + 8), U32(table, at + 16), U32(table, at + 20)});
    if (FResourceRva == 0 || FResourceSize == 0)
        return false;
    FResourceData = ReadRva(FResourceRva, FResourceSize);
    return !FResourceData.isEmpty();
}

QByteArray PeResources::ReadRva(quint32 rva, quint32 size) {
    for (const Section& section : FSections) {
        // Using the larger size lets an address in a section's zero-filled tail be recognised, and
        // then refused, since it has no bytes in the file.
        const quint32 extent = std::max(section.VirtualSize, section.RawSize);
        if (rva < section.VirtualAddress || rva - section.VirtualAddress >= extent)
            continue;
        const quint32 into = rva - section.VirtualAddress;
        if (into >= section.RawSize)
            return QByteArray();
        return ReadFileBytes(qint64(section.RawOffset) + into,
                             std::min(size, section.RawSize - into));
    }
    return QByteArray();
}

QList<PeResources::DirEntry> PeResources::ReadDirectory(quint32 offset) const {
    QList<DirEntry> entries;
    // The named-entry and ID-entry counts are added; entries follow the 16-byte directory header
    // at 8 bytes each.
    const qint64 count =
        qint64(U16(FResourceData, qint64(offset) + 12)) + U16(FResourceData, qint64(offset) + 14);
    for (qint64 i = 0; i < count; ++i) {
        const qint64 at = qint64(offset) + 16 + i * 8;
        if (at + 8 > FResourceData.size())
            break;
        entries.append({U32(FResourceData, at), U32(FResourceData, at + 4)});
    }
    return entries;
}

QString PeResources::EntryName(const DirEntry& entry) const {
    if (!(entry.NameField & HighBit))
        return QString();
    const qint64 at = entry.NameField & ~HighBit;
    // A resource name is a 16-bit unit count followed by that many units.
    const quint16 length = U16(FResourceData, at);
    return Utf16Text(FResourceData.mid(at + 2, qint64(length) * 2));
}

QByteArray PeResources::LeafData(const DirEntry& entry) {
    if (entry.OffsetField & HighBit)
        return QByteArray();
    const quint32 rva = U32(FResourceData, entry.OffsetField);
    const quint32 size = U32(FResourceData, qint64(entry.OffsetField) + 4);
    // A leaf inside the already-read resource block is cut from memory; anything else is read from
    // the file by address.
    if (rva >= FResourceRva && quint64(rva) + size <= quint64(FResourceRva) + FResourceData.size())
        return FResourceData.mid(rva - FResourceRva, size);
    return ReadRva(rva, size);
}

QByteArray PeResources::Find(int type, const std::optional<QString>& name) {
    if (!HasResources())
        return QByteArray();
    for (const DirEntry& typeEntry : ReadDirectory(0)) {
        // Only a type given by number that leads to a subdirectory can match.
        if ((typeEntry.NameField & HighBit) || int(typeEntry.NameField) != type ||
            !(typeEntry.OffsetField & HighBit))
            continue;
        for (const DirEntry& nameEntry : ReadDirectory(typeEntry.OffsetField & ~HighBit)) {
            if (name && EntryName(nameEntry).compare(*name, Qt::CaseInsensitive) != 0)
                continue;
            // If the first name that matches is itself a leaf, the search ends with empty data.
            if (!(nameEntry.OffsetField & HighBit))
                return QByteArray();
            const QList<DirEntry> languages = ReadDirectory(nameEntry.OffsetField & ~HighBit);
            // Only the first language entry is used.
            return languages.isEmpty() ? QByteArray() : LeafData(languages.first());
        }
    }
    return QByteArray();
}

QByteArray PeResources::FindFirst(int type) {
    return Find(type, std::nullopt);
}

QByteArray PeResources::FindNamed(int type, const QString& name) {
    return Find(type, name);
}

std::optional<QByteArray> PeResources::QueryVersionValue(const QByteArray& versionInfo,
                                                         const QString& path) {
    auto node = ReadVersionNode(versionInfo, 0, versionInfo.size());
    // Each backslash-separated key moves one level down; empty parts from leading backslashes are
    // skipped.
    for (const QString& key : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (!node)
            return std::nullopt;
        node = FindVersionChild(versionInfo, *node, key);
    }
    if (!node)
        return std::nullopt;
    return versionInfo.mid(node->ValueAt, node->ValueSize);
}

QString PeResources::FileVersionText(const QString& fileName) {
    const QByteArray info = PeResources(fileName).FindFirst(TypeVersion);
    if (info.isEmpty())
        return QString();
    QString translation = QStringLiteral("041004E4");
    const auto pairs = QueryVersionValue(info, QStringLiteral("\\VarFileInfo\\Translation"));
    if (pairs && pairs->size() >= 4)
        translation = QStringLiteral("%1%2")
                          .arg(U16(*pairs, 0), 4, 16, QLatin1Char('0'))
                          .arg(U16(*pairs, 2), 4, 16, QLatin1Char('0'))
                          .toUpper();
    const auto value = QueryVersionValue(
        info, QStringLiteral("\\StringFileInfo\\%1\\FileVersion").arg(translation));
    return value ? Utf16Text(*value) : QString();
}

QByteArray PeResources::BitmapFile(const QString& fileName, const QString& name) {
    const QByteArray dib = PeResources(fileName).FindNamed(TypeBitmap, name);
    const quint32 headerSize = U32(dib, 0);
    // The data must hold at least the smallest header and more than the header alone.
    if (headerSize < 12 || headerSize >= quint32(dib.size()))
        return QByteArray();
    // The pixels follow the 14-byte file header, the DIB header and the colour table: a 40-byte,
    // 8-bit header gives 14 + 40 + 1024 = 1078.
    const qint64 pixelsAt = 14 + qint64(headerSize) + ColourTableSize(dib);
    QByteArray header(14, '\0');
    header[0] = 'B';
    header[1] = 'M';
    // The file-size field sits at offset 2 and the pixel offset at 10; the bytes in between stay
    // zero.
    qToLittleEndian<quint32>(quint32(14 + dib.size()), header.data() + 2);
    qToLittleEndian<quint32>(quint32(pixelsAt), header.data() + 10);
    return header + dib;
}
