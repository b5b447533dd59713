#pragma once

#include "forms/QnFVuota.h"

class QAction;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

// A dialog with a fixed frame, a bottom button bar and context help on F1.
class TfmQnDialog : public TfmQnVuota {
    Q_OBJECT
public:
    explicit TfmQnDialog(QWidget* parent = nullptr);

    void SetFreeOnClose(bool value);
    bool FreeOnClose() const { return FFreeOnClose; }

    QWidget* Panel1;
    QPushButton* buOk;
    QAction* acAid;

protected:
    void FormCreate() override;
    virtual void FormClose();
    void acAidExecute();
    void closeEvent(QCloseEvent* event) override;
    // The area above the button bar, where derived forms put their content.
    QVBoxLayout* ContentLayout() const { return FContentLayout; }
    // Adds a button to the right-hand group of the bar, after the ones already there.
    void AddBarButton(QPushButton* button);

private:
    bool FFreeOnClose = true;
    QVBoxLayout* FContentLayout;
    QHBoxLayout* FBarLayout;
};
