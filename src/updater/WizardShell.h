#pragma once

#include "updater/WizardState.h"

#include <QtGlobal>

class QProgressBar;
class TSelectionActions;

// What a page of the update wizard may ask of the wizard around it; the state the pages
// share is in the session, not here.
class WizardShell {
public:
    // True while the page just entered lies after the page left last.
    virtual bool ForwardArrival() const = 0;
    // Takes the mode and walks the page path that goes with it.
    virtual void SetUpdateMode(TUpdateMode mode) = 0;
    virtual void EnableNext(bool enabled) = 0;
    virtual void EnableOk(bool enabled) = 0;
    virtual void CloseWizard() = 0;
    // The selection actions of the package grids.
    virtual TSelectionActions& SelectionActions() = 0;
    // The progress bar the download reports into, and which transfer it follows.
    virtual void SetProgressBar(QProgressBar* bar, quint8 target) = 0;
    virtual QProgressBar* ProgressBar() const = 0;
    virtual quint8 ProgressTarget() const = 0;

    // Page work that lets window events through while it runs (building the local list,
    // downloading, installing, extracting release notes) holds this scope: meanwhile the
    // wizard neither changes page nor closes, so nothing the work uses goes away under it. A
    // close asked for meanwhile is carried out once the outermost scope ends.
    class WorkScope {
    public:
        explicit WorkScope(WizardShell& shell) : FShell(shell) { FShell.BeginWork(); }
        ~WorkScope() { FShell.EndWork(); }
        WorkScope(const WorkScope&) = delete;
        WorkScope& operator=(const WorkScope&) = delete;

    private:
        WizardShell& FShell;
    };

protected:
    ~WizardShell() = default;
    virtual void BeginWork() = 0;
    // Must not throw: it runs when a scope ends, also while an error unwinds the work.
    virtual void EndWork() noexcept = 0;
};
