/*
 * Ties the wizard's Next button to the acceptance check box. Next is set from the box's state on
 * every toggle and again on every entry to the page.
 */
#include "updater/pages/NoticePage.h"

#include "ui_NoticePage.h"

#include "forms/ErrorDisplay.h"
#include "updater/WizardShell.h"

TfrNoticePage::TfrNoticePage(UpdateSession& session, WizardShell& shell, QWidget* parent)
    : TfrWizardPage(session, shell, parent), ui(std::make_unique<Ui::NoticePage>()) {
    ui->setupUi(this);
    // Every change of the state counts, also one made without the mouse.
    connect(ui->chkPresaVisione, &QCheckBox::toggled, this,
            [this] { RunHandler([this] { chkPresaVisioneClick(); }); });
}

TfrNoticePage::~TfrNoticePage() = default;

bool TfrNoticePage::Consented() const {
    return ui->chkPresaVisione->isChecked();
}

void TfrNoticePage::chkPresaVisioneClick() {
    Shell.EnableNext(Consented());
}

// Re-applied on entry, whichever way the page was reached.
void TfrNoticePage::PageEnter() {
    Shell.EnableNext(Consented());
}
