#include "compare/FolderChanges.h"

#include <algorithm>
#include <tuple>

namespace tarnwick {

namespace {

bool byNameAndKind(const StoredEntry& a, const StoredEntry& b) {
    return std::tuple(a.name(), a.kind) < std::tuple(b.name(), b.kind);
}

void setOld(ChildChange& change, const StoredEntry& row) {
    change.inOld = true;
    change.oldSize = row.size;
    change.oldFiles = row.fileCount;
    change.oldId = row.id;
}

void setNew(ChildChange& change, const StoredEntry& row) {
    change.inNew = true;
    change.newSize = row.size;
    change.newFiles = row.fileCount;
    change.newId = row.id;
}

} // namespace

std::vector<ChildChange> compareChildren(SnapshotLookup* oldSide, const StoredEntry* oldFolder,
                                         SnapshotLookup* newSide, const StoredEntry* newFolder) {
    std::vector<StoredEntry> a;
    std::vector<StoredEntry> b;
    if (oldSide != nullptr && oldFolder != nullptr && oldFolder->kind == EntryKind::Folder) {
        oldSide->children(oldFolder->id, a);
    }
    if (newSide != nullptr && newFolder != nullptr && newFolder->kind == EntryKind::Folder) {
        newSide->children(newFolder->id, b);
    }
    std::sort(a.begin(), a.end(), byNameAndKind);
    std::sort(b.begin(), b.end(), byNameAndKind);
    std::vector<ChildChange> result;
    result.reserve(std::max(a.size(), b.size()));
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        const bool takeOld = j == b.size() || (i < a.size() && !byNameAndKind(b[j], a[i]));
        const bool takeNew = i == a.size() || (j < b.size() && !byNameAndKind(a[i], b[j]));
        ChildChange change;
        const StoredEntry& row = takeOld ? a[i] : b[j];
        change.name.assign(row.name());
        change.kind = row.kind;
        if (takeOld) {
            setOld(change, a[i++]);
        }
        if (takeNew) {
            setNew(change, b[j++]);
        }
        change.status = statusOf(change.inOld, change.oldSize, change.inNew, change.newSize);
        result.push_back(std::move(change));
    }
    std::stable_sort(result.begin(), result.end(), [](const ChildChange& x, const ChildChange& y) {
        return x.magnitude() > y.magnitude();
    });
    return result;
}

std::vector<ChildChange> largestChanges(const TreeDiff& diff, std::size_t limit) {
    std::vector<ChildChange> result;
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
