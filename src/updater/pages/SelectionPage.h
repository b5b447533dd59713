#pragma once

#include "updater/pages/WizardPage.h"

#include <memory>

class DataSetGrid;
namespace Ui {
class SelectionPage;
}

// Page 4: the downloaded catalogue in a grid, pre-selected from the pre-selection list; the
// operator's selection is written back to that list when the page is left.
class TfrSelectionPage : public TfrWizardPage {
    Q_OBJECT
public:
    TfrSelectionPage(UpdateSession& session, WizardShell& shell, QWidget* parent);
    ~TfrSelectionPage() override;

    DataSetGrid* Grid() const;
    void PageEnter() override;
    void PageLeave(bool& allowChange) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::SelectionPage> ui;
    void LoadCatalogue();
    void grListKeyDown();
};
