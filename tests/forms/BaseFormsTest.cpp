/*
 * Tests the base form and dialog classes on the window system: resizing forms in proportion from
 * the reference screen, resizing only on the first show, dialogs freeing themselves on close, the
 * rule that a help file is a bare name, and how closing asks and runs the close handler.
 * CloseProbe counts its close question and its close handler, and kCloseWays lists the seven close
 * paths that both close tests walk through. RunDeferredDeletes lets queued close and delete events
 * run, so a QPointer can show whether a dialog was freed.
 */
#include "forms/QnFDlgOkCancel.h"
#include "forms/QnFVuota.h"
#include "foundation/QnExceptions.h"

#include <QEventLoop>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

TEST(BaseForms, ProportionalResizeFromTheReferenceScreen) {
    // A 640x480 screen leaves the rectangle as it is, so the sizes scale by 1024/640 and 768/480:
    // 544 and 374 give 870.4 and 598.4, which end as 870 and 598, and the corner stays at 10,20.
    EXPECT_EQ(TfmQnVuota::ProportionalGeometry(QRect(10, 20, 544, 374), QSize(1024, 768)),
              QRect(10, 20, 870, 598));
    EXPECT_EQ(TfmQnVuota::ProportionalGeometry(QRect(10, 20, 544, 374), QSize(640, 480)),
              QRect(10, 20, 544, 374));
    // A form that would stick out is moved back onto the screen, but never past its left edge.
    EXPECT_EQ(TfmQnVuota::ProportionalGeometry(QRect(500, 400, 320, 240), QSize(800, 600)),
              QRect(400, 300, 400, 300));
    // Scaling by 320/640 and 480/480 gives 640x480, and at x 100 it would stick out; it moves back
    // to x 0 and stops there, although 640 is still wider than the screen.
    EXPECT_EQ(TfmQnVuota::ProportionalGeometry(QRect(100, 0, 1280, 480), QSize(320, 480)),
              QRect(0, 0, 640, 480));
}

TEST(BaseForms, OnlyTheFirstShowOfASizeableFormResizesIt) {
    TfmQnVuota form;
    // The designed size, 544x374, which the first show scales to the screen.
    form.setGeometry(0, 0, 544, 374);
    const QSize screen = form.screen()->size();
    const QRect expected = TfmQnVuota::ProportionalGeometry(form.geometry(), screen);
    form.show();
    EXPECT_TRUE(form.ShownOnce);
    EXPECT_EQ(form.size(), expected.size());
    // After hiding and putting the designed size back, a second show keeps it.
    form.hide();
    form.resize(544, 374);
    form.show();
    EXPECT_EQ(form.size(), QSize(544, 374));

    TfmQnDialog dialog;
    // A plain dialog is expected to keep its size when shown.
    dialog.resize(300, 200);
    const QSize before = dialog.size();
    dialog.show();
    EXPECT_EQ(dialog.size(), before);
}

namespace {
// A window's close arrives through the window system's queue, and deferred deletes run
// only inside an event loop.
void RunDeferredDeletes() {
    // processEvents handles the queued close; the nested loop then runs the deferred deletes, and
    // the zero timer quits it once the queue is empty.
    QCoreApplication::processEvents();
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

TEST(BaseForms, DialogsCloseAndFreeThemselves) {
    // The QPointer turns null when the dialog is deleted, which is how the test sees that it freed
    // itself.
    QPointer<TfmQnOkCancDlg> dialog = new TfmQnOkCancDlg;
    EXPECT_EQ(dialog->buOk->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog->buCancel->text(), QStringLiteral("Annulla"));
    dialog->show();
    QSignalSpy rejected(dialog.data(), &QDialog::rejected);
    QTest::keyClick(dialog.data(), Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
    // Esc rejected and hid the dialog, so it is shown again to be closed by close().
    dialog->show();
    dialog->close();
    RunDeferredDeletes();
    EXPECT_TRUE(dialog.isNull());

    TfmQnDialog kept;
    // With free-on-close off, closing leaves WA_DeleteOnClose unset, and the object on the stack
    // lives until the test ends.
    kept.SetFreeOnClose(false);
    kept.show();
    kept.close();
    RunDeferredDeletes();
    EXPECT_FALSE(kept.testAttribute(Qt::WA_DeleteOnClose));
}

TEST(BaseForms, HelpFileMustBeABareName) {
    TfmQnVuota form;
    // Each name holds a folder separator of either kind, a drive prefix or a leading slash, and
    // each must raise EQnInternalError with the same message.
    for (const char* name :
         {"sub/aiuto.chm", "HELP\\aiuto.chm", "\\aiuto.chm", "C:aiuto.chm", "/aiuto.chm"}) {
        SCOPED_TRACE(name);
        form.HelpFile = QString::fromLatin1(name);
        try {
            form.AssignHelpFile();
            ADD_FAILURE() << "no error";
        } catch (const EQnInternalError& e) {
            EXPECT_EQ(
                e.Message(),
                QStringLiteral("nella propietà HelpFile non bisogna specificare il percorso!"));
        }
    }
    form.HelpFile = QStringLiteral("aiuto.chm");
    form.AssignHelpFile();
    EXPECT_TRUE(TfmQnVuota::ApplicationHelpFile().endsWith(QStringLiteral("aiuto.chm")));
    // An empty HelpFile clears the application's help file instead of raising.
    form.HelpFile.clear();
    form.AssignHelpFile();
    EXPECT_EQ(TfmQnVuota::ApplicationHelpFile(), QString());
}

namespace {

// An OK/Cancel dialog that counts its close question and close handler, and may refuse.
class CloseProbe : public TfmQnOkCancDlg {
public:
    // Free-on-close is off so that a probe on the stack stays alive after closing and its counters
    // can be read.
    CloseProbe() { SetFreeOnClose(false); }
    bool allowClose = true;
    int queries = 0;
    int closes = 0;

protected:
    bool FormCloseQuery() override {
        ++queries;
        return allowClose;
    }
    void FormClose() override {
        // The base handler runs first, then the call is counted.
        TfmQnOkCancDlg::FormClose();
        ++closes;
    }
};

struct CloseWay {
    const char* name;
    std::function<void(CloseProbe&)> close;
};

// Two buttons, Esc, close() on the widget and on its window, accept() and reject(): every one must
// go through the close question.
const CloseWay kCloseWays[] = {
    {"OK", [](CloseProbe& d) { QTest::mouseClick(d.buOk, Qt::LeftButton); }},
    {"Annulla", [](CloseProbe& d) { QTest::mouseClick(d.buCancel, Qt::LeftButton); }},
    {"Esc", [](CloseProbe& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
    {"close()", [](CloseProbe& d) { d.close(); }},
    {"close box", [](CloseProbe& d) { d.windowHandle()->close(); }},
    {"accept()", [](CloseProbe& d) { d.accept(); }},
    {"reject()", [](CloseProbe& d) { d.reject(); }},
};

} // namespace

TEST(BaseForms, EveryWayOfClosingAsksFirstAndRunsFormCloseOnce) {
    for (const CloseWay& way : kCloseWays) {
        // Refused: one question, no close handler, the dialog still visible; allowed: one of each,
        // and the dialog hidden.
        for (const bool allow : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (allow ? " allowed" : " refused"));
            CloseProbe dialog;
            dialog.allowClose = allow;
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            way.close(dialog);
            EXPECT_EQ(dialog.queries, 1);
            EXPECT_EQ(dialog.closes, allow ? 1 : 0);
            EXPECT_EQ(dialog.isVisible(), !allow);
            // Closing what is already closed asks nothing and runs nothing.
            dialog.close();
            dialog.reject();
            EXPECT_EQ(dialog.closes, allow ? 1 : 0);
        }
    }
}

TEST(BaseForms, AModalDialogRunsFormCloseAndStaysWithItsCaller) {
    for (const CloseWay& way : kCloseWays) {
        SCOPED_TRACE(way.name);
        CloseProbe dialog;
        // Free-on-close is turned on, yet after exec the attribute must be off, so a dialog run
        // modally is not deleted under its caller.
        dialog.SetFreeOnClose(true);
        // The zero timer fires inside the loop of exec, so the close acts on the running modal
        // dialog.
        QTimer::singleShot(0, &dialog, [&] { way.close(dialog); });
        dialog.exec();
        EXPECT_EQ(dialog.closes, 1);
        EXPECT_FALSE(dialog.testAttribute(Qt::WA_DeleteOnClose));
        // Any deferred delete is run before the next dialog is built on the stack.
        RunDeferredDeletes();
    }
}
