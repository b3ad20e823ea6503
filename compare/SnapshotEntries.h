#pragma once

#include "compare/SnapshotReader.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

enum class EntryKind : std::uint8_t { Folder, File };
enum class ChangeStatus : std::uint8_t { Added, Removed, Grown, Shrunk, Same };

// "folder", "file"; "added", "removed", "grown", "shrunk", "same".
const char* kindName(EntryKind kind);
const char* statusName(ChangeStatus status);

// new - old, held at the ends of the range where a damaged snapshot's sizes would overflow.
std::int64_t sizeChange(std::int64_t oldSize, std::int64_t newSize);
// The magnitude of a change, exact for every pair of sizes.
std::uint64_t changeMagnitude(std::int64_t oldSize, std::int64_t newSize);

ChangeStatus statusOf(bool inOld, std::int64_t oldSize, bool inNew, std::int64_t newSize);

// A folder row holds its full path, a file row its bare name: a row whose name holds a "/"
// is a folder. The root is a folder whatever its name.
EntryKind kindOfName(std::string_view filename);
// The entry's own name: a folder's last path part, a file's whole name.
std::string_view entryName(std::string_view filename, EntryKind kind);

// One row of FILELIST as comparing reads it.
struct StoredEntry {
    std::int64_t id = 0;
    std::int64_t parentId = 0;
    std::int64_t dirCount = 0;
    std::int64_t fileCount = 0;
    std::int64_t size = 0;
    std::string filename;
    EntryKind kind = EntryKind::File;

    std::string_view name() const { return entryName(filename, kind); }
};

// Finds entries of one snapshot by the primary key and the PARENTID index, never by
// reading the whole table. The first row (the smallest FILEID) is the root.
class SnapshotLookup {
public:
    explicit SnapshotLookup(SnapshotReader& reader);

    SnapshotReader& reader() { return reader_; }
    // Throws Error when the snapshot holds no rows.
    const StoredEntry& root();
    std::optional<StoredEntry> byId(std::int64_t id);
    // Appends the rows whose PARENTID is id, in the order the index yields them.
    void children(std::int64_t id, std::vector<StoredEntry>& out);
    // The same rows handed to visit one by one, without copying: the views it gets are
    // valid during the call only.
    struct ChildView {
        std::int64_t id;
        std::int64_t fileCount;
        std::int64_t size;
        std::string_view name;
        EntryKind kind;
    };
    void forEachChild(std::int64_t id, const std::function<void(const ChildView&)>& visit);
    // The names from below the root down to id (empty for the root), or nothing when id has
    // no row or its parent chain does not reach the root.
    std::optional<std::vector<std::string>> pathOf(std::int64_t id);
    // The entry at path below the root: every part but the last a folder, the last of the
    // given kind (a folder before a file when no kind is given). Empty path: the root.
    std::optional<StoredEntry> find(const std::vector<std::string>& path,
                                    std::optional<EntryKind> kind = std::nullopt);

private:
    void readRow(Query& query, StoredEntry& row) const;

    SnapshotReader& reader_;
    std::optional<StoredEntry> root_;
    Query byId_;
    Query children_;
};

// A root path for comparing roots: without a trailing "/" unless it is "/" itself.
std::string_view normalRoot(std::string_view root);

} // namespace tarnwick
