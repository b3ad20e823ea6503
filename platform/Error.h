#pragma once

#include <stdexcept>
#include <string>

namespace tarnwick {

// Every failure the program reports: the message is meant for the person at the screen.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure of the operating system on one path; the reason is the system's own words.
class SystemError : public Error {
public:
    SystemError(const std::string& what, std::string path, std::string reason, int code = 0)
        : Error(what + " " + path + ": " + reason), path_(std::move(path)),
          reason_(std::move(reason)), code_(code) {}
    // The file the failure is about.
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }
    // The system's error number (errno), 0 when there is none.
    int code() const { return code_; }

private:
    std::string path_;
    std::string reason_;
    int code_ = 0;
};

// Throws SystemError("<what> <path>: <reason for err>").
[[noreturn]] void throwSystemError(const std::string& what, const std::string& path, int err);

std::string systemReason(int err);

} // namespace tarnwick
