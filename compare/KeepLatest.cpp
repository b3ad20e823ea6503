/*
 * Chooses which snapshot files to erase so that only the newest few of one root remain.
 * readKeepCandidates lists the folder's ".sqlite3" files and reads each one's root and name stamp,
 * reading its recorded start only when there is no stamp. snapshotsToErase filters those
 * candidates by root, orders them by scan time and returns all but the newest.
 */
#include "compare/KeepLatest.h"

#include "compare/Catalogue.h"
#include "compare/SnapshotEntries.h"
#include "platform/FileSystem.h"
#include "platform/LocalTime.h"
#include "store/SnapshotInfo.h"

#include <algorithm>
#include <filesystem>
#include <tuple>

namespace tarnwick {

namespace {

// The scan time on the local clock, as the names carry it, with the name's sequence.
std::optional<std::tuple<std::int64_t, int>> scanTime(const KeepCandidate& c) {
    // The time in the name is preferred. Otherwise the recorded ISO start is converted from UTC to
    // the local clock and given sequence 1. When neither can be read nothing comes back, and the
    // caller then never erases that file.
    if (c.stamp) {
        return std::tuple(c.stamp->localSeconds(), c.stamp->sequence);
    }
    if (c.started) {
        if (const std::optional<std::int64_t> utc = isoSeconds(*c.started)) {
            if (const auto local = localClockSeconds(static_cast<std::time_t>(*utc))) {
                return std::tuple(*local, 1);
            }
        }
    }
    return std::nullopt;
}

bool endsWithSnapshotExtension(const std::string& name) {
    constexpr std::string_view ext = ".sqlite3";
    // The name must be longer than the extension, so a file called just ".sqlite3" is skipped.
    // Only ASCII letters are folded.
    if (name.size() <= ext.size()) {
        return false;
    }
    for (std::size_t i = 0; i < ext.size(); ++i) {
        char c = name[name.size() - ext.size() + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != ext[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<std::string> snapshotsToErase(const std::vector<KeepCandidate>& candidates,
                                          const std::string& root, const std::string& kept,
                                          std::size_t keep) {
    const std::string_view wanted = normalRoot(root);
    struct Timed {
        std::tuple<std::int64_t, int> time;
        const std::string* file;
    };
    std::vector<Timed> same;
    for (const KeepCandidate& c : candidates) {
        // Skips the kept file, files with no root and files of another root, so none of them can
        // be picked for erasing.
        if (c.file == kept || !c.root || normalRoot(*c.root) != wanted) {
            continue;
        }
        if (const auto time = scanTime(c)) {
            same.push_back({*time, &c.file});
        }
    }
    std::sort(same.begin(), same.end(), [](const Timed& a, const Timed& b) {
        // Ties in time and sequence fall back to the path, so the result does not depend on the
        // listing order.
        return std::tie(a.time, *a.file) < std::tie(b.time, *b.file);
    });
    // The kept snapshot is one of the keep.
    const std::size_t others = std::max<std::size_t>(keep, 1) - 1;
    std::vector<std::string> erase;
    // Erases all but the newest others: keep 3 gives others 2, so of five candidates indices 0–2
    // are erased.
    for (std::size_t i = 0; i + others < same.size(); ++i) {
        erase.push_back(*same[i].file);
    }
    return erase;
}

std::vector<KeepCandidate> readKeepCandidates(const std::string& folder) {
    std::vector<KeepCandidate> candidates;
    for (const std::string& name : listFileNames(folder)) {
        if (!endsWithSnapshotExtension(name)) {
            continue;
        }
        const std::string file = childPath(folder, name);
        // A link may lead anywhere: only the snapshot folder's own files are erased.
        std::error_code error;
        // An error while checking counts the same as a link: the file is left out.
        if (std::filesystem::is_symlink(file, error) || error) {
            continue;
        }
        const CatalogueEntry entry = readCatalogueEntry(file);
        KeepCandidate c{file, entry.root, entry.stamp, std::nullopt};
        if (c.root && !c.stamp) {
            c.started = readSnapshotInfo(file).started;
        }
        candidates.push_back(std::move(c));
    }
    return candidates;
}

} // namespace tarnwick
