#pragma once

#include "updater/pages/WizardPage.h"

#include <memory>

class QAction;
namespace Ui {
class SetupPage;
}

// Page 8: installs the selected packages.
class TfrSetupPage : public TfrWizardPage {
    Q_OBJECT
public:
    TfrSetupPage(TfmWizUpdate& wizard, QWidget* parent);
    ~TfrSetupPage() override;

    std::unique_ptr<Ui::SetupPage> ui;
    QAction* acSetupAdvanced;

    void HideAdvancedOptions();
    // Checks "Risolvi problema con windows installer" when the setting asks for it.
    void LoadAdvancedOptions();
    void PageLeave(bool& allowChange) override;
};
