/*
 * Lets the operator pick the update folder, shows it on entry and accepts it only when the page is
 * left. The folder must exist and its path must fit the Windows-1252 configuration file. Only then
 * does it become the session's folder and the stored ZipDir setting. The browse action applies the
 * same character check, and the clean-old-versions box is copied into the session on every toggle.
 */
#include "updater/pages/ZipFolderPage.h"

#include "ui_ZipFolderPage.h"

#include "forms/ActionBinding.h"
#include "forms/ErrorDisplay.h"
#include "foundation/QnFolders.h"
#include "foundation/QnMessageBox.h"
#include "foundation/QnUtils.h"
#include "foundation/Settings.h"
#include "platform/AnsiCodec.h"
#include "updater/UpdateSession.h"

#include <QAction>
#include <QStringList>

namespace {

const QString ShareTip = QStringLiteral(
    "\r\nSi consiglia di utilizzare una cartella condivisa in modo che gli altri utenti collegati "
    "alla rete locale vi possano \r\naccedere ed usare i pacchetti in essa depositati senza dover "
    "nuovamente effettuare lo scarico da Internet");

// The configuration file holds Windows-1252 text: a folder whose path has other characters
// would be stored with "?" in their place and be missing at the next start. Tells the operator
// which characters are the trouble; false for such a folder.
bool StorableFolder(const QString& folder) {
    QStringList outside;
    // Walks code points, so a character outside the basic plane is tested as one; each offending
    // character is listed once, in order of first appearance.
    for (const char32_t code : folder.toUcs4()) {
        const QString character = QString::fromUcs4(&code, 1);
        if (!AnsiCodec::FirstUnencodable(character).isEmpty() && !outside.contains(character))
            outside.append(character);
    }
    if (outside.isEmpty())
        return true;
    ShowMsgBox(QStringLiteral("Il percorso della cartella contiene caratteri non ammessi: %1\n\n"
                              "Le impostazioni del programma conservano solo i caratteri "
                              "dell'alfabeto dell'Europa occidentale (Windows-1252): scegliere "
                              "una cartella il cui percorso non li contenga.")
                   .arg(outside.join(QLatin1Char(' '))),
               MsgBox::IconError, 0);
    return false;
}

} // namespace

TfrZipFolderPage::TfrZipFolderPage(UpdateSession& session, WizardShell& shell, QWidget* parent)
    : TfrWizardPage(session, shell, parent), ui(std::make_unique<Ui::ZipFolderPage>()) {
    ui->setupUi(this);
    ui->laShareTip->setText(ShareTip);
    acSelectZipDir = new QAction(QStringLiteral("..."), this);
    acSelectZipDir->setObjectName(QStringLiteral("acSelectZipDir"));
    acSelectZipDir->setToolTip(QStringLiteral("Seleziona cartella di destinazione"));
    BindButtonToAction(ui->bu0_SelZipDir, acSelectZipDir);
    connect(acSelectZipDir, &QAction::triggered, this,
            [this] { RunHandler([this] { acSelectZipDirExecute(); }); });
    // Copies the box's initial state into the session before any toggle can do so.
    cbCleanOldZipClick();
    connect(ui->cbCleanOldZip, &QCheckBox::toggled, this,
            [this] { RunHandler([this] { cbCleanOldZipClick(); }); });
}

TfrZipFolderPage::~TfrZipFolderPage() = default;

void TfrZipFolderPage::cbCleanOldZipClick() {
    Session.CleanOldZip = ui->cbCleanOldZip->isChecked();
}

void TfrZipFolderPage::PageEnter() {
    ui->laShareTip->hide();
    const QString& zipFolder = Session.ZipFolder();
    // Shows the session's folder if it exists; otherwise the stored setting, falling back to the
    // session's folder when none is stored.
    ui->edZipDir->setText(DirectoryExists(zipFolder) ? zipFolder
                                                     : Settings::ZipDir.ReadOr(zipFolder));
    // Only these two modes set a prompt; the share tip, hidden above, reappears only for the
    // internet mode.
    if (Session.UpdateMode == TUpdateMode::umFromFolder) {
        ui->laDirZip->setText(QStringLiteral(
            "Selezionare la cartella che contiene gli aggiornamenti già scaricati da Internet"));
    } else if (Session.UpdateMode == TUpdateMode::umFromInternet) {
        ui->laDirZip->setText(QStringLiteral("Selezionare la cartella in cui depositare gli "
                                             "aggiornamenti da scaricare da Internet"));
        ui->laShareTip->show();
    }
}

void TfrZipFolderPage::PageLeave(bool& allowChange) {
    const QString folder = ui->edZipDir->text();
    // Either failure refuses the page change and leaves the session and the settings as they were.
    if (!DirectoryExists(folder)) {
        allowChange = false;
        ShowMsgBox(QStringLiteral("La directory specificata non esiste"), MsgBox::IconError, 0);
        return;
    }
    if (!StorableFolder(folder)) {
        allowChange = false;
        return;
    }
    Session.SetZipFolder(folder);
    // Stores the session's folder as it now stands, not the typed text.
    Settings::ZipDir.Write(Session.ZipFolder());
}

void TfrZipFolderPage::acSelectZipDirExecute() {
    const QString text = ui->edZipDir->text();
    // Starts the dialog from the typed folder when it exists, otherwise from the session's folder.
    QString folder = !text.isEmpty() && DirectoryExists(text) ? text : Session.ZipFolder();
    // A cancelled dialog or an unstorable choice leaves the edit box unchanged.
    if (SelectFolder(ui->laDirZip->text(), QString(), folder) && StorableFolder(folder))
        ui->edZipDir->setText(folder);
}
