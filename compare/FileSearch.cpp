/*
 * Runs a size-ranked search for files or folders over a subtree read once from a snapshot, and
 * turns the matching nodes back into paths. loadSearchSubtree reads the subtree along with its
 * path below the root. searchFiles filters the nodes by kind, size, name and, when asked,
 * modification time. It then orders the survivors largest first, breaks ties by escaped path and
 * keeps the top ones. The result holds the shared subtree, so its rows and matched nodes index
 * into that tree. Modification times are read through the reader only for the entries that need
 * them.
 */
#include "compare/FileSearch.h"

#include "compare/NameOrder.h"
#include "platform/Error.h"
#include "platform/Saturating.h"
#include "store/SnapshotReader.h"

#include <algorithm>
#include <limits>

namespace tarnwick {

namespace {

// The names from below the tree's top down to node, last name first.
void chainOf(const LoadedTree& tree, std::uint32_t node, std::vector<std::uint32_t>& chain) {
    // Follows parent links from node until reaching index 0 (the top) or kNone. It collects node
    // first and leaves the top out, so the top yields an empty chain.
    chain.clear();
    for (std::uint32_t i = node; i != 0 && i != LoadedTree::kNone; i = tree.parent(i)) {
        chain.push_back(i);
    }
}

} // namespace

std::int64_t FileSearchResult::topTotal() const {
    // Node 0 is the subtree's top, so its ranking size serves as the total; an empty tree gives 0.
    return tree().empty() ? 0 : rankSize(0);
}

bool FileSearchResult::hasDiskSize() const {
    return tree().hasDiskSize();
}

std::int64_t FileSearchResult::diskSize(std::uint32_t node) const {
    return tree().node(node).diskSize;
}

std::vector<std::string> FileSearchResult::partsBelowTop(std::uint32_t node) const {
    std::vector<std::uint32_t> chain;
    chainOf(tree(), node, chain);
    std::vector<std::string> parts;
    parts.reserve(chain.size());
    for (auto i = chain.rbegin(); i != chain.rend(); ++i) {
        parts.emplace_back(tree().name(*i));
    }
    return parts;
}

std::vector<std::string> FileSearchResult::parts(std::uint32_t node) const {
    // The top's own path below the root comes first, then the names below the top.
    std::vector<std::string> parts = topPath();
    for (std::string& name : partsBelowTop(node)) {
        parts.push_back(std::move(name));
    }
    return parts;
}

void FileSearchResult::appendPath(std::uint32_t node, std::string& out, bool escaped) const {
    const std::size_t start = out.size();
    auto append = [&](std::string_view name) {
        // A separator goes before every name except the first, and when nothing was appended at
        // all, "." stands for the root.
        if (out.size() != start) {
            out += '/';
        }
        if (escaped) {
            appendTsvEscaped(out, name);
        } else {
            out += name;
        }
    };
    for (const std::string& name : topPath()) {
        append(name);
    }
    std::vector<std::uint32_t> chain;
    chainOf(tree(), node, chain);
    for (auto i = chain.rbegin(); i != chain.rend(); ++i) {
        append(tree().name(*i));
    }
    if (out.size() == start) {
        out += '.';
    }
}

std::shared_ptr<const SearchSubtree> loadSearchSubtree(SnapshotReader& reader,
                                                       const StoredEntry& top,
                                                       std::vector<std::string> topPath,
                                                       const Cancellation& stop) {
    auto subtree = std::make_shared<SearchSubtree>();
    subtree->source = EntrySearchSource::load(reader, top, stop);
    subtree->topPath = std::move(topPath);
    return subtree;
}

std::shared_ptr<const SearchSubtree> loadSearchSubtree(SnapshotReader& reader,
                                                       const std::vector<std::string>& path,
                                                       const Cancellation& stop) {
    // No entry at path gives nullptr rather than an exception.
    const std::optional<StoredEntry> top = reader.find(path);
    if (!top) {
        return nullptr;
    }
    return loadSearchSubtree(reader, *top, path, stop);
}

FileSearchResult searchFiles(SnapshotReader& reader, std::shared_ptr<const SearchSubtree> subtree,
                             const FileSearchQuery& query, const Cancellation& stop) {
    FileSearchResult result;
    result.subtree_ = std::move(subtree);
    result.onDisk_ = query.onDisk;
    result.kind_ = query.kind;
    // This check runs before any scan, so asking for sizes on disk fails at once on a snapshot
    // without them.
    if (query.onDisk && !result.hasDiskSize()) {
        throw Error(reader.path() + ": the snapshot does not record sizes on disk (it was made "
                                    "before they were recorded)");
    }
    const LoadedTree& tree = result.tree();
    if (tree.empty()) {
        return result;
    }

    // The top itself is listed only when it is a file: a folder's entries are below it.
    struct Candidate {
        std::int64_t rank;
        std::uint32_t node;
    };
    std::vector<Candidate> candidates;
    const bool topIsFolder = tree.node(0).kind == EntryKind::Folder;
    // Starting at 1 leaves out node 0 when it is a folder.
    for (std::uint32_t i = topIsFolder ? 1 : 0; i < tree.size(); ++i) {
        // The scan checks for cancellation once every 65536 nodes.
        if ((i & 65535) == 0) {
            stop.throwIfRequested();
        }
        const LoadedTree::Node& node = tree.node(i);
        if (node.kind != query.kind) {
            continue;
        }
        const std::int64_t rank = result.rankSize(i);
        // minSize is tested against the same ranking size that orders the results, so with onDisk
        // it tests the size on disk.
        if (rank < query.minSize || !query.names.matches(tree.name(i))) {
            continue;
        }
        candidates.push_back({rank, i});
    }

    std::vector<std::optional<std::int64_t>> times;
    if (query.olderThan) {
        std::vector<std::uint32_t> nodes;
        nodes.reserve(candidates.size());
        for (const Candidate& c : candidates) {
            nodes.push_back(c.node);
        }
        // The times for all candidates are read in one call, in candidate order, so times[i]
        // belongs to candidates[i].
        times = result.subtree_->source.modified(reader, nodes, stop);
        std::size_t kept = 0;
        // Both vectors are compacted in step to keep positions aligned: with candidates A, B and C
        // where only C is old, C moves to index 0 in each.
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            // An unknown time is not known to be old.
            if (times[i] && *times[i] < *query.olderThan) {
                times[kept] = times[i];
                candidates[kept++] = candidates[i];
            }
        }
        candidates.resize(kept);
        times.resize(kept);
    }

    result.matched_.reserve(candidates.size());
    // matched and matchedTotal cover every candidate before the top limit, and the total saturates
    // instead of overflowing.
    for (const Candidate& c : candidates) {
        result.matched_.push_back(c.node);
        result.matchedTotal_ = saturatingAdd(result.matchedTotal_, c.rank);
    }

    // Largest first; the dates found travel with their entries.
    const std::size_t keep = std::min(candidates.size(), query.top.value_or(candidates.size()));
    // When nothing is kept, order stays empty and the sorting and path building below are skipped.
    std::vector<std::uint32_t> order(keep == 0 ? 0 : candidates.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    auto larger = [&](std::uint32_t a, std::uint32_t b) {
        return candidates[a].rank > candidates[b].rank;
    };
    // Only the first keep, and whatever ties with the last of them, need sorting.
    std::size_t sorted = order.size();
    if (keep > 0 && keep < order.size()) {
        // nth_element puts the keep-th largest rank at position keep-1, and partition then gathers
        // every index ranked at least that high, so all ties with the last kept entry get sorted.
        // For ranks 9, 7, 7, 7, 3 with keep 2, last is 7 and sorted is 4, which leaves the 3
        // unsorted.
        std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep - 1),
                         order.end(), larger);
        const std::int64_t last = candidates[order[keep - 1]].rank;
        sorted = static_cast<std::size_t>(
            std::partition(order.begin(), order.end(),
                           [&](std::uint32_t i) { return candidates[i].rank >= last; }) -
            order.begin());
    }
    // std::sort is not stable, so equal ranks come out in any order; the pass below sets their
    // order by path.
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(sorted), larger);
    stop.throwIfRequested();
    // Entries of one size go by their paths as written; only the runs that reach into the
    // kept part need their paths.
    std::vector<std::pair<std::string, std::uint32_t>> run;
    // Walks runs of equal rank that start inside the kept part. A run may reach past keep up to
    // sorted, so the entries kept from a tie are those with the smallest paths.
    for (std::size_t a = 0; a < keep;) {
        std::size_t b = a + 1;
        while (b < sorted && candidates[order[b]].rank == candidates[order[a]].rank) {
            ++b;
        }
        if (b - a > 1) {
            run.clear();
            run.reserve(b - a);
            for (std::size_t k = a; k < b; ++k) {
                std::string path;
                // Paths are escaped as the TSV output writes them, and sorting the pairs compares
                // them byte by byte.
                result.appendPath(candidates[order[k]].node, path, true);
                run.emplace_back(std::move(path), order[k]);
                if ((k & 4095) == 0) {
                    stop.throwIfRequested();
                }
            }
            std::sort(run.begin(), run.end());
            for (std::size_t k = a; k < b; ++k) {
                order[k] = run[k - a].second;
            }
        }
        a = b;
    }
    // The cut is made after the tie pass, so it falls between path-sorted entries.
    order.resize(keep);

    result.rows_.reserve(keep);
    for (const std::uint32_t i : order) {
        result.rows_.push_back(
            {candidates[i].node, query.olderThan ? times[i] : std::optional<std::int64_t>()});
    }
    if (!query.olderThan) {
        // Without olderThan, times are read only for the kept rows, in row order.
        std::vector<std::uint32_t> nodes;
        nodes.reserve(keep);
        for (const FileSearchResult::Row& row : result.rows_) {
            nodes.push_back(row.node);
        }
        const auto listed = result.subtree_->source.modified(reader, nodes, stop);
        for (std::size_t i = 0; i < listed.size(); ++i) {
            result.rows_[i].modified = listed[i];
        }
    }
    return result;
}

} // namespace tarnwick
