/*
 * Fetch downloads the switch file through CheckedDownload::NewsSwitch, waits briefly, checks that
 * the file exists, then decodes it with AnsiCodec and parses it. An exception at either stage
 * turns into an empty result instead of escaping to the caller.
 */
#include "core/NewsSwitchDownload.h"

#include "core/CheckedDownload.h"
#include "platform/AnsiCodec.h"

#include <QFile>
#include <QThread>

namespace {

// Gives a slow file system time to show the downloaded file.
constexpr unsigned long SettleMs = 500;

} // namespace

std::optional<NewsSwitch> NewsSwitchDownload::Fetch(const QString& url, const QString& downloadFile,
                                                    const Clock& clock) {
    try {
        CheckedDownload::NewsSwitch(url, downloadFile, clock);
        // The pause comes before the existence check, so a file that appears late is still found.
        QThread::msleep(SettleMs);
        if (!QFile::exists(downloadFile))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    try {
        return NewsSwitch::Parse(AnsiCodec::ReadTextFile(downloadFile));
    } catch (const std::exception&) {
        // A file that cannot be read or parsed is deleted, so it is not kept for the next request.
        QFile::remove(downloadFile);
        return std::nullopt;
    }
}
