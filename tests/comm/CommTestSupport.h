#pragma once

#include "QtPrinters.h"
#include "comm/mxcomm.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

// Shared helpers of the communication tests.

// The bodies the test HTTP server sends: byte i is i % 251.
QByteArray Pattern(qsizetype size);

// The names of the entries of a folder, sorted.
QStringList FolderEntries(const QString& folder);

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();

private:
    const char* FName;
    QByteArray FOld;
    bool FHadValue;
};

// Sets the time limits of downloads and mail in the configuration file.
void SetTimeLimits(int connectSeconds, int stallSeconds);
// Sets the slowest download accepted in the configuration file.
void SetMinimumSpeed(int bytesPerSecond, int windowSeconds);

// dmINet for one test, on a clean installation root.
class ScopedINet {
public:
    ScopedINet();
    ~ScopedINet();

private:
    std::unique_ptr<TdmINet> FModule;
};

// Records every progress call of dmINet; can ask for an abort at a given call.
struct WorkRecorder {
    struct Call {
        qint64 Position;
        qint64 Max;
        TWorkState State;
    };
    QList<Call> Calls;
    int AbortAtCall = -1; // 0-based index of the call that sets Abort

    TWorkCallback Callback();
};
