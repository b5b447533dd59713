/*
 * Shows the server catalogue in a grid bound to the session's shared list and writes the
 * operator's selection back to the pre-selection list. A forward arrival reloads the catalogue,
 * pre-selects rows, reports their count and saves a snapshot, while a backward arrival keeps list
 * and selection as they are. The selection actions belong to the shell and are only bound to this
 * page's buttons. Return and Enter on the grid toggle rows through an event filter.
 */
#include "updater/pages/SelectionPage.h"

#include "ui_SelectionPage.h"

#include "core/PackageRows.h"
#include "core/Preselection.h"
#include "core/ServerCatalogue.h"
#include "forms/ActionBinding.h"
#include "forms/DataSetModel.h"
#include "forms/ErrorDisplay.h"
#include "packages/PackageList.h"
#include "packages/PackageSnapshot.h"
#include "platform/Exceptions.h"
#include "updater/SelectionActions.h"
#include "updater/UpdateSession.h"
#include "updater/WizardShell.h"

#include <QAction>
#include <QKeyEvent>

namespace {

const QString ListHelp = QStringLiteral(
    "Per selezionare individualmente i pacchetti da scaricare fare un clic del mouse sulla riga "
    "\r\nche interessa, tenendo premuto contemporaneamente il tasto CTRL.");

// Built once, on first use. Each entry names a catalogue field, its column caption and a number
// handed to the grid.
const QList<GridColumn>& CatalogueColumns() {
    static const QList<GridColumn> columns{
        {QStringLiteral("AreaName"), QStringLiteral("Area"), 18},
        {QStringLiteral("SWName"), QStringLiteral("Applicazione / Modulo"), 36},
        {QStringLiteral("SWVersion"), QStringLiteral("Versione"), 10},
        {QStringLiteral("DepDate"), QStringLiteral("Data"), 10}};
    return columns;
}

} // namespace

TfrSelectionPage::TfrSelectionPage(UpdateSession& session, WizardShell& shell, QWidget* parent)
    : TfrWizardPage(session, shell, parent), ui(std::make_unique<Ui::SelectionPage>()) {
    ui->setupUi(this);
    ui->laListHelp->setText(ListHelp);
    ui->grList->SetList(Session.cdsList, CatalogueColumns());
    ui->grList->installEventFilter(this);
    const TSelectionActions& actions = Shell.SelectionActions();
    BindButtonToAction(ui->buListSelectAll, actions.acListSelectAll);
    BindButtonToAction(ui->buListSelectInstalled, actions.acListSelectInstalled);
    BindButtonToAction(ui->buListSelectNone, actions.acListSelectNone);
    BindButtonToAction(ui->buListSelectRev, actions.acListSelectRev);
}

TfrSelectionPage::~TfrSelectionPage() = default;

DataSetGrid* TfrSelectionPage::Grid() const {
    return ui->grList;
}

void TfrSelectionPage::PageEnter() {
    TSelectionActions& actions = Shell.SelectionActions();
    actions.acListSelectInstalled->setVisible(true);
    ui->laWebAutoSelected->clear();
    // Going back to this page leaves the loaded catalogue and the operator's selection untouched.
    if (!Shell.ForwardArrival())
        return;
    actions.SetAllEnabled(false);
    LoadCatalogue();
    const int count = UpdateSession::PreselectFromList(Session.cdsList);
    ui->laWebAutoSelected->setText(PreselectedLabel(count));
    ui->grList->GotoRow(0);
    SavePackageSnapshot(Session.cdsList.Data(), SnapshotKind::Catalogue);
    ui->grList->setFocus();
    actions.SetAllEnabled(true);
}

// The list is closed before loading, and the grid is reloaded whether loading succeeds or throws,
// so it never keeps showing rows of the closed data; a failure then propagates to the caller.
void TfrSelectionPage::LoadCatalogue() {
    Session.cdsList.Close();
    try {
        LoadServerCatalogue(Session.cdsList.Data(), Session.CatalogueTempFile);
    } catch (...) {
        ui->grList->Reload();
        throw;
    }
    ui->grList->Reload();
}

void TfrSelectionPage::PageLeave(bool&) {
    QAction* installed = Shell.SelectionActions().acListSelectInstalled;
    installed->setVisible(false);
    installed->setEnabled(false);
    const RowSelection& selection = Session.cdsList.Selection();
    // With no row selected, the previous pre-selection list is kept rather than emptied.
    if (selection.IsEmpty())
        return;
    const QStringList zipNames = ZipNamesOf(PackageRows(Session.cdsList.Data()));
    QStringList chosen;
    // Rows map to zip names by index: selecting rows 0 and 3 gives the names of rows 0 and 3, and
    // an index past the name list yields an empty name.
    for (int row : selection.Rows())
        chosen.append(zipNames.value(row));
    WritePreselectionList(chosen);
}

bool TfrSelectionPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->grList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            RunHandler([this] { grListKeyDown(); });
            // Consumed here, so the grid itself never receives Return or Enter.
            return true;
        }
    }
    return TfrWizardPage::eventFilter(watched, event);
}

void TfrSelectionPage::grListKeyDown() {
    DataSetGrid* grid = ui->grList;
    const int row = grid->CurrentRow();
    if (row < 0)
        return;
    grid->SelectRow(row, !grid->Selection().Contains(row));
    // Toggles the current row and moves one row down, staying on the last row: with 5 rows, row 4
    // goes to min(5, 4) = 4.
    grid->GotoRow(std::min(row + 1, Session.cdsList.Data().RecordCount() - 1));
}
