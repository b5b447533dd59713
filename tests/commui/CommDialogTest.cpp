/*
 * Tests the communication settings dialog through the fixture, using keys, clicks and the
 * accessibility interface. The areas covered are layout, which pages the flags show, loading and
 * saving the proxy and SMTP files, when Apply is enabled, the port filter, the login box, Enter
 * and Esc, the Tab order, cancelling, write failures and refusal of characters outside
 * Windows-1252. StoredProxy and StoredSmtp give known contents that are written before Open.
 * Results are checked by key through the Read helpers, or byte for byte where a file must stay
 * untouched. The last test checks that a saved proxy is used by the next download in the same
 * process.
 */
#include "AccessibleActions.h"
#include "CommDialogFixture.h"
#include "CommPeers.h"
#include "CommTestSupport.h"
#include "TestRoot.h"
#include "comm/mxcomm.h"
#include "foundation/QnMessageBox.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <string_view>

namespace {

using namespace CommSettings;

// Known proxy settings; tests write them before opening, then compare with what the fields show or
// what ends up saved.
NameValueList StoredProxy() {
    NameValueList values;
    values.SetValue(ProxyServer, QStringLiteral("proxy.scuola.it"));
    values.SetValue(ProxyPort, QStringLiteral("3128"));
    values.SetValue(ProxyUserName, QStringLiteral("segreteria"));
    values.SetValue(ProxyPassword, QStringLiteral("pr0xy"));
    return values;
}

NameValueList StoredSmtp() {
    NameValueList values;
    // CUSTOM_KEY has no field in the dialog, and OkSavesAPortChangedAlone checks that a save keeps
    // it.
    values.SetValue(QStringLiteral("CUSTOM_KEY"), QStringLiteral("kept"));
    values.SetValue(SmtpServer, QStringLiteral("mail.scuola.it"));
    values.SetValue(SmtpPort, QStringLiteral("587"));
    // The stored login flag is "-1", so the login box opens checked and the login fields enabled.
    values.SetValue(SmtpUserAuth, QStringLiteral("-1"));
    values.SetValue(SmtpUserName, QStringLiteral("segreteria"));
    values.SetValue(SmtpUserPass, QStringLiteral("m4il"));
    values.SetValue(MailSender, QStringLiteral("segreteria@scuola.it"));
    values.SetValue(MailReferent, QStringLiteral("assistenza@scuola.it"));
    return values;
}

// All proxy text fields; with no file, each one must open empty.
const char* const kProxyFields[] = {"edProxyServer", "edProxyPort", "edProxyUserName",
                                    "edPassword"};
// The mail page's text fields, without the login box; only edSmtpPort has a default.
const char* const kMailTextFields[] = {"edSmtpServer",   "edSmtpPort",      "edSmtpLoginName",
                                       "edSmtpPassword", "edEMailFromAddr", "edEMailReferent"};

TEST_F(CommDialogTest, FormCaptionsAndButtons) {
    Open(TfmxComm::ProxyPage | TfmxComm::MailPage);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("fmxComm"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Parametri di connessione per comunicazioni"));
    // The fixed size, with minimum equal to maximum, means the dialog cannot be resized.
    EXPECT_EQ(dialog->size(), QSize(409, 392));
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    EXPECT_EQ(Pages()->tabText(0), QStringLiteral("Proxy"));
    EXPECT_EQ(Pages()->tabText(1), QStringLiteral("E-Mail"));
    EXPECT_EQ(Button("buTestSendMail")->text(), QStringLiteral("Prova invio e-mail"));

    // Bottom right, left to right OK, Annulla, Applica; none is the default button.
    const char* const order[] = {"buOK", "buCanc", "buApply"};
    const QString texts[] = {QStringLiteral("OK"), QStringLiteral("Annulla"),
                             QStringLiteral("Applica")};
    // left holds the previous button's x, so each button must sit strictly to the right of the one
    // before it.
    int left = 0;
    for (int i = 0; i < 3; ++i) {
        QPushButton* button = Button(order[i]);
        EXPECT_EQ(button->text(), texts[i]);
        EXPECT_GT(button->x(), left) << order[i];
        // Each button must lie in the lowest quarter of the dialog.
        EXPECT_GT(button->y(), dialog->height() * 3 / 4) << order[i];
        EXPECT_FALSE(button->isDefault()) << order[i];
        left = button->x();
    }
    // The right edge of Applica must come within 30 pixels of the dialog's right edge.
    EXPECT_GT(Button("buApply")->geometry().right(), dialog->width() - 30);
}

TEST_F(CommDialogTest, FlagsChooseThePagesThatAreLoadedAndSaved) {
    // Flag 1 is the proxy page and flag 2 the mail page; 3 shows both.
    const struct {
        quint8 flags;
        bool proxy;
        bool mail;
    } cases[] = {{1, true, false}, {2, false, true}, {3, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // Each case gets a fresh root, so files written by the previous case do not carry over.
        TestRoot::Clean();
        QDir().mkpath(TdmxComm::GetConfDir());
        WriteProxyFile(StoredProxy());
        WriteSmtpFile(StoredSmtp());
        // The raw bytes are kept, so a page that was not loaded can be shown to leave its file
        // byte-for-byte unchanged.
        const QByteArray proxyBytes = TestRoot::ReadBytes(TdmxComm::GetProxyConfFileName());
        const QByteArray smtpBytes = TestRoot::ReadBytes(TdmxComm().GetSmtpConfFileName());

        Open(c.flags);
        QTabWidget* pages = Pages();
        EXPECT_EQ(pages->isTabVisible(0), c.proxy);
        EXPECT_EQ(pages->isTabVisible(1), c.mail);
        // Whichever flags are given, the current tab must be a visible one.
        EXPECT_TRUE(pages->isTabVisible(pages->currentIndex()));
        EXPECT_EQ(Edit("edProxyServer")->text(),
                  c.proxy ? QStringLiteral("proxy.scuola.it") : QString());
        EXPECT_EQ(Edit("edPassword")->text(), c.proxy ? QStringLiteral("pr0xy") : QString());
        EXPECT_EQ(Edit("edSmtpPort")->text(), c.mail ? QStringLiteral("587") : QString());
        EXPECT_EQ(Edit("edSmtpPassword")->text(), c.mail ? QStringLiteral("m4il") : QString());
        // The box is checked only when the mail page was loaded, because StoredSmtp holds "-1".
        EXPECT_EQ(LoginBox()->isChecked(), c.mail);
        EXPECT_FALSE(ApplyEnabled());

        // Whatever a hidden page holds stays out of the files.
        Edit("edProxyServer")->setText(QStringLiteral("nuovo.proxy"));
        Edit("edSmtpServer")->setText(QStringLiteral("nuovo.smtp"));
        Click("buOK");
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        // A shown page's change reaches its file; a hidden page's file keeps its exact bytes.
        if (c.proxy)
            EXPECT_EQ(ReadProxyFile().Value(ProxyServer), QStringLiteral("nuovo.proxy"));
        else
            EXPECT_EQ(TestRoot::ReadBytes(TdmxComm::GetProxyConfFileName()), proxyBytes);
        if (c.mail)
            EXPECT_EQ(ReadSmtpFile().Value(SmtpServer), QStringLiteral("nuovo.smtp"));
        else
            EXPECT_EQ(TestRoot::ReadBytes(TdmxComm().GetSmtpConfFileName()), smtpBytes);
        // The dialog is deleted before the next case opens a new one.
        delete dialog.data();
    }
}

TEST_F(CommDialogTest, MissingFilesGiveEmptyFieldsExceptThePort) {
    Open(TfmxComm::ProxyPage | TfmxComm::MailPage);
    for (const char* name : kProxyFields)
        EXPECT_EQ(Edit(name)->text(), QString()) << name;
    for (const char* name : kMailTextFields) {
        // The SMTP port is the only field with a default: "25".
        const bool port = qstrcmp(name, "edSmtpPort") == 0;
        EXPECT_EQ(Edit(name)->text(), port ? QStringLiteral("25") : QString()) << name;
    }
    EXPECT_FALSE(LoginBox()->isChecked());
    // With the box clear, the login name field is disabled.
    EXPECT_FALSE(Edit("edSmtpLoginName")->isEnabled());
    EXPECT_FALSE(ApplyEnabled());
}

TEST_F(CommDialogTest, EveryChangeButThePortEnablesApply) {
    WriteProxyFile(StoredProxy());
    WriteSmtpFile(StoredSmtp());
    Open(TfmxComm::ProxyPage | TfmxComm::MailPage);
    EXPECT_FALSE(ApplyEnabled());

    // Every text field except the SMTP port, with its settings key and page. Each one is changed
    // and applied on its own.
    const struct {
        const char* field;
        QLatin1String key;
        bool proxy;
    } fields[] = {
        {"edProxyServer", ProxyServer, true},     {"edProxyPort", ProxyPort, true},
        {"edProxyUserName", ProxyUserName, true}, {"edPassword", ProxyPassword, true},
        {"edSmtpServer", SmtpServer, false},      {"edSmtpLoginName", SmtpUserName, false},
        {"edSmtpPassword", SmtpUserPass, false},  {"edEMailFromAddr", MailSender, false},
        {"edEMailReferent", MailReferent, false},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field);
        // The field's page is brought to the front so the click reaches the field.
        Pages()->setCurrentIndex(f.proxy ? 0 : 1);
        // Type appends, so the saved value must be the stored one with "x" added, such as "3128x"
        // for the proxy port.
        const QString stored = (f.proxy ? StoredProxy() : StoredSmtp()).Value(f.key);
        Type(f.field, QStringLiteral("x"));
        EXPECT_TRUE(ApplyEnabled());
        // Apply saves, disables itself again and leaves the dialog open, so the next field starts
        // from a clean state.
        Click("buApply");
        EXPECT_FALSE(ApplyEnabled());
        EXPECT_TRUE(dialog->isVisible());
        // Any text is stored as typed, a proxy port that is not a number too.
        EXPECT_EQ((f.proxy ? ReadProxyFile() : ReadSmtpFile()).Value(f.key), stored + "x");
    }

    // Toggling the login box is a change of its own.
    ClickLoginBox();
    EXPECT_TRUE(ApplyEnabled());
    Click("buApply");
    EXPECT_FALSE(ApplyEnabled());

    // Changing the SMTP port from 587 to 2525 shows the new text but leaves Apply disabled.
    Retype("edSmtpPort", QStringLiteral("2525"));
    EXPECT_EQ(Edit("edSmtpPort")->text(), QStringLiteral("2525"));
    EXPECT_FALSE(ApplyEnabled());
}

TEST_F(CommDialogTest, OkSavesAPortChangedAlone) {
    // "8x0a80123" shows "80801": letters are refused and only five digits fit, so 8, 0, 8, 0, 1
    // are kept and 2, 3 are dropped. An empty port reads back as 25.
    const struct {
        QString typed;
        QString shown;
        QString stored; // as read back
    } cases[] = {
        {QStringLiteral("2525"), QStringLiteral("2525"), QStringLiteral("2525")},
        {QStringLiteral("8x0a80123"), QStringLiteral("80801"), QStringLiteral("80801")},
        {QString(), QString(), QStringLiteral("25")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        WriteSmtpFile(StoredSmtp());
        Open(TfmxComm::MailPage);
        // Index 1 is the mail tab even when only the mail page is shown.
        Pages()->setCurrentIndex(1);
        Retype("edSmtpPort", c.typed);
        EXPECT_EQ(Edit("edSmtpPort")->text(), c.shown);
        // The port alone leaves Apply disabled, yet OK still saves it.
        EXPECT_FALSE(ApplyEnabled());
        Click("buOK");
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(ReadSmtpFile().Value(SmtpPort), c.stored);
        // Keys the dialog does not show survive the save.
        EXPECT_EQ(ReadSmtpFile().Value(QStringLiteral("CUSTOM_KEY")), QStringLiteral("kept"));
        delete dialog.data();
    }
}

TEST_F(CommDialogTest, LoginBoxEnablesItsFieldsWhoseContentsAreStillSaved) {
    WriteSmtpFile(StoredSmtp());
    Open(TfmxComm::MailPage);
    // Stored "-1" opens both login fields enabled.
    EXPECT_TRUE(Edit("edSmtpLoginName")->isEnabled());
    EXPECT_TRUE(Edit("edSmtpPassword")->isEnabled());

    ClickLoginBox();
    EXPECT_FALSE(LoginBox()->isChecked());
    EXPECT_FALSE(Edit("edSmtpLoginName")->isEnabled());
    EXPECT_FALSE(Edit("edSmtpPassword")->isEnabled());
    // Keys typed into a disabled field are ignored, so the stored name stays.
    QTest::keyClicks(Edit("edSmtpLoginName"), QStringLiteral("ignored"));
    EXPECT_EQ(Edit("edSmtpLoginName")->text(), QStringLiteral("segreteria"));
    Click("buApply");
    NameValueList stored = ReadSmtpFile();
    // Clearing the box stores "0" but keeps the login name and password as they were.
    EXPECT_EQ(stored.Value(SmtpUserAuth), QStringLiteral("0"));
    EXPECT_EQ(stored.Value(SmtpUserName), QStringLiteral("segreteria"));
    EXPECT_EQ(stored.Value(SmtpUserPass), QStringLiteral("m4il"));

    ClickLoginBox();
    EXPECT_TRUE(Edit("edSmtpLoginName")->isEnabled());
    EXPECT_TRUE(Edit("edSmtpPassword")->isEnabled());
    Click("buApply");
    // Checking the box again stores "-1".
    EXPECT_EQ(ReadSmtpFile().Value(SmtpUserAuth), QStringLiteral("-1"));
}

// The way a screen reader works the dialog: no mouse click, no key.
TEST_F(CommDialogTest, LoginBoxFieldsAndButtonsWorkThroughTheAccessibilityInterface) {
    WriteSmtpFile(StoredSmtp());
    Open(TfmxComm::MailPage);
    // The box starts checked from "-1", so the first toggle clears it and the second checks it.
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked);
        ASSERT_TRUE(AccessibleActions::Do(LoginBox(), QAccessibleActionInterface::toggleAction()));
        Idle();
        EXPECT_EQ(LoginBox()->isChecked(), checked);
        EXPECT_EQ(Edit("edSmtpLoginName")->isEnabled(), checked);
        EXPECT_EQ(Edit("edSmtpPassword")->isEnabled(), checked);
        EXPECT_TRUE(ApplyEnabled());
        ASSERT_TRUE(AccessibleActions::Press(Button("buApply")));
        Idle();
        EXPECT_FALSE(ApplyEnabled());
        EXPECT_EQ(ReadSmtpFile().Value(SmtpUserAuth),
                  checked ? QStringLiteral("-1") : QStringLiteral("0"));
    }

    QLineEdit* sender = Edit("edEMailFromAddr");
    ASSERT_TRUE(AccessibleActions::Do(sender, QAccessibleActionInterface::setFocusAction()));
    EXPECT_TRUE(sender->hasFocus());
    // The text is set directly, since a screen reader enters text without key events.
    sender->setText(QStringLiteral("nuovo@scuola.it"));
    ASSERT_TRUE(AccessibleActions::Press(Button("buOK")));
    Idle();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(ReadSmtpFile().Value(MailSender), QStringLiteral("nuovo@scuola.it"));
}

TEST_F(CommDialogTest, LoginBoxFollowsTheStoredFlag) {
    // "-1", "1" and "True" open the box checked; "0", an empty value and "sì" open it clear.
    const struct {
        QString stored;
        bool checked;
    } cases[] = {
        {QStringLiteral("-1"), true}, {QStringLiteral("1"), true}, {QStringLiteral("True"), true},
        {QStringLiteral("0"), false}, {QString(), false},          {QStringLiteral("sì"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        NameValueList values = StoredSmtp();
        values.SetValue(SmtpUserAuth, c.stored);
        WriteSmtpFile(values);
        Open(TfmxComm::MailPage);
        EXPECT_EQ(LoginBox()->isChecked(), c.checked);
        EXPECT_EQ(Edit("edSmtpPassword")->isEnabled(), c.checked);
        // A value loaded from the file does not count as a change.
        EXPECT_FALSE(ApplyEnabled());
        delete dialog.data();
    }
}

// No button is the default or the cancel button: wherever the focus is, Enter and Esc leave
// the dialog open with its changes neither saved nor dropped.
TEST_F(CommDialogTest, EnterAndEscPressNoButton) {
    WriteProxyFile(StoredProxy());
    WriteSmtpFile(StoredSmtp());
    const QByteArray storedProxy = TestRoot::ReadBytes(TdmxComm::GetProxyConfFileName());
    const QByteArray storedSmtp = TestRoot::ReadBytes(TdmxComm().GetSmtpConfFileName());
    Open(TfmxComm::ProxyPage | TfmxComm::MailPage);
    // A port half typed over: Enter must not store the empty port.
    Retype("edProxyPort", QString());
    // Every focus place is tried with Return, Enter and Escape. The emptied proxy port keeps Apply
    // enabled throughout, unlike an SMTP port change.
    const struct {
        const char* page;
        const char* focused;
    } places[] = {
        {"tsProxy", "edProxyServer"},  {"tsProxy", "edProxyPort"},   {"tsProxy", "edPassword"},
        {"tsMail", "edSmtpServer"},    {"tsMail", "edSmtpPort"},     {"tsMail", "ckSmtpUseLogin"},
        {"tsMail", "edEMailReferent"}, {"tsMail", "buTestSendMail"}, {"tsMail", "buOK"},
        {"tsMail", "buCanc"},          {"tsMail", "buApply"},
    };
    for (const auto& place : places) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(std::string(place.focused) + " " + std::to_string(key));
            ShowPage(place.page);
            // The widget is looked up without the Child helper, so a missing name stops this test
            // with ASSERT_NE.
            QWidget* target = dialog->findChild<QWidget*>(QString::fromLatin1(place.focused));
            ASSERT_NE(target, nullptr);
            target->setFocus();
            QTest::keyClick(target, key);
            Idle();
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(ApplyEnabled());
            // No message box may appear, since one would mean a save was attempted.
            EXPECT_TRUE(presenter.Messages().isEmpty());
            if (place.focused == std::string_view("edProxyPort") && key == Qt::Key_Return)
                Screenshot(QStringLiteral("settings-after-enter"));
        }
    }
    // After all 33 key presses, both files still hold their stored bytes.
    EXPECT_EQ(TestRoot::ReadBytes(TdmxComm::GetProxyConfFileName()), storedProxy);
    EXPECT_EQ(TestRoot::ReadBytes(TdmxComm().GetSmtpConfFileName()), storedSmtp);
    // The half-typed empty port is neither saved nor reverted.
    EXPECT_EQ(Edit("edProxyPort")->text(), QString());
}

TEST_F(CommDialogTest, TheFocusStartsInTheShownPageAndTabEndsWithTheButtons) {
    // "Applica" is disabled until something changes, the login fields while the box is
    // clear: Tab skips them. The tab bar closes the ring.
    const QStringList bar{"buOK", "buCanc", "qt_tabwidget_tabbar"};
    // Applica stays disabled and the login fields stay off with the box clear, so Tab skips them.
    // Each cycle ends with OK, Annulla and the tab bar.
    const struct {
        quint8 pages;
        QStringList cycle;
    } cases[] = {
        {TfmxComm::ProxyPage,
         QStringList{"edProxyServer", "edProxyPort", "edProxyUserName", "edPassword"} + bar},
        {TfmxComm::MailPage, QStringList{"edSmtpServer", "edSmtpPort", "ckSmtpUseLogin",
                                         "edEMailFromAddr", "edEMailReferent", "buTestSendMail"} +
                                 bar},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pages);
        Open(c.pages);
        // Focus moves only within an active window, so the test waits for it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        QStringList visited{QApplication::focusWidget()->objectName()};
        // At most 20 Tabs are pressed; the walk stops when focus returns to the first widget.
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget()->objectName() == visited.first())
                break;
            visited.append(QApplication::focusWidget()->objectName());
        }
        EXPECT_EQ(visited, c.cycle);
        delete dialog.data();
    }
}

TEST_F(CommDialogTest, AnnullaAndTheCloseBoxDiscardChanges) {
    WriteProxyFile(StoredProxy());
    const QByteArray stored = TestRoot::ReadBytes(TdmxComm::GetProxyConfFileName());
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox);
        Open(TfmxComm::ProxyPage);
        Type("edProxyServer", QStringLiteral("x"));
        if (closeBox)
            dialog->close();
        else
            Click("buCanc");
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        // The typed "x" never reaches the file.
        EXPECT_EQ(TestRoot::ReadBytes(TdmxComm::GetProxyConfFileName()), stored);
        delete dialog.data();
    }
}

TEST_F(CommDialogTest, AFileThatCannotBeWrittenKeepsTheDialogOpen) {
    // The two files report a failed write with different messages.
    const struct {
        quint8 page;
        const char* field;
        QString message;
    } cases[] = {
        {TfmxComm::ProxyPage, "edProxyServer",
         QStringLiteral("Unable to write to ") + TdmxComm::GetProxyConfFileName()},
        {TfmxComm::MailPage, "edSmtpServer",
         QStringLiteral("Cannot create file ") + TdmxComm().GetSmtpConfFileName()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        QDir().mkpath(TdmxComm::GetConfDir());
        Open(c.page);
        Type(c.field, QStringLiteral("nuovo"));
        // The folder is removed after typing, so the save on OK cannot create its file.
        ASSERT_TRUE(QDir(TdmxComm::GetConfDir()).removeRecursively());
        const auto shownBefore = presenter.Messages().size();
        Click("buOK");
        // Exactly one error box appears, with the error icon, and the dialog stays open.
        ASSERT_EQ(presenter.Messages().size(), shownBefore + 1);
        const auto& shown = presenter.Messages().last();
        EXPECT_EQ(shown.text, c.message);
        EXPECT_EQ(shown.flags, MsgBox::IconError);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(ApplyEnabled());

        // Once the folder is back, the same changes are saved.
        QDir().mkpath(TdmxComm::GetConfDir());
        // Apply then saves the same change without a further message.
        Click("buApply");
        EXPECT_FALSE(ApplyEnabled());
        EXPECT_EQ(presenter.Messages().size(), shownBefore + 1);
        const NameValueList stored =
            c.page == TfmxComm::ProxyPage ? ReadProxyFile() : ReadSmtpFile();
        EXPECT_EQ(stored.Value(c.page == TfmxComm::ProxyPage ? ProxyServer : SmtpServer),
                  QStringLiteral("nuovo"));
        delete dialog.data();
    }
}

// The settings files hold Windows-1252 text: a character it has not would be stored as "?".
// Saving stops before either file is written, names the field, and keeps the changes.
TEST_F(CommDialogTest, CharactersOutsideWindows1252AreRefused) {
    WriteProxyFile(StoredProxy());
    WriteSmtpFile(StoredSmtp());
    const QByteArray storedProxy = TestRoot::ReadBytes(TdmxComm::GetProxyConfFileName());
    const QByteArray storedSmtp = TestRoot::ReadBytes(TdmxComm().GetSmtpConfFileName());
    // ł, Ł, Ж and 中 have no Windows-1252 code. refused is the first such character and label is
    // the field's caption in the message.
    const struct {
        const char* page;
        const char* field;
        QLatin1String key;
        QString label;
        QString typed;
        QString refused;
    } cases[] = {
        {"tsProxy", "edPassword", ProxyPassword, QStringLiteral("Password"),
         QStringLiteral("has\u0142o"), QStringLiteral("\u0142")},
        {"tsProxy", "edProxyUserName", ProxyUserName, QStringLiteral("Login"),
         QStringLiteral("\u0141ukasz"), QStringLiteral("\u0141")},
        {"tsMail", "edSmtpPassword", SmtpUserPass, QStringLiteral("Password"),
         QStringLiteral("x\u0416"), QStringLiteral("\u0416")},
        {"tsMail", "edSmtpServer", SmtpServer, QStringLiteral("Server SMTP"),
         QStringLiteral("\u4e2d.it"), QStringLiteral("\u4e2d")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        Open(TfmxComm::ProxyPage | TfmxComm::MailPage);
        // A change that can be stored, on the other page, is not saved either.
        const bool onProxyPage = c.page == std::string_view("tsProxy");
        // A storable change on the other page shows that the refusal stops the whole save, not
        // just one file.
        ShowPage(onProxyPage ? "tsMail" : "tsProxy");
        Type(onProxyPage ? "edSmtpServer" : "edProxyServer", QStringLiteral("x"));
        ShowPage(c.page);
        Retype(c.field, c.typed);
        // Apply and OK each refuse with the same message.
        for (const char* button : {"buApply", "buOK"}) {
            const auto shownBefore = presenter.Messages().size();
            Click(button);
            ASSERT_EQ(presenter.Messages().size(), shownBefore + 1) << button;
            const auto& shown = presenter.Messages().last();
            EXPECT_EQ(shown.text,
                      QStringLiteral("Il campo \"%1\" contiene il carattere \"%2\", che non si può "
                                     "salvare: le impostazioni ammettono solo i caratteri "
                                     "dell'alfabeto latino dell'Europa occidentale "
                                     "(Windows-1252).")
                          .arg(c.label, c.refused));
            EXPECT_EQ(shown.flags, MsgBox::IconError);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(ApplyEnabled());
        }
        // Neither file is written, including the other page's valid change.
        EXPECT_EQ(TestRoot::ReadBytes(TdmxComm::GetProxyConfFileName()), storedProxy);
        EXPECT_EQ(TestRoot::ReadBytes(TdmxComm().GetSmtpConfFileName()), storedSmtp);

        // What the code page holds is saved as typed.
        Retype(c.field, QStringLiteral("pàss€"));
        Click("buOK");
        EXPECT_FALSE(dialog->isVisible());
        const NameValueList saved = onProxyPage ? ReadProxyFile() : ReadSmtpFile();
        EXPECT_EQ(saved.Value(c.key), QStringLiteral("pàss€"));
        delete dialog.data();
        // The stored files are rewritten, so the next case starts from known contents.
        WriteProxyFile(StoredProxy());
        WriteSmtpFile(StoredSmtp());
    }
}

// The test server stands in for the proxy and records what it is sent.
TEST_F(CommDialogTest, SavedProxyIsUsedByTheNextDownloadWithoutRestart) {
    const ScopedINet internet;
    QDir().mkpath(TdmxComm::GetConfDir());
    const HttpTestServer origin;
    const HttpTestServer proxy;
    const auto scratch = TestRoot::NewScratchDir();
    const QString target = scratch->filePath(QStringLiteral("file.zip"));

    // The first download goes straight to the origin server.
    DownloadFile(origin.Url(QStringLiteral("/data?size=100")), target);
    ASSERT_EQ(origin.Requests().size(), 1);

    Open(TfmxComm::ProxyPage);
    Type("edProxyServer", QStringLiteral("127.0.0.1"));
    // The proxy port is the second test server's port, so that server plays the proxy.
    Type("edProxyPort", QString::number(proxy.Port()));
    Type("edProxyUserName", QStringLiteral("segreteria"));
    Type("edPassword", QStringLiteral("s3greto"));
    Click("buOK");
    // A .invalid host never resolves, so only the proxy can serve this. Its request line must
    // carry the absolute URL.
    DownloadFile(QStringLiteral("http://updates.invalid/data?size=10"), target);
    EXPECT_EQ(TestRoot::ReadBytes(target), Pattern(10));
    auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(
        requests.at(0).Line.startsWith(QStringLiteral("GET http://updates.invalid/data?size=10 ")))
        << qPrintable(requests.at(0).Line);
    // Basic credentials are the base64 of "segreteria:s3greto".
    EXPECT_EQ(requests.at(0).Header(QStringLiteral("Proxy-Authorization")),
              QStringLiteral("Basic ") +
                  QString::fromLatin1(QByteArray("segreteria:s3greto").toBase64()));
    delete dialog.data();

    // Clearing the proxy server sends the next download direct again.
    Open(TfmxComm::ProxyPage);
    // Clearing the server is enough to turn the proxy off.
    Retype("edProxyServer", QString());
    Click("buOK");
    DownloadFile(origin.Url(QStringLiteral("/data?size=20")), target);
    EXPECT_EQ(TestRoot::ReadBytes(target), Pattern(20));
    // The origin now has two requests and the proxy still one, so the third download went direct.
    EXPECT_EQ(origin.Requests().size(), 2);
    EXPECT_EQ(proxy.Requests().size(), 1);
}

} // namespace
