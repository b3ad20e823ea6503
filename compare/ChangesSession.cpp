/*
 * Serves the changes view for one entry of an open snapshot. It finds the same path in a
 * comparison snapshot, either the one given or one chosen by defaultComparison, and decides which
 * side is older. It then returns child rows or the largest changes of the subtree, and a size
 * history over the catalogue. Two caches persist across calls: a most-recently-used list of open
 * readers and a map of catalogue records. Both are keyed by path and are refreshed when a file's
 * identity changes.
 */
#include "compare/ChangesSession.h"

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "store/SubtreeLoader.h"

#include <algorithm>

namespace tarnwick {

namespace {

// Cap on cached readers. Opening a fifth drops the least recently used, at the back.
constexpr std::size_t kOpenReaders = 4;

// Identity is the two file ids, the size and the modification time. When either probe fails, the
// identity is {0,0,-1,-1}, so two failed probes compare equal.
std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::int64_t>
identityOf(const std::string& file) {
    std::optional<EntryInfo> info = probePath(file);
    auto id = fileIdentity(file);
    if (!info || !id) {
        return {0, 0, -1, -1};
    }
    return {id->first, id->second, info->size, static_cast<std::int64_t>(info->modified)};
}

} // namespace

SnapshotReader& ChangesSession::lookupFor(const std::string& file, const Cancellation& stop) {
    const Identity identity = identityOf(file);
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->file == file) {
            // An unchanged file moves to the front and takes this call's cancellation.
            if (it->identity == identity) {
                open_.splice(open_.begin(), open_, it);
                open_.front().reader->setCancellation(stop);
                return *open_.front().reader;
            }
            // A file that changed since it was opened is dropped here and reopened below.
            open_.erase(it);
            break;
        }
    }
    Open entry;
    entry.file = file;
    entry.identity = identity;
    entry.reader = std::make_unique<SnapshotReader>(file);
    entry.reader->setCancellation(stop);
    // The root is read at opening, so a snapshot that cannot be read throws before its reader
    // enters the list.
    entry.reader->root();
    open_.push_front(std::move(entry));
    if (open_.size() > kOpenReaders) {
        // References to the dropped reader are no longer valid, which is why view() looks the open
        // file up again.
        open_.pop_back();
    }
    return *open_.front().reader;
}

const CatalogueEntry& ChangesSession::catalogueEntry(const std::string& file) {
    const Identity identity = identityOf(file);
    auto it = catalogue_.find(file);
    // Re-read when missing, or when the file's identity has changed.
    if (it == catalogue_.end() || it->second.first != identity) {
        it = catalogue_.insert_or_assign(file, std::pair(identity, readCatalogueEntry(file))).first;
    }
    return it->second.second;
}

std::vector<CatalogueEntry> ChangesSession::catalogueOf(const Request& request) {
    std::vector<CatalogueEntry> entries;
    entries.reserve(request.catalogue.size());
    for (const std::string& file : request.catalogue) {
        entries.push_back(catalogueEntry(file));
    }
    return entries;
}

ChangesSession::View ChangesSession::view(const Request& request, const Cancellation& stop) {
    stop.throwIfRequested();
    View view;
    view.subtree = request.subtree;
    SnapshotReader& open = lookupFor(request.openFile, stop);
    view.openRoot = open.root().filename;
    view.openHasDiskSize = open.hasDiskSize();
    std::optional<std::vector<std::string>> path = open.pathOf(request.entryId);
    std::optional<StoredEntry> shown = open.byId(request.entryId);
    if (!path || !shown) {
        throw Error(request.openFile + ": the shown entry cannot be placed below the root");
    }
    view.path = std::move(*path);
    view.kind = shown->kind;

    // The catalogue's order and roots decide the default; names alone decide the rest.
    std::vector<CatalogueEntry> catalogue = catalogueOf(request);
    auto openAt = std::find_if(catalogue.begin(), catalogue.end(),
                               [&](const CatalogueEntry& e) { return e.file == request.openFile; });
    // An open file missing from the request's catalogue is appended, so it has a place for
    // ordering.
    if (openAt == catalogue.end()) {
        catalogue.push_back(catalogueEntry(request.openFile));
        openAt = catalogue.end() - 1;
    }
    const std::size_t openIndex = static_cast<std::size_t>(openAt - catalogue.begin());
    view.noOtherSnapshot = catalogue.size() < 2;
    std::optional<std::size_t> compareIndex;
    if (request.compareFile) {
        view.compareFile = request.compareFile;
        // If the file is listed twice, the last match wins. If it is not listed at all,
        // compareIndex stays empty and its record is read separately.
        for (std::size_t i = 0; i < catalogue.size(); ++i) {
            if (catalogue[i].file == *request.compareFile) {
                compareIndex = i;
            }
        }
    } else if ((compareIndex = defaultComparison(catalogue, openIndex))) {
        view.compareFile = catalogue[*compareIndex].file;
        view.chosenByDefault = true;
    }
    if (!view.compareFile) {
        return view;
    }
    stop.throwIfRequested();

    SnapshotReader& other = lookupFor(*view.compareFile, stop);
    // Re-found after the other lookup: opening it may have dropped an older one.
    SnapshotReader& shownSide = lookupFor(request.openFile, stop);
    view.compareRoot = other.root().filename;
    const CatalogueEntry otherEntry =
        compareIndex ? catalogue[*compareIndex] : catalogueEntry(*view.compareFile);
    // An unlisted comparison takes index catalogue.size(), after every entry. Example: open at
    // index 2, with no stamps on either side: 2 comes first, so openIsNew is false.
    view.openIsNew = !madeBefore(catalogue[openIndex], openIndex, otherEntry,
                                 compareIndex.value_or(catalogue.size()));
    std::optional<StoredEntry> otherShown = other.find(view.path, view.kind);
    SnapshotReader& oldSide = view.openIsNew ? other : shownSide;
    SnapshotReader& newSide = view.openIsNew ? shownSide : other;
    view.oldEntry = view.openIsNew ? otherShown : shown;
    view.newEntry = view.openIsNew ? shown : otherShown;
    view.oldSnapshot = {oldSide.path(), oldSide.root().filename, parseSnapshotName(oldSide.path())};
    view.newSnapshot = {newSide.path(), newSide.root().filename, parseSnapshotName(newSide.path())};
    view.compareHasDiskSize = other.hasDiskSize();
    // Sizes on disk are used only when both snapshots record them.
    view.onDisk = request.onDisk && view.openHasDiskSize && view.compareHasDiskSize;

    // Without subtree, only the direct children of the two entries are compared.
    if (!request.subtree) {
        view.rows = compareChildren(&oldSide, view.oldEntry ? &*view.oldEntry : nullptr, &newSide,
                                    view.newEntry ? &*view.newEntry : nullptr, view.onDisk);
        return view;
    }
    LoadedTree oldTree;
    LoadedTree newTree;
    if (view.oldEntry) {
        oldTree = loadSubtree(oldSide, *view.oldEntry, stop);
        oldTree.releaseParents();
    }
    if (view.newEntry) {
        newTree = loadSubtree(newSide, *view.newEntry, stop);
        newTree.releaseParents();
    }
    // Both trees are measured the same way so that their sizes match.
    if (view.onDisk) {
        oldTree.measureOnDisk();
        newTree.measureOnDisk();
    }
    // Rows are capped at kSubtreeRows of the largest changes.
    TreeDiff diff(std::move(oldTree), std::move(newTree), false, stop);
    view.rows = largestChanges(diff, kSubtreeRows);
    return view;
}

std::vector<SizePoint> ChangesSession::history(const Request& request, const View& view,
                                               std::vector<std::string>& historyFiles,
                                               const Cancellation& stop) {
    // The catalogue is built as in view(). historyFiles is filled in that same order, so
    // SizePoint::entry indexes into it.
    std::vector<CatalogueEntry> catalogue = catalogueOf(request);
    if (std::none_of(catalogue.begin(), catalogue.end(),
                     [&](const CatalogueEntry& e) { return e.file == request.openFile; })) {
        catalogue.push_back(catalogueEntry(request.openFile));
    }
    historyFiles.clear();
    for (const CatalogueEntry& entry : catalogue) {
        historyFiles.push_back(entry.file);
    }
    return sizeHistoryOf(catalogue, view.openRoot, view.path, view.kind, stop, request.onDisk);
}

} // namespace tarnwick
