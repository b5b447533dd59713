#pragma once

#include "updater/pages/WizardPage.h"

#include <memory>

namespace Ui {
class NoticePage;
}

// Page 1: the notice the operator must accept before going on.
class TfrNoticePage : public TfrWizardPage {
    Q_OBJECT
public:
    TfrNoticePage(UpdateSession& session, WizardShell& shell, QWidget* parent);
    ~TfrNoticePage() override;

    bool Consented() const;
    void chkPresaVisioneClick();
    void PageEnter() override;

private:
    std::unique_ptr<Ui::NoticePage> ui;
};
