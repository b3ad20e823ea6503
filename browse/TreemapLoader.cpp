/*
 * Reads one entry's subtree from the FILELIST table in resumable pieces, driven by a state
 * machine. step() dispatches on mode_: Root, then Range, then After, then Done, and any failed
 * range check switches to Walk. Busy or locked SQLite results become DatabaseBusy, which step
 * turns into Status::Busy while keeping the cursor fields so a later call resumes; other failures
 * throw Error. Each piece prepares its own statement, and Query finalizes it when the piece
 * returns. TreemapReader opens a browsing connection whose progress handler interrupts the
 * statement under way once cancelled says so.
 */
#include "browse/TreemapLoader.h"

#include "platform/Error.h"
#include "store/Connection.h"

#include <algorithm>
#include <limits>

namespace tarnwick {

namespace {

// Another connection holds the snapshot locked.
struct DatabaseBusy {};

// Deleter for Query, so a statement is finalized on every way out of a piece, including the throws
// from fail.
struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Query = std::unique_ptr<sqlite3_stmt, Finalize>;

// Extended result codes keep their primary code in the low byte, so the extended busy and locked
// variants count as busy too.
bool isBusy(int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Keeping busy apart from other failures lets step report Busy and be resumed instead of failing
// the whole load.
[[noreturn]] void fail(sqlite3* db, int rc) {
    if (isBusy(rc)) {
        throw DatabaseBusy{};
    }
    throw Error(databaseMessage(db));
}

Query prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    // Ownership is taken before the check, so whatever prepare stored is finalized even when it
    // reports an error.
    Query query(statement);
    if (rc != SQLITE_OK) {
        fail(db, rc);
    }
    return query;
}

// Steps the query: true on a row, false at its end.
bool next(sqlite3* db, sqlite3_stmt* query) {
    const int rc = sqlite3_step(query);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // Any other code ends up here, including the interrupt the progress handler causes; that is
    // not a busy code, so it throws Error.
    fail(db, rc);
}

std::string_view textColumn(sqlite3_stmt* query, int column) {
    // A NULL column gives an empty view. The length comes from sqlite3_column_bytes, read after
    // the text, so it is the byte count of that text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query, column));
    if (text == nullptr) {
        return {};
    }
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(query, column))};
}

// A file's row holds no other counts than these, and its bare name; a folder's row holds
// its full path. A folder whose walk broke off keeps the counts of a file.
bool isFolderRow(std::string_view name, std::int64_t dirs, std::int64_t files) {
    // For example, "a.txt" with dirs 0 and files 1 is a file, while any name holding '/' is a
    // folder whatever its counts.
    return dirs != 0 || files != 1 || name.find('/') != std::string_view::npos;
}

constexpr const char* kRowColumns =
    "select FILEID, PARENTID, FILENAME, FILESIZE, DIRCOUNT, FILECOUNT from FILELIST ";

// Columns of kRowColumns.
enum { cId, cParent, cName, cSize, cDirs, cFiles };

// Clock::now() is asked once every 256 rows, not on each row.
constexpr int kRowsBetweenClock = 256;

} // namespace

TreemapLoader::TreemapLoader(std::int64_t rootId) : rootId_(rootId) {}

TreemapLoader::~TreemapLoader() = default;

TreemapReader::TreemapReader(const std::string& path, std::function<bool()> cancelled)
    : cancelled_(std::move(cancelled)) {
    connection_.setDatabase(path, Connection::Mode::Browse);
    connection_.connect();
    // In place of the connection's own bound, which counts only its statements' work.
    sqlite3_progress_handler(connection_.handle(), 1000, &TreemapReader::onProgress, this);
}

// A nonzero return makes SQLite interrupt the running statement. An empty cancelled_ never
// interrupts.
int TreemapReader::onProgress(void* self) {
    const auto* reader = static_cast<const TreemapReader*>(self);
    return reader->cancelled_ && reader->cancelled_() ? 1 : 0;
}

// Runs mode after mode in one call until a reader stops for the deadline or Done is reached. On
// Busy, mode_, lastId_ and pending_ stay as they were, so the next call carries on from the last
// row read.
TreemapLoader::Status TreemapLoader::step(sqlite3* db, Clock::time_point deadline) {
    try {
        for (;;) {
            switch (mode_) {
            case Mode::Root:
                readRoot(db);
                break;
            case Mode::Range:
                if (readRange(db, deadline)) {
                    return Status::More;
                }
                break;
            case Mode::After:
                checkAfterRange(db);
                break;
            case Mode::Walk:
                if (readWalk(db, deadline)) {
                    return Status::More;
                }
                break;
            case Mode::Done:
                return Status::Done;
            }
        }
    } catch (const DatabaseBusy&) {
        return Status::Busy;
    }
}

void TreemapLoader::readRoot(sqlite3* db) {
    // Reads the root row by its id alone. Whether its subtree can be read as a range is decided
    // from its counts.
    Query query = prepare(db, (std::string(kRowColumns) + "where FILEID = ?1").c_str());
    sqlite3_bind_int64(query.get(), 1, rootId_);
    if (!next(db, query.get())) {
        mode_ = Mode::Done; // no such entry: nothing to draw
        return;
    }
    sqlite3_stmt* q = query.get();
    rootName_ = std::string(textColumn(q, cName));
    const std::int64_t dirs = sqlite3_column_int64(q, cDirs);
    const std::int64_t files = sqlite3_column_int64(q, cFiles);
    // The scanned root is a folder whatever its name looks like ("." for one).
    rootFolder_ = sqlite3_column_int64(q, cParent) == 0 || isFolderRow(rootName_, dirs, files);
    rootSize_ = sqlite3_column_int64(q, cSize);
    builder_.add(TreemapTree::kNone, rootId_, rootName_, rootFolder_, rootSize_);
    if (!rootFolder_) {
        mode_ = Mode::Done;
        return;
    }
    // Counts a scan cannot write, or a range past the largest id: the range cannot hold.
    const std::int64_t most = std::numeric_limits<std::int32_t>::max();
    if (dirs < 0 || files < 0 || dirs > most || files > most ||
        rootId_ > std::numeric_limits<std::int64_t>::max() - dirs - files - 1) {
        startWalk();
        return;
    }
    // For example, rootId_ 10 with dirs 2 and files 3 gives rangeEnd_ 15, so ids 11 to 15 must be
    // the subtree.
    rangeEnd_ = rootId_ + dirs + files;
    // Capped at 1 << 24 entries, so an inflated count does not allocate that much up front.
    builder_.reserve(static_cast<std::size_t>(std::min<std::int64_t>(dirs + files + 1, 1 << 24)));
    lastId_ = rootId_;
    // open_ is a stack of folders whose claimed ranges enclose the next id. The root sits at
    // builder index 0 and ends at rangeEnd_, so it is never popped.
    open_.assign(1, Open{0, rangeEnd_});
    // A root with zero counts has no range to read and goes straight to the check for rows after
    // it.
    mode_ = rangeEnd_ > rootId_ ? Mode::Range : Mode::After;
    return;
}

bool TreemapLoader::readRange(sqlite3* db, Clock::time_point deadline) {
    Query query = prepare(
        db,
        (std::string(kRowColumns) + "where FILEID > ?1 and FILEID <= ?2 order by FILEID").c_str());
    sqlite3_stmt* q = query.get();
    // Resumes after lastId_, so rows read before a deadline are not read again.
    sqlite3_bind_int64(q, 1, lastId_);
    sqlite3_bind_int64(q, 2, rangeEnd_);
    int rows = 0;
    while (next(db, q)) {
        const std::int64_t id = sqlite3_column_int64(q, cId);
        // Ids must run without gaps: after 11 comes 12.
        if (id != lastId_ + 1) {
            startWalk(); // a lost row
            return false;
        }
        // The innermost folder whose claimed range still holds this id must be its parent.
        while (open_.back().end < id) {
            open_.pop_back();
        }
        const Open parent = open_.back();
        // In range mode, builder index i holds id rootId_ + i, because ids are consecutive and the
        // root has index 0. A parent's id is therefore rootId_ + parent.index.
        if (sqlite3_column_int64(q, cParent) != rootId_ + parent.index) {
            startWalk();
            return false;
        }
        const std::string_view name = textColumn(q, cName);
        const std::int64_t dirs = sqlite3_column_int64(q, cDirs);
        const std::int64_t files = sqlite3_column_int64(q, cFiles);
        const bool folder = isFolderRow(name, dirs, files);
        std::int64_t end = id;
        if (folder) {
            const std::int64_t room = parent.end - id;
            // A child's claimed range must fit inside its parent's. With parent.end 15 and id 12,
            // room is 3: dirs 1 and files 2 fit (end 15), but files 3 with dirs 1 does not.
            if (dirs < 0 || files < 0 || dirs > room || files > room - dirs) {
                startWalk();
                return false;
            }
            end = id + dirs + files;
        }
        const std::uint32_t index =
            builder_.add(parent.index, id, name, folder, sqlite3_column_int64(q, cSize));
        // Only folders that claim entries are pushed. An empty folder has end == id.
        if (end > id) {
            open_.push_back(Open{index, end});
        }
        lastId_ = id;
        // lastId_ already names this row, so the next call's query starts right after it.
        if (++rows % kRowsBetweenClock == 0 && Clock::now() >= deadline) {
            return true;
        }
    }
    // The query ran out before rangeEnd_: trailing rows of the claimed range are absent.
    if (lastId_ != rangeEnd_) {
        startWalk(); // rows missing at the end
        return false;
    }
    mode_ = Mode::After;
    return false;
}

void TreemapLoader::checkAfterRange(sqlite3* db) {
    // Written depth first, a subtree larger than its counts say goes on right after them.
    Query query =
        prepare(db, "select PARENTID from FILELIST where FILEID > ?1 order by FILEID limit 1");
    // For example, with rangeEnd_ 15, a row 16 whose parent is 13 belongs to the subtree but lies
    // past its counts.
    sqlite3_bind_int64(query.get(), 1, rangeEnd_);
    if (next(db, query.get())) {
        const std::int64_t parent = sqlite3_column_int64(query.get(), 0);
        if (parent >= rootId_ && parent <= rangeEnd_) {
            startWalk();
            return;
        }
    }
    // No later row, or one whose parent lies outside the range: the range held.
    mode_ = Mode::Done;
    return;
}

void TreemapLoader::startWalk() {
    // Drops everything read by range and adds the root again, so index 0 is the root once more.
    builder_ = TreemapTreeBuilder();
    builder_.add(TreemapTree::kNone, rootId_, rootName_, rootFolder_, rootSize_);
    open_.clear();
    pending_.assign(1, Pending{0, rootId_});
    expanded_.clear();
    expanded_.insert(rootId_);
    // The lowest value, so the first query for a folder returns all of its children.
    lastId_ = std::numeric_limits<std::int64_t>::min();
    // Makes readByRange() false from here on.
    walked_ = true;
    mode_ = Mode::Walk;
}

bool TreemapLoader::readWalk(sqlite3* db, Clock::time_point deadline) {
    Query query = prepare(
        db,
        (std::string(kRowColumns) + "where PARENTID = ?1 and FILEID > ?2 order by FILEID").c_str());
    sqlite3_stmt* q = query.get();
    int rows = 0;
    // pending_ is used first in, first out, so folders are read breadth first. Each child is added
    // before it is queued, which puts parents before children in the builder, as build() requires.
    while (!pending_.empty()) {
        const Pending folder = pending_.front();
        // One statement serves every folder; it is reset before new values are bound.
        sqlite3_reset(q);
        sqlite3_bind_int64(q, 1, folder.id);
        sqlite3_bind_int64(q, 2, lastId_);
        while (next(db, q)) {
            const std::int64_t id = sqlite3_column_int64(q, cId);
            // Lets a deadline stop resume within this folder's children at FILEID > lastId_.
            lastId_ = id;
            const std::string_view name = textColumn(q, cName);
            const bool isFolder =
                isFolderRow(name, sqlite3_column_int64(q, cDirs), sqlite3_column_int64(q, cFiles));
            // A folder met twice (a loop of parent links in a damaged file) is read once.
            if (!isFolder || expanded_.insert(id).second) {
                const std::uint32_t index =
                    builder_.add(folder.index, id, name, isFolder, sqlite3_column_int64(q, cSize));
                if (isFolder) {
                    pending_.push_back(Pending{index, id});
                }
            }
            if (++rows % kRowsBetweenClock == 0 && Clock::now() >= deadline) {
                // Returns with this folder still at the front of pending_.
                return true;
            }
        }
        pending_.pop_front();
        lastId_ = std::numeric_limits<std::int64_t>::min();
        // Counted per folder as well, so a long run of empty folders still checks the deadline.
        if (++rows % kRowsBetweenClock == 0 && Clock::now() >= deadline) {
            return true;
        }
    }
    mode_ = Mode::Done;
    return false;
}

} // namespace tarnwick
