/*
 * Writes download pieces into a file and, each time 8 MiB have piled up past the last handed-off
 * point, starts the kernel writing that range on a worker thread. Flush waits for that work and
 * for fdatasync on another thread while keepAlive runs.
 */
#include "comm/DownloadWriter.h"

#include <QFileDevice>

#include <fcntl.h>
#include <unistd.h>

// Starting at the file's current position keeps bytes that precede the download out of every
// write-back range.
DownloadWriter::DownloadWriter(QFileDevice& file) : FFile(file), FWrittenBack(file.pos()) {
}

DownloadWriter::~DownloadWriter() {
    WaitForWriteBack();
}

bool DownloadWriter::Write(QByteArrayView piece) {
    if (FFile.write(piece.data(), piece.size()) != piece.size())
        return false;
    // While an earlier range is still being started, Write returns without waiting; the pending
    // bytes join the next range.
    if (FFile.pos() - FWrittenBack < kWriteBackBytes || WriteBackRunning())
        return true;
    if (!FFile.flush())
        return false;
    const int handle = FFile.handle();
    const qint64 from = FWrittenBack;
    const qint64 length = FFile.pos() - from;
    // Only starts the writing; a failure shows in the final flush.
    FWriteBack = std::async(std::launch::async, [=] {
        ::sync_file_range(handle, from, length, SYNC_FILE_RANGE_WRITE);
    });
    FWrittenBack = FFile.pos();
    return true;
}

bool DownloadWriter::Flush(const std::function<void()>& keepAlive) {
    if (!FFile.flush())
        return false;
    const int handle = FFile.handle();
    return RunKeepingAlive<bool>(
        [this, handle] {
            WaitForWriteBack();
            return ::fdatasync(handle) == 0;
        },
        keepAlive);
}

bool DownloadWriter::WriteBackRunning() const {
    return FWriteBack.valid() &&
           FWriteBack.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void DownloadWriter::WaitForWriteBack() {
    if (FWriteBack.valid())
        FWriteBack.wait();
}
