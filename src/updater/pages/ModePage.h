#pragma once

#include "updater/pages/WizardPage.h"

#include <memory>

class QAction;
class QButtonGroup;
namespace Ui {
class ModePage;
}

// Page 0: the update mode, and the proxy settings for the internet mode.
class TfrModePage : public TfrWizardPage {
    Q_OBJECT
public:
    TfrModePage(TfmWizUpdate& wizard, QWidget* parent);
    ~TfrModePage() override;

    std::unique_ptr<Ui::ModePage> ui;
    QAction* acManageProxyParams;

    int RgUpdModeIndex() const;
    void SetRgUpdModeIndex(int index);
    void alPlusUpdate();
    void acManageProxyParamsExecute();
    void PageLeave(bool& allowChange) override;

private:
    QButtonGroup* FUpdModeItems;
};
