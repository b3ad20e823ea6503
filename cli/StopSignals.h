#pragma once

#include "scan/StopToken.h"

#include <signal.h>

namespace tarnwick {

// While it lives, SIGINT and SIGTERM ask token to stop instead of ending the process; the
// handler does nothing else. One at a time; the handlers found are put back when it goes.
class StopSignals {
public:
    explicit StopSignals(StopToken& token);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first of the two signals that arrived, or 0.
    int received() const;
    // What a shell reports for a process ended by that signal: 128 + its number.
    static int exitStatus(int signal) { return 128 + signal; }
    // "SIGINT", "SIGTERM".
    static const char* name(int signal);

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

} // namespace tarnwick
