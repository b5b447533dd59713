#pragma once

#include <QDialog>
#include <QRect>

class HelpViewer;

// Base of the suite's forms: a one-time proportional resize on first show, and the help
// file of the form with context help.
class TfmQnVuota : public QDialog {
    Q_OBJECT
public:
    explicit TfmQnVuota(QWidget* parent = nullptr);

    bool ShownOnce = false;
    // Whether the form follows the screen size on its first show (dialogs do not).
    bool Scaled = true;
    QString HelpFile;

    // The reference screen is 640 x 480: width and height grow with the screen, and the
    // form is moved back onto it when it would stick out.
    static QRect ProportionalGeometry(const QRect& geometry, const QSize& screen);

    void AssignHelpFile();
    void ShowContextHelp();

    // Where help is shown. The programs install none, so help requests are ignored unless
    // one is set. The application's help file is the one AssignHelpFile last chose.
    static void SetHelpViewer(HelpViewer* viewer);
    static QString ApplicationHelpFile();
    // The program's main window, whose help file serves modal forms without one.
    static void SetMainForm(TfmQnVuota* form);

protected:
    virtual void FormCreate();
    virtual void FormShow();
    bool IsBorderSizeable() const;
    void showEvent(QShowEvent* event) override;
};

// Shows help contents or a help context of a help file.
class HelpViewer {
public:
    virtual ~HelpViewer() = default;
    virtual void ShowContents(const QString& helpFile) = 0;
    virtual void ShowContext(const QString& helpFile, int context) = 0;
};

// The help context of a widget: the dynamic property "helpContext" (0 when unset).
int HelpContextOf(const QWidget* widget);
