#pragma once

#include "updater/pages/WizardPage.h"

#include <memory>

class DataSetGrid;
class QAction;
namespace Ui {
class LocalPage;
}

// Page 7: the packages present in the update folder.
class TfrLocalPage : public TfrWizardPage {
    Q_OBJECT
public:
    TfrLocalPage(UpdateSession& session, WizardShell& shell, QWidget* parent);
    ~TfrLocalPage() override;

    QAction* acSetupNews;

    DataSetGrid* Grid() const;
    void PageEnter() override;
    void PageLeave(bool& allowChange) override;
    // Enables the release notes exactly for a current row whose archive holds them.
    void UpdateSetupNews();
    void acSetupNewsExecute();

private:
    std::unique_ptr<Ui::LocalPage> ui;
    void BuildList();
    void ShowColumnWidths();
};
