#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

struct FindOptions {
    enum class Action { Find, Help, Version } action = Action::Find;
    bool tsv = false;
    bool folders = false;
    bool types = false;
    bool onDisk = false;
    std::optional<std::size_t> top;
    std::optional<std::string> path;
    std::vector<std::pair<std::string, bool>> names; // a glob, and whether case is ignored
    std::int64_t minSize = 0;
    std::optional<std::int64_t> olderThan; // seconds on the local clock
    std::string file;
};

// Parses the arguments after the program name; now (seconds on the local clock) is what a
// number of days counts back from. Throws Error with a one-line reason.
FindOptions parseFindOptions(const std::vector<std::string>& args, std::int64_t now);

const char* findUsage();

} // namespace tarnwick
