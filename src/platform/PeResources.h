#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <optional>

// Resources of a PE file (a Windows program or library), read straight from the file so that
// it works on any system. A file that is not PE, or whose headers are damaged, has no
// resources; nothing here raises.
class PeResources {
public:
    static constexpr int TypeBitmap = 2;
    static constexpr int TypeVersion = 16;

    explicit PeResources(const QString& fileName);

    // The file has the headers of a PE file (with or without resources).
    bool IsPe() const { return FIsPe; }
    bool HasResources() const { return FResourceSize > 0; }
    // The data of the first resource of the type (any name, any language); empty when missing.
    QByteArray FindFirst(int type);
    // The data of the resource of the type whose name equals name without regard to letter
    // case (any language); empty when missing.
    QByteArray FindNamed(int type, const QString& name);

    // The "FileVersion" string of the file's version information, in the string table chosen
    // by the first pair under "\VarFileInfo\Translation" ("041004E4" when none is listed).
    // Empty for a file without version information or without that value.
    static QString FileVersionText(const QString& fileName);
    // The value stored at a path such as "\StringFileInfo\041004E4\FileVersion" inside a
    // VS_VERSIONINFO block (keys compared without regard to letter case).
    static std::optional<QByteArray> QueryVersionValue(const QByteArray& versionInfo,
                                                       const QString& path);
    // The bitmap resource of that name as the bytes of a .bmp file; empty when missing.
    static QByteArray BitmapFile(const QString& fileName, const QString& name);

private:
    struct Section {
        quint32 VirtualAddress;
        quint32 VirtualSize;
        quint32 RawSize;
        quint32 RawOffset;
    };
    struct DirEntry {
        quint32 NameField;
        quint32 OffsetField;
    };

    bool ReadHeaders();
    QByteArray ReadRva(quint32 rva, quint32 size);
    QByteArray ReadFileBytes(qint64 offset, qint64 size);
    QList<DirEntry> ReadDirectory(quint32 offset) const;
    QString EntryName(const DirEntry& entry) const;
    QByteArray LeafData(const DirEntry& entry);
    QByteArray Find(int type, const std::optional<QString>& name);

    QFile FFile;
    bool FIsPe = false;
    QList<Section> FSections;
    quint32 FResourceRva = 0;
    quint32 FResourceSize = 0;
    QByteArray FResourceData;
};
