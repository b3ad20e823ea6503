/*
 * Gives kinds and change statuses their output names, and does overflow-safe arithmetic on the
 * sizes a comparison reports.
 */
#include "compare/SnapshotEntries.h"

#include "platform/Error.h"

#include <limits>

namespace tarnwick {

const char* kindName(EntryKind kind) {
    return kind == EntryKind::Folder ? "folder" : "file";
}

const char* statusName(ChangeStatus status) {
    switch (status) {
    case ChangeStatus::Added:
        return "added";
    case ChangeStatus::Removed:
        return "removed";
    case ChangeStatus::Grown:
        return "grown";
    case ChangeStatus::Shrunk:
        return "shrunk";
    case ChangeStatus::Same:
        // Same falls through to the final return. So does any value outside the enum.
        break;
    }
    return "same";
}

std::int64_t sizeChange(std::int64_t oldSize, std::int64_t newSize) {
    std::int64_t delta = 0;
    // The builtin (GCC and Clang) reports overflow, and the result is then clamped. For example,
    // old = INT64_MIN and new = 0 gives INT64_MAX instead of wrapping.
    if (__builtin_sub_overflow(newSize, oldSize, &delta)) {
        return newSize > oldSize ? std::numeric_limits<std::int64_t>::max()
                                 : std::numeric_limits<std::int64_t>::min();
    }
    return delta;
}

std::uint64_t changeMagnitude(std::int64_t oldSize, std::int64_t newSize) {
    const auto a = static_cast<std::uint64_t>(oldSize);
    const auto b = static_cast<std::uint64_t>(newSize);
    // Unsigned subtraction wraps modulo 2^64, so taking the larger value minus the smaller gives
    // the exact distance. For example, old = -1 and new = INT64_MAX gives 2^63, which an int64
    // cannot hold.
    return newSize >= oldSize ? b - a : a - b;
}

ChangeStatus statusOf(bool inOld, std::int64_t oldSize, bool inNew, std::int64_t newSize) {
    // Presence is checked before sizes, so an entry missing from both sides counts as Added.
    if (!inOld) {
        return ChangeStatus::Added;
    }
    if (!inNew) {
        return ChangeStatus::Removed;
    }
    if (newSize > oldSize) {
        return ChangeStatus::Grown;
    }
    return newSize < oldSize ? ChangeStatus::Shrunk : ChangeStatus::Same;
}

std::string_view normalRoot(std::string_view root) {
    // "//" becomes "/", and "/a//" becomes "/a".
    while (root.size() > 1 && root.back() == '/') {
        root.remove_suffix(1);
    }
    return root;
}

} // namespace tarnwick
