#pragma once

#include <QWidget>

class TfmWizUpdate;

// One page of the update wizard: its controls, and what happens when the wizard enters or
// leaves it. The wizard keeps the state the pages share.
class TfrWizardPage : public QWidget {
    Q_OBJECT
public:
    TfrWizardPage(TfmWizUpdate& wizard, QWidget* parent) : QWidget(parent), Wizard(wizard) {}

    // Called after the page became the shown one.
    virtual void PageEnter() {}
    // Called before another page is shown; clearing allowChange refuses the change.
    virtual void PageLeave(bool& allowChange) { Q_UNUSED(allowChange); }

protected:
    TfmWizUpdate& Wizard;
};
