#pragma once

#include "CommPeers.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// squid as a school runs it in front of its workstations: a caching proxy on a loopback
// port, with a configuration, a cache folder and logs of its own below a scratch folder
// (never the system's squid service). Run as root, it works as the account nobody, which
// then owns that folder.
class SquidProxy {
public:
    SquidProxy();

    // False when squid is not installed or did not come to listen; Failure() tells why.
    bool IsRunning() const { return FProcess != nullptr; }
    const QString& Failure() const { return FFailure; }
    int Port() const { return FPort; }

    // One line of the access log: how the cache answered ("TCP_MISS", "TCP_MEM_HIT", ...),
    // the status sent to the workstation, the bytes sent and the address asked for.
    struct Access {
        QString Result;
        int Status = 0;
        qint64 Bytes = 0;
        QString Url;
    };
    QList<Access> Accesses() const;
    // Those for addresses ending in path.
    QList<Access> AccessesTo(const QString& path) const;

private:
    QString Path(const char* relative) const;
    void WriteConfiguration(int port) const;
    bool MakeCache(const QString& program);
    void Fail(const QString& reason);

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<PeerProcess> FProcess;
    QString FServiceName;
    QString FFailure;
    int FPort = 0;
};
