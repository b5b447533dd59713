#pragma once

#include "ScriptedPresenter.h"
#include "comm/NameValueList.h"
#include "commui/fxcomm.h"

#include <QList>
#include <QPointer>
#include <gtest/gtest.h>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

// Answers boxes like ScriptedPresenter and notes whether the hourglass was up when each
// box appeared.
class CursorNotingPresenter : public ScriptedPresenter {
public:
    int ShowMessage(const QString& caption, const QString& text, int flags) override;
    QList<bool> HourglassShown;
};

// The settings dialog on a clean installation root whose etc folder exists, driven with
// keys and clicks.
class CommDialogTest : public ::testing::Test {
protected:
    CommDialogTest();
    ~CommDialogTest() override;

    // Creates the dialog, chooses its pages and shows it, as its callers do.
    TfmxComm& Open(quint8 pages);

    QLineEdit* Edit(const char* name) const;
    QPushButton* Button(const char* name) const;
    QCheckBox* LoginBox() const;
    QTabWidget* Pages() const;
    bool ApplyEnabled() const;

    // Clicks into the field and types text after what it holds.
    void Type(const char* field, const QString& text);
    // Clicks into the field, selects all it holds and types text over it.
    void Retype(const char* field, const QString& text);
    void Click(const char* button);
    // Brings the page with this name to the front, as a click on its tab does.
    void ShowPage(const char* page);
    void ClickLoginBox();

    // Saves what the dialog shows when a screenshot folder is given.
    void Screenshot(const QString& name) const;

    // Lets the event loop run dry once, as after every batch of events.
    static void Idle();

    // The settings files as another module instance reads them.
    static NameValueList ReadProxyFile();
    static NameValueList ReadSmtpFile();
    static void WriteProxyFile(const NameValueList& values);
    static void WriteSmtpFile(const NameValueList& values);

    CursorNotingPresenter presenter;
    QPointer<TfmxComm> dialog;
};

void PrintTo(const NameValueList& list, std::ostream* out);
