#include "compare/SnapshotEntries.h"

#include "platform/Error.h"

#include <limits>
#include <unordered_set>

namespace tarnwick {

namespace {

constexpr const char* kColumns = "FILEID, PARENTID, FILENAME, DIRCOUNT, FILECOUNT, FILESIZE";

std::string select(const char* tail) {
    return std::string("SELECT ") + kColumns + " FROM FILELIST " + tail;
}

} // namespace

const char* kindName(EntryKind kind) {
    return kind == EntryKind::Folder ? "folder" : "file";
}

const char* statusName(ChangeStatus status) {
    switch (status) {
    case ChangeStatus::Added:
        return "added";
    case ChangeStatus::Removed:
        return "removed";
    case ChangeStatus::Grown:
        return "grown";
    case ChangeStatus::Shrunk:
        return "shrunk";
    case ChangeStatus::Same:
        break;
    }
    return "same";
}

std::int64_t sizeChange(std::int64_t oldSize, std::int64_t newSize) {
    std::int64_t delta = 0;
    if (__builtin_sub_overflow(newSize, oldSize, &delta)) {
        return newSize > oldSize ? std::numeric_limits<std::int64_t>::max()
                                 : std::numeric_limits<std::int64_t>::min();
    }
    return delta;
}

std::uint64_t changeMagnitude(std::int64_t oldSize, std::int64_t newSize) {
    const auto a = static_cast<std::uint64_t>(oldSize);
    const auto b = static_cast<std::uint64_t>(newSize);
    return newSize >= oldSize ? b - a : a - b;
}

ChangeStatus statusOf(bool inOld, std::int64_t oldSize, bool inNew, std::int64_t newSize) {
    if (!inOld) {
        return ChangeStatus::Added;
    }
    if (!inNew) {
        return ChangeStatus::Removed;
    }
    if (newSize > oldSize) {
        return ChangeStatus::Grown;
    }
    return newSize < oldSize ? ChangeStatus::Shrunk : ChangeStatus::Same;
}

EntryKind kindOfName(std::string_view filename) {
    return filename.find('/') != std::string_view::npos ? EntryKind::Folder : EntryKind::File;
}

std::string_view entryName(std::string_view filename, EntryKind kind) {
    if (kind == EntryKind::File) {
        return filename;
    }
    const size_t slash = filename.rfind('/');
    return slash == std::string_view::npos ? filename : filename.substr(slash + 1);
}

std::string_view normalRoot(std::string_view root) {
    while (root.size() > 1 && root.back() == '/') {
        root.remove_suffix(1);
    }
    return root;
}

SnapshotLookup::SnapshotLookup(SnapshotReader& reader)
    : reader_(reader), byId_(reader, select("WHERE FILEID = ?1").c_str()),
      children_(reader, select("WHERE PARENTID = ?1").c_str()) {}

void SnapshotLookup::readRow(Query& query, StoredEntry& row) const {
    row.id = query.integer(0);
    row.parentId = query.integer(1);
    row.filename.assign(query.text(2));
    row.dirCount = query.integer(3);
    row.fileCount = query.integer(4);
    row.size = query.integer(5);
    row.kind = root_ && row.id == root_->id ? EntryKind::Folder : kindOfName(row.filename);
}

const StoredEntry& SnapshotLookup::root() {
    if (!root_) {
        Query first(reader_, select("WHERE FILEID IS NOT NULL ORDER BY FILEID LIMIT 1").c_str());
        if (!first.step()) {
            throw Error(reader_.path() + ": the snapshot holds no entries");
        }
        StoredEntry row;
        readRow(first, row);
        row.kind = EntryKind::Folder;
        root_ = std::move(row);
    }
    return *root_;
}

std::optional<StoredEntry> SnapshotLookup::byId(std::int64_t id) {
    root();
    byId_.reset();
    byId_.bind(1, id);
    if (!byId_.step()) {
        return std::nullopt;
    }
    StoredEntry row;
    readRow(byId_, row);
    byId_.reset();
    return row;
}

void SnapshotLookup::children(std::int64_t id, std::vector<StoredEntry>& out) {
    root();
    children_.reset();
    children_.bind(1, id);
    unsigned rows = 0;
    while (children_.step()) {
        StoredEntry row;
        readRow(children_, row);
        if (row.id == root_->id) {
            continue; // a damaged root that names its own child as its parent
        }
        out.push_back(std::move(row));
        if ((++rows & 4095) == 0) {
            reader_.cancellation().throwIfRequested();
        }
    }
    children_.reset();
}

void SnapshotLookup::forEachChild(std::int64_t id,
                                  const std::function<void(const ChildView&)>& visit) {
    const std::int64_t rootId = root().id;
    children_.reset();
    children_.bind(1, id);
    unsigned rows = 0;
    while (children_.step()) {
        const std::int64_t childId = children_.integer(0);
        if (childId == rootId) {
            continue;
        }
        const std::string_view filename = children_.text(2);
        const EntryKind kind = kindOfName(filename);
        visit(ChildView{childId, children_.integer(4), children_.integer(5),
                        entryName(filename, kind), kind});
        if ((++rows & 4095) == 0) {
            reader_.cancellation().throwIfRequested();
        }
    }
    children_.reset();
}

std::optional<std::vector<std::string>> SnapshotLookup::pathOf(std::int64_t id) {
    const std::int64_t rootId = root().id;
    std::vector<std::string> reversed;
    std::unordered_set<std::int64_t> seen;
    std::optional<StoredEntry> row = byId(id);
    while (row && row->id != rootId) {
        if (!seen.insert(row->id).second) {
            return std::nullopt; // a loop of parents that never reaches the root
        }
        reversed.emplace_back(row->name());
        row = byId(row->parentId);
    }
    if (!row) {
        return std::nullopt;
    }
    return std::vector<std::string>(reversed.rbegin(), reversed.rend());
}

std::optional<StoredEntry> SnapshotLookup::find(const std::vector<std::string>& path,
                                                std::optional<EntryKind> kind) {
    StoredEntry current = root();
    std::vector<StoredEntry> rows;
    for (size_t i = 0; i < path.size(); ++i) {
        const bool last = i + 1 == path.size();
        rows.clear();
        children(current.id, rows);
        // Every part but the last names a folder; the last one the kind asked for.
        const std::optional<EntryKind> want = last ? kind : EntryKind::Folder;
        const StoredEntry* found = nullptr;
        for (const StoredEntry& row : rows) {
            if (row.name() != path[i]) {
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
        if (found == nullptr) {
            return std::nullopt;
        }
        current = *found;
    }
    return current;
}

} // namespace tarnwick
