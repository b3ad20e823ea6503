#pragma once

#include "store/Cancellation.h"
#include "store/Connection.h"
#include "store/SnapshotInfo.h"
#include "store/SnapshotRows.h"
#include "store/Statement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tarnwick {

// The one way into a snapshot for reading. Opened on a file, it connects as browsing does:
// read only, never creating or changing a file (no journal, -wal or -shm left beside it),
// a FIFO or a folder refused at once, FILELIST checked to be a table of stored rows, every
// statement's work bounded, values bounded in length, cancellable from another thread.
// It can instead borrow a connection that is already open (the window's, while its scan
// holds the file); the borrowed one must outlive the reader.
//
// Rows come by the primary key and the PARENTID index, never by reading the whole table;
// every kind follows the folder rule (SnapshotRows.h). The first row (the smallest FILEID)
// is the root. Use from one thread at a time. Errors are Error naming the file (SnapshotBusy
// when another connection holds it locked), or Cancelled.
// Within a catch of Error: throws it again naming path, unless its message already does.
[[noreturn]] void rethrowNaming(const std::string& path);

class SnapshotReader {
public:
    // workLimit: the most work one statement may do, in place of the bound that follows from
    // the file's size (a quick look at a small table); 0 for that bound.
    explicit SnapshotReader(std::string path, std::uint64_t workLimit = 0);
    explicit SnapshotReader(Connection& borrowed);
    ~SnapshotReader();
    SnapshotReader(const SnapshotReader&) = delete;
    SnapshotReader& operator=(const SnapshotReader&) = delete;

    const std::string& path() const { return connection_.database(); }
    Connection& connection() { return connection_; }
    bool borrowed() const { return own_ == nullptr; }

    // Statements running while stop asks to stop end with Cancelled. Not for a borrowed
    // connection, whose owner keeps its own.
    void setCancellation(Cancellation stop);
    const Cancellation& cancellation() const { return stop_; }

    // True when FILELIST holds no row at all.
    bool empty();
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
        std::optional<std::int64_t> diskSize;
        std::int64_t links;
    };
    void forEachChild(std::int64_t id, const std::function<void(const ChildView&)>& visit);
    // The names from below the root down to id (empty for the root), or nothing when id has
    // no row or its parent chain does not reach the root.
    std::optional<std::vector<std::string>> pathOf(std::int64_t id);
    // The entry at path below the root: every part but the last a folder, the last of the
    // given kind (a folder before a file when no kind is given). Empty path: the root.
    std::optional<StoredEntry> find(const std::vector<std::string>& path,
                                    std::optional<EntryKind> kind = std::nullopt);
    // What the snapshot says about its scan; empty when it says nothing readable.
    SnapshotInfo info();

    // True when FILELIST records the space each entry takes on disk (DISKSIZE; LINKS beside
    // it): snapshots made before it know only the apparent size.
    bool hasDiskSize();
    // sql with "$DISK" standing for the two columns DISKSIZE, LINKS, or two NULLs in their
    // place when the snapshot has not got them.
    std::string withDiskColumns(std::string_view sql);

    // True when FILELIST has an index led by PARENTID: walking by parent is then cheap.
    bool parentIndexed();
    // The most memory a tree read from this file may take.
    std::size_t memoryBudget() const { return connection_.memoryBudget(); }
    // Every this many rows, long reads look at the cancellation.
    void checkCancelled() const { stop_.throwIfRequested(); }

private:
    void readRow(Statement& query, StoredEntry& row, bool isRoot);
    // Gives the row statements their columns once the file's are known.
    void prepareColumns();
    bool hasChildren(std::int64_t id);
    // The ids of id's children that name no path yet have children of their own.
    std::unordered_set<std::int64_t> parentsAmongChildren(std::int64_t id);

    std::unique_ptr<Connection> own_;
    Connection& connection_;
    Cancellation stop_;
    std::optional<StoredEntry> root_;
    std::optional<bool> parentIndexed_;
    std::optional<bool> hasDiskSize_;
    std::optional<bool> hasLinks_;
    bool columnsPrepared_ = false;
    Statement byId_;
    Statement children_;
    Statement hasChildren_;
    Statement span_;
    Statement below_;
    Statement probe_;
};

} // namespace tarnwick
