#include "forms/QnFDlgOkCancel.h"
#include "forms/QnFVuota.h"
#include "foundation/QnExceptions.h"

#include <QEventLoop>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

TEST(BaseForms, ProportionalResizeFromTheReferenceScreen) {
    EXPECT_EQ(TfmQnVuota::ProportionalGeometry(QRect(10, 20, 544, 374), QSize(1024, 768)),
              QRect(10, 20, 870, 598));
    EXPECT_EQ(TfmQnVuota::ProportionalGeometry(QRect(10, 20, 544, 374), QSize(640, 480)),
              QRect(10, 20, 544, 374));
    // A form that would stick out is moved back onto the screen, but never past its left edge.
    EXPECT_EQ(TfmQnVuota::ProportionalGeometry(QRect(500, 400, 320, 240), QSize(800, 600)),
              QRect(400, 300, 400, 300));
    EXPECT_EQ(TfmQnVuota::ProportionalGeometry(QRect(100, 0, 1280, 480), QSize(320, 480)),
              QRect(0, 0, 640, 480));
}

TEST(BaseForms, OnlyTheFirstShowOfASizeableFormResizesIt) {
    TfmQnVuota form;
    form.setGeometry(0, 0, 544, 374);
    const QSize screen = form.screen()->size();
    const QRect expected = TfmQnVuota::ProportionalGeometry(form.geometry(), screen);
    form.show();
    EXPECT_TRUE(form.ShownOnce);
    EXPECT_EQ(form.size(), expected.size());
    form.hide();
    form.resize(544, 374);
    form.show();
    EXPECT_EQ(form.size(), QSize(544, 374));

    TfmQnDialog dialog;
    dialog.resize(300, 200);
    const QSize before = dialog.size();
    dialog.show();
    EXPECT_EQ(dialog.size(), before);
}

namespace {
// A window's close arrives through the window system's queue, and deferred deletes run
// only inside an event loop.
void RunDeferredDeletes() {
    QCoreApplication::processEvents();
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

TEST(BaseForms, DialogsCloseAndFreeThemselves) {
    QPointer<TfmQnOkCancDlg> dialog = new TfmQnOkCancDlg;
    EXPECT_EQ(dialog->buOk->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog->buCancel->text(), QStringLiteral("Annulla"));
    dialog->show();
    QSignalSpy rejected(dialog.data(), &QDialog::rejected);
    QTest::keyClick(dialog.data(), Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
    dialog->show();
    dialog->close();
    RunDeferredDeletes();
    EXPECT_TRUE(dialog.isNull());

    TfmQnDialog kept;
    kept.SetFreeOnClose(false);
    kept.show();
    kept.close();
    RunDeferredDeletes();
    EXPECT_FALSE(kept.testAttribute(Qt::WA_DeleteOnClose));
}

TEST(BaseForms, HelpFileMustBeABareName) {
    TfmQnVuota form;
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
    form.HelpFile.clear();
    form.AssignHelpFile();
    EXPECT_EQ(TfmQnVuota::ApplicationHelpFile(), QString());
}
