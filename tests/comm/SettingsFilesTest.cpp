/*
 * Tests how TdmxComm reads and writes proxy.conf and smtp.conf in the etc folder under the
 * installation root, through NameValueList. NameValueList holds name=value lines with
 * case-insensitive names, and the first match wins. Writing updates keys in place and appends
 * missing ones, and keeps the other lines. Passwords are stored with EncodePassword and come back
 * in clear on reading. A file that cannot be written raises an exception that names it. New files
 * get mode 0660, and rewritten ones keep their owner, group and mode.
 */
#include "CommTestSupport.h"
#include "TestRoot.h"
#include "comm/mxcomm.h"
#include "foundation/QnUtils.h"
#include "platform/FilePaths.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace CommSettings;

class SettingsFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestRoot::Clean();
        // Creates the etc folder, so writes to files directly in it can succeed.
        QDir().mkpath(TdmxComm::GetConfDir());
    }
    void TearDown() override { TestRoot::Clean(); }

    static QString EtcFile(const char* name) {
        return FilePaths::Join(GetInstallRoot(), QStringLiteral("etc/") + QLatin1String(name));
    }

    TdmxComm FComm;
};

TEST_F(SettingsFilesTest, FilesLieInTheEtcFolderOfTheInstallationRoot) {
    EXPECT_EQ(TdmxComm::GetConfDir(), FilePaths::WithTrailingSeparator(FilePaths::Join(
                                          TestRoot::Path(), QStringLiteral("etc"))));
    EXPECT_EQ(TdmxComm::GetProxyConfFileName(), EtcFile("proxy.conf"));
    EXPECT_EQ(FComm.GetSmtpConfFileName(), EtcFile("smtp.conf"));
}

TEST_F(SettingsFilesTest, ProxyFileWritesItsFourKeysInOrder) {
    // Other lines, other sections and the lower-case proxy_port line are there to show what a
    // write keeps and what it replaces.
    TestRoot::WriteBytes(
        EtcFile("proxy.conf"),
        "; kept\r\n[Other]\r\nPROXY_SERVER=elsewhere\r\n[HTTP]\r\nNOTE=kept too\r\n"
        "proxy_port=1\r\n");
    NameValueList list;
    list.SetValue(ProxyServer, QStringLiteral("proxy.scuola.lan"));
    list.SetValue(ProxyUserName, QStringLiteral("segreteria"));
    list.SetValue(ProxyPassword, QStringLiteral("Pàss:1"));
    FComm.WriteProxySettings(list);

    const QString stored = TdmxComm::EncodePassword(QStringLiteral("Pàss:1"));
    // The proxy_port line becomes PROXY_PORT in place, empty because the list had no port; the
    // missing keys follow it in order, with the password as its stored form.
    EXPECT_EQ(TestRoot::ReadBytes(EtcFile("proxy.conf")),
              "; kept\r\n[Other]\r\nPROXY_SERVER=elsewhere\r\n[HTTP]\r\nNOTE=kept too\r\n"
              "PROXY_PORT=\r\nPROXY_SERVER=proxy.scuola.lan\r\nPROXY_USER_NAME=segreteria\r\n"
              "PROXY_PASSWORD=" +
                  stored.toLatin1() + "\r\n");

    NameValueList read;
    // The [Other] section's PROXY_SERVER comes first in the file, yet it is not what is read; the
    // HTTP section's NOTE comes through under any case.
    FComm.ReadProxySettings(read);
    EXPECT_EQ(read.Value(ProxyServer), QStringLiteral("proxy.scuola.lan"));
    EXPECT_EQ(read.Value(ProxyPort), QString());
    EXPECT_EQ(read.Value(ProxyUserName), QStringLiteral("segreteria"));
    EXPECT_EQ(read.Value(ProxyPassword), QStringLiteral("Pàss:1"));
    EXPECT_EQ(read.Value(QStringLiteral("note")), QStringLiteral("kept too"));
}

TEST_F(SettingsFilesTest, ProxyFileNewlyCreatedHoldsEmptyKeys) {
    FComm.WriteProxySettings(NameValueList());
    // A new file gets the [HTTP] header and the four keys, all empty.
    EXPECT_EQ(TestRoot::ReadBytes(EtcFile("proxy.conf")),
              "[HTTP]\r\nPROXY_SERVER=\r\nPROXY_PORT=\r\nPROXY_USER_NAME=\r\nPROXY_PASSWORD=\r\n");
}

TEST_F(SettingsFilesTest, MissingProxyFileLeavesTheListAlone) {
    NameValueList list({QStringLiteral("PROXY_SERVER=from before")});
    FComm.ReadProxySettings(list);
    EXPECT_EQ(list.Lines(), QStringList{QStringLiteral("PROXY_SERVER=from before")});
}

// A missing folder, or a folder where the file should be: the message names the file and
// says no more.
TEST_F(SettingsFilesTest, FilesThatCannotBeWritten) {
    // A folder with the file's name makes writing fail.
    QDir().mkpath(EtcFile("folder.conf"));
    for (const char* file : {"missing/settings.conf", "folder.conf"}) {
        const QString name = EtcFile(file);
        SCOPED_TRACE(file);
        try {
            // The second argument writes to this file instead of proxy.conf.
            FComm.WriteProxySettings(NameValueList(), name);
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& error) {
            EXPECT_EQ(error.Message(), QStringLiteral("Unable to write to %1").arg(name));
        }
        try {
            FComm.WriteSmtpSettings(NameValueList({QStringLiteral("SMTP_SERVER=x")}), name);
            ADD_FAILURE() << "no error";
        } catch (const EFCreateError& error) {
            EXPECT_EQ(error.Message(), QStringLiteral("Cannot create file %1").arg(name));
        }
    }
}

TEST_F(SettingsFilesTest, NoSmtpFileGivesOnlyThePort) {
    NameValueList list;
    FComm.ReadSmtpSettings(list);
    // Without a file, the only value is the default port.
    EXPECT_EQ(list.Lines(), QStringList{QStringLiteral("SMTP_PORT=25")});
}

TEST_F(SettingsFilesTest, SmtpFileRoundTrip) {
    // No section here, and smtp_port keeps its lower-case spelling when written back.
    TestRoot::WriteBytes(EtcFile("smtp.conf"), "# note\r\nOTHER=x\r\nsmtp_port=2525\r\n");
    NameValueList list;
    FComm.ReadSmtpSettings(list);
    EXPECT_EQ(list.Value(SmtpPort), QStringLiteral("2525"));

    list.SetValue(SmtpServer, QStringLiteral("mail.scuola.it"));
    list.SetBoolValue(SmtpUserAuth, true);
    list.SetValue(SmtpUserName, QStringLiteral("preside"));
    list.SetValue(SmtpUserPass, QStringLiteral("séGreto"));
    list.SetValue(MailSender, QStringLiteral("segreteria@scuola.it"));
    const NameValueList before = list;
    FComm.WriteSmtpSettings(list);
    // The encoded password goes only into the file; the caller's list still holds the clear one.
    EXPECT_EQ(list, before); // the caller keeps the clear password

    const QByteArray text = TestRoot::ReadBytes(EtcFile("smtp.conf"));
    const QString stored = TdmxComm::EncodePassword(QStringLiteral("séGreto"));
    EXPECT_EQ(text, "# note\r\nOTHER=x\r\nsmtp_port=2525\r\nSMTP_SERVER=mail.scuola.it\r\n"
                    "SMTP_USERAUTH=-1\r\nSMTP_USERNAME=preside\r\nSMTP_USERPASS=" +
                        stored.toLatin1() + "\r\nMAIL_SENDER=segreteria@scuola.it\r\n");

    NameValueList read;
    FComm.ReadSmtpSettings(read);
    // Comment, OTHER and port lines are read back as well, so the lists are equal.
    EXPECT_EQ(read, before);
}

TEST_F(SettingsFilesTest, EmptySmtpSettingsLeaveNoLine) {
    NameValueList list;
    FComm.ReadSmtpSettings(list);
    list.SetValue(SmtpServer, QStringLiteral("mail"));
    list.SetValue(SmtpPort, QString());
    list.SetBoolValue(SmtpUserAuth, false);
    list.SetValue(SmtpUserPass, QString());
    FComm.WriteSmtpSettings(list);
    // Empty port and password values give no line; a false flag is written as 0.
    EXPECT_EQ(TestRoot::ReadBytes(EtcFile("smtp.conf")), "SMTP_SERVER=mail\r\nSMTP_USERAUTH=0\r\n");

    NameValueList read;
    FComm.ReadSmtpSettings(read);
    // With no SMTP_PORT line, the default 25 comes back.
    EXPECT_EQ(read.Value(SmtpPort), QStringLiteral("25"));
    EXPECT_FALSE(read.BoolValue(SmtpUserAuth));
}

TEST_F(SettingsFilesTest, SmtpFileOfAnotherName) {
    const QString name = EtcFile("other.conf");
    // Later reads and writes use this file instead of smtp.conf.
    FComm.SetSmtpConfFileName(name);
    NameValueList list;
    list.SetValue(SmtpServer, QStringLiteral("mail"));
    FComm.WriteSmtpSettings(list);
    EXPECT_TRUE(QFile::exists(name));
    EXPECT_FALSE(QFile::exists(EtcFile("smtp.conf")));
}

// Both settings files hold a password: new ones are for the owner and the group (the suite's
// users) only, whatever the umask; a rewritten one keeps its owner, group and mode.
class SettingsFileRights : public SettingsFilesTest {
protected:
    // One list holds both passwords, so either writer has one to store.
    void Write(const char* file) {
        NameValueList list;
        list.SetValue(ProxyPassword, QStringLiteral("segreto"));
        list.SetValue(SmtpUserPass, QStringLiteral("segreto"));
        if (QLatin1String(file) == QLatin1String("proxy.conf"))
            FComm.WriteProxySettings(list);
        else
            FComm.WriteSmtpSettings(list);
    }
};

TEST_F(SettingsFileRights, NewFilesAreForOwnerAndGroupOnly) {
    // Under umask 022 a new file would be readable by all; 0660 is expected anyway.
    const mode_t oldMask = umask(022);
    for (const char* file : {"proxy.conf", "smtp.conf"}) {
        Write(file);
        EXPECT_EQ(TestRoot::OwnershipOf(EtcFile(file)),
                  (TestRoot::Ownership{geteuid(), getegid(), 0660}))
            << file;
    }
    umask(oldMask);
}

TEST_F(SettingsFileRights, RewritingKeepsOwnerGroupAndMode) {
    if (!TestRoot::CanActAsOthers())
        GTEST_SKIP() << "needs root to give files to another user";
    const TestRoot::Ownership nobody = TestRoot::Nobody(0);
    // One file owned by nobody, and one owned by root with nobody's group and mode 0640.
    const TestRoot::Ownership cases[] = {{nobody.uid, nobody.gid, 0660}, {0, nobody.gid, 0640}};
    for (const char* file : {"proxy.conf", "smtp.conf"}) {
        for (const TestRoot::Ownership& before : cases) {
            TestRoot::WriteBytes(EtcFile(file), QByteArray());
            TestRoot::SetOwnership(EtcFile(file), before);
            Write(file);
            EXPECT_EQ(TestRoot::OwnershipOf(EtcFile(file)), before) << file;
        }
    }
}

TEST(NameValueList, FlagsReadAsTheSettingsFilesMeanThem) {
    const struct {
        const char* value;
        bool yes;
    } cases[] = {{"-1", true}, {"1", true}, {"12", true},   {"TRUE", true},  {"true", true},
                 {"0", false}, {"", false}, {"yes", false}, {"false", false}};
    for (const auto& c : cases) {
        NameValueList list({QStringLiteral("SMTP_USERAUTH=") + QLatin1String(c.value)});
        EXPECT_EQ(list.BoolValue(QStringLiteral("smtp_userauth")), c.yes) << c.value;
    }
    NameValueList list;
    list.SetBoolValue(SmtpUserAuth, true);
    // True is written as -1 and false as 0, replacing the line.
    EXPECT_EQ(list.Lines(), QStringList{QStringLiteral("SMTP_USERAUTH=-1")});
    list.SetBoolValue(SmtpUserAuth, false);
    EXPECT_EQ(list.Lines(), QStringList{QStringLiteral("SMTP_USERAUTH=0")});
}

TEST(NameValueList, NamesIgnoreCaseAndTheFirstMatchWins) {
    NameValueList list;
    // CRLF, LF and lone CR all end a line, giving four lines; a line without "=" has an empty
    // value.
    list.SetText(QStringLiteral("comment\r\nA=1\nb=two=2\ra=3\r\n"));
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Value(QStringLiteral("a")), QStringLiteral("1"));
    // The value runs from the first "=" to the end of the line.
    EXPECT_EQ(list.Value(QStringLiteral("B")), QStringLiteral("two=2"));
    EXPECT_EQ(list.Value(QStringLiteral("comment")), QString());
    list.SetValue(QStringLiteral("a"), QStringLiteral("9"));
    list.SetValue(QStringLiteral("B"), QString());
    list.SetValue(QStringLiteral("C"), QStringLiteral("new"));
    // SetValue changes the first match and keeps its spelling; an empty value removes the line, a
    // new name is appended, and the text ends with CRLF.
    EXPECT_EQ(list.Text(), QStringLiteral("comment\r\nA=9\r\na=3\r\nC=new\r\n"));
}

} // namespace
