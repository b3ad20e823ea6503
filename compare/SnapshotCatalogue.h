#pragma once

#include "platform/LocalTime.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What a snapshot's name says of its scan: the time of "YYYY-MM-DD hh-nn-ss.sqlite3", with
// the N of "YYYY-MM-DD hh-nn-ss (N).sqlite3" for the N-th snapshot made in the same second
// and " (recovered)" for rows saved again after the file was lost. A snapshot whose name
// carries no time has none: it is a snapshot all the same.
struct SnapshotStamp {
    LocalTime time;
    int sequence = 1; // 1 for a name without "(N)"
    bool recovered = false;

    // Seconds on the local clock from 1970-01-01 00:00:00, for ordering and charts.
    std::int64_t localSeconds() const;
    // "YYYY-MM-DD hh:nn:ss".
    std::string text() const;
};

// The stamp in a snapshot's name (a bare name or a path; the extension in any letter case),
// or nothing when the name carries no time. The one reading of snapshot names.
std::optional<SnapshotStamp> parseSnapshotName(std::string_view name);

// The scan time of the snapshot at path: the one its name carries, else the start its own
// information records (SNAPSHOTINFO's started, on the scanning machine's clock), else
// nothing. Never throws: a file that cannot be read has only its name's time.
std::optional<SnapshotStamp> snapshotScanStamp(const std::string& path);

// True when a was made before b.
bool madeBefore(const SnapshotStamp& a, const SnapshotStamp& b);

// The snapshots of one folder, as the window's list shows them and comparing reads them:
// which files count, their bare names in the catalogue's order (see listsBefore), and what
// each name says of its scan. No widget: the list, the Changes page, the history
// chart and the command-line programs all read it.
class SnapshotCatalogue {
public:
    // folder holds the snapshots and ends in "/" (or is empty: paths are then the names).
    explicit SnapshotCatalogue(std::string folder = std::string());

    // True when a bare file name counts as a snapshot: its extension (from the last dot on)
    // is ".sqlite3" and it is not the template's name, both compared with A to Z in either
    // case and every other byte exact.
    static bool isSnapshotFileName(std::string_view name);

    // The catalogue's order, a folder listed by name as people read snapshot names: names
    // that carry a scan time by that time, then by their " (N)", then by their bytes; after
    // them every other name by its bytes. Names made of the scan time so list oldest first.
    static bool listsBefore(std::string_view a, std::string_view b);

    // Reads the folder again: the regular files directly in it that count, in the
    // catalogue's order. Throws SystemError when the folder cannot be listed; the catalogue
    // is then empty.
    void refresh();

    const std::string& folder() const { return folder_; }
    std::size_t size() const { return names_.size(); }
    bool empty() const { return names_.empty(); }
    // The bare file name at index i, byte for byte.
    const std::string& name(std::size_t i) const { return names_.at(i); }
    // The full path of the snapshot at index i.
    std::string path(std::size_t i) const { return folder_ + names_.at(i); }
    // Every snapshot's full path, in the catalogue's order.
    std::vector<std::string> paths() const;
    // The scan time and " (N)" the name at index i carries; nothing for a name without them.
    std::optional<SnapshotStamp> stamp(std::size_t i) const;
    // The first index whose name is name.
    std::optional<std::size_t> find(std::string_view name) const;
    // The index of the snapshot at path when it lies in this folder and is listed.
    std::optional<std::size_t> findPath(std::string_view path) const;

    // A snapshot made since the folder was read, at the end. Returns its index.
    std::size_t add(std::string name);
    // A snapshot that appeared since, in its place in the order: before the first entry it
    // lists before. Returns its index.
    std::size_t insert(std::string name);
    // The entry at index i leaves the catalogue (its file is the caller's business).
    void remove(std::size_t i);
    // The entry at index i now names another file (its rows were saved under a new name).
    void rename(std::size_t i, std::string name);
    void clear() { names_.clear(); }

private:
    std::string folder_;
    std::vector<std::string> names_;
};

} // namespace tarnwick
