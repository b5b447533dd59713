/*
 * Runs a single lookup pass from a hidden form, then ends the program. The constructor wires the
 * action and the single-shot timer, and FormCreate parses the command line and arms the timer.
 * When the timer fires, tiWakeupTimer triggers the action, which runs a fresh TdmLookup inside
 * RunHandler, and the quit is queued only after that returns. A failure during setup is shown, and
 * the quit is queued as well.
 */
#include "lookup/LookupMain.h"

#include "forms/ErrorDisplay.h"
#include "lookup/Lookup.h"
#include "platform/Exceptions.h"

#include <QAction>
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace {

const QString DelayOption = QStringLiteral("--delay");

} // namespace

TfmLookupMain::TfmLookupMain(const QStringList& arguments, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), acTestUpdates(new QAction(this)),
      tiWakeup(new QTimer(this)) {
    setObjectName(QStringLiteral("fmLookupMain"));
    setWindowTitle(QStringLiteral("fmLookupMain"));
    resize(168, 56);
    acTestUpdates->setObjectName(QStringLiteral("acTestUpdates"));
    acTestUpdates->setText(QStringLiteral("Test Updates"));
    tiWakeup->setObjectName(QStringLiteral("tiWakeup"));
    tiWakeup->setSingleShot(true);
    connect(acTestUpdates, &QAction::triggered, this,
            [this] { RunHandler([this] { acTestUpdatesExecute(); }); });
    connect(tiWakeup, &QTimer::timeout, this, &TfmLookupMain::tiWakeupTimer);
    try {
        FormCreate(arguments);
    } catch (const std::exception& error) {
        // Without its timer the program would stay invisible for good.
        ShowHandlerException(error);
        EndProgram();
    }
}

NameValueList TfmLookupMain::ParseCommandLine(const QStringList& arguments) {
    NameValueList params;
    // The loop starts at 1 because the first argument is the program. For "prog --delay 500
    // --delay" the last pair gives an empty value, so WakeupInterval later falls back to
    // DefaultDelayMs.
    for (qsizetype i = 1; i < arguments.size();) {
        if (arguments.at(i) == DelayOption) {
            params.SetValue(DelayOption,
                            i + 1 < arguments.size() ? arguments.at(i + 1) : QString());
            i += 2;
        } else {
            ++i;
        }
    }
    return params;
}

bool TfmLookupMain::HelpRequested(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // Skips the value after "--delay", pairing arguments as ParseCommandLine does, so "--delay
        // -h" is not a help request.
        if (arguments.at(i) == DelayOption)
            ++i;
        else if (arguments.at(i) == QLatin1String("--help") ||
                 arguments.at(i) == QLatin1String("-h"))
            return true;
    }
    return false;
}

QString TfmLookupMain::Usage() {
    return QStringLiteral(
        "usage: vorgolookup [--delay MS]\n"
        "       vorgolookup --version | --help\n"
        "\n"
        "Waits MS milliseconds (60000 without --delay; zero or below: as soon as it is idle),\n"
        "compares the update server and the update folder with what it saw last time, offers\n"
        "the updates or the unread news in a small window when there are any, and ends.\n"
        "It needs a desktop session; it is started by the user timer vorgolookup.timer.\n"
        "\n"
        "--delay  the wait before the look, in milliseconds (the last one given counts)\n"
        "\n"
        "Exit status: 0.\n");
}

int TfmLookupMain::WakeupInterval(const NameValueList& params) {
    const QString delay = params.Value(DelayOption);
    // For "--delay abc" StrToInt raises. Called from FormCreate, that reaches the constructor's
    // catch, which shows the error and ends the program.
    return delay.isEmpty() ? DefaultDelayMs : StrToInt(delay);
}

bool TfmLookupMain::WakeupArmed() const {
    return tiWakeup->isActive();
}

int TfmLookupMain::WakeupIntervalMs() const {
    return tiWakeup->interval();
}

void TfmLookupMain::FormCreate(const QStringList& arguments) {
    FParams = ParseCommandLine(arguments);
    // A delay of zero or below runs the pass as soon as the program is idle.
    tiWakeup->setInterval(std::max(WakeupInterval(FParams), 0));
    tiWakeup->start();
}

void TfmLookupMain::tiWakeupTimer() {
    tiWakeup->stop();
    // QAction::trigger runs the pass synchronously here, its windows included, so the quit below
    // is queued only once the pass has returned.
    acTestUpdates->trigger();
    EndProgram();
}

void TfmLookupMain::acTestUpdatesExecute() {
    TdmLookup lookup;
    lookup.RunLookup();
}

// Ends the program once control is back in its event loop.
void TfmLookupMain::EndProgram() {
    // Queued rather than a direct quit() so that it also works from the constructor: there exec()
    // has not yet started the event loop, and a direct quit would be ignored.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}
