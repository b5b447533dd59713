#include "updater/WizUpdate.h"

#include "ui_WizUpdate.h"

#include "comm/ui/fxcomm.h"
#include "forms/ActionBinding.h"
#include "forms/ErrorDisplay.h"
#include "foundation/QnFolders.h"
#include "foundation/QnMessageBox.h"
#include "foundation/QnStrings.h"
#include "foundation/QnUtils.h"
#include "foundation/Settings.h"
#include "packages/PackageRecord.h"
#include "platform/AnsiCodec.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/SingleInstanceLock.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QUrl>

namespace {

const QString ShareTip = QStringLiteral(
    "\r\nSi consiglia di utilizzare una cartella condivisa in modo che gli altri utenti collegati "
    "alla rete locale vi possano \r\naccedere ed usare i pacchetti in essa depositati senza dover "
    "nuovamente effettuare lo scarico da Internet");

} // namespace

TfmWizUpdate::TfmWizUpdate(QWidget* parent)
    : TfmQnWizard(parent), ui(std::make_unique<Ui::WizUpdatePages>()) {
    setObjectName(QStringLiteral("fmWizUpdate"));
    MovePagesIntoPageControl();
    ui->laShareTip->setText(ShareTip);

    rgUpdModeItems = new QButtonGroup(this);
    rgUpdModeItems->addButton(ui->rbUpdMode0, 0);
    rgUpdModeItems->addButton(ui->rbUpdMode1, 1);

    acManageProxyParams = new QAction(QStringLiteral("Impostazioni proxy"), this);
    acManageProxyParams->setObjectName(QStringLiteral("acManageProxyParams"));
    acSelectZipDir = new QAction(QStringLiteral("..."), this);
    acSelectZipDir->setObjectName(QStringLiteral("acSelectZipDir"));
    acSelectZipDir->setToolTip(QStringLiteral("Seleziona cartella di destinazione"));
    acSetupAdvanced = new QAction(this);
    acSetupAdvanced->setObjectName(QStringLiteral("acSetupAdvanced"));
    acListSelectInstalled = new QAction(QStringLiteral("Solo quelli installati"), this);
    acListSelectInstalled->setObjectName(QStringLiteral("acListSelectInstalled"));
    acBrowseURL_News = new QAction(this);
    acBrowseURL_News->setObjectName(QStringLiteral("acBrowseURL_News"));
    BindButtonToAction(ui->buManageProxyParams, acManageProxyParams);
    BindButtonToAction(ui->bu0_SelZipDir, acSelectZipDir);
    BindButtonToAction(ui->Button10, acSetupAdvanced);
    ConnectHandlers();

    resize(640, 460);
    TfmWizUpdate::FormCreate();
}

TfmWizUpdate::~TfmWizUpdate() = default;

void TfmWizUpdate::MovePagesIntoPageControl() {
    QWidget holder;
    ui->setupUi(&holder);
    while (ui->pages->count() > 0) {
        QWidget* page = ui->pages->widget(0);
        ui->pages->removeWidget(page);
        pcMain->addWidget(page);
    }
}

void TfmWizUpdate::ConnectHandlers() {
    connect(ui->chkPresaVisione, &QCheckBox::clicked, this,
            [this] { RunHandler([this] { chkPresaVisioneClick(); }); });
    connect(acSelectZipDir, &QAction::triggered, this,
            [this] { RunHandler([this] { acSelectZipDirExecute(); }); });
    connect(acManageProxyParams, &QAction::triggered, this,
            [this] { RunHandler([this] { acManageProxyParamsExecute(); }); });
    connect(acBrowseURL_News, &QAction::triggered, this,
            [this] { QDesktopServices::openUrl(QUrl(NewsLink)); });
    connect(buOk, &QPushButton::clicked, this, &QWidget::close);
    disconnect(buCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(buCancel, &QPushButton::clicked, this, &QWidget::close);
    // The action list's update handler runs whenever the event queue has been worked off.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            [this] { RunHandler([this] { alPlusUpdate(); }); });
}

void TfmWizUpdate::FormCreate() {
    AddedPackages = std::make_unique<QStringList>();
    RunHandler([this] {
        FInstanceLock = std::make_unique<SingleInstanceLock>(QStringLiteral("vorgo.exe"));
        if (!FInstanceLock->TryAcquire()) {
            ShowMsgBox(QStringLiteral("Applicazione già attivata"), MsgBox::IconInformation, 0);
            FTerminateRequested = true;
        }
        SetCaption();
        Paths.ClearPaths();
        Paths.AddPath(QStringLiteral("UPDFS"), QStringLiteral("0;1;2;7;8"));
        Paths.AddPath(QStringLiteral("UPWWW"), QStringLiteral("0;1;2;3;4;5;6;7;8"));
        SetActivePath(QStringLiteral("UPDFS"));
        pcMain->setCurrentIndex(0);
        SetRgUpdModeIndex(StrToInt(Settings::LastMode.Read()));
        ProgressTarget = 0;
        RunState = 0;
        acSetupAdvanced->setText(QStringLiteral("Opzioni avanzate"));
        ui->paSetupAdvanced->hide();
        ui->paNews->hide();
        ui->paSiteLock->hide();
        ZipFolder = Settings::ZipDir.Read();
        Settings::ZipDir.Write(ZipFolder);
        NewsLink = Settings::NewsLink.Read();
        CreateTempFileNames();
        ui->cbAO_WindInst->setChecked(Settings::RenameSetup.Read() == QLatin1String("1"));
    });
}

void TfmWizUpdate::CreateTempFileNames() {
    const QString name = FilePaths::CreateTempFileName(QStringLiteral("zzz"));
    QFile::remove(name);
    CatalogueTempFile = name + QStringLiteral(".cds");
    NewsTempFile = name + QStringLiteral(".news");
    QFile::remove(CatalogueTempFile);
    QFile::remove(NewsTempFile);
}

QString TfmWizUpdate::CaptionForVersion(const QString& fileVersion) {
    const QString version = MakeDisplayVersion(CopyFrom(MakeVersionKey(fileVersion), 1, 9));
    return QStringLiteral("Aggiornamento rapido TRAMONDA") + QStringLiteral("  (") + version +
           QStringLiteral(")");
}

void TfmWizUpdate::SetCaption() {
    setWindowTitle(CaptionForVersion(QStringLiteral(VORGO_VERSION)));
}

int TfmWizUpdate::RgUpdModeIndex() const {
    return rgUpdModeItems->checkedId();
}

void TfmWizUpdate::SetRgUpdModeIndex(int index) {
    // Like a radio group: values beyond the items select the last one, negative ones none.
    const int last = static_cast<int>(rgUpdModeItems->buttons().size()) - 1;
    const int clamped = std::min(index, last);
    if (clamped < 0) {
        rgUpdModeItems->setExclusive(false);
        for (QAbstractButton* button : rgUpdModeItems->buttons())
            button->setChecked(false);
        rgUpdModeItems->setExclusive(true);
        return;
    }
    rgUpdModeItems->button(clamped)->setChecked(true);
}

void TfmWizUpdate::SetUpdateMode(int mode) {
    UpdateMode = static_cast<quint8>(mode);
    if (mode == 0)
        SetActivePath(QStringLiteral("UPDFS"));
    else if (mode == 1)
        SetActivePath(QStringLiteral("UPWWW"));
}

QChar TfmWizUpdate::ShownPageDigit() const {
    const QWidget* page = pcMain->currentWidget();
    return page ? page->objectName().back() : QChar(0);
}

void TfmWizUpdate::UpdateNavigator() {
    TfmQnWizard::UpdateNavigator();
    buOk->setEnabled(false);
    if (pcMain->currentWidget() == ui->Ts1)
        buNext->setEnabled(ui->chkPresaVisione->isChecked());
}

void TfmWizUpdate::chkPresaVisioneClick() {
    buNext->setEnabled(ui->chkPresaVisione->isChecked());
}

void TfmWizUpdate::pcMainChanging(bool& allowChange) {
    const QChar page = ShownPageDigit();
    switch (page.toLatin1()) {
    case '0': {
        const int index = RgUpdModeIndex();
        if (index == 0 || index == 1)
            SetUpdateMode(index);
        Settings::LastMode.Write(QString::number(index));
        break;
    }
    case '2':
        LeaveZipFolderPage(allowChange);
        break;
    case '4':
    case '7':
        acListSelectInstalled->setVisible(false);
        acListSelectInstalled->setEnabled(false);
        break;
    case '6':
        allowChange = RunState != 2;
        break;
    case '8':
        allowChange = RunState != 4 && RunState != 5;
        if (allowChange)
            acListSelectInstalled->setEnabled(false);
        break;
    default:
        break;
    }
    if (allowChange)
        LastPageLeft = page;
}

void TfmWizUpdate::LeaveZipFolderPage(bool& allowChange) {
    const QString folder = ui->edZipDir->text();
    if (!DirectoryExists(folder)) {
        allowChange = false;
        ShowMsgBox(QStringLiteral("La directory specificata non esiste"), MsgBox::IconError, 0);
        return;
    }
    ZipFolder = AddTrailingBackslash(folder);
    Settings::ZipDir.Write(ZipFolder);
}

void TfmWizUpdate::pcMainChange() {
    ui->paSiteLock->hide();
    SetCaption();
    const QChar page = ShownPageDigit();
    if (page == QLatin1Char('1'))
        buNext->setEnabled(ui->chkPresaVisione->isChecked());
    else if (page == QLatin1Char('2'))
        EnterZipFolderPage();
}

void TfmWizUpdate::EnterZipFolderPage() {
    ui->laShareTip->hide();
    ui->edZipDir->setText(DirectoryExists(ZipFolder) ? ZipFolder
                                                     : Settings::ZipDir.ReadOr(ZipFolder));
    if (UpdateMode == 0) {
        ui->laDirZip->setText(QStringLiteral(
            "Selezionare la cartella che contiene gli aggiornamenti già scaricati da Internet"));
    } else if (UpdateMode == 1) {
        ui->laDirZip->setText(QStringLiteral("Selezionare la cartella in cui depositare gli "
                                             "aggiornamenti da scaricare da Internet"));
        ui->laShareTip->show();
    }
}

void TfmWizUpdate::acSelectZipDirExecute() {
    const QString text = ui->edZipDir->text();
    QString folder = !text.isEmpty() && DirectoryExists(text) ? text : ZipFolder;
    if (SelectFolder(ui->laDirZip->text(), QString(), folder))
        ui->edZipDir->setText(folder);
}

void TfmWizUpdate::acManageProxyParamsExecute() {
    TfmxComm dialog(this);
    dialog.SetPages(TfmxComm::ProxyPage);
    dialog.exec();
}

void TfmWizUpdate::alPlusUpdate() {
    acManageProxyParams->setEnabled(RgUpdModeIndex() == 1);
}

void TfmWizUpdate::keyPressEvent(QKeyEvent* event) {
    // Esc ("Annulla") closes the wizard through the close question, like the button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    TfmQnWizard::keyPressEvent(event);
}

bool TfmWizUpdate::FormCloseQuery() {
    const char* question = nullptr;
    if (RunState == 4 || RunState == 5)
        question = "La procedura di aggiornamento non è conclusa.\nTerminare comunque ?";
    else if (RunState == 2)
        question = "Interrompere la procedura di scarico files?";
    if (!question)
        return true;
    if (ShowMsgBox(QString::fromUtf8(question), MsgBox::YesNo | MsgBox::IconQuestion, 0) ==
        MsgBox::IdYes)
        AbortRequested = true;
    return false;
}

void TfmWizUpdate::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    RunHandler([&] { canClose = FormCloseQuery(); });
    if (!canClose) {
        event->ignore();
        return;
    }
    TfmQnWizard::closeEvent(event);
}

void TfmWizUpdate::FormClose() {
    TfmQnWizard::FormClose();
    try {
        AnsiCodec::WriteTextFile(GetDataDir() + QStringLiteral("updatedpkg.txt"), QString());
    } catch (const std::exception&) {
        // A list that cannot be emptied does not keep the wizard open.
    }
    // Removed whatever happened above, so no temporary file outlives the wizard.
    QFile::remove(CatalogueTempFile);
    QFile::remove(NewsTempFile);
    AddedPackages.reset();
}
