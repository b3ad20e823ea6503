/*
 * Turns SIGINT and SIGTERM into a stop request on one StopToken while a StopSignals object lives,
 * and records the first signal's number for the owner to read once the work returns. The handler
 * reaches the token only through a global pointer. The constructor saves the handlers it replaces,
 * and the destructor puts them back before clearing that pointer.
 */
#include "cli/StopSignals.h"

#include "platform/Error.h"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace tarnwick {

namespace {

// A signal handler reaches only what is global; both are lock-free.
std::atomic<StopToken*> gToken{nullptr};
volatile std::sig_atomic_t gReceived = 0;
static_assert(std::atomic<StopToken*>::is_always_lock_free);

extern "C" void onStopSignal(int signal) {
    // Only the first signal is kept: a SIGTERM after a SIGINT leaves received() at SIGINT's
    // number.
    if (gReceived == 0) {
        gReceived = signal;
    }
    if (StopToken* token = gToken.load(std::memory_order_relaxed)) {
        token->requestStop();
    }
}

} // namespace

StopSignals::StopSignals(StopToken& token) {
    // Cleared so that a signal seen by an earlier object does not carry over.
    gReceived = 0;
    gToken.store(&token);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the walk looks at the token itself.
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, &oldInt_) != 0) {
        const int err = errno;
        gToken.store(nullptr);
        throw Error("Cannot catch SIGINT: " + systemReason(err));
    }
    // When SIGTERM cannot be caught, SIGINT's old handler is put back first, so a failed
    // constructor leaves no handler pointing at the token.
    if (::sigaction(SIGTERM, &action, &oldTerm_) != 0) {
        const int err = errno;
        ::sigaction(SIGINT, &oldInt_, nullptr);
        gToken.store(nullptr);
        throw Error("Cannot catch SIGINT and SIGTERM: " + systemReason(err));
    }
}

StopSignals::~StopSignals() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    gToken.store(nullptr);
}

int StopSignals::received() const {
    return gReceived;
}

const char* StopSignals::name(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "a signal";
    }
}

} // namespace tarnwick
