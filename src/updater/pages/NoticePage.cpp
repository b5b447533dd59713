#include "updater/pages/NoticePage.h"

#include "ui_NoticePage.h"

#include "forms/ErrorDisplay.h"
#include "updater/WizUpdate.h"

#include <QPushButton>

TfrNoticePage::TfrNoticePage(TfmWizUpdate& wizard, QWidget* parent)
    : TfrWizardPage(wizard, parent), ui(std::make_unique<Ui::NoticePage>()) {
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
    Wizard.buNext->setEnabled(Consented());
}

void TfrNoticePage::PageEnter() {
    Wizard.buNext->setEnabled(Consented());
}
