#pragma once

#include <QDialog>
#include <QRect>

// Base of the suite's forms: a one-time proportional resize on first show, and the choice of
// the help file a help request names.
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
    // The suite's help files are Windows help, and this build has no viewer for them: a help
    // request only chooses the file (AssignHelpFile, which refuses a HelpFile with a folder)
    // and shows nothing.
    void ShowContextHelp();

    // The help file AssignHelpFile last chose.
    static QString ApplicationHelpFile();
    // The program's main window, whose help file serves modal forms without one.
    static void SetMainForm(TfmQnVuota* form);

protected:
    virtual void FormCreate();
    virtual void FormShow();
    bool IsBorderSizeable() const;
    void showEvent(QShowEvent* event) override;
};
