/*
 * Groups a search's matched files by type into one total per type, then ranks the totals by the
 * size that the search ranks by.
 */
#include "browse/FileTypeTotals.h"

#include "browse/TreemapTree.h"
#include "compare/FileSearch.h"
#include "platform/Saturating.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace tarnwick {

std::vector<FileTypeTotal> fileTypeTotals(const FileSearchResult& result) {
    std::vector<FileTypeTotal> totals;
    std::unordered_map<std::string, std::size_t> index;
    std::string type;
    char buffer[12];
    for (const std::uint32_t node : result.matched()) {
        if (result.tree().node(node).kind != EntryKind::File) {
            continue;
        }
        // fileTypeOf writes the type into the buffer and returns its length; a type's first file
        // adds a zeroed total, and the map keeps that total's position for the type's later files.
        type.assign(buffer, fileTypeOf(result.tree().name(node), buffer));
        auto [at, added] = index.try_emplace(type, totals.size());
        if (added) {
            totals.push_back(FileTypeTotal{type, 0, 0, 0});
        }
        FileTypeTotal& total = totals[at->second];
        total.size = saturatingAdd(total.size, result.size(node));
        total.diskSize = saturatingAdd(total.diskSize, result.diskSize(node));
        ++total.count;
    }
    const bool onDisk = result.onDisk();
    std::sort(totals.begin(), totals.end(),
              [onDisk](const FileTypeTotal& a, const FileTypeTotal& b) {
                  const std::int64_t ra = onDisk ? a.diskSize : a.size;
                  const std::int64_t rb = onDisk ? b.diskSize : b.size;
                  // Largest first by disk or logical size; equal sizes fall back to type order, so
                  // ties get a fixed order despite the unstable sort.
                  return ra != rb ? ra > rb : a.type < b.type;
              });
    return totals;
}

} // namespace tarnwick
