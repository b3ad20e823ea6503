#pragma once

#include <stdexcept>
#include <string>

namespace tarnwick {

// Every failure the program reports: the message is meant for the person at the screen.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws Error("<what> <path>: <reason for err>").
[[noreturn]] void throwSystemError(const std::string& what, const std::string& path, int err);

std::string systemReason(int err);

} // namespace tarnwick
