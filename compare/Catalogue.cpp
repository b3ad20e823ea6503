/*
 * Gathers what comparing needs of each snapshot into a CatalogueEntry: the time in its name, the
 * file's own time, its completeness, its options and its root. It then orders entries and chooses
 * a default partner for comparison. It also builds a size history across every snapshot that
 * shares a root. readCatalogueEntry feeds the other two functions, and both match roots through
 * normalRoot.
 */
#include "compare/Catalogue.h"

#include "platform/FileSystem.h"
#include "platform/LocalTime.h"
#include "store/SnapshotInfo.h"

#include <algorithm>

namespace tarnwick {

CatalogueEntry readCatalogueEntry(const std::string& file) {
    CatalogueEntry entry;
    entry.file = file;
    entry.stamp = parseSnapshotName(file);
    if (std::optional<EntryInfo> info = probePath(file)) {
        // fileSeconds stays 0 when the file cannot be probed or its time cannot be placed on the
        // local clock.
        entry.fileSeconds = localClockSeconds(info->modified).value_or(0);
    }
    const SnapshotInfo info = readSnapshotInfo(file);
    entry.complete = info.complete;
    entry.options = info.options;
    try {
        SnapshotReader reader(file);
        entry.root = reader.root().filename;
    } catch (const std::exception&) {
        // Not a snapshot that can be read: it is never chosen by default.
    }
    return entry;
}

// Example: when either entry lacks a stamp, or the two stamps are equal, the entry at index 3
// comes before the one at index 5.
bool madeBefore(const CatalogueEntry& a, std::size_t ia, const CatalogueEntry& b, std::size_t ib) {
    if (a.stamp && b.stamp) {
        if (madeBefore(*a.stamp, *b.stamp)) {
            return true;
        }
        if (madeBefore(*b.stamp, *a.stamp)) {
            return false;
        }
    }
    return ia < ib;
}

std::optional<std::size_t> defaultComparison(const std::vector<CatalogueEntry>& entries,
                                             std::size_t open) {
    if (open >= entries.size() || !entries[open].root) {
        return std::nullopt;
    }
    const std::string_view root = normalRoot(*entries[open].root);
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Skips the open entry itself, unreadable or different roots, another listing of the same
        // file, anything not made earlier, and scans recorded as incomplete (an unrecorded value
        // passes). It also skips differing options, but only where both sides record them.
        if (i == open || !entries[i].root || normalRoot(*entries[i].root) != root ||
            entries[i].file == entries[open].file ||
            !madeBefore(entries[i], i, entries[open], open) || entries[i].complete == false ||
            (entries[i].options && entries[open].options &&
             *entries[i].options != *entries[open].options)) {
            continue;
        }
        // Keeps the newest survivor, compared by the same ordering.
        if (!best || madeBefore(entries[*best], *best, entries[i], i)) {
            best = i;
        }
    }
    return best;
}

std::vector<SizePoint> sizeHistoryOf(const std::vector<CatalogueEntry>& entries,
                                     const std::string& root, const std::vector<std::string>& path,
                                     EntryKind kind, const Cancellation& stop, bool onDisk) {
    std::vector<SizePoint> points;
    const std::string_view wanted = normalRoot(root);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Cancellation is checked once for each snapshot, and again inside each reader.
        stop.throwIfRequested();
        const CatalogueEntry& entry = entries[i];
        if (!entry.root || normalRoot(*entry.root) != wanted) {
            continue;
        }
        try {
            SnapshotReader reader(entry.file);
            reader.setCancellation(stop);
            std::optional<StoredEntry> row = reader.find(path, kind);
            if (!row) {
                continue;
            }
            SizePoint point;
            // Disk size is taken only from snapshots that record it.
            point.diskSize = reader.hasDiskSize() ? row->diskSize : std::nullopt;
            point.entry = i;
            point.timeFromName = entry.stamp.has_value();
            point.seconds = entry.stamp ? entry.stamp->localSeconds() : entry.fileSeconds;
            point.size = row->size;
            point.files = row->fileCount;
            points.push_back(point);
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception&) {
            // A snapshot that cannot be read has no point; the others still do.
        }
    }
    // All or nothing: with three points, one lacking a disk size, all three keep their apparent
    // sizes. With no points, nothing changes.
    if (onDisk && std::all_of(points.begin(), points.end(),
                              [](const SizePoint& p) { return p.diskSize.has_value(); })) {
        for (SizePoint& p : points) {
            p.size = *p.diskSize;
            p.onDisk = true;
        }
    }
    return points;
}

} // namespace tarnwick
