#pragma once

#include "scan/ScanControl.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tarnwick {

// The options of tarnwick-scan that shape what a snapshot holds.
struct FilterOptions {
    bool oneFileSystem = false;            // -x, --one-file-system
    std::vector<std::string> excludes;     // --exclude PATTERN
    std::vector<std::string> excludeFiles; // --exclude-from FILE
    std::vector<std::string> given;        // all of them as given, values included
};

// When args[i] is one of these options, takes it (and its value, moving i on) and returns
// true. Throws Error when its value is missing.
bool takeFilterOption(const std::vector<std::string>& args, std::size_t& i, FilterOptions& filters);

// The control of a scan with these options: the patterns of the exclude files read, every
// pattern checked, the options recorded as given. Throws Error with a one-line reason.
ScanControl scanControlFor(const FilterOptions& filters);

// The patterns of an exclude file: one a line; empty lines and lines starting with "#"
// are left out, and so is the carriage return of a line ending in one. Throws Error.
std::vector<std::string> readPatternFile(const std::string& path);

// The words joined by blanks, each quoted for a POSIX shell where it needs it.
std::string shellWords(const std::vector<std::string>& words);

} // namespace tarnwick
