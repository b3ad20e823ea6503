#pragma once

#include "store/Cancellation.h"
#include "store/LoadedTree.h"
#include "store/SnapshotRows.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tarnwick {

class SnapshotReader;
class TreeBuilder;

// Reads one entry's whole subtree into a LoadedTree, to the end or a slice at a time (so the
// reading can share the window's thread with a scan, or stop for a newer request).
//
// Ids are handed out depth first, so where no row was lost a folder's subtree is the id
// range from its id to its id + DIRCOUNT + FILECOUNT, read in one pass and checked as it
// is read (no gap, every parent the innermost folder whose counts hold the row, no row of
// the subtree after it). Where that does not hold, the subtree is read by parent: folder by
// folder through the PARENTID index, or, in a file without that index, in one pass over the
// table grouped in memory, so that no file makes it quadratic. Kinds follow the folder
// rule. Each step runs its statements to their end: nothing stays open on the connection
// between two calls. The tree's memory is held to the reader's budget.
class SubtreeLoader {
public:
    using Clock = std::chrono::steady_clock;
    enum class Status { More, Done, Busy };

    explicit SubtreeLoader(std::int64_t topId);
    ~SubtreeLoader();
    SubtreeLoader(const SubtreeLoader&) = delete;
    SubtreeLoader& operator=(const SubtreeLoader&) = delete;

    // Reads on through reader until the subtree is read (Done) or deadline has passed (More).
    // Busy when another connection holds the file locked; the loader can then go on through
    // another reader of the same file. Throws Error, or Cancelled.
    Status step(SnapshotReader& reader, Clock::time_point deadline = Clock::time_point::max());

    // The tree read, once after Done; empty when the top has no row. Without children, the
    // child lists are not made (for a reader that goes by parents).
    LoadedTree take(bool children = true);
    // True when the whole subtree came from its id range.
    bool readByRange() const { return mode_ == Mode::Done && !walked_; }
    std::size_t rowsRead() const;

private:
    enum class Mode { Top, Range, After, Walk, Table, Done };
    struct Open {
        std::uint32_t index;
        std::int64_t end; // last id of the folder's subtree, as its counts claim
    };
    struct Pending {
        std::uint32_t index;
        std::int64_t id;
    };
    // A row of the whole table, kept while its subtree is sorted out.
    struct TableRow {
        std::int64_t id;
        std::int64_t parent;
        std::int64_t size;
        std::int64_t files;
        std::uint32_t nameOffset;
        std::uint32_t nameLength;
        std::int64_t diskSize;
        std::int64_t links;
    };

    void readTop(SnapshotReader& reader);
    bool readRange(SnapshotReader& reader, Clock::time_point deadline);
    void checkAfterRange(SnapshotReader& reader);
    void startWalk(SnapshotReader& reader);
    bool readWalk(SnapshotReader& reader, Clock::time_point deadline);
    bool readTable(SnapshotReader& reader, Clock::time_point deadline);
    void buildFromTable();

    std::int64_t topId_;
    Mode mode_ = Mode::Top;
    bool walked_ = false;
    bool disk_ = false; // the snapshot records sizes on disk
    std::unique_ptr<LoadedTree> tree_;
    std::unique_ptr<TreeBuilder> builder_;
    std::size_t budget_ = 0;
    std::string path_;

    std::optional<StoredEntry> top_;
    std::int64_t rootId_ = 0;
    std::int64_t rangeEnd_ = 0;
    std::int64_t lastId_ = 0;
    std::vector<Open> open_;
    std::deque<Pending> pending_;
    std::unordered_set<std::int64_t> expanded_;
    std::vector<TableRow> table_;
    std::string tableNames_;
};

// Reads the subtree at top (a row of reader's snapshot, folder or file) to its end.
// Throws Error, or Cancelled when stop asks.
LoadedTree loadSubtree(SnapshotReader& reader, const StoredEntry& top,
                       const Cancellation& stop = {});

} // namespace tarnwick
