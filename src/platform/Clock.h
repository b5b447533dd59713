#pragma once

#include <QDateTime>

// The current time, as a seam: the programs use the system's clock, tests a fixed one.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime NowUtc() const = 0;
};

class SystemClock : public Clock {
public:
    QDateTime NowUtc() const override { return QDateTime::currentDateTimeUtc(); }
};
