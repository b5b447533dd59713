#pragma once

#include "updater/pages/WizardPage.h"

#include <memory>

namespace Ui {
class DependencyPage;
}

// Page 5: completes the selection with the packages it needs and tells how much will be
// downloaded.
class TfrDependencyPage : public TfrWizardPage {
    Q_OBJECT
public:
    TfrDependencyPage(UpdateSession& session, WizardShell& shell, QWidget* parent);
    ~TfrDependencyPage() override;

    // The box "Non scaricare i pacchetti già presenti...", handed on to the download page.
    bool SkipPresent() const;
    void cbDldNoRepeatClick();
    void PageEnter() override;

private:
    std::unique_ptr<Ui::DependencyPage> ui;
    void ShowDownloadSize();
};
