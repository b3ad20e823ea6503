/*
 * Defines SnapshotStamp's methods, parseSnapshotName and madeBefore for the stamp declared
 * alongside. A file name's time and (N) are read through parseSnapshotFileName.
 */
#include "compare/SnapshotName.h"

#include "scan/SnapshotFile.h"

#include <tuple>

namespace tarnwick {

std::int64_t SnapshotStamp::localSeconds() const {
    return civilSeconds(time);
}

std::string SnapshotStamp::text() const {
    return dateText(time);
}

std::optional<SnapshotStamp> parseSnapshotName(std::string_view name) {
    // Only the bare name after the last slash is parsed.
    if (size_t slash = name.rfind('/'); slash != std::string_view::npos) {
        name = name.substr(slash + 1);
    }
    const std::optional<SnapshotName> parsed = parseSnapshotFileName(name);
    if (!parsed) {
        return std::nullopt;
    }
    return SnapshotStamp{parsed->time, parsed->number};
}

bool madeBefore(const SnapshotStamp& a, const SnapshotStamp& b) {
    // Stamps are ordered by local seconds, then by the (N) number; equal pairs are not before each
    // other.
    return std::tuple(a.localSeconds(), a.sequence) < std::tuple(b.localSeconds(), b.sequence);
}

} // namespace tarnwick
