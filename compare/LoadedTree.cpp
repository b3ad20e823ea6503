/*
 * Loads one snapshot subtree into a compact LoadedTree of nodes, a shared name buffer and runs of
 * child indices. loadSubtree first tries loadRange, which reads the subtree as one contiguous span
 * of FILEIDs and checks that the span holds exactly that subtree. When any check fails, the
 * partial nodes are cleared and loadByParents walks folder by folder through PARENTID instead.
 * Both feed TreeBuilder::add, which records each node's parent index, and link then turns those
 * parents into per-node child runs. Cancellation is checked every 16384 rows.
 */
#include "compare/LoadedTree.h"

#include "compare/NameOrder.h"
#include "platform/Error.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace tarnwick {

std::size_t LoadedTree::bytes() const {
    // Counts capacities rather than sizes, so reserved but unused room is included.
    return nodes_.capacity() * sizeof(Node) + names_.capacity() +
           children_.capacity() * sizeof(std::uint32_t);
}

void LoadedTree::sortChildrenByName() {
    for (std::uint32_t i = 0; i < size(); ++i) {
        auto kids = children(i);
        // Sorts each node's run of children in place; names that compare equal fall back to kind.
        std::sort(kids.begin(), kids.end(), [this](std::uint32_t a, std::uint32_t b) {
            const int c = compareNames(name(a), plainName(a), false, name(b), plainName(b), false);
            return c != 0 ? c < 0 : nodes_[a].kind < nodes_[b].kind;
        });
    }
    sorted_ = true;
}

// Fills a tree node by node, each with the index of its parent node, then links children.
class TreeBuilder {
public:
    TreeBuilder(LoadedTree& tree, const std::string& path) : tree_(tree), path_(path) {}

    void clear() {
        tree_.nodes_.clear();
        tree_.names_.clear();
        parents_.clear();
    }
    void markRange() { tree_.asRange_ = true; }
    void reserve(std::size_t rows) {
        tree_.nodes_.reserve(rows);
        parents_.reserve(rows);
    }

    std::uint32_t add(std::int64_t id, std::int64_t size, std::int64_t files, std::string_view name,
                      EntryKind kind, std::uint32_t parent) {
        // Keeps every index below kNone − 1 so the sentinel kNone never names a node, and keeps
        // every name offset within 32 bits.
        if (tree_.nodes_.size() >= LoadedTree::kNone - 1 ||
            tree_.names_.size() + name.size() > std::numeric_limits<std::uint32_t>::max()) {
            throw Error(path_ + ": the subtree is too large to compare");
        }
        LoadedTree::Node node;
        node.id = id;
        node.size = size;
        // File counts outside the 32-bit range are clamped to its ends rather than wrapped.
        node.files = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(files, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()));
        node.nameOffset = static_cast<std::uint32_t>(tree_.names_.size());
        node.nameLength = static_cast<std::uint32_t>(name.size());
        node.kind = kind;
        node.plain = true;
        // plain is cleared when the name holds a backslash, tab, newline or carriage return.
        for (char c : name) {
            if (c == '\\' || c == '\t' || c == '\n' || c == '\r') {
                node.plain = false;
                break;
            }
        }
        tree_.names_.append(name);
        tree_.nodes_.push_back(node);
        parents_.push_back(parent);
        return static_cast<std::uint32_t>(tree_.nodes_.size() - 1);
    }

    // Gives every node its run of children, in the order the nodes were added.
    void link() {
        auto& nodes = tree_.nodes_;
        // This is a counting sort: count children per parent, turn the counts into starting
        // offsets, then place each child. For example, parents [kNone, 0, 0, 1] give counts 2, 1,
        // 0, 0, firstChild 0, 2, 3, 3 and children_ [1, 2, 3].
        for (std::uint32_t parent : parents_) {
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
        for (std::uint32_t i = 0; i < parents_.size(); ++i) {
            if (parents_[i] != LoadedTree::kNone) {
                auto& parent = nodes[parents_[i]];
                tree_.children_[parent.firstChild + parent.childCount++] = i;
            }
        }
        // Swapping with an empty vector frees parents_' storage, which shrink_to_fit is not
        // required to do.
        std::vector<std::uint32_t>().swap(parents_);
        tree_.nodes_.shrink_to_fit();
        tree_.names_.shrink_to_fit();
    }

private:
    LoadedTree& tree_;
    const std::string& path_;
    std::vector<std::uint32_t> parents_;
};

namespace {

constexpr const char* kRangeSql =
    "SELECT FILEID, PARENTID, FILENAME, FILECOUNT, FILESIZE FROM FILELIST "
    "WHERE FILEID BETWEEN ?1 AND ?2 ORDER BY FILEID";
constexpr const char* kNextSql =
    "SELECT PARENTID FROM FILELIST WHERE FILEID > ?1 ORDER BY FILEID LIMIT 1";
constexpr const char* kChildrenSql =
    "SELECT FILEID, FILENAME, FILECOUNT, FILESIZE FROM FILELIST WHERE PARENTID = ?1";

// Reads the id range of top's subtree; false when what it holds is not exactly the subtree.
bool loadRange(SnapshotLookup& lookup, const StoredEntry& top, TreeBuilder& builder,
               const Cancellation& stop) {
    // The span runs from top.id to top.id + dirCount + fileCount, so both counts must be
    // non-negative and their sum must fit in 32 bits.
    if (top.dirCount < 0 || top.fileCount < 0 ||
        top.dirCount + top.fileCount > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    const std::int64_t span = top.dirCount + top.fileCount;
    std::int64_t last = 0;
    if (__builtin_add_overflow(top.id, span, &last)) {
        return false;
    }
    SnapshotReader& reader = lookup.reader();
    Query range(reader, kRangeSql);
    range.bind(1, top.id).bind(2, last);
    // Folders by id, in the order met: ids only grow, so the list stays sorted.
    std::vector<std::pair<std::int64_t, std::uint32_t>> folders;
    std::int64_t cachedParentId = 0;
    std::uint32_t cachedParent = LoadedTree::kNone;
    std::int64_t previous = 0;
    std::int64_t rows = 0;
    // Reserves for the expected rows, capped at 2²⁴ so a huge recorded count cannot force a huge
    // allocation up front.
    builder.reserve(static_cast<std::size_t>(std::min<std::int64_t>(span + 1, 1 << 24)));
    while (range.step()) {
        const std::int64_t id = range.integer(0);
        const std::int64_t parentId = range.integer(1);
        std::uint32_t parent = LoadedTree::kNone;
        EntryKind kind = EntryKind::Folder;
        if (rows == 0) {
            // The first row must be top itself. Its kind comes from top, while later rows are
            // typed by their names.
            if (id != top.id || range.isNull(0)) {
                return false;
            }
            kind = top.kind;
        } else {
            // Ids must rise strictly, which also rejects duplicate ids.
            if (id <= previous) {
                return false;
            }
            // Consecutive siblings share a parent, so the last lookup is reused before falling
            // back to a binary search of folders.
            if (parentId == cachedParentId && cachedParent != LoadedTree::kNone) {
                parent = cachedParent;
            } else {
                auto it = std::lower_bound(folders.begin(), folders.end(),
                                           std::pair(parentId, std::uint32_t(0)));
                if (it == folders.end() || it->first != parentId) {
                    return false; // its parent is outside the range: rows were lost
                }
                parent = it->second;
                cachedParentId = parentId;
                cachedParent = parent;
            }
            kind = kindOfName(range.text(2));
        }
        const std::uint32_t index = builder.add(id, range.integer(4), range.integer(3),
                                                entryName(range.text(2), kind), kind, parent);
        if (kind == EntryKind::Folder) {
            folders.emplace_back(id, index);
        }
        previous = id;
        if ((++rows & 16383) == 0) {
            stop.throwIfRequested();
        }
    }
    // A gap anywhere in the ids leaves fewer than span + 1 rows and rejects the range.
    if (rows != span + 1) {
        return false;
    }
    // The row after a subtree belongs to one of the top's ancestors, all of smaller id.
    Query next(reader, kNextSql);
    next.bind(1, last);
    // When no row follows, the span reaches the end of the table and no row of the subtree lies
    // beyond it.
    return !next.step() || next.integer(0) < top.id;
}

// Walks the subtree folder by folder through the PARENTID index.
void loadByParents(SnapshotLookup& lookup, const StoredEntry& top, TreeBuilder& builder,
                   const Cancellation& stop) {
    SnapshotReader& reader = lookup.reader();
    const std::int64_t rootId = lookup.root().id;
    // A non-folder top yields a single node.
    builder.add(top.id, top.size, top.fileCount, top.name(), top.kind, LoadedTree::kNone);
    if (top.kind != EntryKind::Folder) {
        return;
    }
    Query children(reader, kChildrenSql);
    std::vector<std::pair<std::int64_t, std::uint32_t>> pending{{top.id, 0}};
    // A damaged snapshot may hold loops of parents; each folder is read once.
    std::unordered_set<std::int64_t> read;
    unsigned rows = 0;
    while (!pending.empty()) {
        // Depth-first, through a stack of folders still to read, each paired with its node index.
        const auto [id, index] = pending.back();
        pending.pop_back();
        if (!read.insert(id).second) {
            continue;
        }
        children.reset();
        children.bind(1, id);
        while (children.step()) {
            const std::int64_t childId = children.integer(0);
            // Skips the root and the top when a folder lists them as children, so neither is added
            // a second time.
            if (childId == rootId || childId == top.id) {
                continue;
            }
            const EntryKind kind = kindOfName(children.text(1));
            const std::uint32_t child =
                builder.add(childId, children.integer(3), children.integer(2),
                            entryName(children.text(1), kind), kind, index);
            if (kind == EntryKind::Folder) {
                pending.emplace_back(childId, child);
            }
            if ((++rows & 16383) == 0) {
                stop.throwIfRequested();
            }
        }
    }
}

} // namespace

LoadedTree loadSubtree(SnapshotLookup& lookup, const StoredEntry& top, const Cancellation& stop) {
    stop.throwIfRequested();
    LoadedTree tree;
    TreeBuilder builder(tree, lookup.reader().path());
    // One read transaction covers both attempts, so the fallback reads the same state as the range
    // read.
    ReadTransaction transaction(lookup.reader());
    if (top.kind == EntryKind::Folder && loadRange(lookup, top, builder, stop)) {
        builder.markRange();
    } else {
        // Drops any nodes a failed range read added before walking by parents.
        builder.clear();
        loadByParents(lookup, top, builder, stop);
    }
    builder.link();
    return tree;
}

} // namespace tarnwick
