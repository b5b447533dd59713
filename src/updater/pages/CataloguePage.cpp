/*
 * Page that fetches the news switch and then the package catalogue each time it is entered. A
 * site-locked switch shows the lock panel, disables "Avanti >" and aborts the entry with EAbort;
 * any other failure to read the switch is ignored, so the catalogue is still fetched. A failed
 * catalogue download becomes an Exception carrying the Italian failure text followed by the
 * error's message. A left click on the news label opens the session's news link and stores the
 * news id in the settings.
 */
#include "updater/pages/CataloguePage.h"

#include "ui_CataloguePage.h"

#include "comm/mxcomm.h"
#include "core/CheckedDownload.h"
#include "core/NewsSwitch.h"
#include "core/NewsSwitchDownload.h"
#include "forms/ErrorDisplay.h"
#include "foundation/Settings.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "updater/UpdateSession.h"
#include "updater/WizardShell.h"

#include <QDate>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace {

const QString CatalogueFailure = QStringLiteral(
    "Non è stato possibile scaricare l'elenco degli aggiornamenti.\nIMPOSSIBILE CONTINUARE!\n\n"
    "Controllare le impostazioni della connessione, del Proxy e/o del FireWall.\nProvare anche a "
    "pulire i file temporanei e la cronologia di internet.\n\n\nDettaglio errore:\n");

// The news link label reacts to a click like a button.
class ClickFilter : public QObject {
public:
    // The filter is parented to the given object and is destroyed with it; the handler is kept and
    // called on each left-button release.
    ClickFilter(QObject* parent, std::function<void()> onClick)
        : QObject(parent), FOnClick(std::move(onClick)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            FOnClick();
            // Returning true consumes the release; every other event goes through the base filter.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FOnClick;
};

} // namespace

TfrCataloguePage::TfrCataloguePage(UpdateSession& session, WizardShell& shell, QWidget* parent)
    : TfrWizardPage(session, shell, parent), ui(std::make_unique<Ui::CataloguePage>()) {
    ui->setupUi(this);
    ui->paNews->setAutoFillBackground(true);
    ui->paSiteLock->setAutoFillBackground(true);
    // Hidden from the start, not only by the wizard's creation, which may stop early.
    HidePanels();
    // The click runs through RunHandler, so an error it raises is handled like that of any other
    // page handler.
    ui->laNews->installEventFilter(
        new ClickFilter(this, [this] { RunHandler([this] { laNewsClick(); }); }));
}

TfrCataloguePage::~TfrCataloguePage() = default;

void TfrCataloguePage::HidePanels() {
    ui->paNews->hide();
    ui->paSiteLock->hide();
}

void TfrCataloguePage::HideSiteLock() {
    ui->paSiteLock->hide();
}

bool TfrCataloguePage::SiteLocked() const {
    // isHidden is tested rather than isVisible, so the answer holds even while the page itself is
    // not shown.
    return !ui->paSiteLock->isHidden();
}

void TfrCataloguePage::laNewsClick() {
    QDesktopServices::openUrl(QUrl(Session.NewsLink));
    // The id stored is the one CheckNewsSwitch put in the session, read back from the same setting
    // on the next check.
    Settings::NewsID.Write(Session.NewsId);
}

void TfrCataloguePage::PageEnter() {
    // Cleared on each entry, so a re-entry logs only its own run.
    ui->meDnList->Clear();
    // Runs first, so a site lock stops the entry before any catalogue download.
    CheckNewsSwitch();
    DownloadCatalogue();
}

void TfrCataloguePage::CheckNewsSwitch() {
    try {
        const std::optional<NewsSwitch> fetched = NewsSwitchDownload::Fetch(
            Settings::NewsSwitchURL.Read(), Session.NewsTempFile, SystemClock());
        // No switch was fetched: there is nothing to show, and the catalogue download still
        // follows.
        if (!fetched)
            return;
        const NewsSwitch& news = *fetched;
        // Set before the lock check, so the session keeps the id also when the site is locked.
        Session.NewsId = news.NewsId;
        if (news.IsSiteLocked()) {
            Shell.EnableNext(false);
            ui->paSiteLock->show();
            ui->paNews->hide();
            throw EAbort();
        }
        switch (
            DecideNewsAction(news, Settings::NewsID.Read(), NewsDateText(QDate::currentDate()))) {
        case NewsAction::MarkAsSeen:
            Settings::NewsID.Write(news.NewsId);
            break;
        case NewsAction::ShowPanel:
            ui->laNewsSummary->setText(news.About);
            ui->paNews->show();
            break;
        case NewsAction::None:
            break;
        }
    } catch (const EAbort&) {
        // Caught first and rethrown, so the lock's abort always leaves PageEnter, while the catch
        // below swallows only other errors.
        throw;
    } catch (const std::exception&) {
        // Without a readable news switch the page goes on with the catalogue.
    }
}

void TfrCataloguePage::DownloadCatalogue() {
    LogMemo* log = ui->meDnList;
    log->Add(QStringLiteral("Scarico da Internet l'elenco degli aggiornamenti... "));
    const QString url = Settings::ZipListURL.Read();
    log->Add(QStringLiteral("  ") + url);
    try {
        // A refused catalogue is removed: the selection page must never load it.
        CheckedDownload::Catalogue(url, Session.CatalogueTempFile, SystemClock());
    } catch (const std::exception& error) {
        // The message of the original error is appended after "Dettaglio errore:".
        throw Exception(CatalogueFailure + MessageOf(error));
    }
    log->Add(QString());
    log->Add(QStringLiteral("Premere \"Avanti\" per continuare... "));
}
