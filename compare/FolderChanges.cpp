/*
 * Compares the direct children of one folder across two snapshots, and lists the largest changes
 * held in a TreeDiff. Each side's children are read into a Children buffer and ordered by name and
 * kind through an index array. The two sides are then walked together in one merge that pairs
 * equal entries into a single ChildChange. The merged list is reordered by change magnitude,
 * keeping name order among ties. largestChanges instead copies per-entry fields out of a TreeDiff
 * for the indices its ordered() returns.
 */
#include "compare/FolderChanges.h"

#include <algorithm>

namespace tarnwick {

namespace {

// One folder's children held compactly: the names in one buffer, rows as plain values.
struct Children {
    struct Row {
        std::int64_t id;
        std::int64_t files;
        std::int64_t size;
        std::uint64_t prefix; // the name's first 8 bytes, big end first: most orders end here
        std::uint32_t nameOffset;
        std::uint32_t nameLength;
        EntryKind kind;
    };

    std::string names;
    std::vector<Row> rows;
    // Indices into rows, sorted by before(); the rows themselves stay in read order.
    std::vector<std::uint32_t> byName;

    std::string_view name(std::uint32_t i) const {
        return std::string_view(names).substr(rows[i].nameOffset, rows[i].nameLength);
    }
    // By name (bytes), then folders before files.
    bool before(std::uint32_t a, std::uint32_t b, const Children& other) const {
        const Row& x = rows[a];
        const Row& y = other.rows[b];
        // The big-endian prefix orders like the first 8 bytes read as unsigned chars, which
        // matches string_view::compare. Only names sharing those bytes reach the full comparison.
        if (x.prefix != y.prefix) {
            return x.prefix < y.prefix;
        }
        const int c = name(a).compare(other.name(b));
        // Equal names fall back to kind, so a folder and a file with one name stay two separate
        // entries.
        return c != 0 ? c < 0 : x.kind < y.kind;
    }

    static std::uint64_t prefixOf(std::string_view name) {
        std::uint64_t key = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            // Names shorter than 8 bytes pad with zeros, so "ab" and "ab\0x" tie on prefix and the
            // full compare decides.
            key = (key << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
        }
        return key;
    }

    void read(SnapshotReader* side, const StoredEntry* folder, bool onDisk) {
        // A missing side or a non-folder leaves no rows, so every child of the other side shows as
        // present on one side only.
        if (side == nullptr || folder == nullptr || folder->kind != EntryKind::Folder) {
            return;
        }
        side->forEachChild(folder->id, [this, onDisk](const SnapshotReader::ChildView& child) {
            const std::int64_t size = onDisk ? child.diskSize.value_or(0) : child.size;
            rows.push_back(Row{child.id, child.fileCount, size, prefixOf(child.name),
                               static_cast<std::uint32_t>(names.size()),
                               static_cast<std::uint32_t>(child.name.size()), child.kind});
            names.append(child.name);
        });
        byName.resize(rows.size());
        for (std::uint32_t i = 0; i < byName.size(); ++i) {
            byName[i] = i;
        }
        std::sort(byName.begin(), byName.end(),
                  [this](std::uint32_t a, std::uint32_t b) { return before(a, b, *this); });
    }
};

} // namespace

std::vector<ChildChange> compareChildren(SnapshotReader* oldSide, const StoredEntry* oldFolder,
                                         SnapshotReader* newSide, const StoredEntry* newFolder,
                                         bool onDisk) {
    Children a;
    Children b;
    a.read(oldSide, oldFolder, onDisk);
    b.read(newSide, newFolder, onDisk);
    std::vector<ChildChange> merged;
    merged.reserve(std::max(a.rows.size(), b.rows.size()));
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.byName.size() || j < b.byName.size()) {
        // A side is taken when the other side is exhausted or the other's head is not before it;
        // equal name and kind take both into one change. For example, old {a, c} against new {b,
        // c} gives a (old only), b (new only), then c (both).
        const bool takeOld =
            j == b.byName.size() || (i < a.byName.size() && !b.before(b.byName[j], a.byName[i], a));
        const bool takeNew =
            i == a.byName.size() || (j < b.byName.size() && !a.before(a.byName[i], b.byName[j], b));
        ChildChange change;
        if (takeOld) {
            const auto& row = a.rows[a.byName[i]];
            change.name.assign(a.name(a.byName[i++]));
            change.kind = row.kind;
            change.inOld = true;
            change.oldSize = row.size;
            change.oldFiles = row.files;
            change.oldId = row.id;
        }
        if (takeNew) {
            const auto& row = b.rows[b.byName[j]];
            // When both sides are taken, the old side has already set name and kind.
            if (!takeOld) {
                change.name.assign(b.name(b.byName[j]));
                change.kind = row.kind;
            }
            ++j;
            change.inNew = true;
            change.newSize = row.size;
            change.newFiles = row.files;
            change.newId = row.id;
        }
        change.status = statusOf(change.inOld, change.oldSize, change.inNew, change.newSize);
        merged.push_back(std::move(change));
    }
    // Largest change first; names keep their order among equal changes.
    std::vector<std::uint32_t> order(merged.size());
    for (std::uint32_t k = 0; k < order.size(); ++k) {
        order[k] = k;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        return merged[x].magnitude() > merged[y].magnitude();
    });
    std::vector<ChildChange> result;
    result.reserve(merged.size());
    for (std::uint32_t k : order) {
        result.push_back(std::move(merged[k]));
    }
    return result;
}

std::vector<ChildChange> largestChanges(const TreeDiff& diff, std::size_t limit) {
    std::vector<ChildChange> result;
    // Copies each entry's path and both sides' fields into a ChildChange, in the order ordered()
    // gives.
    for (std::uint32_t i : diff.ordered(false, false, limit)) {
        ChildChange change;
        diff.appendPath(i, change.name, false);
        const TreeDiff::Entry& e = diff.entry(i);
        change.kind = e.kind;
        change.status = e.status;
        change.inOld = diff.inOld(i);
        change.inNew = diff.inNew(i);
        change.oldSize = diff.oldSize(i);
        change.newSize = diff.newSize(i);
        change.oldFiles = diff.oldFiles(i);
        change.newFiles = diff.newFiles(i);
        change.oldId = diff.oldId(i);
        change.newId = diff.newId(i);
        result.push_back(std::move(change));
    }
    return result;
}

} // namespace tarnwick
