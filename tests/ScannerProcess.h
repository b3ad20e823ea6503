#pragma once

#include "TestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace tarnwick::test {

// What a program run as a child process gave back.
struct ProgramResult {
    // The exit status, or 200 + the signal that ended it.
    int code = -1;
    std::string out;
    std::string err;
    // The last line of standard output, without its line break.
    std::string lastLine() const;
};

// Replaces the calling (child) process with exe and args; exits 127 when that fails.
[[noreturn]] void execProgram(const std::string& exe, const std::vector<std::string>& args);

// Runs exe with args, its output in files in dir; beforeExec runs in the child first (to drop
// rights, limit it, mount, ...).
ProgramResult runProgram(const std::string& exe, const std::vector<std::string>& args,
                         const TempDir& dir, const std::function<void()>& beforeExec = nullptr);

// Runs the scanner with its standard error on a terminal whose buffer is full, so that its
// first progress line holds the walk after the scanned folder's row; sends signal while it is
// held, then reads the terminal until the scanner ends. err holds what reached the terminal
// (after the bytes that filled it).
ProgramResult runAndSignal(const std::string& exe, const std::vector<std::string>& args,
                           const TempDir& dir, int signal);

// A program folder of its own: the scanner copied into dir, with or without the template.
std::string installScanner(const TempDir& dir, bool withTemplate = true);

} // namespace tarnwick::test
