#pragma once

#include <cerrno>

// Repeats a system call that a signal interrupted (it failed with EINTR) until it ends
// otherwise; returns what it returned last.
template <typename Call> int RetryOnInterrupt(Call call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}
