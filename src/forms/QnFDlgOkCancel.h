#pragma once

#include "forms/QnFDialog.h"

// A dialog with OK and "Annulla" (Esc) buttons.
class TfmQnOkCancDlg : public TfmQnDialog {
    Q_OBJECT
public:
    explicit TfmQnOkCancDlg(QWidget* parent = nullptr);

    QPushButton* buCancel;
};
