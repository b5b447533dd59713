#pragma once

#include "packages/ZipProgressSink.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The small window shown while an archive is extracted with its progress dialog on.
class TProgressForm : public QDialog, public ZipProgressSink {
    Q_OBJECT
public:
    explicit TProgressForm(QWidget* parent = nullptr);

    void ShowProgress(TZip& zip) override;
    void ShowFileName(const QString& name) override;
    void ShowPosition(int position) override;
    void HideProgress() override;

    QLabel* laFileName;
    QProgressBar* pbProgress;
    QPushButton* buCancel;

private:
    void CancelClick();

    TZip* FZip = nullptr;
};
