/*
 * Builds an in-memory tree of one snapshot entry and everything beneath it, reading FILELIST rows
 * through a SnapshotReader's connection. SubtreeLoader is a resumable state machine: step() moves
 * mode_ from Top to Range and After, or, once any check fails, to Walk or Table. Each reading mode
 * returns early when its deadline passes and keeps its place in lastId_ and its queues, so the
 * next step() opens fresh statements and carries on. TreeBuilder appends nodes, names and parent
 * indices into the LoadedTree under the memory budget, and link() turns the parent indices into
 * child runs when take() asks for them. loadSubtree() runs one step with no deadline and hands
 * back the tree.
 */
#include "store/SubtreeLoader.h"

#include "platform/Error.h"
#include "store/SnapshotReader.h"

#include <algorithm>
#include <limits>

namespace tarnwick {

// Counts capacities rather than sizes, so room reserved but not yet used is counted too; names
// take one byte per character.
std::size_t LoadedTree::bytes() const {
    return nodes_.capacity() * sizeof(Node) + parents_.capacity() * sizeof(std::uint32_t) +
           names_.capacity() + children_.capacity() * sizeof(std::uint32_t);
}

// Fills a tree node by node, each with the index of its parent node, then links children.
class TreeBuilder {
public:
    TreeBuilder(LoadedTree& tree, std::string path, std::size_t budget)
        : tree_(tree), path_(std::move(path)), budget_(budget) {}

    // Restarts the tree from nothing for a new pass. The disk-size mark is left as it is, since
    // the snapshot's columns do not change between passes.
    void clear() {
        tree_.nodes_.clear();
        tree_.names_.clear();
        tree_.parents_.clear();
        tree_.asRange_ = false;
    }
    void markRange() { tree_.asRange_ = true; }
    void markDiskSize(bool has) { tree_.diskSize_ = has; }
    // Caps the reservation at what the budget could ever hold, so a huge claimed count cannot
    // reserve past it: with budget_ / kNodeBytes at 1000, a request for 5000 rows reserves 1000.
    void reserve(std::size_t rows) {
        rows = std::min(rows, budget_ / kNodeBytes);
        tree_.nodes_.reserve(rows);
        tree_.parents_.reserve(rows);
    }
    std::size_t size() const { return tree_.nodes_.size(); }

    // Every parent passed here is an index returned by an earlier add(), or kNone for the top;
    // link() depends on that.
    std::uint32_t add(std::int64_t id, std::int64_t size, std::int64_t files, std::string_view name,
                      EntryKind kind, std::uint32_t parent, std::int64_t diskSize = 0,
                      std::int64_t links = 1) {
        // Keeping the node count below kNone - 1 means no returned index can equal kNone, the
        // no-parent mark. The name test keeps every offset within uint32, and the budget test
        // counts the new node's kNodeBytes plus every name byte so far.
        if (tree_.nodes_.size() >= LoadedTree::kNone - 1 ||
            tree_.names_.size() + name.size() > std::numeric_limits<std::uint32_t>::max() ||
            (tree_.nodes_.size() + 1) * kNodeBytes + tree_.names_.size() + name.size() > budget_) {
            throw Error(path_ + ": the subtree needs more memory than any snapshot of this "
                                "size should; the file is damaged or was made to exhaust it");
        }
        LoadedTree::Node node;
        node.id = id;
        node.size = size;
        node.diskSize = diskSize;
        // Out-of-range counts are clamped rather than rejected: a links value of 0 or less becomes
        // 1, and one above 65535 becomes 65535.
        node.links = static_cast<std::uint16_t>(std::clamp<std::int64_t>(links, 1, 0xFFFF));
        node.files = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(files, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()));
        node.nameOffset = static_cast<std::uint32_t>(tree_.names_.size());
        node.nameLength = static_cast<std::uint32_t>(name.size());
        node.kind = kind;
        node.plain = true;
        for (const char c : name) {
            // One cheap test for the common byte; the four that matter all pass it.
            if (static_cast<unsigned char>(c) <= '\r' || c == '\\') {
                if (c == '\\' || c == '\t' || c == '\n' || c == '\r') {
                    node.plain = false;
                    break;
                }
            }
        }
        tree_.names_.append(name);
        tree_.nodes_.push_back(node);
        tree_.parents_.push_back(parent);
        return static_cast<std::uint32_t>(tree_.nodes_.size() - 1);
    }

    // Gives every node its run of children, in the order the nodes were added.
    void link() {
        auto& nodes = tree_.nodes_;
        const auto& parents = tree_.parents_;
        for (std::uint32_t parent : parents) {
            if (parent != LoadedTree::kNone) {
                ++nodes[parent].childCount;
            }
        }
        std::uint32_t next = 0;
        for (auto& node : nodes) {
            node.firstChild = next;
            next += node.childCount;
            node.childCount = 0;
        }
        tree_.children_.assign(next, 0);
        for (std::uint32_t i = 0; i < parents.size(); ++i) {
            if (parents[i] != LoadedTree::kNone) {
                auto& parent = nodes[parents[i]];
                tree_.children_[parent.firstChild + parent.childCount++] = i;
            }
        }
        // Trimming after the build keeps bytes() close to the memory actually in use.
        tree_.nodes_.shrink_to_fit();
        tree_.parents_.shrink_to_fit();
        tree_.names_.shrink_to_fit();
    }

    // A node, its parent index and its name, with room for the lists that link() makes.
    static constexpr std::size_t kNodeBytes = sizeof(LoadedTree::Node) + 8;

private:
    LoadedTree& tree_;
    std::string path_;
    std::size_t budget_;
};

namespace {

// Each enum below gives a query's column positions. rDisk and rLinks are read only when the
// snapshot has disk columns, which reader.withDiskColumns() fills in for $DISK.
constexpr const char* kRangeSql =
    "SELECT FILEID, PARENTID, FILENAME, DIRCOUNT, FILECOUNT, FILESIZE, $DISK FROM FILELIST "
    "WHERE FILEID > :FROM AND FILEID <= :TO ORDER BY FILEID";
enum { rId, rParent, rName, rDirs, rFiles, rSize, rDisk, rLinks };
// Finds the first row past a range and its parent, which is how checkAfterRange() spots a subtree
// that runs on past its counts.
constexpr const char* kNextSql =
    "SELECT PARENTID FROM FILELIST WHERE FILEID > :AFTER ORDER BY FILEID LIMIT 1";
// A row holding no "/" is a folder when it has children (the folder rule).
constexpr const char* kWalkSql =
    "SELECT c.FILEID, c.FILENAME, c.FILECOUNT, c.FILESIZE, "
    "CASE WHEN instr(c.FILENAME, '/') > 0 THEN 1 "
    "ELSE EXISTS (SELECT 1 FROM FILELIST AS g WHERE g.PARENTID = c.FILEID) END, $DISK "
    "FROM FILELIST AS c WHERE c.PARENTID = :ID AND c.FILEID > :AFTER ORDER BY c.FILEID";
enum { wId, wName, wFiles, wSize, wFolder, wDisk, wLinks };
constexpr const char* kTableSql = "SELECT FILEID, PARENTID, FILENAME, FILECOUNT, FILESIZE, $DISK "
                                  "FROM FILELIST WHERE FILEID > :AFTER ORDER BY FILEID";
enum { tId, tParent, tName, tFiles, tSize, tDisk, tLinks };

// A DISKSIZE of NULL reads as 0; a LINKS of NULL (read as 0) means one link. Neither is
// asked of a snapshot without them: one call less per row counts over millions of rows.
std::int64_t diskAt(const Statement& q, int column, bool disk) {
    return disk ? q.asInt64(column) : 0;
}

std::int64_t linksAt(const Statement& q, int column, bool disk) {
    return disk ? std::max<std::int64_t>(1, q.asInt64(column)) : 1;
}

// The clock is read every 256 rows and cancellation is checked every 16384 rows, so a deadline can
// be overrun by at most 255 rows of work.
constexpr unsigned kRowsBetweenClock = 256;
constexpr unsigned kRowsBetweenStopChecks = 16384;

} // namespace

SubtreeLoader::SubtreeLoader(std::int64_t topId) : topId_(topId) {}

SubtreeLoader::~SubtreeLoader() = default;

// After a fallback to Walk or Table this count starts again from the top node.
std::size_t SubtreeLoader::rowsRead() const {
    return builder_ ? builder_->size() : 0;
}

// All progress is kept in members, so each case either moves mode_ on and loops, or returns More
// when a reading mode hits the deadline. A later call, even through another reader, resumes from
// the same mode. SnapshotBusy is caught first so that it becomes Busy; any other Error is rethrown
// naming the file.
SubtreeLoader::Status SubtreeLoader::step(SnapshotReader& reader, Clock::time_point deadline) {
    try {
        for (;;) {
            switch (mode_) {
            case Mode::Top:
                readTop(reader);
                break;
            case Mode::Range:
                if (readRange(reader, deadline)) {
                    return Status::More;
                }
                break;
            case Mode::After:
                checkAfterRange(reader);
                break;
            case Mode::Walk:
                if (readWalk(reader, deadline)) {
                    return Status::More;
                }
                break;
            case Mode::Table:
                if (readTable(reader, deadline)) {
                    return Status::More;
                }
                break;
            case Mode::Done:
                return Status::Done;
            }
        }
    } catch (const SnapshotBusy&) {
        return Status::Busy;
    } catch (const Error&) {
        rethrowNaming(reader.path());
    }
}

// Links only when asked; without children, children_ stays empty. Before readTop() has made a
// tree, or when the top has no row, this returns an empty LoadedTree.
LoadedTree SubtreeLoader::take(bool children) {
    LoadedTree tree;
    if (tree_) {
        if (children) {
            builder_->link();
        }
        tree = std::move(*tree_);
        tree_.reset();
        builder_.reset();
    }
    return tree;
}

// Ends with no tree when the snapshot is empty or the top id has no row, and with a one-node tree
// when the top is not a folder.
void SubtreeLoader::readTop(SnapshotReader& reader) {
    path_ = reader.path();
    budget_ = reader.memoryBudget();
    if (reader.empty()) {
        mode_ = Mode::Done; // no rows: nothing to read
        return;
    }
    rootId_ = reader.root().id;
    top_ = reader.byId(topId_);
    tree_ = std::make_unique<LoadedTree>();
    builder_ = std::make_unique<TreeBuilder>(*tree_, path_, budget_);
    disk_ = reader.hasDiskSize();
    builder_->markDiskSize(disk_);
    if (!top_) {
        tree_.reset();
        builder_.reset();
        mode_ = Mode::Done; // no such entry: nothing to read
        return;
    }
    builder_->add(top_->id, top_->size, top_->fileCount, top_->name(), top_->kind,
                  LoadedTree::kNone, top_->diskSize.value_or(0), top_->links);
    if (top_->kind != EntryKind::Folder) {
        mode_ = Mode::Done;
        return;
    }
    // Counts a scan cannot write, or a range past the largest id: the range cannot hold.
    const std::int64_t most = std::numeric_limits<std::int32_t>::max();
    const std::int64_t dirs = top_->dirCount;
    const std::int64_t files = top_->fileCount;
    if (dirs < 0 || files < 0 || dirs > most || files > most ||
        topId_ > std::numeric_limits<std::int64_t>::max() - dirs - files - 1) {
        startWalk(reader);
        return;
    }
    // Example: top id 100 with 2 folders and 5 files below claims ids 101 through 107, so
    // rangeEnd_ is 107.
    rangeEnd_ = topId_ + dirs + files;
    // Reserves at most 1 << 24 rows up front; reserve() lowers that further to fit the budget.
    builder_->reserve(static_cast<std::size_t>(std::min<std::int64_t>(dirs + files + 1, 1 << 24)));
    lastId_ = topId_;
    // The stack starts with the top at node index 0, claiming up to rangeEnd_. A folder with no
    // contents skips Range but is still checked by After.
    open_.assign(1, Open{0, rangeEnd_});
    mode_ = rangeEnd_ > topId_ ? Mode::Range : Mode::After;
}

// Each call opens a new statement from lastId_, and the statement ends with the call. That is how
// reading resumes after a deadline with no statement held open in between.
bool SubtreeLoader::readRange(SnapshotReader& reader, Clock::time_point deadline) {
    Statement q(reader.connection(), reader.withDiskColumns(kRangeSql));
    q.setInt64("FROM", lastId_);
    q.setInt64("TO", rangeEnd_);
    unsigned rows = 0;
    for (q.open(); !q.eof(); q.next()) {
        const std::int64_t id = q.asInt64(rId);
        // Any gap in the ids means the depth-first layout does not hold, and the whole subtree is
        // read again by parent.
        if (id != lastId_ + 1) {
            startWalk(reader); // a lost row
            return false;
        }
        // The innermost folder whose claimed range still holds this id must be its parent.
        while (open_.back().end < id) {
            open_.pop_back();
        }
        const Open parent = open_.back();
        // With no gaps, each node's index equals its id minus topId_, so the parent's id must be
        // topId_ + parent.index.
        if (q.asInt64(rParent) != topId_ + parent.index) {
            startWalk(reader);
            return false;
        }
        const std::string_view filename = q.asTextView(rName);
        // In this pass a row's kind comes from its name alone.
        const EntryKind kind = namedAsFolder(filename) ? EntryKind::Folder : EntryKind::File;
        std::int64_t end = id;
        if (kind == EntryKind::Folder) {
            const std::int64_t dirs = q.asInt64(rDirs);
            const std::int64_t files = q.asInt64(rFiles);
            const std::int64_t room = parent.end - id;
            // A folder's claim must fit inside its parent's. Checking files against room - dirs
            // avoids adding two large numbers. Example: room 6, dirs 2, files 5 gives 5 > 4, so
            // the pass falls back.
            if (dirs < 0 || files < 0 || dirs > room || files > room - dirs) {
                startWalk(reader);
                return false;
            }
            end = id + dirs + files;
        }
        const std::uint32_t index =
            builder_->add(id, q.asInt64(rSize), q.asInt64(rFiles), entryName(filename, kind), kind,
                          parent.index, diskAt(q, rDisk, disk_), linksAt(q, rLinks, disk_));
        // Only folders with contents go on the stack; an empty folder's end equals its id.
        if (end > id) {
            open_.push_back(Open{index, end});
        }
        lastId_ = id;
        ++rows;
        if (rows % kRowsBetweenStopChecks == 0) {
            reader.checkCancelled();
        }
        if (rows % kRowsBetweenClock == 0 && Clock::now() >= deadline) {
            return true;
        }
    }
    // Reached when the statement ran out. If the last id read falls short of rangeEnd_, the range
    // lost trailing rows.
    if (lastId_ != rangeEnd_) {
        startWalk(reader); // rows missing at the end
        return false;
    }
    mode_ = Mode::After;
    return false;
}

// Looks at only the first row past the range. If its parent lies from topId_ to rangeEnd_, that
// parent belongs to this subtree, so the counts were too small and the subtree is read by parent.
void SubtreeLoader::checkAfterRange(SnapshotReader& reader) {
    // Written depth first, a subtree larger than its counts say goes on right after them.
    Statement q(reader.connection(), kNextSql);
    q.setInt64("AFTER", rangeEnd_);
    q.open();
    if (!q.eof()) {
        const std::int64_t parent = q.asInt64(0);
        if (parent >= topId_ && parent <= rangeEnd_) {
            startWalk(reader);
            return;
        }
    }
    builder_->markRange();
    mode_ = Mode::Done;
}

// Drops everything the range pass added and starts again from the top at index 0. Setting lastId_
// to the lowest int64 lets the first query take every id, and walked_ makes readByRange() false.
void SubtreeLoader::startWalk(SnapshotReader& reader) {
    builder_->clear();
    builder_->add(top_->id, top_->size, top_->fileCount, top_->name(), top_->kind,
                  LoadedTree::kNone, top_->diskSize.value_or(0), top_->links);
    open_.clear();
    walked_ = true;
    lastId_ = std::numeric_limits<std::int64_t>::min();
    if (reader.parentIndexed()) {
        pending_.assign(1, Pending{0, topId_});
        expanded_.clear();
        expanded_.insert(topId_);
        mode_ = Mode::Walk;
    } else {
        table_.clear();
        tableNames_.clear();
        mode_ = Mode::Table;
    }
}

// Goes breadth first through pending_. Each folder's children are queried with FILEID > lastId_,
// so a call that stopped partway through a folder resumes right after the last child it read.
bool SubtreeLoader::readWalk(SnapshotReader& reader, Clock::time_point deadline) {
    Statement q(reader.connection(), reader.withDiskColumns(kWalkSql));
    unsigned rows = 0;
    while (!pending_.empty()) {
        const Pending folder = pending_.front();
        q.setInt64("ID", folder.id);
        q.setInt64("AFTER", lastId_);
        for (q.open(); !q.eof(); q.next()) {
            const std::int64_t id = q.asInt64(wId);
            // Set before rows are skipped, so skipped rows are not read again on resume.
            lastId_ = id;
            // A row naming the root or the top as a child would lead back up the tree, so it is
            // left out.
            if (id != rootId_ && id != topId_) {
                const bool isFolder = q.asInt64(wFolder) != 0;
                const EntryKind kind = isFolder ? EntryKind::Folder : EntryKind::File;
                // A folder met twice (a loop of parent links in a damaged file) is read once.
                if (!isFolder || expanded_.insert(id).second) {
                    const std::uint32_t index =
                        builder_->add(id, q.asInt64(wSize), q.asInt64(wFiles),
                                      entryName(q.asTextView(wName), kind), kind, folder.index,
                                      diskAt(q, wDisk, disk_), linksAt(q, wLinks, disk_));
                    if (isFolder) {
                        pending_.push_back(Pending{index, id});
                    }
                }
            }
            ++rows;
            if (rows % kRowsBetweenStopChecks == 0) {
                reader.checkCancelled();
            }
            if (rows % kRowsBetweenClock == 0 && Clock::now() >= deadline) {
                return true;
            }
        }
        // The folder leaves the queue only once all its rows are read; a deadline return inside
        // the loop leaves it at the front.
        pending_.pop_front();
        lastId_ = std::numeric_limits<std::int64_t>::min();
        // A finished folder counts as a row, so a long run of empty folders still checks the
        // clock.
        if (++rows % kRowsBetweenClock == 0 && Clock::now() >= deadline) {
            return true;
        }
    }
    mode_ = Mode::Done;
    return false;
}

// Copies the whole table in id order into compact rows and one name buffer, resuming after
// lastId_. The copy is held to the same budget as the tree, counting 8 bytes more per row, and the
// tree is built only after the last row.
bool SubtreeLoader::readTable(SnapshotReader& reader, Clock::time_point deadline) {
    Statement q(reader.connection(), reader.withDiskColumns(kTableSql));
    q.setInt64("AFTER", lastId_);
    unsigned rows = 0;
    for (q.open(); !q.eof(); q.next()) {
        const std::int64_t id = q.asInt64(tId);
        const std::string_view name = q.asTextView(tName);
        if ((table_.size() + 1) * (sizeof(TableRow) + 8) + tableNames_.size() + name.size() >
                budget_ ||
            tableNames_.size() + name.size() > std::numeric_limits<std::uint32_t>::max()) {
            throw Error(path_ + ": the subtree needs more memory than any snapshot of this "
                                "size should; the file is damaged or was made to exhaust it");
        }
        table_.push_back(TableRow{id, q.asInt64(tParent), q.asInt64(tSize), q.asInt64(tFiles),
                                  static_cast<std::uint32_t>(tableNames_.size()),
                                  static_cast<std::uint32_t>(name.size()), diskAt(q, tDisk, disk_),
                                  linksAt(q, tLinks, disk_)});
        tableNames_.append(name);
        lastId_ = id;
        ++rows;
        if (rows % kRowsBetweenStopChecks == 0) {
            reader.checkCancelled();
        }
        if (rows % kRowsBetweenClock == 0 && Clock::now() >= deadline) {
            return true;
        }
    }
    buildFromTable();
    mode_ = Mode::Done;
    return false;
}

// Builds the child lists in the same counting-sort way as link(), then takes a breadth-first walk
// from the top like readWalk(), so the work grows with the table's size and not its square.
void SubtreeLoader::buildFromTable() {
    // Rows came by id: a parent is found by a binary search, children grouped by parent.
    const std::size_t n = table_.size();
    auto indexOf = [&](std::int64_t id) -> std::size_t {
        auto it = std::lower_bound(table_.begin(), table_.end(), id,
                                   [](const TableRow& row, std::int64_t v) { return row.id < v; });
        // Returns n when the id is absent. A row whose parent is missing from the table then
        // belongs to no list and is never reached.
        return it != table_.end() && it->id == id ? static_cast<std::size_t>(it - table_.begin())
                                                  : n;
    };
    // n + 1 offsets let first[i + 1] bound the children of every row, the last included.
    std::vector<std::uint32_t> first(n + 1, 0);
    std::vector<std::uint32_t> parentOf(n);
    for (std::size_t i = 0; i < n; ++i) {
        parentOf[i] = static_cast<std::uint32_t>(indexOf(table_[i].parent));
        if (parentOf[i] < n) {
            ++first[parentOf[i]];
        }
    }
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i <= n; ++i) {
        const std::uint32_t count = first[i];
        first[i] = sum;
        sum += count;
    }
    std::vector<std::uint32_t> kids(sum);
    // Write cursors, one per row, starting at each row's offset.
    std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        if (parentOf[i] < n) {
            kids[fill[parentOf[i]]++] = static_cast<std::uint32_t>(i);
        }
    }
    // The parent and cursor arrays are freed before nodes are added, which lowers peak memory.
    std::vector<std::uint32_t>().swap(parentOf);
    std::vector<std::uint32_t>().swap(fill);

    const std::size_t top = indexOf(topId_);
    std::vector<bool> expanded(n, false);
    std::deque<Pending> queue; // Pending::id holds the table index here
    // When the top id is missing from the table, the tree keeps only the top node that startWalk()
    // added.
    if (top < n) {
        expanded[top] = true;
        queue.push_back(Pending{0, static_cast<std::int64_t>(top)});
    }
    while (!queue.empty()) {
        const Pending folder = queue.front();
        queue.pop_front();
        const auto at = static_cast<std::size_t>(folder.id);
        for (std::uint32_t k = first[at]; k < first[at + 1]; ++k) {
            const std::uint32_t c = kids[k];
            const TableRow& row = table_[c];
            if (row.id == rootId_ || row.id == topId_) {
                continue;
            }
            const std::string_view name(tableNames_.data() + row.nameOffset, row.nameLength);
            // The same folder rule as kWalkSql: a folder by its name, or by having child rows.
            const bool isFolder = namedAsFolder(name) || first[c + 1] > first[c];
            // A folder already expanded is not taken again, so a loop of parent links cannot
            // repeat it.
            if (isFolder && expanded[c]) {
                continue;
            }
            const EntryKind kind = isFolder ? EntryKind::Folder : EntryKind::File;
            const std::uint32_t index =
                builder_->add(row.id, row.size, row.files, entryName(name, kind), kind,
                              folder.index, row.diskSize, row.links);
            if (isFolder) {
                expanded[c] = true;
                queue.push_back(Pending{index, static_cast<std::int64_t>(c)});
            }
        }
    }
    // Swapping with empty containers gives the table's memory back, which clear() would not do.
    std::vector<TableRow>().swap(table_);
    std::string().swap(tableNames_);
}

// With no deadline, step() reads to the end and never returns More, so only Busy needs handling
// here; it is turned into SnapshotBusy. Cancellation is checked before and after the read.
LoadedTree loadSubtree(SnapshotReader& reader, const StoredEntry& top, const Cancellation& stop) {
    stop.throwIfRequested();
    SubtreeLoader loader(top.id);
    if (loader.step(reader) == SubtreeLoader::Status::Busy) {
        throw SnapshotBusy(busyMessage(reader.path()));
    }
    stop.throwIfRequested();
    return loader.take();
}

} // namespace tarnwick
