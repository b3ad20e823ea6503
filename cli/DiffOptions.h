#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

struct DiffOptions {
    enum class Action { Compare, Help, Version } action = Action::Compare;
    bool tsv = false;
    bool all = false;
    bool onDisk = false; // compare sizes on disk
    std::optional<std::size_t> top;
    std::optional<std::string> path;
    std::string oldFile;
    std::string newFile;
};

// Parses the arguments after the program name. Throws Error with a one-line reason.
DiffOptions parseDiffOptions(const std::vector<std::string>& args);

const char* diffUsage();

} // namespace tarnwick
