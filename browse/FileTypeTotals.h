#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

class FileSearchResult;

// One line of the types table: the files of one extension, by the treemap's rule
// (fileTypeOf; empty for files without one).
struct FileTypeTotal {
    std::string type;
    std::int64_t size = 0;
    std::int64_t diskSize = 0;
    std::int64_t count = 0;
};

// The matching files of a search grouped by type, by the search's ranking size, largest
// first, then by type; sums saturate.
std::vector<FileTypeTotal> fileTypeTotals(const FileSearchResult& result);

} // namespace tarnwick
