#pragma once

#include "updater/pages/WizardPage.h"

#include <memory>

namespace Ui {
class CataloguePage;
}

// Page 3: fetches the news switch (news panel, site lock) and the package catalogue.
class TfrCataloguePage : public TfrWizardPage {
    Q_OBJECT
public:
    TfrCataloguePage(UpdateSession& session, WizardShell& shell, QWidget* parent);
    ~TfrCataloguePage() override;

    void HidePanels();
    void HideSiteLock();
    // True while the page shows the site lock: "Avanti >" then stays disabled.
    bool SiteLocked() const;
    void laNewsClick();
    void PageEnter() override;

private:
    std::unique_ptr<Ui::CataloguePage> ui;
    void CheckNewsSwitch();
    void DownloadCatalogue();
};
