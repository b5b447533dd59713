/*
 * Creates the four selection actions of the package grids, each owned by this object, and routes
 * every trigger through RunHandler to its Execute method. Each Execute acts on the list that the
 * shownList callback returns, and OpenList turns an absent or inactive list into nullptr so that
 * the action does nothing. Select all, only installed and invert build a fresh RowSelection inside
 * KeepingCurrentRow. That helper restores the grid's current row afterwards unless the session's
 * abort flag was set during the walk. Clearing the selection moves no row and needs no restore.
 */
#include "updater/SelectionActions.h"

#include "core/SelectableList.h"
#include "forms/ErrorDisplay.h"
#include "packages/PackageRecord.h"
#include "platform/DataSet.h"
#include "updater/UpdateSession.h"

#include <QAction>

TSelectionActions::TSelectionActions(QObject* parent, const UpdateSession& session,
                                     std::function<SelectableList*()> shownList)
    : QObject(parent), FSession(session), FShownList(std::move(shownList)) {
    acListSelectAll = NewAction("acListSelectAll", QStringLiteral("Seleziona tutti"), false);
    acListSelectInstalled =
        NewAction("acListSelectInstalled", QStringLiteral("Solo quelli installati"), false);
    // Only this action is created visible; the other three start hidden.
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
    // Parented to this object, so Qt deletes the action together with it.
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

SelectableList* TSelectionActions::OpenList() const {
    SelectableList* list = FShownList();
    return list && list->Data().Active() ? list : nullptr;
}

template <class Walk> void TSelectionActions::KeepingCurrentRow(SelectableList* list, Walk&& walk) {
    // The row is saved before the walk because walks such as the installed one move the dataset
    // cursor with First and Next.
    const int current = list->CurrentRow();
    walk(list->Data());
    if (!FSession.AbortRequested)
        list->GotoRow(current);
}

void TSelectionActions::acListSelectAllExecute() {
    if (SelectableList* list = OpenList())
        KeepingCurrentRow(list, [list](DataSet& data) {
            RowSelection all;
            // Rows are 0-based indexes from 0 to RecordCount minus 1; an empty dataset gives an
            // empty selection.
            for (int row = 0; row < data.RecordCount(); ++row)
                all.Select(row);
            list->SetSelection(all);
        });
}

void TSelectionActions::acListSelectInstalledExecute() {
    if (SelectableList* list = OpenList())
        KeepingCurrentRow(list, [list](DataSet& data) {
            RowSelection installed;
            for (data.First(); !data.Eof(); data.Next())
                if (IsPackageInstalled(PackageRecord::FromDataSet(data)))
                    installed.Select(data.RecNo() - 1);
            list->SetSelection(installed);
        });
}

void TSelectionActions::acListSelectNoneExecute() {
    if (SelectableList* list = OpenList())
        list->ClearSelection();
}

void TSelectionActions::acListSelectRevExecute() {
    if (SelectableList* list = OpenList())
        KeepingCurrentRow(list, [list](DataSet& data) {
            RowSelection inverted;
            // The current selection is read while the new one is built: with 4 rows and rows 0 and
            // 2 selected, the result is rows 1 and 3.
            for (int row = 0; row < data.RecordCount(); ++row)
                if (!list->Selection().Contains(row))
                    inverted.Select(row);
            list->SetSelection(inverted);
        });
}
