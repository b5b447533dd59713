#pragma once

#include "core/NewsSwitch.h"

#include <QString>

#include <optional>

class Clock;

// The news switch of the update server as both programs fetch it: downloaded, its signature
// checked when the maker's key is configured (as the catalogue's, without the catalogue's
// record of the newest time), kept for the next conditional request only when it passed, and
// read.
class NewsSwitchDownload {
public:
    // Downloads the address into downloadFile. Nothing when the news switch is unavailable:
    // the download failed, the file did not appear, it cannot be read, or its signature was
    // refused (the file is then removed).
    static std::optional<NewsSwitch> Fetch(const QString& url, const QString& downloadFile,
                                           const Clock& clock);
};
