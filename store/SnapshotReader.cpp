/*
 * Reads a snapshot's FILELIST rows one folder at a time through a handful of statements held by
 * the reader, on its own read-only connection or on a borrowed one. root() has to run before the
 * row statements are used: it swaps the "$DISK" placeholder in byId_ and children_ for the columns
 * this file actually has, and it caches the root, whose id the other lookups compare against. A
 * row's kind starts from its name (namedAsFolder) and becomes Folder once the row is found to have
 * children. Each public method catches Error and hands it to rethrowNaming, so the message names
 * the file.
 */
#include "store/SnapshotReader.h"

#include "platform/Error.h"

#include <unordered_set>

namespace tarnwick {

namespace {

// The smallest non-null FILEID is the root; "$DISK" stays in the text until withDiskColumns
// expands it.
constexpr const char* kRootSql =
    "SELECT FILEID, PARENTID, FILENAME, DIRCOUNT, FILECOUNT, FILESIZE, $DISK "
    "FROM FILELIST WHERE FILEID IS NOT NULL ORDER BY FILEID LIMIT 1";
constexpr const char* kByIdSql =
    "SELECT FILEID, PARENTID, FILENAME, DIRCOUNT, FILECOUNT, FILESIZE, $DISK "
    "FROM FILELIST WHERE FILEID = :ID";
constexpr const char* kChildrenSql =
    "SELECT FILEID, PARENTID, FILENAME, DIRCOUNT, FILECOUNT, FILESIZE, $DISK "
    "FROM FILELIST WHERE PARENTID = :ID";
// The span of id's children's ids, and whether any row hangs below one inside it: two and
// one look-ups with the PARENTID index (min and max asked apart, so that each is one). In a scan's
// snapshot a folder of files alone ends here.
constexpr const char* kChildSpanSql =
    "SELECT (SELECT min(FILEID) FROM FILELIST WHERE PARENTID = :ID), "
    "(SELECT max(FILEID) FROM FILELIST WHERE PARENTID = :ID)";
// Any row whose parent lies between the smallest and largest child id. A hit does not prove that a
// child has children, since ids in that range need not all be children, so it only decides whether
// the costlier query runs.
constexpr const char* kAnyBelowSql =
    "SELECT 1 FROM FILELIST WHERE PARENTID BETWEEN :LO AND :HI LIMIT 1";
// The rows below id that hold no "/" yet are parents: folders by the rule. One pass over the
// table without the PARENTID index, one look-up per such row with it.
constexpr const char* kParentsAmongChildrenSql =
    "SELECT DISTINCT PARENTID FROM FILELIST WHERE PARENTID IN "
    "(SELECT FILEID FROM FILELIST WHERE PARENTID = :ID AND instr(FILENAME, '/') = 0)";
constexpr const char* kProbeSql = "SELECT 1 FROM FILELIST WHERE PARENTID = :ID LIMIT 1";
// Counts the indexes on FILELIST whose first column (seqno 0) is PARENTID; an index where PARENTID
// comes later does not count.
constexpr const char* kParentIndexSql =
    "SELECT count(*) FROM pragma_index_list('FILELIST') AS l "
    "WHERE (SELECT name FROM pragma_index_info(l.name) WHERE seqno = 0) = 'PARENTID'";
// NOCASE, so a column declared as disksize or DiskSize is found too.
constexpr const char* kColumnSql =
    "SELECT count(*) FROM pragma_table_info('FILELIST') WHERE name = :NAME COLLATE NOCASE";

// Column positions shared by every row query above: "$DISK" expands to two columns, which gives
// cDisk and cLinks the last two places.
enum { cId, cParent, cName, cDirs, cFiles, cSize, cDisk, cLinks };

// Missing both when the row holds NULL and when withDiskColumns put NULL in place of an absent
// DISKSIZE column.
std::optional<std::int64_t> diskSizeOf(const Statement& query) {
    if (query.isNull(cDisk)) {
        return std::nullopt;
    }
    return query.asInt64(cDisk);
}

// A NULL or absent LINKS counts as one link.
std::int64_t linksOf(const Statement& query) {
    return query.isNull(cLinks) ? 1 : query.asInt64(cLinks);
}

} // namespace

// SnapshotBusy is caught before Error, so it leaves with its own type. Example: with path /x/s.db,
// the message "no such table" becomes "/x/s.db: no such table"; a message that already holds
// /x/s.db is thrown again as it is.
void rethrowNaming(const std::string& path) {
    try {
        throw;
    } catch (const SnapshotBusy&) {
        throw;
    } catch (const Error& e) {
        const std::string message = e.what();
        if (message.find(path) != std::string::npos) {
            throw;
        }
        throw Error(path + ": " + message);
    }
}

// own_ is declared before connection_, so it exists when connection_ is bound to *own_; the
// statements are built on the connection before connect() runs.
SnapshotReader::SnapshotReader(std::string path, std::uint64_t workLimit)
    : own_(std::make_unique<Connection>()), connection_(*own_), byId_(connection_, kByIdSql),
      children_(connection_, kChildrenSql), hasChildren_(connection_, kParentsAmongChildrenSql),
      span_(connection_, kChildSpanSql), below_(connection_, kAnyBelowSql),
      probe_(connection_, kProbeSql) {
    connection_.setDatabase(std::move(path), Connection::Mode::ReadOnly);
    // Zero keeps the bound the connection works out on its own.
    if (workLimit != 0) {
        connection_.setWorkLimit(workLimit);
    }
    connection_.connect();
    // Reading goes through rows once: a small cache does, and keeps two readers small.
    connection_.execute("PRAGMA cache_size = -2048");
}

// own_ stays null, which is what borrowed() and setCancellation test.
SnapshotReader::SnapshotReader(Connection& borrowed)
    : connection_(borrowed), byId_(connection_, kByIdSql), children_(connection_, kChildrenSql),
      hasChildren_(connection_, kParentsAmongChildrenSql), span_(connection_, kChildSpanSql),
      below_(connection_, kAnyBelowSql), probe_(connection_, kProbeSql) {}

SnapshotReader::~SnapshotReader() = default;

// stop_ is kept in both cases and consulted by the row loops; only an owned connection also gets
// it, so that its running statements end with Cancelled.
void SnapshotReader::setCancellation(Cancellation stop) {
    stop_ = stop;
    if (own_) {
        connection_.setCancellation(std::move(stop));
    }
}

// isRoot forces Folder whatever the name. Any other row's kind comes from its name alone here, and
// callers turn it to Folder when they find it has children.
void SnapshotReader::readRow(Statement& query, StoredEntry& row, bool isRoot) {
    row.id = query.asInt64(cId);
    row.parentId = query.asInt64(cParent);
    row.filename.assign(query.asTextView(cName));
    row.dirCount = query.asInt64(cDirs);
    row.fileCount = query.asInt64(cFiles);
    row.size = query.asInt64(cSize);
    row.diskSize = diskSizeOf(query);
    row.links = linksOf(query);
    row.kind = isRoot || namedAsFolder(row.filename) ? EntryKind::Folder : EntryKind::File;
}

// A cached root proves that a row exists, so no query is run.
bool SnapshotReader::empty() {
    if (root_) {
        return false;
    }
    try {
        Statement any(connection_, "SELECT 1 FROM FILELIST LIMIT 1");
        any.open();
        return any.eof();
    } catch (const Error&) {
        rethrowNaming(path());
    }
}

// Both columns are probed on the first call and cached together; withDiskColumns reads hasLinks_
// right after calling this and relies on that.
bool SnapshotReader::hasDiskSize() {
    try {
        if (!hasDiskSize_) {
            auto has = [&](std::string_view column) {
                Statement query(connection_, kColumnSql);
                query.setText("NAME", column);
                query.open();
                return !query.eof() && query.asInt64(0) > 0;
            };
            hasDiskSize_ = has("DISKSIZE");
            hasLinks_ = has("LINKS");
        }
        return *hasDiskSize_;
    } catch (const Error&) {
        rethrowNaming(path());
    }
}

// Each "$DISK" is replaced, and the next search starts past the inserted text. Example: with
// DISKSIZE but no LINKS, the placeholder becomes "DISKSIZE, NULL".
std::string SnapshotReader::withDiskColumns(std::string_view sql) {
    const bool disk = hasDiskSize();
    const std::string columns =
        std::string(disk ? "DISKSIZE" : "NULL") + ", " + (*hasLinks_ ? "LINKS" : "NULL");
    std::string text(sql);
    for (std::size_t at = text.find("$DISK"); at != std::string::npos;
         at = text.find("$DISK", at + columns.size())) {
        text.replace(at, 5, columns);
    }
    return text;
}

// Runs once. byId_ and children_ were built with the raw "$DISK" text and get their real text only
// here.
void SnapshotReader::prepareColumns() {
    if (!columnsPrepared_) {
        byId_.setText(withDiskColumns(kByIdSql));
        children_.setText(withDiskColumns(kChildrenSql));
        columnsPrepared_ = true;
    }
}

// The columns are prepared first, so any method that has called root() may then use byId_ and
// children_. The root is cached after the first read; an empty table throws on every call.
const StoredEntry& SnapshotReader::root() {
    try {
        prepareColumns();
        if (!root_) {
            Statement first(connection_, withDiskColumns(kRootSql));
            first.open();
            if (first.eof()) {
                throw Error(path() + ": the snapshot holds no entries");
            }
            StoredEntry row;
            readRow(first, row, true);
            root_ = std::move(row);
        }
        return *root_;
    } catch (const Error&) {
        rethrowNaming(path());
    }
}

// root() both prepares the statements and gives the id that makes the root a folder whatever its
// name.
std::optional<StoredEntry> SnapshotReader::byId(std::int64_t id) {
    try {
        const std::int64_t rootId = root().id;
        byId_.setInt64("ID", id);
        byId_.open();
        if (byId_.eof()) {
            byId_.close();
            return std::nullopt;
        }
        StoredEntry row;
        readRow(byId_, row, id == rootId);
        byId_.close();
        // A row named as a file but with children of its own is a folder.
        if (row.kind == EntryKind::File) {
            if (hasChildren(id)) {
                row.kind = EntryKind::Folder;
            }
        }
        return row;
    } catch (const Error&) {
        rethrowNaming(path());
    }
}

// One look-up with LIMIT 1: true as soon as any row names id as its parent.
bool SnapshotReader::hasChildren(std::int64_t id) {
    probe_.setInt64("ID", id);
    probe_.open();
    const bool any = !probe_.eof();
    probe_.close();
    return any;
}

// Cheap look-ups decide whether the costly query is needed. Example: children with ids 40 to 55;
// if no row has a PARENTID from 40 to 55, none of them can have children and the set stays empty.
// Otherwise the set holds each child without "/" in its name that some row names as its parent.
std::unordered_set<std::int64_t> SnapshotReader::parentsAmongChildren(std::int64_t id) {
    std::unordered_set<std::int64_t> parents;
    Statement& span = span_;
    span.setInt64("ID", id);
    span.open();
    // min is NULL when id has no children at all.
    if (span.eof() || span.isNull(0)) {
        span.close();
        return parents;
    }
    Statement& below = below_;
    below.setInt64("LO", span.asInt64(0));
    below.setInt64("HI", span.asInt64(1));
    span.close();
    below.open();
    if (below.eof()) {
        below.close();
        return parents; // no child has children
    }
    below.close();
    hasChildren_.setInt64("ID", id);
    for (hasChildren_.open(); !hasChildren_.eof(); hasChildren_.next()) {
        parents.insert(hasChildren_.asInt64(0));
    }
    hasChildren_.close();
    return parents;
}

// Kinds come from readRow and then from the parent set, so a child with children of its own is a
// folder whatever its name.
void SnapshotReader::children(std::int64_t id, std::vector<StoredEntry>& out) {
    try {
        const std::int64_t rootId = root().id;
        const std::unordered_set<std::int64_t> parents = parentsAmongChildren(id);
        children_.setInt64("ID", id);
        unsigned rows = 0;
        for (children_.open(); !children_.eof(); children_.next()) {
            StoredEntry row;
            readRow(children_, row, false);
            if (row.id == rootId) {
                continue; // a damaged root that names its own child as its parent
            }
            if (parents.contains(row.id)) {
                row.kind = EntryKind::Folder;
            }
            out.push_back(std::move(row));
            // The cancellation is checked at every 4096th row (4096, 8192, ...), not at each one.
            if ((++rows & 4095) == 0) {
                stop_.throwIfRequested();
            }
        }
        children_.close();
    } catch (const Error&) {
        rethrowNaming(path());
    }
}

// Unlike children, no StoredEntry is built; the name handed over is entryName's result for the row
// with its settled kind.
void SnapshotReader::forEachChild(std::int64_t id,
                                  const std::function<void(const ChildView&)>& visit) {
    try {
        const std::int64_t rootId = root().id;
        const std::unordered_set<std::int64_t> parents = parentsAmongChildren(id);
        children_.setInt64("ID", id);
        unsigned rows = 0;
        for (children_.open(); !children_.eof(); children_.next()) {
            const std::int64_t childId = children_.asInt64(cId);
            if (childId == rootId) {
                continue; // a damaged root that names its own child as its parent
            }
            const std::string_view filename = children_.asTextView(cName);
            const EntryKind kind = namedAsFolder(filename) || parents.contains(childId)
                                       ? EntryKind::Folder
                                       : EntryKind::File;
            visit(ChildView{childId, children_.asInt64(cFiles), children_.asInt64(cSize),
                            entryName(filename, kind), kind, diskSizeOf(children_),
                            linksOf(children_)});
            if ((++rows & 4095) == 0) {
                stop_.throwIfRequested();
            }
        }
        children_.close();
    } catch (const Error&) {
        rethrowNaming(path());
    }
}

// Walks up by PARENTID from id to the root, collecting names leaf first and reversing them at the
// end, so the root's own id gives an empty path; seen stops a loop of parents.
std::optional<std::vector<std::string>> SnapshotReader::pathOf(std::int64_t id) {
    try {
        const std::int64_t rootId = root().id;
        std::vector<std::string> reversed;
        std::unordered_set<std::int64_t> seen;
        // A name without "/" is the entry's name whatever its kind: no need to ask for kinds.
        std::int64_t at = id;
        while (at != rootId) {
            if (!seen.insert(at).second) {
                return std::nullopt; // a loop of parents that never reaches the root
            }
            byId_.setInt64("ID", at);
            byId_.open();
            if (byId_.eof()) {
                byId_.close();
                return std::nullopt;
            }
            const std::string_view filename = byId_.asTextView(cName);
            reversed.emplace_back(
                entryName(filename, namedAsFolder(filename) ? EntryKind::Folder : EntryKind::File));
            at = byId_.asInt64(cParent);
            byId_.close();
        }
        return std::vector<std::string>(reversed.rbegin(), reversed.rend());
    } catch (const Error&) {
        rethrowNaming(path());
    }
}

// Descends one part at a time from the root through children_. Only rows whose name, judged from
// the filename alone, matches the part are read in full, and only those are probed with
// hasChildren.
std::optional<StoredEntry> SnapshotReader::find(const std::vector<std::string>& parts,
                                                std::optional<EntryKind> kind) {
    try {
        StoredEntry current = root();
        const std::int64_t rootId = current.id;
        std::vector<StoredEntry> rows;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const bool last = i + 1 == parts.size();
            // Only the rows of that name, their kinds settled one by one: a bare name is the
            // entry's name whatever its kind.
            rows.clear();
            children_.setInt64("ID", current.id);
            for (children_.open(); !children_.eof(); children_.next()) {
                const std::string_view filename = children_.asTextView(cName);
                if (entryName(filename, namedAsFolder(filename) ? EntryKind::Folder
                                                                : EntryKind::File) == parts[i] &&
                    children_.asInt64(cId) != rootId) {
                    readRow(children_, rows.emplace_back(), false);
                }
            }
            children_.close();
            for (StoredEntry& row : rows) {
                if (row.kind == EntryKind::File && hasChildren(row.id)) {
                    row.kind = EntryKind::Folder;
                }
            }
            // Every part but the last names a folder; the last one the kind asked for.
            const std::optional<EntryKind> want = last ? kind : EntryKind::Folder;
            const StoredEntry* found = nullptr;
            for (const StoredEntry& row : rows) {
                // The name is compared again through the row, now that its kind is settled.
                if (row.name() != parts[i]) {
                    continue;
                }
                if (want) {
                    if (row.kind == *want) {
                        found = &row;
                        break;
                    }
                } else if (found == nullptr || row.kind == EntryKind::Folder) {
                    found = &row; // with no kind asked for, a folder wins over a file
                }
            }
            // A part with no match at any depth ends the search with nothing.
            if (found == nullptr) {
                return std::nullopt;
            }
            current = *found;
        }
        return current;
    } catch (const Error&) {
        rethrowNaming(path());
    }
}

// Uses the reader's own connection, whether owned or borrowed.
SnapshotInfo SnapshotReader::info() {
    return readSnapshotInfo(connection_);
}

// Asked once and cached; later calls never query again.
bool SnapshotReader::parentIndexed() {
    try {
        if (!parentIndexed_) {
            Statement query(connection_, kParentIndexSql);
            query.open();
            parentIndexed_ = !query.eof() && query.asInt64(0) > 0;
        }
        return *parentIndexed_;
    } catch (const Error&) {
        rethrowNaming(path());
    }
}

} // namespace tarnwick
