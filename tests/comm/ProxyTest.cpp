/*
 * Routes DownloadFile through an HTTP proxy whose settings are saved to proxy.conf by
 * TdmxComm::WriteProxySettings. The tests check that Basic proxy credentials go with every request
 * and are left out without a user name. Against a real tinyproxy, they check that both plain HTTP
 * and HTTPS tunnelled downloads work, and that refusals surface as EHttpProtocolError. They also
 * check that proxy.conf is read again only when its modification time changes. The test servers
 * record every request they receive, and the tests assert on those records.
 */
#include "CommPeers.h"
#include "CommTestSupport.h"
#include "TestRoot.h"
#include "comm/mxcomm.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace {

using namespace CommSettings;

class ProxyTest : public ::testing::Test {
protected:
    // The configuration directory has to exist before WriteProxySettings can write proxy.conf into
    // it.
    ProxyTest() { QDir().mkpath(TdmxComm::GetConfDir()); }

    // Saves proxy.conf the way the settings dialog does, through a module of its own.
    static void SaveProxy(const QString& server, int port, const QString& user = QString(),
                          const QString& password = QString()) {
        NameValueList list;
        list.SetValue(ProxyServer, server);
        // Port 0 is saved as an empty value rather than "0"; ProxyPortZeroIsRefused checks what
        // that leads to.
        list.SetValue(ProxyPort, port == 0 ? QString() : QString::number(port));
        list.SetValue(ProxyUserName, user);
        list.SetValue(ProxyPassword, password);
        TdmxComm().WriteProxySettings(list);
    }

    // Every download in a test writes to this one file, so only the last transfer's contents are
    // checked.
    QString Target() const { return FScratch->filePath(QStringLiteral("file.zip")); }

    ScopedINet FINet;
    std::unique_ptr<QTemporaryDir> FScratch = TestRoot::NewScratchDir();
};

// The test server stands in for the proxy and records what it is sent. The credentials go
// in Windows-1252, the code page of proxy.conf.
TEST_F(ProxyTest, CredentialsGoWithEveryRequest) {
    const struct {
        QString user;
        QString password;
        QByteArray sent;
    } cases[] = {
        {QStringLiteral("segreteria"), QStringLiteral("pa:ss€"), "segreteria:pa:ss\x80"},
        {QStringLiteral("Françoise"), QStringLiteral("pàss"), "Fran\xe7oise:p\xe0ss"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.toHex().toStdString());
        // A fresh server per case means Requests() holds only this case's three requests.
        const HttpTestServer proxy;
        SaveProxy(QStringLiteral("127.0.0.1"), proxy.Port(), c.user, c.password);
        // Sizes 100, 101 and 102 are requested from an .invalid host, which never resolves, so
        // success depends on the proxy. The last download leaves Pattern(102) in the target.
        for (int i = 0; i < 3; ++i)
            DownloadFile(QStringLiteral("http://updates.invalid/data?size=%1").arg(100 + i),
                         Target());
        EXPECT_EQ(TestRoot::ReadBytes(Target()), Pattern(102));

        const auto requests = proxy.Requests();
        ASSERT_EQ(requests.size(), 3);
        for (const auto& request : requests) {
            // A proxy receives the absolute URL in the request line, not just the path.
            EXPECT_TRUE(
                request.Line.startsWith(QStringLiteral("GET http://updates.invalid/data?size=")))
                << qPrintable(request.Line);
            const QString header = request.Header(QStringLiteral("Proxy-Authorization"));
            ASSERT_TRUE(header.startsWith(QStringLiteral("Basic "))) << qPrintable(header);
            // mid(6) skips "Basic ". The decoded credentials are compared as hex, byte for byte.
            // The colon inside the password is sent as it is.
            EXPECT_EQ(QString::fromLatin1(QByteArray::fromBase64(header.mid(6).toLatin1()).toHex()),
                      QString::fromLatin1(c.sent.toHex()));
        }
    }
}

TEST_F(ProxyTest, NoCredentialsWithoutAUserName) {
    const HttpTestServer proxy;
    // A password alone is not enough: the header must be absent altogether, not empty.
    SaveProxy(QStringLiteral("127.0.0.1"), proxy.Port(), QString(), QStringLiteral("unused"));
    DownloadFile(QStringLiteral("http://updates.invalid/data?size=10"), Target());
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.at(0).Header(QStringLiteral("Proxy-Authorization")).isNull());
}

TEST_F(ProxyTest, TinyproxyWithBasicAuthentication) {
    const HttpTestServer origin;
    const TinyProxy proxy(QStringLiteral("segreteria"), QStringLiteral("s3greto"));
    const QString url = origin.Url(QStringLiteral("/data?size=5000"));

    SaveProxy(QStringLiteral("127.0.0.1"), proxy.Port(), QStringLiteral("segreteria"),
              QStringLiteral("s3greto"));
    DownloadFile(url, Target());
    DownloadFile(url, Target());
    EXPECT_EQ(TestRoot::ReadBytes(Target()), Pattern(5000));
    const auto requests = origin.Requests();
    ASSERT_EQ(requests.size(), 2);
    // The Via header that tinyproxy adds proves both requests passed through it rather than going
    // direct.
    for (const auto& request : requests)
        EXPECT_TRUE(request.Header(QStringLiteral("Via")).contains(QStringLiteral("tinyproxy")));

    // The existing target is set to "kept" so the refused downloads can be shown to leave it, and
    // no other file, behind.
    TestRoot::WriteBytes(Target(), "kept");
    // tinyproxy asks for credentials with 407 and turns wrong ones away with 401.
    const struct {
        QString user;
        QString password;
        QString message;
    } refused[] = {
        {QString(), QString(), QStringLiteral("407 Proxy Authentication Required")},
        {QStringLiteral("segreteria"), QStringLiteral("wrong"), QStringLiteral("401 Unauthorized")},
    };
    for (const auto& c : refused) {
        SaveProxy(QStringLiteral("127.0.0.1"), proxy.Port(), c.user, c.password);
        try {
            DownloadFile(url, Target());
            ADD_FAILURE() << "the proxy let the request through";
        } catch (const EHttpProtocolError& error) {
            EXPECT_EQ(error.Message(), c.message);
        }
        EXPECT_EQ(TestRoot::ReadBytes(Target()), "kept");
        EXPECT_EQ(FolderEntries(FScratch->path()), QStringList{QStringLiteral("file.zip")});
    }
    // The count stays at 2, so neither refused request reached the origin.
    EXPECT_EQ(origin.Requests().size(), 2);
}

TEST_F(ProxyTest, TinyproxyTunnelsHttps) {
    const TestCertificate certificate;
    HttpTestServer::Options options;
    options.Tls = &certificate;
    const HttpTestServer origin(options);
    const TinyProxy proxy(QStringLiteral("segreteria"), QStringLiteral("s3greto"));
    // SSL_CERT_FILE points TLS verification at the test certificate, so the origin's certificate
    // is accepted through the tunnel.
    const ScopedEnv trust("SSL_CERT_FILE", QFile::encodeName(certificate.CertFile()));
    const QString url = origin.Url(QStringLiteral("/data?size=5000"));

    SaveProxy(QStringLiteral("127.0.0.1"), proxy.Port(), QStringLiteral("segreteria"),
              QStringLiteral("s3greto"));
    DownloadFile(url, Target());
    EXPECT_EQ(TestRoot::ReadBytes(Target()), Pattern(5000));

    // Saving again without credentials makes tinyproxy refuse the tunnel itself. The origin
    // therefore still counts only the first request.
    SaveProxy(QStringLiteral("127.0.0.1"), proxy.Port());
    try {
        DownloadFile(url, Target());
        ADD_FAILURE() << "the proxy let the request through";
    } catch (const EHttpProtocolError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("407 Proxy Authentication Required"));
    }
    EXPECT_EQ(origin.Requests().size(), 1);
}

TEST_F(ProxyTest, SettingsAreAppliedAgainOnlyWhenTheFileChanges) {
    const HttpTestServer proxy;
    const QString url = QStringLiteral("http://updates.invalid/data?size=10");
    const QString conf = TdmxComm::GetProxyConfFileName();
    // The path is needed to read and set the modification time that decides whether proxy.conf is
    // read again.
    const auto path = std::filesystem::path(QFile::encodeName(conf).toStdString());

    // Saved while dmINet exists: used by the next download, without a restart.
    SaveProxy(QStringLiteral("127.0.0.1"), proxy.Port());
    DownloadFile(url, Target());
    EXPECT_EQ(proxy.Requests().size(), 1);

    // New contents under the old time stamp are not read again.
    const auto stamp = std::filesystem::last_write_time(path);
    // Nothing listens on the free port, so a download would fail if these settings were applied.
    // Restoring the old time stamp means they are not, and the request still reaches the recorded
    // proxy.
    SaveProxy(QStringLiteral("127.0.0.1"), FreeLoopbackPort());
    std::filesystem::last_write_time(path, stamp);
    DownloadFile(url, Target());
    EXPECT_EQ(proxy.Requests().size(), 2);

    // A new time stamp is: the proxy named now refuses the connection.
    std::filesystem::last_write_time(path, stamp + std::chrono::seconds(1));
    EXPECT_THROW(DownloadFile(url, Target()), ESocketError);

    // Removing the file keeps the proxy applied last.
    SaveProxy(QStringLiteral("127.0.0.1"), proxy.Port());
    DownloadFile(url, Target());
    ASSERT_TRUE(QFile::remove(conf));
    DownloadFile(url, Target());
    // Downloads three and four both reach the proxy: one before the file is removed and one after.
    EXPECT_EQ(proxy.Requests().size(), 4);
}

// The empty port value saved for 0 makes the download fail with a refused connection. The message
// is formatted as "Socket Error # <errno>" followed by the system's text for that errno.
TEST_F(ProxyTest, ProxyPortZeroIsRefused) {
    SaveProxy(QStringLiteral("127.0.0.1"), 0);
    try {
        DownloadFile(QStringLiteral("http://updates.invalid/data?size=10"), Target());
        ADD_FAILURE() << "no error";
    } catch (const ESocketError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Socket Error # %1\n%2")
                                       .arg(ECONNREFUSED)
                                       .arg(qt_error_string(ECONNREFUSED)));
    }
}

} // namespace
