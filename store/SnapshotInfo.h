#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class Connection;

// What a snapshot says about its own scan, from its SNAPSHOTINFO table (NAME, VALUE). A
// field the snapshot does not hold, or holds in a form that cannot be read, is missing;
// snapshots made before the table existed hold none.
struct SnapshotInfo {
    std::optional<std::string> root;     // the scanned folder, absolute
    std::optional<std::string> host;     // the machine that scanned
    std::optional<std::string> started;  // local time with offset, ISO 8601
    std::optional<std::string> finished; // likewise
    std::optional<std::string> version;  // of the program that scanned
    std::optional<std::string> options;  // that shaped the content; empty for a plain scan
    std::optional<std::int64_t> entries; // rows written
    std::optional<std::int64_t> errors;  // errors counted
    std::optional<bool> complete;        // false while a scan runs, when it was cut short and
                                         // when rows were lost
    std::optional<std::int64_t> lost;    // rows the scan could not write (0: none)
    // Folders written without their contents because they lie on another file system than
    // the scanned folder's (a scan that stays on one), by FILEID; the first few hundred.
    std::vector<std::int64_t> otherFileSystems;

    bool empty() const;
    // Seconds from started to finished, when both can be read and do not run backwards.
    std::optional<std::int64_t> duration() const;
};

// The information of the snapshot file at path, read with a short read-only look of its own
// that never writes or creates a file, never waits for a lock, does a bounded amount of work
// and leaves every other connection alone. A file that cannot be read so (missing, locked by
// its writer, half-written, in write-ahead-log mode, damaged, no table, too costly to read)
// gives an empty SnapshotInfo. Never throws.
SnapshotInfo readSnapshotInfo(const std::string& path);

// The same through a connected connection, for the file it holds locked itself (a scan's
// snapshot). Never throws; gives an empty SnapshotInfo when the connection is closed.
SnapshotInfo readSnapshotInfo(Connection& connection);

// Records a scan's information through the scan's own connection. A snapshot without the
// table (made from an older template) is left as it is. A write that fails leaves the
// snapshot reading as incomplete, which is what a scan whose end was not recorded is; it
// never fails the scan.
class SnapshotInfoWriter {
public:
    explicit SnapshotInfoWriter(Connection& connection) : connection_(connection) {}

    // Before the first row: root, host, started, version, options and complete = 0.
    void start(const std::string& root, const std::string& options);
    // After the last row, once everything is committed: finished, entries (the rows the
    // snapshot holds: rows when the caller knows, else counted), errors, lost (rows that
    // could not be written), and complete = 1 only when complete is true and no row was lost.
    void finish(std::int64_t errors, bool complete, std::optional<std::int64_t> rows = std::nullopt,
                std::int64_t lost = 0);
    // Records the folders (by FILEID) that lie on another file system and were not descended;
    // nothing for none.
    void otherFileSystems(const std::vector<std::int64_t>& ids);
    static constexpr std::size_t kMostOtherFileSystems = 256;

private:
    bool hasTable();
    void put(const char* sql, const std::string& name, const std::string& value);

    Connection& connection_;
    bool checked_ = false;
    bool hasTable_ = false;
};

// Local time with its offset from UTC, ISO 8601: "2026-12-13T02:45:10+01:00".
std::string isoLocalTime(std::time_t t);
// Seconds since 1970-01-01 00:00:00 UTC of such a text ("Z" or an offset), or nothing.
std::optional<std::int64_t> isoSeconds(std::string_view text);
// "8 s", "3 min 05 s", "2 h 07 min".
std::string durationText(std::int64_t seconds);

// The information for a person, one "Label: value" line each, only what is known; the
// last line says whether the scan went to its end with every row written. Empty when
// nothing is known.
std::string describeSnapshot(const SnapshotInfo& info);

// The folder as an absolute path: exactly as given when it is absolute (as the scanned
// folder's row holds it), else made absolute as absolutePath does.
std::string absoluteFolder(const std::string& folder);

} // namespace tarnwick
