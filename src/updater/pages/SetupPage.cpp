#include "updater/pages/SetupPage.h"

#include "ui_SetupPage.h"

#include "forms/ActionBinding.h"
#include "foundation/Settings.h"
#include "updater/SelectionActions.h"
#include "updater/WizUpdate.h"

#include <QAction>

TfrSetupPage::TfrSetupPage(TfmWizUpdate& wizard, QWidget* parent)
    : TfrWizardPage(wizard, parent), ui(std::make_unique<Ui::SetupPage>()) {
    ui->setupUi(this);
    acSetupAdvanced = new QAction(this);
    acSetupAdvanced->setObjectName(QStringLiteral("acSetupAdvanced"));
    BindButtonToAction(ui->Button10, acSetupAdvanced);
}

TfrSetupPage::~TfrSetupPage() = default;

void TfrSetupPage::HideAdvancedOptions() {
    acSetupAdvanced->setText(QStringLiteral("Opzioni avanzate"));
    ui->paSetupAdvanced->hide();
}

void TfrSetupPage::LoadAdvancedOptions() {
    ui->cbAO_WindInst->setChecked(Settings::RenameSetup.Read() == QLatin1String("1"));
}

void TfrSetupPage::PageLeave(bool& allowChange) {
    allowChange = Wizard.RunState != TRunState::rsInstallStarted &&
                  Wizard.RunState != TRunState::rsInstalling;
    if (allowChange)
        Wizard.SelectionActions->acListSelectInstalled->setEnabled(false);
}
