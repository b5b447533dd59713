/*
 * Starts real network peers as child processes for the communication tests: Python HTTP and SMTP
 * servers, tinyproxy, and openssl for a throwaway certificate. Each peer object owns a temporary
 * folder and a PeerProcess, which starts the child, sends its error output to a file in that
 * folder and stops the child on destruction. A peer learns its port either from a "PORT <n>" line
 * on the child's standard output or by choosing a free port and polling until it accepts. Tests
 * then read what the peer logged as JSON lines, or as text for tinyproxy, from the same folder.
 * Any setup failure ends the test run through qFatal.
 */
#include "CommPeers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One limit shared by process start, port announcement, listening, and the openssl run.
constexpr int kStartTimeoutMs = 20000;
const QString kPython = QStringLiteral("/usr/bin/python3");

// Probes with a blocking loopback connect. True only when something accepts the connection, or at
// least completes the handshake, on that port right now.
bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Reads a file of one JSON object per line. A missing file gives an empty list, blank lines are
// skipped, and a line that is not a JSON object yields an empty object.
QList<QJsonObject> JsonLines(const QString& fileName) {
    QFile file(fileName);
    QList<QJsonObject> objects;
    if (!file.open(QIODevice::ReadOnly))
        return objects;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            objects.append(QJsonDocument::fromJson(line).object());
    }
    return objects;
}

void RequireValid(const QTemporaryDir& dir) {
    if (!dir.isValid())
        qFatal("cannot create a scratch folder");
}

} // namespace

// The error log must be a file path. A failed start aborts the run, so a constructed object always
// has a started child.
PeerProcess::PeerProcess(const QString& program, const QStringList& arguments,
                         const QString& errorLog)
    : FErrorLog(errorLog) {
    FProcess.setProgram(program);
    FProcess.setArguments(arguments);
    FProcess.setStandardErrorFile(errorLog);
    FProcess.start();
    if (!FProcess.waitForStarted(kStartTimeoutMs))
        qFatal("cannot start %s: %s", qPrintable(program), qPrintable(FProcess.errorString()));
}

// Asks politely first and gives the child five seconds to exit. Only then is it killed, followed
// by another five-second wait to reap it.
PeerProcess::~PeerProcess() {
    if (!IsRunning())
        return;
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000)) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

// Reads standard output line by line until one starts with "PORT ". Lines before it are discarded.
// For example, "PORT 41233" gives mid(5) = "41233", and toInt returns 41233.
int PeerProcess::ReadAnnouncedPort() {
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (FProcess.canReadLine()) {
            const QByteArray line = FProcess.readLine().trimmed();
            if (line.startsWith("PORT "))
                return line.mid(5).toInt();
        } else if (!FProcess.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
    }
    QFile log(FErrorLog);
    log.open(QIODevice::ReadOnly);
    qFatal("peer %s announced no port: %s", qPrintable(FProcess.program()),
           log.readAll().constData());
}

// Polls Accepts until it succeeds, the deadline passes, or the child exits. waitForFinished(50)
// acts as a 50 ms pause that returns early if the process ends.
bool PeerProcess::WaitUntilListening(int port) {
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired() && IsRunning()) {
        if (Accepts(port))
            return true;
        FProcess.waitForFinished(50);
    }
    return false;
}

QString PeerScript(const QString& name) {
    // VORGO_SOURCE_DIR must be a string literal defined at build time, because it is pasted into
    // the literal.
    return QStringLiteral(VORGO_SOURCE_DIR "/tests/support/") + name;
}

// Binding to port 0 makes the kernel pick an unused port, and getsockname reads it back. The
// socket is closed before returning, so the port is free again and may be taken by anyone.
int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        qFatal("no free loopback port");
    close(fd);
    return ntohs(address.sin_port);
}

// The listener binds to port 0 and reads back the kernel's choice. It calls listen but never
// accept.
UnacceptingListener::UnacceptingListener() {
    FListener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // A backlog of 0 queues one connection; the one made here fills the queue.
    if (bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(FListener, 0) != 0 ||
        getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        qFatal("cannot listen on a loopback port");
    // This connection is left pending and held open for the object's lifetime. Closing it would
    // free the queue slot and let new connections complete.
    FQueued = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(FQueued, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        qFatal("cannot fill the queue of the loopback listener");
    FPort = ntohs(address.sin_port);
}

UnacceptingListener::~UnacceptingListener() {
    close(FQueued);
    close(FListener);
}

TestCertificate::TestCertificate() {
    RequireValid(FDir);
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                   KeyFile(), QStringLiteral("-out"), CertFile()});
    // Aborts on a timeout or a non-zero exit, showing openssl's error output.
    if (!openssl.waitForFinished(kStartTimeoutMs) || openssl.exitCode() != 0)
        qFatal("openssl failed: %s", openssl.readAllStandardError().constData());
}

HttpTestServer::HttpTestServer() : HttpTestServer(Options{}) {
}

// FTls only records whether a certificate was given, so Url can choose the scheme. The server
// writes its request log into FDir; Responses reads responses.jsonl from the same folder.
HttpTestServer::HttpTestServer(const Options& options) : FTls(options.Tls != nullptr) {
    RequireValid(FDir);
    QStringList arguments{PeerScript(QStringLiteral("http_test_server.py")),
                          QStringLiteral("--log"), FDir.filePath(QStringLiteral("requests.jsonl"))};
    if (options.Tls)
        arguments << QStringLiteral("--tls-cert") << options.Tls->CertFile()
                  << QStringLiteral("--tls-key") << options.Tls->KeyFile();
    if (!options.FilesFolder.isEmpty())
        arguments << QStringLiteral("--files") << options.FilesFolder;
    FProcess = std::make_unique<PeerProcess>(kPython, arguments,
                                             FDir.filePath(QStringLiteral("stderr.log")));
    FPort = FProcess->ReadAnnouncedPort();
}

QString HttpTestServer::Url(const QString& pathAndQuery) const {
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(FTls ? QStringLiteral("https") : QStringLiteral("http"), QString::number(FPort),
             pathAndQuery);
}

// Header names match case-insensitively and the first match wins. A missing header returns a null
// QString, unlike a present header with an empty value.
QString HttpTestServer::Request::Header(const QString& name) const {
    for (const auto& [key, value] : Headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QString();
}

// The log is re-read on each call, so the result holds every request logged so far. Each entry has
// "line" and "headers", the latter an array of [name, value] pairs.
QList<HttpTestServer::Request> HttpTestServer::Requests() const {
    QList<Request> requests;
    for (const QJsonObject& entry : JsonLines(FDir.filePath(QStringLiteral("requests.jsonl")))) {
        Request request;
        request.Line = entry.value(QStringLiteral("line")).toString();
        for (const QJsonValue& header : entry.value(QStringLiteral("headers")).toArray()) {
            const QJsonArray pair = header.toArray();
            request.Headers.append({pair.at(0).toString(), pair.at(1).toString()});
        }
        requests.append(request);
    }
    return requests;
}

QList<HttpTestServer::Response> HttpTestServer::Responses() const {
    QList<Response> responses;
    for (const QJsonObject& entry : JsonLines(FDir.filePath(QStringLiteral("responses.jsonl"))))
        responses.append({entry.value(QStringLiteral("line")).toString(),
                          entry.value(QStringLiteral("status")).toInt(),
                          static_cast<qint64>(entry.value(QStringLiteral("bytes")).toDouble())});
    return responses;
}

// Each attempt rewrites the configuration with a freshly chosen port and starts tinyproxy on it.
// The first attempt whose port starts accepting is kept; after five failures the run aborts.
TinyProxy::TinyProxy(const QString& userName, const QString& password) {
    RequireValid(FDir);
    // The port is chosen before tinyproxy takes it, so another process may get there
    // first: try a few ports.
    for (int attempt = 0; attempt < 5 && !FProcess; ++attempt) {
        const int port = FreeLoopbackPort();
        const QString config = FDir.filePath(QStringLiteral("tinyproxy.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write the tinyproxy configuration");
        // The four arguments fill %1 to %4 in order: port, user name, password, log file. So %4 in
        // the LogFile line takes LogFileName().
        file.write(QStringLiteral("Port %1\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\n"
                                  "MaxClients 20\nLogLevel Connect\nLogFile \"%4\"\n"
                                  "BasicAuth %2 %3\n")
                       .arg(QString::number(port), userName, password, LogFileName())
                       .toUtf8());
        file.close();
        auto process = std::make_unique<PeerProcess>(
            QStringLiteral("tinyproxy"),
            QStringList{QStringLiteral("-d"), QStringLiteral("-c"), config},
            FDir.filePath(QStringLiteral("stderr.log")));
        // A process that never listened is destroyed at the end of the iteration, which terminates
        // it before the next port is tried.
        if (process->WaitUntilListening(port)) {
            FProcess = std::move(process);
            FPort = port;
        }
    }
    if (!FProcess)
        qFatal("tinyproxy did not start");
}

// Picks the request lines out of tinyproxy's log. The text after "): " up to the end of the line
// is captured. A missing log gives an empty list.
QStringList TinyProxy::Requests() const {
    QFile log(LogFileName());
    QStringList requests;
    if (!log.open(QIODevice::ReadOnly))
        return requests;
    static const QRegularExpression request(
        QStringLiteral(R"(Request \(file descriptor \d+\): (.*)$)"));
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QRegularExpressionMatch match = request.match(QString::fromUtf8(line));
        if (match.hasMatch())
            requests.append(match.captured(1));
    }
    return requests;
}

// Shorthand for a server that offers both logins and answers MAIL, with TLS only when a
// certificate is given.
SmtpTestServer::SmtpTestServer(const QString& userName, const QString& password,
                               const TestCertificate* tls)
    : SmtpTestServer(userName, password, Options{tls, false, Options::Logins::Any}) {
}

SmtpTestServer::SmtpTestServer(const QString& userName, const QString& password,
                               const Options& options) {
    RequireValid(FDir);
    // --out points the script at FDir. Mails, auth.jsonl and commands.jsonl are then read from
    // there.
    QStringList arguments{PeerScript(QStringLiteral("smtp_test_server.py")),
                          QStringLiteral("--out"),
                          FDir.path(),
                          QStringLiteral("--user"),
                          userName,
                          QStringLiteral("--password"),
                          password};
    if (options.Tls)
        arguments << QStringLiteral("--tls-cert") << options.Tls->CertFile()
                  << QStringLiteral("--tls-key") << options.Tls->KeyFile();
    if (options.NeverAnswerMail)
        arguments << QStringLiteral("--never-answer-mail");
    // Logins::Any adds no --auth argument, leaving the script's own offer in place.
    if (options.Offers == Options::Logins::None)
        arguments << QStringLiteral("--auth") << QStringLiteral("none");
    if (options.Offers == Options::Logins::PlainOnly)
        arguments << QStringLiteral("--auth") << QStringLiteral("plain");
    FProcess = std::make_unique<PeerProcess>(kPython, arguments,
                                             FDir.filePath(QStringLiteral("stderr.log")));
    FPort = FProcess->ReadAnnouncedPort();
}

// Reads mail-1.json, mail-2.json and so on, stopping at the first number that cannot be opened.
// Mails after a missing number are not returned.
QList<QJsonObject> SmtpTestServer::Mails() const {
    QList<QJsonObject> mails;
    for (int i = 1;; ++i) {
        QFile file(FDir.filePath(QStringLiteral("mail-%1.json").arg(i)));
        if (!file.open(QIODevice::ReadOnly))
            return mails;
        mails.append(QJsonDocument::fromJson(file.readAll()).object());
    }
}

QList<QJsonObject> SmtpTestServer::AuthAttempts() const {
    return ReadLines(QStringLiteral("auth.jsonl"));
}

// Keeps only each logged command's "verb" field, in log order.
QStringList SmtpTestServer::Commands() const {
    QStringList verbs;
    for (const QJsonObject& entry : ReadLines(QStringLiteral("commands.jsonl")))
        verbs.append(entry.value(QStringLiteral("verb")).toString());
    return verbs;
}

QList<QJsonObject> SmtpTestServer::ReadLines(const QString& name) const {
    return JsonLines(FDir.filePath(name));
}
