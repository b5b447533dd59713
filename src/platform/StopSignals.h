#pragma once

// While an object lives, SIGINT and SIGTERM do not end the program: they only note that a stop
// was asked for, which the work polls where stopping leaves nothing half done. The handler
// only sets a flag. The previous handling returns when the object goes. One object at a time.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // True once either signal has arrived.
    bool Requested() const;
    // The number of the first signal that arrived; 0 before one did.
    int Signal() const;
};
