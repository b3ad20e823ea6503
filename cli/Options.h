#pragma once

#include "cli/ScanFilters.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

struct ScanOptions {
    enum class Action { Scan, Help, Version } action = Action::Scan;
    std::string folder;
    std::string intoFolder; // --into DIR
    std::string outputFile; // --output FILE
    int top = 0;            // --top N: the N largest entries directly in FOLDER
    int keep = 0;           // --keep N: the N latest snapshots of FOLDER stay; 0 keeps all
    FilterOptions filters;  // -x, --exclude, --exclude-from
    // --progress / --no-progress; nothing: a progress line when standard error is a terminal
    std::optional<bool> progress;
    // --apparent-size: --top by FILESIZE, not by size on disk
    bool apparentSize = false;
};

// Parses the arguments after the program name. Throws Error with a one-line reason.
ScanOptions parseScanOptions(const std::vector<std::string>& args);

const char* scanUsage();

} // namespace tarnwick
