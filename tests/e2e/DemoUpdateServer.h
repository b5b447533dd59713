#pragma once

#include "CommPeers.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The demo package set made by scripts/demo-packages.py, published by the real
// vorgo-catalog into a server tree (archive hashes in the catalogue, the catalogue and the
// news switch signed with a key pair of its own) and served on a loopback port by the test
// HTTP server with the caching rules of the sample nginx site, the way the demo and a
// production server publish it.
class DemoUpdateServer {
public:
    // drops: "PATH=FRACTION" rules, each cutting the first body sent for PATH after that
    // fraction of it.
    explicit DemoUpdateServer(const QStringList& drops = {});

    // Writes the package set of a revision (above 0: a newer ORARIO), publishes it and signs
    // the catalogue and the news switch.
    void Publish(int revision);
    // Puts a news switch with these lines on the server and signs it.
    void Announce(const QByteArray& newsSwitch);
    // "http://127.0.0.1:<port>/_updates/" followed by path.
    QString Url(const QString& path) const;
    // The published archive of a package, as the server offers it.
    QByteArray Archive(const QString& zipName) const;
    // The published catalogue.
    QByteArray Catalogue() const;
    // The lines of vorgo.ini that point an installation at this server and hold its public
    // key, with zipDir as the update folder and mode as the last mode (0 folder, 1 internet).
    QByteArray Configuration(const QString& zipDir, int mode) const;
    // The request lines the server answered, such as "GET /_updates/... HTTP/1.1".
    QStringList Requests() const;
    // The statuses of the server's answers to the requests for a path below /_updates/.
    QList<int> Statuses(const QString& path) const;

    // Installs the demo suite as it stands before any update below mainDir.
    static void Preinstall(const QString& mainDir);
    // The archive name of a demo package at a version, as the package set names it.
    static QString ArchiveName(const char* pkgName, const char* version);

private:
    void Serve(const QStringList& drops);
    void Sign(const char* serverFile);

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<PeerProcess> FProcess;
    int FPort = 0;
};

// Runs a program to its end; a failure to start, a crash or an exit code other than 0
// fails the test with the program's output.
void RunToSuccess(const QString& program, const QStringList& arguments);
