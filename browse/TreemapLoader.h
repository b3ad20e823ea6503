#pragma once

#include "browse/TreemapTree.h"
#include "store/Connection.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace tarnwick {

// Reads one entry's whole subtree from a snapshot, a piece at a time, so that the reading
// can run on a thread of its own or in slices between turns of the window's event loop.
//
// Ids are handed out depth first, so where no row was lost a folder's subtree is the id
// range from its id to its id + DIRCOUNT + FILECOUNT, read in one pass. The range is checked
// as it is read (no gaps, every parent link matching the nesting the counts claim, no row
// of the subtree after it); where it does not hold, the subtree is read again by walking
// PARENTID, one folder at a time. Each piece runs its queries to their end: nothing stays
// open on the database between two calls. Uses no Qt.
class TreemapLoader {
public:
    using Clock = std::chrono::steady_clock;
    enum class Status { More, Done, Busy };

    explicit TreemapLoader(std::int64_t rootId);
    ~TreemapLoader();
    TreemapLoader(const TreemapLoader&) = delete;
    TreemapLoader& operator=(const TreemapLoader&) = delete;

    // Reads on db until the subtree is read (Done) or deadline has passed (More). Busy when
    // another connection holds the snapshot locked; the loader can be resumed on another
    // connection then. Throws Error for any other database failure.
    Status step(sqlite3* db, Clock::time_point deadline = Clock::time_point::max());

    // The entries read; meant to be taken once, after Done. No root row gives an empty tree.
    TreemapTreeBuilder& builder() { return builder_; }
    // True when the whole subtree came from its id range.
    bool readByRange() const { return mode_ == Mode::Done && !walked_; }
    std::size_t rowsRead() const { return builder_.size(); }

private:
    enum class Mode { Root, Range, After, Walk, Done };
    struct Open {
        std::uint32_t index;
        std::int64_t end; // last id of the folder's subtree, as its counts claim
    };
    struct Pending {
        std::uint32_t index;
        std::int64_t id;
    };

    // Each reads on in its mode and moves to the next; the two that read many rows return
    // true when they stopped for the deadline.
    void readRoot(sqlite3* db);
    bool readRange(sqlite3* db, Clock::time_point deadline);
    void checkAfterRange(sqlite3* db);
    bool readWalk(sqlite3* db, Clock::time_point deadline);
    void startWalk();

    std::int64_t rootId_;
    Mode mode_ = Mode::Root;
    bool walked_ = false;
    TreemapTreeBuilder builder_;

    // The root row, kept to start over when the range does not hold.
    std::string rootName_;
    bool rootFolder_ = false;
    std::int64_t rootSize_ = 0;

    // Range reading.
    std::int64_t rangeEnd_ = 0;
    std::int64_t lastId_ = 0;
    std::vector<Open> open_;

    // Walking: folders whose children are still to read; lastId_ is where the first resumes.
    std::deque<Pending> pending_;
    std::unordered_set<std::int64_t> expanded_;
};

// A snapshot opened for reading on a thread of its own, the way browsing opens one: read
// only, checked, the file left exactly as it is. cancelled() is asked every thousand or so
// steps of SQLite's work; once it says so, the statement under way stops and the loader's
// step() throws, so that nothing the file holds can keep the thread from ending.
class TreemapReader {
public:
    // Throws Error when the file cannot be browsed (missing, not a snapshot, locked).
    TreemapReader(const std::string& path, std::function<bool()> cancelled);
    TreemapReader(const TreemapReader&) = delete;
    TreemapReader& operator=(const TreemapReader&) = delete;

    sqlite3* db() { return connection_.handle(); }

private:
    static int onProgress(void* self);

    Connection connection_;
    std::function<bool()> cancelled_;
};

} // namespace tarnwick
