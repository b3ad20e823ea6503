#pragma once

#include "store/SnapshotReader.h"
#include "store/SnapshotRows.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

enum class ChangeStatus : std::uint8_t { Added, Removed, Grown, Shrunk, Same };

// "folder", "file"; "added", "removed", "grown", "shrunk", "same".
const char* kindName(EntryKind kind);
const char* statusName(ChangeStatus status);

// new - old, held at the ends of the range where a damaged snapshot's sizes would overflow.
std::int64_t sizeChange(std::int64_t oldSize, std::int64_t newSize);
// The magnitude of a change, exact for every pair of sizes.
std::uint64_t changeMagnitude(std::int64_t oldSize, std::int64_t newSize);

ChangeStatus statusOf(bool inOld, std::int64_t oldSize, bool inNew, std::int64_t newSize);

// A root path for comparing roots: without a trailing "/" unless it is "/" itself.
std::string_view normalRoot(std::string_view root);

} // namespace tarnwick
