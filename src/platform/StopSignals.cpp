/*
 * Installs a handler for SIGINT and SIGTERM for the life of a StopSignals object. The handler only
 * records the signal in a flag that Requested and Signal read. Each earlier action is saved in
 * Previous at the same index, so the destructor can put it back.
 */
#include "platform/StopSignals.h"

#include <csignal>
#include <iterator>
#include <signal.h>

namespace {

volatile std::sig_atomic_t ArrivedSignal = 0;

constexpr int Handled[] = {SIGINT, SIGTERM};
struct sigaction Previous[std::size(Handled)];

void NoteSignal(int signal) {
    // Only the first signal is kept: a SIGTERM after a SIGINT leaves Signal() at SIGINT.
    if (ArrivedSignal == 0)
        ArrivedSignal = signal;
}

} // namespace

StopSignals::StopSignals() {
    ArrivedSignal = 0;
    struct sigaction action = {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the work decides where it stops.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(Handled); ++i)
        ::sigaction(Handled[i], &action, &Previous[i]);
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < std::size(Handled); ++i)
        ::sigaction(Handled[i], &Previous[i], nullptr);
}

bool StopSignals::Requested() const {
    return ArrivedSignal != 0;
}

int StopSignals::Signal() const {
    return ArrivedSignal;
}
