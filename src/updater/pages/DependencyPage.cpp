/*
 * Page that, when entered, completes the catalogue selection with the packages the selected ones
 * depend on and logs the download size. A forward arrival with nothing selected shows a warning
 * and stops, and an inactive catalogue only logs a line asking to go back. The skip-present check
 * box is copied into the session at construction and on each toggle. While it is set, the sizes of
 * selected archives already in the update folder go to the summary alongside the resolved total.
 */
#include "updater/pages/DependencyPage.h"

#include "ui_DependencyPage.h"

#include "core/DependencyResolver.h"
#include "core/DownloadPlan.h"
#include "core/PackageRows.h"
#include "forms/ErrorDisplay.h"
#include "foundation/QnMessageBox.h"
#include "platform/Exceptions.h"
#include "platform/FileErrors.h"
#include "platform/FilePaths.h"
#include "updater/UpdateSession.h"
#include "updater/WizardShell.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString NoSelectionWarning = QStringLiteral(
    "Non è stato selezionato alcun pacchetto.\nAffinché l'operazione abbia effetto è "
    "necessario\nche sia selezionato almeno un pacchetto.\n\nPremere il pulsante \"< Indietro\" "
    "e selezionare nella griglia\ni pacchetti che interessano");

} // namespace

TfrDependencyPage::TfrDependencyPage(UpdateSession& session, WizardShell& shell, QWidget* parent)
    : TfrWizardPage(session, shell, parent), ui(std::make_unique<Ui::DependencyPage>()) {
    ui->setupUi(this);
    // Every change of the state counts, also one made without the mouse.
    Session.SkipPresent = SkipPresent();
    connect(ui->cbDldNoRepeat, &QCheckBox::toggled, this,
            [this] { RunHandler([this] { cbDldNoRepeatClick(); }); });
}

TfrDependencyPage::~TfrDependencyPage() = default;

bool TfrDependencyPage::SkipPresent() const {
    return ui->cbDldNoRepeat->isChecked();
}

void TfrDependencyPage::PageEnter() {
    LogMemo* log = ui->meResolvDep;
    log->Clear();
    SelectableList& catalogue = Session.cdsList;
    // A backward arrival with an empty selection skips the warning and goes on to the checks
    // below.
    if (Shell.ForwardArrival() && catalogue.Selection().IsEmpty()) {
        ShowMsgBox(NoSelectionWarning, MsgBox::IconWarning, 0);
        return;
    }
    if (!catalogue.Data().Active()) {
        log->Add(DownloadLog::GoBackLine());
        return;
    }
    log->Add(QStringLiteral("Verifica di eventuali dipendenze..."));
    // The page stays disabled while dependencies are resolved and is enabled again on both the
    // normal and the failing path.
    setEnabled(false);
    // The resolver grows this copy in place; it is then written back to the catalogue.
    RowSelection selection = catalogue.Selection();
    try {
        // The total byte count the resolver returns is kept in the session for the size summary;
        // each line it reports goes straight to the log.
        Session.PackageBytes =
            ResolveAllDependencies(PackageRows(catalogue.Data()), selection,
                                   [log](const QString& line) { log->Add(line); });
        catalogue.SetSelection(selection);
        ShowDownloadSize();
    } catch (...) {
        // The rows added before the failure stay selected, as their lines stay in the log.
        catalogue.SetSelection(selection);
        setEnabled(true);
        throw;
    }
    setEnabled(true);
}

void TfrDependencyPage::cbDldNoRepeatClick() {
    Session.SkipPresent = SkipPresent();
    ShowDownloadSize();
}

void TfrDependencyPage::ShowDownloadSize() {
    qint64 present = 0;
    if (SkipPresent()) {
        const QString& folder = Session.ZipFolder();
        // Each selected archive is looked up in the update folder with its name's case resolved. A
        // name that is not a file counts as absent, while a file that cannot be opened raises
        // FileOpenError and stops the summary.
        present = PresentBytes(PackageRows(Session.cdsList.Data()), Session.cdsList.Selection(),
                               [&folder](const QString& zipName) -> std::optional<qint64> {
                                   const QString file =
                                       FilePaths::ResolveCase(FilePaths::Join(folder, zipName));
                                   const QFileInfo info(file);
                                   if (!info.isFile())
                                       return std::nullopt;
                                   QFile archive(file);
                                   if (!archive.open(QIODevice::ReadOnly))
                                       throw FileOpenError(file);
                                   return archive.size();
                               });
    }
    // Appended, so each toggle of the box adds a new summary below the earlier lines.
    ui->meResolvDep->AddAll(DownloadSizeSummary(Session.PackageBytes, present));
}
