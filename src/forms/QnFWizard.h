#pragma once

#include "forms/QnFDlgOkCancel.h"
#include "forms/QnWizardPaths.h"

#include <QStringList>

class QStackedWidget;

// A wizard showing one page of pcMain at a time, walked along named page paths. Each page
// change gives the focus to the first control of the new page; Tab walks the page first, then
// the button bar left to right.
class TfmQnWizard : public TfmQnOkCancDlg {
    Q_OBJECT
public:
    explicit TfmQnWizard(QWidget* parent = nullptr);

    QStackedWidget* pcMain;
    QPushButton* buNext;
    QPushButton* buPrior;

    QStringList PathPages;
    TQnWizardPaths Paths;
    QString ActivePath;
    int PathPos = 0;

    bool GotoPage(int pageIndex);
    void SetActivePath(const QString& name);
    void NavigatorClick(QObject* sender);
    virtual void UpdateNavigator();

protected:
    // The page control's changing (may refuse) and changed notifications.
    virtual void pcMainChanging(bool& allowChange);
    virtual void pcMainChange();
    void FormShow() override;
    // The first control of the shown page; none there: the focus stays where Qt puts it.
    void FocusFirstControl() override;
    virtual void FormActivate();
    void changeEvent(QEvent* event) override;
};
