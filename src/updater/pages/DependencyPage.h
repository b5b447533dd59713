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
    TfrDependencyPage(TfmWizUpdate& wizard, QWidget* parent);
    ~TfrDependencyPage() override;

    std::unique_ptr<Ui::DependencyPage> ui;

    // The box "Non scaricare i pacchetti già presenti...", read by the download page too.
    bool SkipPresent() const;
    void cbDldNoRepeatClick();
    void PageEnter() override;

private:
    void ShowDownloadSize();
};
