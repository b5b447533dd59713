#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <future>

class QFileDevice;

// Runs work on a worker thread and keepAlive every few milliseconds until it has ended, so
// that the caller's window stays alive; what keepAlive throws passes on once work has ended.
template <class Result>
Result RunKeepingAlive(const std::function<Result()>& work,
                       const std::function<void()>& keepAlive) {
    std::future<Result> done = std::async(std::launch::async, work);
    try {
        while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            keepAlive();
    } catch (...) {
        done.wait();
        throw;
    }
    return done.get();
}

// Writes a download into its file. Each stretch of kWriteBackBytes is handed to the disk on
// a worker thread as soon as it is complete, so that the final flush finds little left to
// do; starting that writing can block for a while, which the caller's window must not feel.
class DownloadWriter {
public:
    // file is open for writing at the place where the download's bytes go.
    explicit DownloadWriter(QFileDevice& file);
    ~DownloadWriter();
    DownloadWriter(const DownloadWriter&) = delete;
    DownloadWriter& operator=(const DownloadWriter&) = delete;

    // False when the piece could not be written.
    bool Write(QByteArrayView piece);

    // Puts everything written on disk. The flush runs on a worker thread, since after a large
    // download it takes long; keepAlive runs every few milliseconds meanwhile. What keepAlive
    // throws passes on once the flush has ended. False when the flush failed.
    bool Flush(const std::function<void()>& keepAlive);

private:
    static constexpr qint64 kWriteBackBytes = 8 * 1024 * 1024;

    bool WriteBackRunning() const;
    void WaitForWriteBack();

    QFileDevice& FFile;
    qint64 FWrittenBack;
    std::future<void> FWriteBack;
};
