#pragma once

#include <QString>

class Clock;

// The catalogue and the news switch as both programs fetch them from the update server:
// downloaded (conditionally, when a copy is kept), their signatures checked when the maker's
// key is configured, and only then kept, with their signatures, for the next conditional
// request. A refused file loses the kept copies of itself and of its signature, so the next
// request asks for both whole and a bad answer cannot come back from the store; its download
// file is removed.
class CheckedDownload {
public:
    // Raises the download's failure, or ECatalogueRefused.
    static void Catalogue(const QString& url, const QString& fileName, const Clock& clock);
    // The same for the news switch, checked without the record of the newest catalogue.
    static void NewsSwitch(const QString& url, const QString& fileName, const Clock& clock);
};
