// The worst lateness of the event loop while the wizard's download page downloads a 256 MB
// file at full speed from a loopback server, its final flush to disk included: the page's
// own progress handler drives its bars, as for every package it downloads, and a timer
// due every 5 ms records how late it fires.

#include "BenchTable.h"
#include "LoopbackServer.h"
#include "comm/mxcomm.h"
#include "foundation/DialogPresenter.h"
#include "foundation/Foundation.h"
#include "foundation/QnMessageBox.h"
#include "foundation/QnUtils.h"
#include "updater/WizUpdate.h"
#include "updater/pages/DownloadPage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kFileSize = 256LL * 1024 * 1024;
constexpr int kTimerMs = 5;

int Repeats() {
    const int repeats = qEnvironmentVariableIntValue("VORGO_BENCH_REPEATS");
    return repeats > 0 ? repeats : 3;
}

// No message may appear: one would stop the run.
class FailingPresenter : public DialogPresenter {
public:
    int ShowMessage(const QString&, const QString& text, int) override {
        BenchTable::Fail(QStringLiteral("the wizard showed: %1").arg(text));
    }
    std::optional<QString> SelectFolder(const QString&, const QString&, const QString&) override {
        BenchTable::Fail(QStringLiteral("the wizard asked for a folder"));
    }
};

// The longest time a timer due every kTimerMs fired after it was due, while it runs.
class LatenessProbe {
public:
    LatenessProbe() {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(kTimerMs);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            FWorstMs = std::max(FWorstMs, double(FSinceFire.nsecsElapsed()) / 1e6 - kTimerMs);
            FSinceFire.start();
        });
        FSinceFire.start();
        FTimer.start();
    }
    // Also counts the time since the last firing, as if the timer fired now.
    double WorstMs() const {
        return std::max(FWorstMs, double(FSinceFire.nsecsElapsed()) / 1e6 - kTimerMs);
    }

private:
    QTimer FTimer;
    QElapsedTimer FSinceFire;
    double FWorstMs = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QTemporaryDir folder;
    if (!folder.isValid())
        BenchTable::Fail(QStringLiteral("no scratch folder"));
    // A lock folder of its own, so that a running wizard does not stop this one.
    const QString runtime = folder.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    QApplication app(argc, argv);
    InitFoundation();
    FailingPresenter presenter;
    DialogPresenter* const previousPresenter = AppMessageBox->Presenter();
    AppMessageBox->SetPresenter(&presenter);
    QDir().mkpath(QFileInfo(GetIniFileName()).absolutePath());
    QDir().mkpath(GetDataDir());
    const auto inet = std::make_unique<TdmINet>();
    dmINet = inet.get();

    WritePatternFile(folder.filePath(QStringLiteral("package.zip")), kFileSize);
    const LoopbackServer server(folder.path());
    const QString target = folder.filePath(QStringLiteral("downloaded.zip"));
    auto wizard = std::make_unique<TfmWizUpdate>();
    wizard->show();
    TfrDownloadPage* page = wizard->Ts6;
    wizard->pcMain->setCurrentWidget(page);
    // Without a catalogue the page only sets up its bars.
    page->PageEnter();
    dmINet->SetWorkCallback(
        [page](QObject* sender, qint64 position, qint64 max, TWorkState state, const QString& text,
               bool& abort) { page->DownloadProgress(sender, position, max, state, text, abort); });

    std::vector<double> worst;
    const BenchTable::Timing timing = BenchTable::Measure(
        Repeats(),
        [&] {
            const LatenessProbe probe;
            DownloadFile(server.FileUrl(QStringLiteral("package.zip")), target);
            worst.push_back(probe.WorstMs());
        },
        [&] {
            QFile::remove(target);
            ::sync();
        });
    std::sort(worst.begin(), worst.end());
    BenchTable::Row(QStringLiteral("download page, 256 MB: time"), timing);
    BenchTable::Row(QStringLiteral("download page, 256 MB: worst event-loop lateness"),
                    {worst[worst.size() / 2], worst.front()});

    dmINet->SetWorkCallback({});
    wizard.reset();
    QFile::remove(target);
    AppMessageBox->SetPresenter(previousPresenter);
    dmINet = nullptr;
    DoneFoundation();
    return 0;
}
