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

protected:
    ~WizardShell() = default;
};
