#pragma once

#include "forms/QnFVuota.h"

class QAction;
class QHBoxLayout;
class QKeyEvent;
class QPushButton;
class QVBoxLayout;
class QWidget;

// A dialog with a fixed frame, a bottom button bar and context help on F1. Enter presses buOk,
// the default button (nothing while it is disabled); Esc presses the cancel button, if any.
// Every way of closing (accept, reject, Esc, the close box, close()) asks FormCloseQuery and
// then runs FormClose once.
class TfmQnDialog : public TfmQnVuota {
    Q_OBJECT
public:
    explicit TfmQnDialog(QWidget* parent = nullptr);

    void SetFreeOnClose(bool value);
    bool FreeOnClose() const { return FFreeOnClose; }

    QWidget* Panel1;
    QPushButton* buOk;
    QAction* acAid;

    void done(int result) override;

protected:
    void FormCreate() override;
    void FormShow() override;
    // Whether the form may close now; false keeps it open.
    virtual bool FormCloseQuery();
    // A form shown without a modal loop frees itself once closed while FreeOnClose is set; a
    // modal one belongs to the caller of exec(), who frees it.
    virtual void FormClose();
    // Gives the focus to the first control of the content, else of the button bar.
    virtual void FocusFirstControl();
    void acAidExecute();
    void keyPressEvent(QKeyEvent* event) override;
    // The area above the button bar, where derived forms put their content.
    QVBoxLayout* ContentLayout() const { return FContentLayout; }
    // Adds a button to the right-hand group of the bar, after the ones already there.
    void AddBarButton(QPushButton* button);
    // The button that Esc presses; none: Esc does nothing.
    void SetCancelButton(QPushButton* button) { FCancelButton = button; }

private:
    QList<QWidget*> BarButtons() const;

    bool FFreeOnClose = true;
    bool FClosing = false;
    QVBoxLayout* FContentLayout;
    QHBoxLayout* FBarLayout;
    QPushButton* FCancelButton = nullptr;
};
