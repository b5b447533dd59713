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
    TfrZipFolderPage(TfmWizUpdate& wizard, QWidget* parent);
    ~TfrZipFolderPage() override;

    std::unique_ptr<Ui::ZipFolderPage> ui;
    QAction* acSelectZipDir;

    // The box "Cancella le vecchie versioni...", read by the local package check.
    bool CleanOldZip() const;
    void acSelectZipDirExecute();
    void PageEnter() override;
    void PageLeave(bool& allowChange) override;
};
