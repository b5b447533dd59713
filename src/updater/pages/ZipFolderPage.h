#pragma once

#include "updater/pages/WizardPage.h"

#include <memory>

class QAction;
namespace Ui {
class ZipFolderPage;
}

// Page 2: the update folder, accepted and stored when the page is left.
class TfrZipFolderPage : public TfrWizardPage {
    Q_OBJECT
public:
    TfrZipFolderPage(UpdateSession& session, WizardShell& shell, QWidget* parent);
    ~TfrZipFolderPage() override;

    QAction* acSelectZipDir;

    // Hands the box "Cancella le vecchie versioni..." on to the local package check.
    void cbCleanOldZipClick();
    void acSelectZipDirExecute();
    void PageEnter() override;
    void PageLeave(bool& allowChange) override;

private:
    std::unique_ptr<Ui::ZipFolderPage> ui;
};
