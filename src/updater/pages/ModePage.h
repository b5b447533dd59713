/*
 * Declares the first wizard page, which holds the update mode as the checked id of a button group
 * and owns the proxy settings action.
 */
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
    TfrModePage(UpdateSession& session, WizardShell& shell, QWidget* parent);
    ~TfrModePage() override;

    QAction* acManageProxyParams;

    int RgUpdModeIndex() const;
    void SetRgUpdModeIndex(int index);
    void alPlusUpdate();
    void acManageProxyParamsExecute();
    void PageLeave(bool& allowChange) override;

private:
    std::unique_ptr<Ui::ModePage> ui;
    // Holds the two mode buttons under ids 0 and 1.
    QButtonGroup* FUpdModeItems;
};
