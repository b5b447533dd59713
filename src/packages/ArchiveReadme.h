#pragma once

#include <QList>
#include <QString>

class TZip;
class ZipEngine;

// The release notes an archive carries, found from its directory: the files named
// "readme.txt" at its top, letter case ignored, as the extraction picks them. A folder or a
// link of that name is no release notes: the extraction never writes either as a file.
class ArchiveReadme {
public:
    enum class State { Missing, Whole, Damaged };

    static QString FileName();
    // The entries of the release notes, in directory order.
    static QList<qsizetype> Entries(const TZip& zip);
    static bool Listed(const TZip& zip) { return !Entries(zip).isEmpty(); }
    // Reads every entry of the release notes through, keeping nothing: Damaged when one
    // fails its CRC check, else Whole when one decompresses whole, else Missing.
    static State Check(const TZip& zip, ZipEngine& engine);
};
