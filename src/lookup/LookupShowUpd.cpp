/*
 * The dialog that offers updates or a news notice. The constructor wires each action through
 * RunHandler and points the first button at whichever action SetExecAction chose last; FormCreate
 * then sizes the window from the logo. FormActivate runs on every programmatic show and every
 * activation: it lays out the controls, picks "Leggi" for news and the update action otherwise,
 * and reloads the page for the current kind. One action starts the updater and keeps the window
 * open; the other opens the news page and closes the window with an end request.
 */
#include "lookup/LookupShowUpd.h"

#include "forms/ErrorDisplay.h"
#include "forms/UrlOpener.h"
#include "foundation/QnMessageBox.h"
#include "foundation/QnUtils.h"
#include "foundation/Settings.h"
#include "platform/DetachedProgram.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/PeResources.h"
#include "ui_LookupShowUpd.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QShowEvent>

#include <cstring>

namespace {

const QString LogoName = QStringLiteral("BACKGROUND");
constexpr int LabelMargin = 4;

// The logo of the suite's resource library; a null image when it is missing or unreadable.
QImage LoadLogo() {
    QImage logo;
    // A missing library or bitmap leaves the image null, and FormCreate answers that with the
    // fixed fallback size.
    logo.loadFromData(PeResources::BitmapFile(TfmLookupShowUpd::LogoLibraryFileName(), LogoName),
                      "BMP");
    return logo;
}

// The number the system gives to an error text, 0 when none does.
int ErrorCodeOf(const QString& text) {
    // Compares the end of the text with each strerror message from 1 to 255 and returns the first
    // code whose message matches.
    for (int code = 1; code < 256; ++code) {
        if (text.endsWith(QString::fromLocal8Bit(std::strerror(code))))
            return code;
    }
    return 0;
}

} // namespace

TfmLookupShowUpd::TfmLookupShowUpd(QWidget* parent)
    : TfmLookupShowUpd(parent, DesktopUrlOpener::Instance()) {
}

TfmLookupShowUpd::TfmLookupShowUpd(QWidget* parent, UrlOpener& urlOpener)
    : QDialog(parent), ui(std::make_unique<Ui::TfmLookupShowUpd>()), FUrlOpener(urlOpener) {
    ui->setupUi(this);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    connect(ui->acExec, &QAction::triggered, this,
            [this] { RunHandler([this] { acExecExecute(); }); });
    connect(ui->acReadNews, &QAction::triggered, this,
            [this] { RunHandler([this] { acReadNewsExecute(); }); });
    connect(ui->scClose, &QAction::triggered, this,
            [this] { RunHandler([this] { scCloseExecute(); }); });
    connect(ui->acBrowseNews, &QAction::triggered, this, [this] { BrowseNews(); });
    connect(ui->buExec, &QPushButton::clicked, this, [this] {
        // FExecAction is null until FormActivate has run, so a click before then does nothing.
        if (FExecAction)
            FExecAction->trigger();
    });
    // The close button goes through scClose, so it closes the same way the action does, inside
    // RunHandler.
    connect(ui->buClose, &QPushButton::clicked, ui->scClose, &QAction::trigger);
    ui->buClose->setText(ui->scClose->text());
    FormCreate();
}

TfmLookupShowUpd::~TfmLookupShowUpd() = default;

void TfmLookupShowUpd::SetDelayInfo(const QString& text) {
    ui->laDelayInfo->setText(text);
    PlaceControls();
}

void TfmLookupShowUpd::StartProgram(const QString& program) {
    QString reason;
    // reason holds the message from DetachedProgram, which ErrorCodeOf turns back into a number
    // for both the text and the error's code.
    if (!DetachedProgram::Start(program, QProcessEnvironment::systemEnvironment(), reason))
        throw EOSError(
            QStringLiteral("System Error.  Code: %1.\r\n%2").arg(ErrorCodeOf(reason)).arg(reason),
            ErrorCodeOf(reason));
}

QString TfmLookupShowUpd::LogoLibraryFileName() {
    return FilePaths::ResolveCase(
        FilePaths::Join(GetInstallRoot(), QStringLiteral("lib\\qnlcommon.dll")));
}

void TfmLookupShowUpd::FormCreate() {
    const QImage logo = LoadLogo();
    // With a 300×263 logo the window becomes 550×263, page beside logo; without a logo it is
    // 350×263.
    if (logo.isNull()) {
        setFixedSize(SizeWithoutLogo);
    } else {
        ui->imLogo->setPixmap(QPixmap::fromImage(logo));
        setFixedSize(logo.width() + PageWidth, logo.height());
    }
    setWindowTitle(QStringLiteral("Aggiornamenti TRAMONDA disponibili"));
    ui->laDelayInfo->setText(QStringLiteral("-"));
    PlaceControls();
}

void TfmLookupShowUpd::FormActivate() {
    PlaceControls();
    // Set again on each activation because SetKind may change the kind between shows; for the news
    // kind the read action then replaces the update action.
    SetExecAction(ui->acExec);
    if (FKind == TLookupKind::lkNews)
        SetExecAction(ui->acReadNews);
    ui->wbrMain->LoadPage(FilePaths::Join(GetInstallRoot(), LookupReport::PageFileName(FKind)));
}

void TfmLookupShowUpd::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A non-spontaneous show comes from the code, e.g. exec(). Because the window appears without
    // activating, this may be the only time FormActivate runs for that show.
    if (!event->spontaneous())
        RunHandler([this] { FormActivate(); });
}

void TfmLookupShowUpd::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Each activation runs FormActivate again, so it may run several times for one show and must
    // be repeatable.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        RunHandler([this] { FormActivate(); });
}

void TfmLookupShowUpd::acExecExecute() {
    // Runs before the updater check, so the pre-selection list is written even when no updater is
    // present.
    if (FUpdateChosen)
        FUpdateChosen();
    const QString updater =
        FilePaths::Join(QCoreApplication::applicationDirPath(), QStringLiteral("vorgo"));
    // Without the updater beside this program nothing more happens, and LastMode keeps its
    // previous value.
    if (!QFileInfo(updater).isFile())
        return;
    // "1" for the server; "0" for the update folder and also for news.
    Settings::LastMode.Write(FKind == TLookupKind::lkInternet ? QStringLiteral("1")
                                                              : QStringLiteral("0"));
    move(1, 1);
    StartProgram(updater);
}

// The news counts as read only once the browser has it; otherwise the operator gets the
// address to open by hand and the notice comes back at the next pass.
void TfmLookupShowUpd::acReadNewsExecute() {
    const QString link = Settings::NewsLink.Read();
    // The link is stored on acBrowseNews so that BrowseNews, also reachable from that action,
    // opens the same address.
    ui->acBrowseNews->setData(link);
    if (!BrowseNews()) {
        ShowMsgBox(QStringLiteral("Non è stato possibile aprire il browser.\n"
                                  "Per leggere le novità aprire questo indirizzo:\n%1")
                       .arg(link),
                   MsgBox::IconWarning, 0);
        return;
    }
    // An empty ID leaves the stored one unchanged.
    if (!FNewsID.isEmpty())
        Settings::NewsID.Write(FNewsID);
    if (!FSpecID.isEmpty())
        Settings::SpecID.Write(FSpecID);
    // The pass reads this flag through EndRequested; accept() ends the window's exec().
    FEndRequested = true;
    accept();
}

void TfmLookupShowUpd::scCloseExecute() {
    reject();
}

bool TfmLookupShowUpd::BrowseNews() {
    return FUrlOpener.Open(QUrl(ui->acBrowseNews->data().toString()));
}

void TfmLookupShowUpd::SetExecAction(QAction* action) {
    FExecAction = action;
    ui->buExec->setText(action->text());
}

// The page fills the left edge, the logo the rest; the buttons lie over the logo beside the
// page and the label sits in the bottom right corner.
void TfmLookupShowUpd::PlaceControls() {
    const int width = this->width();
    const int height = this->height();
    ui->wbrMain->setGeometry(0, 0, PageWidth, height);
    // std::max keeps the logo's width from going negative when the window is narrower than the
    // page.
    ui->imLogo->setGeometry(PageWidth, 0, std::max(width - PageWidth, 0), height);
    const int left = PageWidth + ButtonGap;
    ui->buExec->move(left, 10);
    ui->buClose->move(left, 40);
    // Resized to its text first, so the move below anchors the label's actual size in the corner.
    ui->laDelayInfo->adjustSize();
    ui->laDelayInfo->move(width - ui->laDelayInfo->width() - LabelMargin,
                          height - ui->laDelayInfo->height() - LabelMargin);
    // The logo covers the same area, so the buttons and the label are raised above it.
    ui->buExec->raise();
    ui->buClose->raise();
    ui->laDelayInfo->raise();
}
