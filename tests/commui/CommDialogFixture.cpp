/*
 * Implements the fixture that drives the TfmxComm settings dialog with real clicks and key events
 * on a clean test root. The constructor cleans the root and creates the configuration folder; the
 * destructor deletes any dialog still alive and cleans again. Every input helper ends with Idle,
 * so queued signals settle before the test looks at the widgets. Widgets are found by object name
 * through Child. The Read and Write helpers go through a separate TdmxComm, so the files are seen
 * as another module instance sees them.
 */
#include "CommDialogFixture.h"

#include "TestRoot.h"
#include "comm/mxcomm.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

int CursorNotingPresenter::ShowMessage(const QString& caption, const QString& text, int flags) {
    // Notes whether an override cursor is set at the moment the box appears, then answers as the
    // scripted presenter does.
    HourglassShown.append(QApplication::overrideCursor() != nullptr);
    return ScriptedPresenter::ShowMessage(caption, text, flags);
}

CommDialogTest::CommDialogTest() {
    TestRoot::Clean();
    QDir().mkpath(TdmxComm::GetConfDir());
}

CommDialogTest::~CommDialogTest() {
    // The QPointer becomes null once a test deletes the dialog itself, and deleting null does
    // nothing.
    delete dialog.data();
    TestRoot::Clean();
}

TfmxComm& CommDialogTest::Open(quint8 pages) {
    dialog = new TfmxComm;
    dialog->SetPages(pages);
    dialog->show();
    // Waits until the window is exposed, because events sent before then may not reach the
    // widgets.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    Idle();
    return *dialog;
}

namespace {
// Types text as a keyboard would, also characters no key of QTest's table has.
void TypeKeys(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // ASCII goes through keyClick with the character. Any other character, such as "ł", is
        // sent as a key event whose text is that character.
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

template <class Widget> Widget* Child(const QWidget* parent, const char* name) {
    auto* widget = parent->findChild<Widget*>(QString::fromLatin1(name));
    // A missing widget fails the test but still returns null, so the helper's caller sees the
    // failure reported by name.
    if (!widget)
        ADD_FAILURE() << "no widget named " << name;
    return widget;
}
} // namespace

QLineEdit* CommDialogTest::Edit(const char* name) const {
    return Child<QLineEdit>(dialog, name);
}

QPushButton* CommDialogTest::Button(const char* name) const {
    return Child<QPushButton>(dialog, name);
}

QCheckBox* CommDialogTest::LoginBox() const {
    return Child<QCheckBox>(dialog, "ckSmtpUseLogin");
}

QTabWidget* CommDialogTest::Pages() const {
    return Child<QTabWidget>(dialog, "pcMain");
}

bool CommDialogTest::ApplyEnabled() const {
    return Button("buApply")->isEnabled();
}

void CommDialogTest::Type(const char* field, const QString& text) {
    QLineEdit* edit = Edit(field);
    // The click followed by End puts the caret after the current text, so the typed text is
    // appended.
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_End);
    TypeKeys(edit, text);
    Idle();
}

void CommDialogTest::Retype(const char* field, const QString& text) {
    QLineEdit* edit = Edit(field);
    QTest::mouseClick(edit, Qt::LeftButton);
    // Ctrl+A selects everything. An empty text is then cleared with Delete, because typing nothing
    // would leave the selection in place.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        TypeKeys(edit, text);
    Idle();
}

void CommDialogTest::Click(const char* button) {
    QTest::mouseClick(Button(button), Qt::LeftButton);
    Idle();
}

void CommDialogTest::ShowPage(const char* page) {
    Pages()->setCurrentWidget(Child<QWidget>(dialog, page));
    Idle();
}

void CommDialogTest::ClickLoginBox() {
    QCheckBox* box = LoginBox();
    // The click lands at (height/2, height/2), on the indicator at the left end rather than at the
    // widget's centre; a 20-pixel box is clicked at (10, 10).
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
    Idle();
}

void CommDialogTest::Screenshot(const QString& name) const {
    const QString folder = qEnvironmentVariable("VORGO_SCREENSHOT_DIR");
    // Nothing is saved unless VORGO_SCREENSHOT_DIR is set; the file goes to folder/name.png.
    if (!folder.isEmpty())
        dialog->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void CommDialogTest::Idle() {
    QEventLoop loop;
    // The 20 ms timer quits the nested loop, so events queued by the last input are processed
    // first.
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

NameValueList CommDialogTest::ReadProxyFile() {
    NameValueList values;
    // A fresh TdmxComm reads the file from disk and does not see the dialog's own state.
    TdmxComm().ReadProxySettings(values);
    return values;
}

NameValueList CommDialogTest::ReadSmtpFile() {
    NameValueList values;
    TdmxComm().ReadSmtpSettings(values);
    return values;
}

void CommDialogTest::WriteProxyFile(const NameValueList& values) {
    TdmxComm().WriteProxySettings(values);
}

void CommDialogTest::WriteSmtpFile(const NameValueList& values) {
    TdmxComm().WriteSmtpSettings(values);
}

// Lets googletest print a NameValueList as its lines joined by " | " inside brackets.
void PrintTo(const NameValueList& list, std::ostream* out) {
    *out << '[' << list.Lines().join(QStringLiteral(" | ")).toStdString() << ']';
}
