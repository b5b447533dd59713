#pragma once

#include "updater/pages/WizardPage.h"

#include <memory>

namespace Ui {
class LocalPage;
}

// Page 7: the packages present in the update folder.
class TfrLocalPage : public TfrWizardPage {
    Q_OBJECT
public:
    TfrLocalPage(TfmWizUpdate& wizard, QWidget* parent);
    ~TfrLocalPage() override;

    std::unique_ptr<Ui::LocalPage> ui;

    void PageLeave(bool& allowChange) override;
};
