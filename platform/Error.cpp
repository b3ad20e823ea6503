#include "platform/Error.h"

#include <cstring>

namespace tarnwick {

std::string systemReason(int err) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    return strerror_r(err, buffer, sizeof buffer);
}

void throwSystemError(const std::string& what, const std::string& path, int err) {
    throw SystemError(what, path, systemReason(err), err);
}

} // namespace tarnwick
