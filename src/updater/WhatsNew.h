#pragma once

#include "forms/QnFDialog.h"

#include <memory>

class QPlainTextEdit;
namespace Ui {
class WhatsNew;
}

// The release notes of one package, read-only, in a modal window.
class TfmWhatsNew : public TfmQnDialog {
    Q_OBJECT
public:
    explicit TfmWhatsNew(QWidget* parent = nullptr);
    ~TfmWhatsNew() override;

    QPlainTextEdit* meTxt;

    // Extracts "readme.txt" of the archive zipName in zipFolder into an extraction folder,
    // shows it and removes the folder once the window has closed, whatever happened. Shows
    // nothing when the archive is no valid zip (the extraction has asked about deleting it).
    static void ShowReleaseNotes(const QString& zipFolder, const QString& zipName, QWidget* parent);

protected:
    void FormCreate() override;

private:
    std::unique_ptr<Ui::WhatsNew> ui;
};
