/*
 * Page showing the archives found in the update folder, in a grid bound to the session's
 * cdsZipInfo list. A forward arrival rebuilds the list from the folder, saves a local snapshot,
 * orders it by area and order, preselects rows and logs the names the build returns. The selection
 * actions are disabled during the build, and the "installed" action is shown only between entering
 * and leaving. The "Cosa c'è di nuovo" action opens the release notes of the current row inside a
 * work scope, and UpdateSetupNews enables it only when that row's readme exists.
 */
#include "updater/pages/LocalPage.h"

#include "ui_LocalPage.h"

#include "core/Preselection.h"
#include "core/SelectableList.h"
#include "forms/ActionBinding.h"
#include "forms/DataSetGrid.h"
#include "forms/DataSetModel.h"
#include "forms/ErrorDisplay.h"
#include "forms/LogMemo.h"
#include "packages/PackageList.h"
#include "packages/PackageRecord.h"
#include "packages/PackageSnapshot.h"
#include "updater/SelectionActions.h"
#include "updater/UpdateSession.h"
#include "updater/WhatsNew.h"
#include "updater/WizardShell.h"

#include <QAction>

namespace {

const QString ListHelp = QStringLiteral(
    "Per selezionare individualmente i pacchetti da aggiornare fare un clic del mouse sulla riga "
    "\r\nche interessa, tenendo premuto contemporaneamente il tasto CTRL.");

// Widths in pixels; the version column takes what is left before the date.
struct LocalColumn {
    GridColumn Column;
    int Pixels;
};

// Built once on first call and then shared; the list order is the grid's column order, which
// ShowColumnWidths relies on.
const QList<LocalColumn>& LocalColumns() {
    static const QList<LocalColumn> columns{
        {{QStringLiteral("AreaName"), QStringLiteral("Area"), 0}, 120},
        {{QStringLiteral("SWName"), QStringLiteral("Applicazione / Modulo"), 0}, 201},
        {{QStringLiteral("SWVersion"), QStringLiteral("Versione"), 0}, 64},
        {{QStringLiteral("DepDate"), QStringLiteral("Data"), 0}, 71}};
    return columns;
}

} // namespace

TfrLocalPage::TfrLocalPage(UpdateSession& session, WizardShell& shell, QWidget* parent)
    : TfrWizardPage(session, shell, parent), ui(std::make_unique<Ui::LocalPage>()) {
    ui->setupUi(this);
    ui->Label10->setText(ListHelp);
    QList<GridColumn> columns;
    for (const LocalColumn& column : LocalColumns())
        columns.append(column.Column);
    ui->grListLocal->SetList(Session.cdsZipInfo, columns);
    ShowColumnWidths();
    // The log below the grid stays hidden until a build returns names for it.
    ui->meLocal->hide();

    const TSelectionActions& actions = Shell.SelectionActions();
    BindButtonToAction(ui->buListSelectInstalled7, actions.acListSelectInstalled);
    BindButtonToAction(ui->buListSelectNone7, actions.acListSelectNone);
    acSetupNews = new QAction(QStringLiteral("Cosa c'è di nuovo"), this);
    acSetupNews->setObjectName(QStringLiteral("acSetupNews"));
    // Stays disabled until UpdateSetupNews finds a readme for the current row.
    acSetupNews->setEnabled(false);
    BindButtonToAction(ui->Button9, acSetupNews);
    connect(acSetupNews, &QAction::triggered, this,
            [this] { RunHandler([this] { acSetupNewsExecute(); }); });
}

TfrLocalPage::~TfrLocalPage() = default;

DataSetGrid* TfrLocalPage::Grid() const {
    return ui->grListLocal;
}

void TfrLocalPage::ShowColumnWidths() {
    for (int i = 0; i < LocalColumns().size(); ++i)
        ui->grListLocal->setColumnWidth(i, LocalColumns().at(i).Pixels);
}

void TfrLocalPage::PageEnter() {
    TSelectionActions& actions = Shell.SelectionActions();
    actions.acListSelectInstalled->setVisible(true);
    actions.SetAllEnabled(false);
    // The page and the selection actions are off while the list is built.
    setEnabled(false);
    // A backward arrival keeps the list and its selection as they were left.
    if (Shell.ForwardArrival())
        BuildList();
    setEnabled(true);
    actions.SetAllEnabled(true);
    ui->grListLocal->setFocus();
}

void TfrLocalPage::BuildList() {
    DataSetGrid* grid = ui->grListLocal;
    DataSet& list = Session.cdsZipInfo.Data();
    grid->ClearSelection();
    ui->laLocAutoSelected->clear();
    ui->meLocal->Clear();
    ui->meLocal->hide();
    QStringList notListed;
    try {
        notListed = BuildLocalPackageList(list, Session.ZipFolder(), Session.CleanOldZip, false);
    } catch (...) {
        // On failure the grid is reloaded and its widths set again, so it shows what the list
        // holds; then the error goes on.
        grid->Reload();
        ShowColumnWidths();
        throw;
    }
    SavePackageSnapshot(list, SnapshotKind::Local);
    list.SetIndexFieldNames(QStringLiteral("AreaCode;Order"));
    // Column widths are set again after each reload.
    grid->Reload();
    ShowColumnWidths();
    // The number of preselected rows is shown in the label.
    const int count = UpdateSession::PreselectFromList(Session.cdsZipInfo);
    ui->laLocAutoSelected->setText(PreselectedLabel(count));
    grid->GotoRow(0);
    for (const QString& zipName : notListed)
        ui->meLocal->Add(NotListedArchiveLine(zipName));
    // The log is shown only when the build returned at least one name.
    ui->meLocal->setVisible(!notListed.isEmpty());
}

void TfrLocalPage::PageLeave(bool&) {
    QAction* installed = Shell.SelectionActions().acListSelectInstalled;
    installed->setVisible(false);
    // Hidden and disabled on leaving; the next PageEnter shows it again and enables all actions.
    installed->setEnabled(false);
}

void TfrLocalPage::UpdateSetupNews() {
    const DataSet& list = Session.cdsZipInfo.Data();
    // Reads the current row's record, and only when the list is active and has rows.
    acSetupNews->setEnabled(list.Active() && list.RecordCount() > 0 &&
                            PackageRecord::FromDataSet(list).ReadmeExists);
}

void TfrLocalPage::acSetupNewsExecute() {
    const DataSet& list = Session.cdsZipInfo.Data();
    // The same guard as UpdateSetupNews, so an inactive or empty list opens nothing.
    if (!list.Active() || list.RecordCount() == 0)
        return;
    // While the notes are shown, the wizard neither changes page nor closes; a close asked for
    // meanwhile waits until the scope ends.
    const WizardShell::WorkScope work(Shell);
    TfmWhatsNew::ShowReleaseNotes(Session.ZipFolder(), PackageRecord::FromDataSet(list).ZipName,
                                  this);
}
