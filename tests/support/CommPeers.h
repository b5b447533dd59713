#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Real network peers for the communication tests, each a child process listening on
// 127.0.0.1 and stopped when its object goes.

// A child process that is asked to stop (and then killed if it must) on destruction. Its
// error output goes to errorLog, so that a chatty peer never blocks on a full pipe.
class PeerProcess {
public:
    PeerProcess(const QString& program, const QStringList& arguments, const QString& errorLog);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // The port announced on standard output as "PORT <n>".
    int ReadAnnouncedPort();
    // Waits until something accepts connections on the port; false when the process ended.
    bool WaitUntilListening(int port);
    bool IsRunning() const { return FProcess.state() != QProcess::NotRunning; }

private:
    QProcess FProcess;
    QString FErrorLog;
};

// The full name of a peer script in tests/support.
QString PeerScript(const QString& name);
// A loopback port that nothing listens on at the moment of the call.
int FreeLoopbackPort();

// A loopback port whose listener never accepts and whose queue is full, so that
// connecting to it hangs: the kernel drops the client's handshake, and the client
// tries again until it gives up.
class UnacceptingListener {
public:
    UnacceptingListener();
    ~UnacceptingListener();
    UnacceptingListener(const UnacceptingListener&) = delete;
    UnacceptingListener& operator=(const UnacceptingListener&) = delete;
    int Port() const { return FPort; }

private:
    int FListener = -1;
    int FQueued = -1;
    int FPort = 0;
};

// A certificate and key for 127.0.0.1, made with openssl for one test.
class TestCertificate {
public:
    TestCertificate();
    QString CertFile() const { return FDir.filePath(QStringLiteral("cert.pem")); }
    QString KeyFile() const { return FDir.filePath(QStringLiteral("key.pem")); }

private:
    QTemporaryDir FDir;
};

// tests/support/http_test_server.py: status codes, redirects, unknown lengths, slow and
// broken bodies, files with validators, conditional requests and gzip; it logs every request
// it receives, also when used as a proxy, and the answers to file requests.
class HttpTestServer {
public:
    struct Options {
        const TestCertificate* Tls = nullptr;
        QString FilesFolder;
    };
    HttpTestServer();
    explicit HttpTestServer(const Options& options);

    int Port() const { return FPort; }
    // "http://127.0.0.1:<port>" (or https) followed by pathAndQuery.
    QString Url(const QString& pathAndQuery) const;

    struct Request {
        QString Line;
        QList<std::pair<QString, QString>> Headers;
        // The header's value, or a null text when the request did not carry it.
        QString Header(const QString& name) const;
    };
    QList<Request> Requests() const;

    // What the files route answered, in order: the status and the body bytes it sent.
    struct Response {
        QString Line;
        int Status = 0;
        qint64 Bytes = 0;
    };
    QList<Response> Responses() const;

private:
    QTemporaryDir FDir;
    std::unique_ptr<PeerProcess> FProcess;
    int FPort = 0;
    bool FTls = false;
};

// tinyproxy allowing 127.0.0.1, with Basic authentication for one user.
class TinyProxy {
public:
    TinyProxy(const QString& userName, const QString& password);
    int Port() const { return FPort; }
    // The request lines the proxy took, such as "GET http://127.0.0.1:80/a HTTP/1.1".
    QStringList Requests() const;

private:
    QString LogFileName() const { return FDir.filePath(QStringLiteral("tinyproxy.log")); }

    QTemporaryDir FDir;
    std::unique_ptr<PeerProcess> FProcess;
    int FPort = 0;
};

// tests/support/smtp_test_server.py (aiosmtpd) accepting one login, whose user name and
// password it compares as Windows-1252 bytes.
class SmtpTestServer {
public:
    struct Options {
        const TestCertificate* Tls = nullptr;
        // Greets and answers EHLO, but never answers MAIL.
        bool NeverAnswerMail = false;
        // Which logins the server offers: LOGIN and PLAIN, none (until STARTTLS), or PLAIN only.
        enum class Logins { Any, None, PlainOnly } Offers = Logins::Any;
    };
    SmtpTestServer(const QString& userName, const QString& password,
                   const TestCertificate* tls = nullptr);
    SmtpTestServer(const QString& userName, const QString& password, const Options& options);
    int Port() const { return FPort; }

    QList<QJsonObject> Mails() const;
    QList<QJsonObject> AuthAttempts() const;
    QStringList Commands() const;

private:
    QList<QJsonObject> ReadLines(const QString& name) const;

    QTemporaryDir FDir;
    std::unique_ptr<PeerProcess> FProcess;
    int FPort = 0;
};
