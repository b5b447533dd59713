#pragma once

#include "comm/NameValueList.h"

#include <QStringList>
#include <QWidget>

class QAction;
class QTimer;

// The lookup program's main form: never shown, it only holds the wake-up timer, which runs
// one lookup pass and ends the program.
class TfmLookupMain : public QWidget {
    Q_OBJECT
public:
    static constexpr int DefaultDelayMs = 60000;

    // arguments as the program got them, the program itself first.
    explicit TfmLookupMain(const QStringList& arguments, QWidget* parent = nullptr);

    // "--delay" (whole argument, letter case counts) takes the next argument as its value,
    // whatever it is; the last occurrence wins and an empty value removes the entry.
    static NameValueList ParseCommandLine(const QStringList& arguments);
    // The delay in milliseconds: the "--delay" value, or one minute without one. Raises
    // EConvertError when the value is no whole number.
    static int WakeupInterval(const NameValueList& params);
    // True when "--help" or "-h" stands as an option, not as the value of "--delay".
    static bool HelpRequested(const QStringList& arguments);
    static QString Usage();

    const NameValueList& Params() const { return FParams; }
    bool WakeupArmed() const;
    int WakeupIntervalMs() const;

private:
    void FormCreate(const QStringList& arguments);
    void tiWakeupTimer();
    void acTestUpdatesExecute();
    static void EndProgram();

    QAction* acTestUpdates;
    QTimer* tiWakeup;
    NameValueList FParams;
};
