#include "updater/pages/LocalPage.h"

#include "ui_LocalPage.h"

#include "updater/SelectionActions.h"
#include "updater/WizUpdate.h"

#include <QAction>

TfrLocalPage::TfrLocalPage(TfmWizUpdate& wizard, QWidget* parent)
    : TfrWizardPage(wizard, parent), ui(std::make_unique<Ui::LocalPage>()) {
    ui->setupUi(this);
}

TfrLocalPage::~TfrLocalPage() = default;

void TfrLocalPage::PageLeave(bool&) {
    QAction* installed = Wizard.SelectionActions->acListSelectInstalled;
    installed->setVisible(false);
    installed->setEnabled(false);
}
