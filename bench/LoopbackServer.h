/*
 * Starts the Python loopback test server as a child process that serves a given folder, reads the
 * port it announces on its first line of output, and builds file URLs from that port. The
 * destructor stops the process, so the server lives exactly as long as the object.
 * WritePatternFile creates the files the server is to serve. Any failure ends the bench through
 * BenchTable::Fail.
 */
#pragma once

#include "BenchTable.h"

#include <QFile>
#include <QProcess>
#include <QString>

// The loopback HTTP server of the tests, serving the files of a folder under /file/.
class LoopbackServer {
public:
    explicit LoopbackServer(const QString& folder) {
        // The server's standard error is discarded, so only standard output is read, and its first
        // line must be the port announcement.
        FProcess.setStandardErrorFile(QProcess::nullDevice());
        FProcess.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(VORGO_SOURCE_DIR "/tests/support/http_test_server.py"),
                        QStringLiteral("--files"), folder});
        // The server gets up to 20 s to print its first output. Waiting to start alone would not
        // guarantee that the port line is there to read.
        if (!FProcess.waitForStarted() || !FProcess.waitForReadyRead(20000))
            BenchTable::Fail(QStringLiteral("the loopback server did not start"));
        const QByteArray line = FProcess.readLine().trimmed();
        if (!line.startsWith("PORT "))
            BenchTable::Fail(QStringLiteral("the loopback server announced no port"));
        // The text after the 5 characters of "PORT " is the port: "PORT 8123" gives 8123.
        FPort = line.mid(5).toInt();
    }
    ~LoopbackServer() {
        // The server is first asked to stop. It is killed only if it has not exited within 5 s,
        // and the final wait collects the killed process.
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    // Each object owns one running child process, so copying is disabled.
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    QString FileUrl(const QString& name) const {
        return QStringLiteral("http://127.0.0.1:%1/file/%2").arg(FPort).arg(name);
    }

private:
    QProcess FProcess;
    int FPort = 0;
};

// Writes size bytes of a fixed, poorly compressible pattern to fileName.
inline void WritePatternFile(const QString& fileName, qint64 size) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        BenchTable::Fail(QStringLiteral("cannot write %1").arg(fileName));
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 7919) % 251);
    for (qint64 written = 0; written < size; written += block.size()) {
        // The last block is cut to the remainder: 2.5 MiB is written as 1, 1 and 0.5 MiB. A size
        // of zero leaves an empty file.
        if (file.write(block.constData(), std::min<qint64>(block.size(), size - written)) < 0)
            BenchTable::Fail(QStringLiteral("cannot write %1").arg(fileName));
    }
}
