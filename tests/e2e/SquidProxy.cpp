/*
 * Starts a private squid caching proxy for the end-to-end tests and reads back what it logged. The
 * constructor finds the program, prepares a scratch folder with cache and logs below it, then
 * makes up to three attempts: each picks a loopback port, writes squid.conf for it, and starts
 * squid in the foreground until it listens. squid -z builds the cache only on the first attempt.
 * Any step that fails records its reason through Fail and leaves FProcess null. Accesses parses
 * the access log written in the four-field format that WriteConfiguration sets up.
 */
#include "SquidProxy.h"

#include "TestRoot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace {

// squid lives in sbin, which a user's search path often lacks.
QString SquidProgram() {
    // The user's search path is tried first; the sbin folders are only the fallback, and an empty
    // result means neither place has squid.
    const QString found = QStandardPaths::findExecutable(QStringLiteral("squid"));
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(
        QStringLiteral("squid"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
}

bool RunsAsRoot() {
    return geteuid() == 0;
}

// Gives a folder and all it holds to the account squid works as when started by root.
void GiveToSquid(const QString& folder) {
    const TestRoot::Ownership nobody = TestRoot::Nobody(0);
    // The folder itself plus every entry below it, hidden ones included, so nothing inside stays
    // owned by root.
    QStringList paths{folder};
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        paths.append(entries.next());
    for (const QString& path : paths) {
        // lchown changes a link itself rather than what it points to; a single failure aborts the
        // whole test process.
        if (lchown(QFile::encodeName(path).constData(), nobody.uid, nobody.gid) != 0)
            qFatal("cannot give %s to nobody", qPrintable(path));
    }
}

} // namespace

SquidProxy::SquidProxy()
    : FDir(TestRoot::NewScratchDir()),
      // Names squid's shared memory and sockets apart from any other squid on the machine.
      FServiceName(QStringLiteral("vorgoe2e%1").arg(getpid())) {
    const QString program = SquidProgram();
    // FProcess stays null here, so IsRunning() is false and SchoolProxyTest skips with this
    // reason.
    if (program.isEmpty()) {
        Fail(QStringLiteral("squid is not installed (Debian package squid)"));
        return;
    }
    // The account squid works as must reach its folders.
    QFile::setPermissions(FDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ExeGroup | QFile::ExeOther);
    for (const char* folder : {"cache", "logs"})
        QDir().mkdir(Path(folder));
    // The port is chosen before squid takes it, so another process may get there first: try
    // a few ports.
    for (int attempt = 0; attempt < 3 && !FProcess; ++attempt) {
        // The configuration is rewritten on every attempt so that it names the port being tried.
        const int port = FreeLoopbackPort();
        WriteConfiguration(port);
        // The cache folders do not depend on the port, so squid -z runs once; if it fails the
        // constructor ends with the reason already set.
        if (attempt == 0 && !MakeCache(program))
            return;
        // Ownership is handed over again after squid -z, so anything created under cache or logs
        // since MakeCache's own pass belongs to nobody too.
        if (RunsAsRoot()) {
            GiveToSquid(Path("cache"));
            GiveToSquid(Path("logs"));
        }
        // -n keeps this instance's name apart, -N keeps squid in the foreground as a child of this
        // process, and its stderr goes to the file Fail reads.
        auto process = std::make_unique<PeerProcess>(
            program,
            QStringList{QStringLiteral("-n"), FServiceName, QStringLiteral("-N"),
                        QStringLiteral("-f"), Path("squid.conf")},
            Path("squid.stderr"));
        // A non-null FProcess also ends the loop.
        if (process->WaitUntilListening(port)) {
            FProcess = std::move(process);
            FPort = port;
        }
    }
    if (!FProcess)
        Fail(QStringLiteral("squid did not listen"));
}

QString SquidProxy::Path(const char* relative) const {
    return FDir->filePath(QString::fromLatin1(relative));
}

void SquidProxy::WriteConfiguration(int port) const {
    QStringList lines{
        QStringLiteral("http_port 127.0.0.1:%1").arg(port),
        QStringLiteral("acl workstations src 127.0.0.1/32"),
        QStringLiteral("http_access allow workstations"),
        QStringLiteral("http_access deny all"),
        QStringLiteral("cache_dir ufs %1 32 4 4").arg(Path("cache")),
        QStringLiteral("cache_mem 16 MB"),
        QStringLiteral("maximum_object_size 64 MB"),
        QStringLiteral("logformat vorgo %Ss %>Hs %<st %ru"),
        QStringLiteral("access_log stdio:%1 logformat=vorgo").arg(Path("logs/access.log")),
        QStringLiteral("cache_log %1").arg(Path("logs/cache.log")),
        QStringLiteral("cache_store_log none"),
        QStringLiteral("pid_filename %1").arg(Path("logs/squid.pid")),
        QStringLiteral("coredump_dir %1").arg(Path("logs")),
        QStringLiteral("netdb_filename none"),
        QStringLiteral("pinger_enable off"),
        QStringLiteral("visible_hostname vorgo-e2e"),
        QStringLiteral("shutdown_lifetime 0 seconds"),
    };
    // Run as root, squid needs an unprivileged account; nobody is the account GiveToSquid hands
    // the folders to.
    if (RunsAsRoot())
        lines.append(QStringLiteral("cache_effective_user nobody"));
    TestRoot::WriteBytes(Path("squid.conf"), lines.join(QLatin1Char('\n')).toUtf8() + '\n');
}

bool SquidProxy::MakeCache(const QString& program) {
    if (RunsAsRoot()) {
        GiveToSquid(Path("cache"));
        GiveToSquid(Path("logs"));
    }
    QProcess make;
    // Output is merged so the failure reason carries whatever squid -z printed.
    make.setProcessChannelMode(QProcess::MergedChannels);
    make.start(program, {QStringLiteral("-n"), FServiceName, QStringLiteral("-N"),
                         QStringLiteral("-z"), QStringLiteral("-f"), Path("squid.conf")});
    if (!make.waitForFinished(60000) || make.exitStatus() != QProcess::NormalExit ||
        make.exitCode() != 0) {
        Fail(QStringLiteral("squid -z failed: ") + QString::fromLocal8Bit(make.readAll()));
        return false;
    }
    return true;
}

void SquidProxy::Fail(const QString& reason) {
    FFailure = reason;
    // The last 2000 bytes of cache.log and squid.stderr together are appended to the reason.
    const QByteArray log =
        TestRoot::ReadBytes(Path("logs/cache.log")) + TestRoot::ReadBytes(Path("squid.stderr"));
    if (!log.isEmpty())
        FFailure += QStringLiteral("\n") + QString::fromLocal8Bit(log.right(2000));
}

QList<SquidProxy::Access> SquidProxy::Accesses() const {
    QList<Access> accesses;
    // The log is reread on every call, so it reflects every request up to now.
    const QByteArray log = TestRoot::ReadBytes(Path("logs/access.log"));
    for (const QByteArray& line : log.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 4)
            accesses.append({QString::fromLatin1(fields[0]), fields[1].toInt(),
                             fields[2].toLongLong(), QString::fromLatin1(fields[3])});
    }
    return accesses;
}

QList<SquidProxy::Access> SquidProxy::AccessesTo(const QString& path) const {
    QList<Access> matching;
    for (const Access& access : Accesses()) {
        // A suffix match, so a path matches whatever host and prefix the URL has.
        if (access.Url.endsWith(path))
            matching.append(access);
    }
    return matching;
}
