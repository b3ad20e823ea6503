#pragma once

#include "scan/ScanControl.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

// The options of tarnwick-scan that shape what a snapshot holds.
struct FilterOptions {
    bool oneFileSystem = false;            // -x, --one-file-system
    std::vector<std::string> excludes;     // --exclude PATTERN
    std::vector<std::string> excludeFiles; // --exclude-from FILE
    std::vector<std::string> given;        // all of them as given, values included
    // Where each exclude file stands in given: its first word and how many words it takes
    // (2 for "--exclude-from FILE", 1 for "--exclude-from=FILE"), in excludeFiles' order.
    std::vector<std::pair<std::size_t, std::size_t>> excludeFileWords;
};

// When args[i] is one of these options, takes it (and its value, moving i on) and returns
// true. Throws Error when its value is missing.
bool takeFilterOption(const std::vector<std::string>& args, std::size_t& i, FilterOptions& filters);

// The control of a scan with these options: the patterns of the exclude files read, every
// pattern checked, the options recorded as given, save that an exclude file is recorded as
// the patterns read from it ("--exclude PATTERN" each), since the file may change or go.
// Throws Error with a one-line reason.
// folder is the folder to be scanned, to tell a pattern written as its full path (patterns
// with "/" are taken below it); a pattern that cannot match what it seems to mean ("**",
// the full path) throws Error with a hint.
ScanControl scanControlFor(const FilterOptions& filters, const std::string& folder = {});

// Throws Error with a hint when pattern, given for a scan of folder, cannot mean what it
// seems to: a full path below folder, or "**".
void checkPattern(const std::string& pattern, const std::string& folder);

// The patterns of an exclude file: one a line; empty lines and lines starting with "#"
// are left out, and so is the carriage return of a line ending in one. Throws Error.
std::vector<std::string> readPatternFile(const std::string& path);

// The words joined by blanks, each quoted for a POSIX shell where it needs it.
std::string shellWords(const std::vector<std::string>& words);

} // namespace tarnwick
