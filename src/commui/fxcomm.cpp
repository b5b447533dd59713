/*
 * Runs the communication settings dialog. SetPages chooses the proxy and mail pages, and TdmxComm
 * fills their fields from the files and writes them back on OK or Apply. Edits to the text fields
 * and the login check box raise a change counter, which the load and the save reset. alMainUpdate
 * runs whenever the event loop goes idle and uses that counter to enable Apply. A save first
 * refuses any text outside Windows-1252, then writes the proxy page before the mail page.
 */
#include "commui/fxcomm.h"

#include "ui_fxcomm.h"
#include "ui_rxcomm_proxy.h"
#include "ui_rxcomm_smtp.h"

#include "comm/mxcomm.h"
#include "comm/mxsendmail.h"
#include "commui/TestMail.h"
#include "forms/ActionBinding.h"
#include "forms/DialogKeys.h"
#include "forms/ErrorDisplay.h"
#include "foundation/QnExceptions.h"
#include "foundation/QnMessageBox.h"
#include "platform/AnsiCodec.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QScreen>

#include <array>

namespace {

using namespace CommSettings;

// The order in which the fields are set into the settings lists.
constexpr std::array kProxyKeys{ProxyServer, ProxyPort, ProxyUserName, ProxyPassword};
// Both key lists name exactly the keys copied from a page into its stored list on save; any other
// entry of that list keeps the value it was loaded with.
constexpr std::array kMailKeys{SmtpServer,   SmtpPort,   SmtpUserAuth, SmtpUserName,
                               SmtpUserPass, MailSender, MailReferent};

// The hourglass for the life of the object.
class WaitCursor {
public:
    // Override cursors stack in Qt, so each object pushes one and its destructor pops exactly that
    // one.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// FormCreate must follow setupUi: it reads the frames' widgets, creates FComm and runs
// alMainUpdate once.
TfmxComm::TfmxComm(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfmxComm>()) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(409, 392);
    BindButtonToAction(ui->buOK, ui->acOK);
    BindButtonToAction(ui->buCanc, ui->acCanc);
    BindButtonToAction(ui->buApply, ui->acApply);
    ConnectHandlers();
    FormCreate();
    SetUpKeys();
}

// No button is the default or the cancel button: Enter and Esc press none of them, so a key
// meant for a half-typed field neither saves nor discards it. Tab walks the page and then the
// buttons.
void TfmxComm::SetUpKeys() {
    DialogKeys::KeepDefaultFixed(this);
    DialogKeys::ChainInTabOrder({ui->buOK, ui->buCanc, ui->buApply});
}

// Defaulted here, where Ui::TfmxComm and TdmxComm are complete types, as deleting them through the
// unique_ptr members requires.
TfmxComm::~TfmxComm() = default;

// The frame widget keeps its generated form public; the dialog reaches the proxy fields through
// it.
Ui::Tfrxcomm_proxy& TfmxComm::ProxyFrame() const {
    return *ui->frxProxyParams->ui;
}

Ui::Tfrxcomm_smtp& TfmxComm::SmtpFrame() const {
    return *ui->frxSmtpParams->ui;
}

void TfmxComm::ConnectHandlers() {
    // Each action's handler is wrapped in RunHandler; the member pointer is captured by value, so
    // the connection outlives this lambda.
    const auto onTriggered = [this](QAction* action, void (TfmxComm::*handler)()) {
        connect(action, &QAction::triggered, this,
                [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
    };
    onTriggered(ui->acOK, &TfmxComm::acOKExecute);
    onTriggered(ui->acCanc, &TfmxComm::acCancExecute);
    onTriggered(ui->acApply, &TfmxComm::acApplyExecute);
    onTriggered(ui->acTestSendMail, &TfmxComm::acTestSendMailExecute);
    // The action list's update handler runs whenever the event queue has been worked off.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            [this] { RunHandler([this] { alMainUpdate(); }); });
}

// All tabs start hidden and the counter at zero; SetPages decides which pages appear.
void TfmxComm::FormCreate() {
    FModifiedCount = 0;
    for (int i = 0; i < ui->pcMain->count(); ++i)
        ui->pcMain->setTabVisible(i, false);

    const Ui::Tfrxcomm_proxy& proxy = ProxyFrame();
    const Ui::Tfrxcomm_smtp& smtp = SmtpFrame();
    // The port field takes digits only and is left out: changing only the port does not
    // count as a change.
    for (QLineEdit* field : {proxy.edProxyServer, proxy.edProxyPort, proxy.edProxyUserName,
                             proxy.edPassword, smtp.edSmtpServer, smtp.edSmtpLoginName,
                             smtp.edSmtpPassword, smtp.edEMailFromAddr, smtp.edEMailReferent})
        connect(field, &QLineEdit::textChanged, this, &TfmxComm::MarkModified);
    connect(smtp.ckSmtpUseLogin, &QCheckBox::toggled, this, &TfmxComm::MarkModified);

    BindButtonToAction(smtp.buTestSendMail, ui->acTestSendMail);
    // FComm must exist before SetPages, since loading and saving both go through it.
    FComm = std::make_unique<TdmxComm>();
    alMainUpdate();
}

// FPages is stored before LoadSettings, which reads it. With flags MailPage (2) the proxy tab is
// hidden and the mail tab, the first visible one, becomes current; with 0 no tab shows and nothing
// is loaded.
void TfmxComm::SetPages(quint8 flags) {
    FPages = flags;
    QTabWidget* pages = ui->pcMain;
    pages->setTabVisible(pages->indexOf(ui->tsProxy), (flags & ProxyPage) != 0);
    pages->setTabVisible(pages->indexOf(ui->tsMail), (flags & MailPage) != 0);
    for (int i = 0; i < pages->count(); ++i) {
        if (pages->isTabVisible(i)) {
            pages->setCurrentIndex(i);
            break;
        }
    }
    LoadSettings();
}

void TfmxComm::LoadSettings() {
    if (FPages & ProxyPage)
        LoadProxyPage();
    if (FPages & MailPage)
        LoadMailPage();
    // Filling the fields has counted as changes.
    FModifiedCount = 0;
}

// FProxyValues keeps the whole list read here; SaveProxyPage later overwrites only the page's keys
// in it.
void TfmxComm::LoadProxyPage() {
    FComm->ReadProxySettings(FProxyValues);
    const Ui::Tfrxcomm_proxy& proxy = ProxyFrame();
    proxy.edProxyServer->setText(FProxyValues.Value(ProxyServer));
    proxy.edProxyPort->setText(FProxyValues.Value(ProxyPort));
    proxy.edProxyUserName->setText(FProxyValues.Value(ProxyUserName));
    proxy.edPassword->setText(FProxyValues.Value(ProxyPassword));
}

void TfmxComm::LoadMailPage() {
    FComm->ReadSmtpSettings(FSmtpValues);
    const Ui::Tfrxcomm_smtp& smtp = SmtpFrame();
    smtp.edSmtpServer->setText(FSmtpValues.Value(SmtpServer));
    smtp.edSmtpPort->setText(FSmtpValues.Value(SmtpPort));
    // Changing the check box's state fires toggled, which counts as a change; LoadSettings clears
    // the count afterwards.
    smtp.ckSmtpUseLogin->setChecked(FSmtpValues.BoolValue(SmtpUserAuth));
    smtp.edSmtpLoginName->setText(FSmtpValues.Value(SmtpUserName));
    smtp.edSmtpPassword->setText(FSmtpValues.Value(SmtpUserPass));
    smtp.edEMailFromAddr->setText(FSmtpValues.Value(MailSender));
    smtp.edEMailReferent->setText(FSmtpValues.Value(MailReferent));
}

// The proxy file is written before the mail file, so if the mail write fails the proxy changes are
// already stored.
void TfmxComm::SaveSettings() {
    RefuseUnstorableText();
    if (FPages & ProxyPage)
        SaveProxyPage();
    if (FPages & MailPage)
        SaveMailPage();
    FModifiedCount = 0;
}

// Only line edits are listed, because the login check box holds no text to check. The order sets
// which field an error names first.
QList<std::pair<const QLabel*, const QLineEdit*>> TfmxComm::SavedFields() const {
    QList<std::pair<const QLabel*, const QLineEdit*>> fields;
    if (FPages & ProxyPage) {
        const Ui::Tfrxcomm_proxy& proxy = ProxyFrame();
        fields.append({{proxy.laProxyServer, proxy.edProxyServer},
                       {proxy.laProxyPort, proxy.edProxyPort},
                       {proxy.laProxyUserName, proxy.edProxyUserName},
                       {proxy.laPassword, proxy.edPassword}});
    }
    if (FPages & MailPage) {
        const Ui::Tfrxcomm_smtp& smtp = SmtpFrame();
        fields.append({{smtp.laSmtpServer, smtp.edSmtpServer},
                       {smtp.laSmtpPort, smtp.edSmtpPort},
                       {smtp.laSmtpLoginName, smtp.edSmtpLoginName},
                       {smtp.laSmtpPassword, smtp.edSmtpPassword},
                       {smtp.laEMailFromAddr, smtp.edEMailFromAddr},
                       {smtp.laEMailReferent, smtp.edEMailReferent}});
    }
    return fields;
}

// The settings files are Windows-1252 text: a character the code page cannot hold would be
// stored as "?" (and a password or user name would no longer match), so it is refused before
// anything is written.
void TfmxComm::RefuseUnstorableText() const {
    // The first offending field in page order stops the save. With bad characters in both the
    // proxy user name and the mail password, only the proxy user name is named.
    for (const auto& [label, field] : SavedFields()) {
        const QString refused = AnsiCodec::FirstUnencodable(field->text());
        if (!refused.isEmpty())
            throw EQnError(
                QStringLiteral("Il campo \"%1\" contiene il carattere \"%2\", che non si "
                               "può salvare: le impostazioni ammettono solo i caratteri "
                               "dell'alfabeto latino dell'Europa occidentale "
                               "(Windows-1252).")
                    .arg(label->text(), refused),
                0);
    }
}

void TfmxComm::SaveProxyPage() {
    const NameValueList fields = ProxyFieldValues();
    for (const QLatin1String key : kProxyKeys)
        FProxyValues.SetValue(key, fields.Value(key));
    FComm->WriteProxySettings(FProxyValues);
}

void TfmxComm::SaveMailPage() {
    const NameValueList fields = MailFieldValues();
    for (const QLatin1String key : kMailKeys)
        FSmtpValues.SetValue(key, fields.Value(key));
    FComm->WriteSmtpSettings(FSmtpValues);
}

NameValueList TfmxComm::ProxyFieldValues() const {
    const Ui::Tfrxcomm_proxy& proxy = ProxyFrame();
    NameValueList values;
    values.SetValue(ProxyServer, proxy.edProxyServer->text());
    values.SetValue(ProxyPort, proxy.edProxyPort->text());
    values.SetValue(ProxyUserName, proxy.edProxyUserName->text());
    values.SetValue(ProxyPassword, proxy.edPassword->text());
    return values;
}

NameValueList TfmxComm::MailFieldValues() const {
    const Ui::Tfrxcomm_smtp& smtp = SmtpFrame();
    NameValueList values;
    values.SetValue(SmtpServer, smtp.edSmtpServer->text());
    values.SetValue(SmtpPort, smtp.edSmtpPort->text());
    values.SetBoolValue(SmtpUserAuth, smtp.ckSmtpUseLogin->isChecked());
    values.SetValue(SmtpUserName, smtp.edSmtpLoginName->text());
    values.SetValue(SmtpUserPass, smtp.edSmtpPassword->text());
    values.SetValue(MailSender, smtp.edEMailFromAddr->text());
    values.SetValue(MailReferent, smtp.edEMailReferent->text());
    return values;
}

// If saving throws, accept is not reached and the dialog stays open with the typed values.
void TfmxComm::acOKExecute() {
    SaveSettings();
    accept();
}

// Nothing is written; changes saved earlier with Apply stay in the files.
void TfmxComm::acCancExecute() {
    reject();
}

// Saves and keeps the dialog open; Apply is disabled again at the next idle pass, as the count is
// then zero.
void TfmxComm::acApplyExecute() {
    SaveSettings();
}

// The test uses the fields as typed, not the saved files, so unsaved changes can be tried before
// OK.
void TfmxComm::acTestSendMailExecute() {
    const Ui::Tfrxcomm_smtp& smtp = SmtpFrame();
    const QString question = QStringLiteral("Verrà inviata una e-mail di prova da <%1> a <%2>")
                                 .arg(smtp.edEMailFromAddr->text(), smtp.edEMailReferent->text());
    if (ShowMsgBoxCaptioned(QString(), question, MsgBox::OkCancel | MsgBox::IconInformation, 0) !=
        MsgBox::IdOk)
        return;
    QStringList errors;
    {
        const WaitCursor hourglass;
        // A fresh sender for each test, so the error list holds only this send's failure.
        TdmSendMail mail;
        const QDateTime now = QDateTime::currentDateTime();
        PrepareTestMail(mail, MailFieldValues(), now);
        mail.SendMail(now);
        errors = mail.GetErrors();
    }
    // Shown once the hourglass is gone: the send is over.
    if (!errors.isEmpty())
        ShowMsgBox(errors.join(QLatin1Char('\n')), MsgBox::Ok, 0);
}

// Called at each idle moment, so Apply follows the counter and the login fields follow the check
// box without signals of their own. One typed character makes the count 1 and enables Apply.
void TfmxComm::alMainUpdate() {
    ui->acApply->setEnabled(FModifiedCount > 0);
    const Ui::Tfrxcomm_smtp& smtp = SmtpFrame();
    const bool useLogin = smtp.ckSmtpUseLogin->isChecked();
    smtp.edSmtpLoginName->setEnabled(useLogin);
    smtp.edSmtpPassword->setEnabled(useLogin);
}

void TfmxComm::keyPressEvent(QKeyEvent* event) {
    // QDialog would close on Esc without saving.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfmxComm::showEvent(QShowEvent* event) {
    // The dialog is centred on the first show only, so a later show keeps any position the user
    // gave it. Without a screen it stays where it is and is not tried again.
    if (!FCentred) {
        if (const QScreen* current = screen()) {
            QRect area = geometry();
            area.moveCenter(current->availableGeometry().center());
            move(area.topLeft());
        }
        FCentred = true;
    }
    QDialog::showEvent(event);
    // After the base show, focus goes to the first tab stop of the current page, if it has one.
    if (QWidget* first = DialogKeys::FirstTabStop(ui->pcMain->currentWidget()))
        first->setFocus(Qt::TabFocusReason);
}
