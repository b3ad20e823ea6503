#pragma once

#include "compare/Catalogue.h"
#include "compare/FolderChanges.h"
#include "compare/SnapshotComparison.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tarnwick {

// What the Changes view asks and gets: one folder of the open snapshot compared with the
// same path in another snapshot. Keeps read-only connections of its own and what it learnt
// of the catalogue between requests, each checked against the file's identity, so that
// following the shown folder reads only what changed. Use it from one thread.
class ChangesSession {
public:
    struct Request {
        std::string openFile;                   // the snapshot the window shows
        std::int64_t entryId = 0;               // the entry it shows
        std::vector<std::string> catalogue;     // every snapshot of the list, full paths
        std::optional<std::string> compareFile; // nothing: the default choice
        bool subtree = false;                   // the largest changes anywhere below
        bool onDisk = false;                    // by size on disk, where both sides record it
    };

    static constexpr std::size_t kSubtreeRows = 100;

    struct View {
        std::vector<std::string> path; // the shown entry below its root
        EntryKind kind = EntryKind::Folder;
        std::string openRoot;
        bool subtree = false;
        // The comparison: nothing when none was given and there is no default.
        std::optional<std::string> compareFile;
        bool chosenByDefault = false;
        bool noOtherSnapshot = false; // the catalogue holds no other snapshot at all
        std::string compareRoot;
        bool openIsNew = true; // the compared snapshot was made before the open one
        ComparedSnapshot oldSnapshot;
        ComparedSnapshot newSnapshot;
        // The shown entry's own row in each snapshot, where it is there.
        std::optional<StoredEntry> oldEntry;
        std::optional<StoredEntry> newEntry;
        std::vector<ChildChange> rows;
        // What the sizes measure: on disk only where asked and both sides record it.
        bool onDisk = false;
        bool openHasDiskSize = false;
        bool compareHasDiskSize = false;

        // An entry's size as the rows measure it; 0 where there is none.
        std::int64_t sizeOf(const std::optional<StoredEntry>& entry) const {
            return !entry ? 0 : onDisk ? entry->diskSize.value_or(0) : entry->size;
        }
        bool sameRoot() const { return normalRoot(openRoot) == normalRoot(compareRoot); }
    };

    // Throws Error (with the file's name), or Cancelled when stop asks.
    View view(const Request& request, const Cancellation& stop = {});

    // The shown entry's size in every snapshot of the catalogue (and the open one) with the
    // same root and path, for the history chart. Index entry refers to historyFiles.
    std::vector<SizePoint> history(const Request& request, const View& view,
                                   std::vector<std::string>& historyFiles,
                                   const Cancellation& stop = {});

private:
    // A file's identity: a snapshot rewritten or replaced under the same name is read anew.
    using Identity = std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::int64_t>;

    struct Open {
        std::string file;
        Identity identity;
        std::unique_ptr<SnapshotReader> reader;
    };

    SnapshotReader& lookupFor(const std::string& file, const Cancellation& stop);
    const CatalogueEntry& catalogueEntry(const std::string& file);
    std::vector<CatalogueEntry> catalogueOf(const Request& request);

    std::list<Open> open_; // most recently used first
    std::map<std::string, std::pair<Identity, CatalogueEntry>> catalogue_;
};

} // namespace tarnwick
