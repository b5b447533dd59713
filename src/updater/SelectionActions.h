#pragma once

#include <QObject>

#include <functional>

class QAction;
class SelectableList;
class UpdateSession;

// The four selection actions of the package grids (category "Pkg List Actions"); each acts
// on the list of the shown page and does nothing when there is none or it is closed.
class TSelectionActions : public QObject {
    Q_OBJECT
public:
    // shownList gives the list of the shown page, or none.
    TSelectionActions(QObject* parent, const UpdateSession& session,
                      std::function<SelectableList*()> shownList);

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
    SelectableList* OpenList() const;
    // Runs a walk over the rows and returns to the row that was current, unless an
    // interruption was asked for meanwhile.
    template <class Walk> void KeepingCurrentRow(SelectableList* list, Walk&& walk);

    const UpdateSession& FSession;
    std::function<SelectableList*()> FShownList;
};
