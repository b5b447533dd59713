// The worst lateness of the event loop while the wizard's download page downloads a 256 MB
// file at full speed from a loopback server, apart while the body streams and from its
// end to the return of the download (the final flush to disk): the page's own progress
// handler drives its bars, as for every package it downloads, and a timer due every 5 ms
// records how late it fires. The peer of the streaming figure is the same timer in an idle
// event loop for as long: the lateness the machine itself causes.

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
#include <QEventLoop>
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

// The longest time a timer due every kTimerMs fired after it was due, while it runs; a
// second phase can be started, which keeps the worst lateness of the first apart.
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
    void StartSecondPhase() {
        FFirstPhaseWorstMs = WorstMs();
        FWorstMs = 0;
        FSecondPhase = true;
    }
    bool InSecondPhase() const { return FSecondPhase; }
    double FirstPhaseWorstMs() const { return FFirstPhaseWorstMs; }

private:
    QTimer FTimer;
    QElapsedTimer FSinceFire;
    double FWorstMs = 0;
    double FFirstPhaseWorstMs = 0;
    bool FSecondPhase = false;
};

BenchTable::Timing MedianAndMin(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front()};
}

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
    auto* page = wizard->findChild<TfrDownloadPage*>(QStringLiteral("Ts6"));
    wizard->pcMain->setCurrentWidget(page);
    // Without a catalogue the page only sets up its bars.
    page->PageEnter();
    LatenessProbe* probe = nullptr;
    // The final phase starts with the first report of the whole length.
    dmINet->SetWorkCallback([&](QObject* sender, qint64 position, qint64 max, TWorkState state,
                                const QString& text, bool& abort) {
        if (probe && !probe->InSecondPhase() && state == TWorkState::wsWork && position == max)
            probe->StartSecondPhase();
        Q_UNUSED(sender);
        Q_UNUSED(text);
        abort = page->StopRequested();
        page->TransferProgress(position, max, state);
    });

    std::vector<double> streaming;
    std::vector<double> final;
    const BenchTable::Timing timing = BenchTable::Measure(
        Repeats(),
        [&] {
            LatenessProbe running;
            probe = &running;
            DownloadFile(server.FileUrl(QStringLiteral("package.zip")), target);
            probe = nullptr;
            streaming.push_back(running.FirstPhaseWorstMs());
            final.push_back(running.WorstMs());
        },
        [&] {
            QFile::remove(target);
            ::sync();
        });
    std::vector<double> idle;
    BenchTable::Measure(Repeats(), [&] {
        const LatenessProbe running;
        QEventLoop loop;
        QTimer::singleShot(int(timing.MedianMs), &loop, &QEventLoop::quit);
        loop.exec();
        idle.push_back(running.WorstMs());
    });
    BenchTable::Row(QStringLiteral("download page, 256 MB: time"), timing);
    BenchTable::Row(QStringLiteral("download page, 256 MB: worst lateness while streaming, ms "
                                   "(peer: idle event loop)"),
                    MedianAndMin(streaming), MedianAndMin(idle));
    BenchTable::Row(QStringLiteral("download page, 256 MB: worst lateness from the body's end "
                                   "to the return, ms"),
                    MedianAndMin(final));

    dmINet->SetWorkCallback({});
    wizard.reset();
    QFile::remove(target);
    AppMessageBox->SetPresenter(previousPresenter);
    dmINet = nullptr;
    DoneFoundation();
    return 0;
}
