#pragma once

#include <QByteArray>
#include <QFile>

// Peak resident memory of this process, for the test and the benchmark that check that a
// download does not hold its body in memory.
namespace PeakMemory {

// Peak resident memory in kB since the last reset (or the start), or -1 when unreadable.
inline qint64 Kb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts a new peak at the current resident size; false when the system does not allow it.
inline bool Reset() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace PeakMemory
