/*
 * Two start-up adjustments to the process's descriptor limit and table. Each one ignores failures
 * and leaves the process as it was.
 */
#include "platform/Limits.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace tarnwick {

void raiseOpenFileLimit() {
    rlimit limit{};
    // Only the soft limit is raised, and only up to the hard limit.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void reserveDescriptorTable() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 2) {
        return;
    }
    // Example: a soft limit of 1024 gives 1023. The duplicate lands at 1023 or above, which makes
    // the kernel grow the table that far.
    const int highest = static_cast<int>(std::min<rlim_t>(limit.rlim_cur - 1, 4095));
    const int source = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (source < 0) {
        return;
    }
    // The lowest free descriptor from there up: never one in use.
    const int high = ::fcntl(source, F_DUPFD_CLOEXEC, highest);
    if (high >= 0) {
        ::close(high);
    }
    ::close(source);
}

} // namespace tarnwick
