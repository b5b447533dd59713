#include "updater/SelectionActions.h"

#include "forms/DataSetGrid.h"
#include "forms/DataSetModel.h"
#include "forms/ErrorDisplay.h"
#include "packages/PackageRecord.h"
#include "platform/DataSet.h"
#include "updater/WizUpdate.h"

#include <QAction>

TSelectionActions::TSelectionActions(TfmWizUpdate& wizard) : QObject(&wizard), FWizard(wizard) {
    acListSelectAll = NewAction("acListSelectAll", QStringLiteral("Seleziona tutti"), false);
    acListSelectInstalled =
        NewAction("acListSelectInstalled", QStringLiteral("Solo quelli installati"), false);
    acListSelectNone = NewAction("acListSelectNone", QStringLiteral("Nessuno"), true);
    acListSelectRev = NewAction("acListSelectRev", QStringLiteral("Inverti selezione"), false);
    connect(acListSelectAll, &QAction::triggered, this,
            [this] { RunHandler([this] { acListSelectAllExecute(); }); });
    connect(acListSelectInstalled, &QAction::triggered, this,
            [this] { RunHandler([this] { acListSelectInstalledExecute(); }); });
    connect(acListSelectNone, &QAction::triggered, this,
            [this] { RunHandler([this] { acListSelectNoneExecute(); }); });
    connect(acListSelectRev, &QAction::triggered, this,
            [this] { RunHandler([this] { acListSelectRevExecute(); }); });
}

QAction* TSelectionActions::NewAction(const char* name, const QString& caption, bool visible) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    action->setVisible(visible);
    return action;
}

void TSelectionActions::SetAllEnabled(bool enabled) {
    for (QAction* action :
         {acListSelectAll, acListSelectInstalled, acListSelectNone, acListSelectRev})
        action->setEnabled(enabled);
}

DataSetGrid* TSelectionActions::OpenGrid() const {
    DataSetGrid* grid = FWizard.SelectionGrid();
    return grid && grid->Model() && grid->Model()->Data().Active() ? grid : nullptr;
}

template <class Walk> void TSelectionActions::KeepingCurrentRow(DataSetGrid* grid, Walk&& walk) {
    const int current = grid->CurrentRow();
    walk(grid->Model()->Data());
    if (!FWizard.AbortRequested)
        grid->GotoRow(current);
}

void TSelectionActions::acListSelectAllExecute() {
    if (DataSetGrid* grid = OpenGrid())
        KeepingCurrentRow(grid, [grid](DataSet& data) {
            RowSelection all;
            for (int row = 0; row < data.RecordCount(); ++row)
                all.Select(row);
            grid->SetSelection(all);
        });
}

void TSelectionActions::acListSelectInstalledExecute() {
    if (DataSetGrid* grid = OpenGrid())
        KeepingCurrentRow(grid, [grid](DataSet& data) {
            RowSelection installed;
            for (data.First(); !data.Eof(); data.Next())
                if (IsPackageInstalled(PackageRecord::FromDataSet(data)))
                    installed.Select(data.RecNo() - 1);
            grid->SetSelection(installed);
        });
}

void TSelectionActions::acListSelectNoneExecute() {
    if (DataSetGrid* grid = OpenGrid())
        grid->ClearSelection();
}

void TSelectionActions::acListSelectRevExecute() {
    if (DataSetGrid* grid = OpenGrid())
        KeepingCurrentRow(grid, [grid](DataSet& data) {
            RowSelection inverted;
            for (int row = 0; row < data.RecordCount(); ++row)
                if (!grid->Selection().Contains(row))
                    inverted.Select(row);
            grid->SetSelection(inverted);
        });
}
