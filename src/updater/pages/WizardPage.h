#pragma once

#include <QWidget>

class UpdateSession;
class WizardShell;

// One page of the update wizard: its controls, and what happens when the wizard enters or
// leaves it. What the pages share is in the session; the shell offers the few services of
// the wizard around them.
class TfrWizardPage : public QWidget {
    Q_OBJECT
public:
    TfrWizardPage(UpdateSession& session, WizardShell& shell, QWidget* parent)
        : QWidget(parent), Session(session), Shell(shell) {}

    // Called after the page became the shown one.
    virtual void PageEnter() {}
    // Called before another page is shown; clearing allowChange refuses the change.
    virtual void PageLeave(bool& allowChange) { Q_UNUSED(allowChange); }

protected:
    UpdateSession& Session;
    WizardShell& Shell;
};
