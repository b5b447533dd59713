#pragma once

#include <QObject>

class DataSetGrid;
class QAction;
class TfmWizUpdate;

// The four selection actions of the package grids (category "Pkg List Actions"); each acts
// on the grid of the shown page and does nothing when there is none or its list is closed.
class TSelectionActions : public QObject {
    Q_OBJECT
public:
    explicit TSelectionActions(TfmWizUpdate& wizard);

    QAction* acListSelectAll;
    QAction* acListSelectInstalled;
    QAction* acListSelectNone;
    QAction* acListSelectRev;

    void SetAllEnabled(bool enabled);
    void acListSelectAllExecute();
    void acListSelectInstalledExecute();
    void acListSelectNoneExecute();
    void acListSelectRevExecute();

private:
    QAction* NewAction(const char* name, const QString& caption, bool visible);
    DataSetGrid* OpenGrid() const;
    // Runs a walk over the rows and returns to the row that was current, unless an
    // interruption was asked for meanwhile.
    template <class Walk> void KeepingCurrentRow(DataSetGrid* grid, Walk&& walk);

    TfmWizUpdate& FWizard;
};
