#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

// Timing and the one table format every benchmark prints: a line per figure, tab-separated,
// "figure, median ms, minimum ms, peer median ms, peer minimum ms, ratio" with "-" where a
// figure has no peer. The ratio is the peer's median over ours: above 1 means faster.
namespace BenchTable {

struct Timing {
    double MedianMs = 0;
    double MinMs = 0;
};

[[noreturn]] inline void Fail(const QString& message) {
    std::fprintf(stderr, "bench: %s\n", qPrintable(message));
    std::exit(1);
}

// Runs work repeats times; prepare (untimed) runs before each.
inline Timing Measure(int repeats, const std::function<void()>& work,
                      const std::function<void()>& prepare = {}) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front()};
}

// Runs a shell command as the peer's work; fails the benchmark when it fails.
inline void RunShell(const QString& command) {
    QProcess shell;
    shell.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), command});
    if (!shell.waitForFinished(-1) || shell.exitCode() != 0)
        Fail(QStringLiteral("peer failed: %1").arg(command));
}

inline void Row(const QString& figure, Timing ours) {
    std::printf("%s\t%.2f\t%.2f\t-\t-\t-\n", qPrintable(figure), ours.MedianMs, ours.MinMs);
    std::fflush(stdout);
}

inline void Row(const QString& figure, Timing ours, Timing peer) {
    std::printf("%s\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\n", qPrintable(figure), ours.MedianMs, ours.MinMs,
                peer.MedianMs, peer.MinMs, peer.MedianMs / ours.MedianMs);
    std::fflush(stdout);
}

// A figure that is a plain number, such as a growth factor or a memory peak.
inline void Value(const QString& figure, double ours, double peer) {
    std::printf("%s\t%.2f\t-\t%.2f\t-\t-\n", qPrintable(figure), ours, peer);
    std::fflush(stdout);
}

// A plain number without a peer.
inline void Value(const QString& figure, double ours) {
    std::printf("%s\t%.2f\t-\t-\t-\t-\n", qPrintable(figure), ours);
    std::fflush(stdout);
}

} // namespace BenchTable
