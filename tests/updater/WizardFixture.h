#pragma once

#include "QtPrinters.h"
#include "ScriptedPresenter.h"
#include "TestRoot.h"
#include "comm/mxcomm.h"
#include "foundation/QnUtils.h"
#include "updater/WizUpdate.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

// A wizard on the offscreen platform in the test executable's private installation root,
// with its message boxes answered by a script.
class WizardFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TestRoot::Clean();
        QDir().mkpath(TestRoot::Path() + QStringLiteral("/etc/vorgo"));
        QDir().mkpath(GetDataDir());
        folder = TestRoot::NewScratchDir();
        internet = std::make_unique<TdmINet>();
        dmINet = internet.get();
    }
    void TearDown() override {
        if (wizard)
            delete wizard.data();
        dmINet = nullptr;
        internet.reset();
        TestRoot::Clean();
    }

    TfmWizUpdate& Start() {
        wizard = new TfmWizUpdate;
        wizard->show();
        wizard->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(wizard));
        return *wizard;
    }
    // Lets the event loop run dry once, as after every batch of events.
    static void Idle() {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    static QString Ini(const char* section, const char* key) {
        return ReadIniString(QString::fromLatin1(section), QString::fromLatin1(key),
                             QStringLiteral("<none>"));
    }
    static void SetIni(const char* section, const char* key, const char* value) {
        WriteIniString(QString::fromLatin1(section), QString::fromLatin1(key),
                       QString::fromUtf8(value));
    }
    int Page() const { return wizard->pcMain->currentIndex(); }
    // A control of the wizard by its component name.
    template <class T> T* Find(const char* name) const {
        T* found = wizard->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void Next() { QTest::mouseClick(wizard->buNext, Qt::LeftButton); }
    void Prior() { QTest::mouseClick(wizard->buPrior, Qt::LeftButton); }
    // From page 0 to page 2 with the consent given.
    void ToFolderPage() {
        Next();
        Find<QCheckBox>("chkPresaVisione")->click();
        Next();
        ASSERT_EQ(Page(), 2);
    }

    // Saves what the wizard shows when a screenshot folder is given.
    void Screenshot(const QString& name) const {
        const QString shots = qEnvironmentVariable("VORGO_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            wizard->grab().save(shots + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // What the operator may ask for while page work lets window events through: closing
    // ("Annulla", the window's close box) or going back ("< Indietro").
    struct Request {
        const char* Name;
        void (*Ask)(TfmWizUpdate&);
        bool Closes;
    };
    static QList<Request> CloseRequests() {
        return {{"Annulla", [](TfmWizUpdate& w) { QTest::mouseClick(w.buCancel, Qt::LeftButton); },
                 true},
                {"close box", [](TfmWizUpdate& w) { w.close(); }, true}};
    }
    static Request BackRequest() {
        return {"Indietro", [](TfmWizUpdate& w) { QTest::mouseClick(w.buPrior, Qt::LeftButton); },
                false};
    }
    // After work that a request came into: a close was carried out once the work had ended
    // (the wizard goes when control is back in the event loop); a page change was refused.
    void ExpectRequestHandledAfterWork(const Request& request, int page) {
        ASSERT_FALSE(wizard.isNull()) << request.Name;
        if (request.Closes) {
            EXPECT_FALSE(wizard->isVisible()) << request.Name;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(wizard.isNull()) << request.Name;
        } else {
            EXPECT_TRUE(wizard->isVisible()) << request.Name;
            EXPECT_EQ(Page(), page) << request.Name;
            EXPECT_EQ(wizard->PathPages.value(wizard->PathPos), QString::number(page))
                << request.Name;
        }
        if (wizard)
            delete wizard.data();
    }

    static QString Sha256(const QByteArray& bytes) {
        return QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    ScriptedPresenter presenter;
    std::unique_ptr<TdmINet> internet;
    std::unique_ptr<QTemporaryDir> folder;
    QPointer<TfmWizUpdate> wizard;
};
