/*
 * Reads what a search below one entry needs from a snapshot. load hands the subtree to loadSubtree
 * and keeps it; modified then maps chosen node indexes of that tree to their stored FILEDATETIME
 * values. modified pairs each node's id with its place and sorts the pairs. It then runs one range
 * query when many ids lie close together, or one query per distinct id otherwise, and writes each
 * time to every place that asked for that id. Database failures are rethrown naming the snapshot's
 * path, and the stop token is checked along the way and once more at the end.
 */
#include "store/EntrySearch.h"

#include "platform/Error.h"
#include "store/SnapshotReader.h"
#include "store/Statement.h"
#include "store/SubtreeLoader.h"

#include <algorithm>

namespace tarnwick {

namespace {

// A time stored as text or a blob is no time; a real one counts by its whole seconds.
constexpr const char* kDateValue = "CASE typeof(FILEDATETIME) WHEN 'integer' THEN FILEDATETIME "
                                   "WHEN 'real' THEN CAST(FILEDATETIME AS INTEGER) END";

// Below this many, looking each one up costs less than a pass over their span.
constexpr std::size_t kOneByOne = 256;

} // namespace

EntrySearchSource EntrySearchSource::load(SnapshotReader& reader, const StoredEntry& top,
                                          const Cancellation& stop) {
    EntrySearchSource source;
    source.tree_ = loadSubtree(reader, top, stop);
    return source;
}

std::vector<std::optional<std::int64_t>>
EntrySearchSource::modified(SnapshotReader& reader, std::span<const std::uint32_t> nodes,
                            const Cancellation& stop) const {
    std::vector<std::optional<std::int64_t>> times(nodes.size());
    if (nodes.empty()) {
        return times;
    }
    // (id, place in nodes), by id: a row read finds the places that asked for it.
    std::vector<std::pair<std::int64_t, std::size_t>> wanted;
    wanted.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        wanted.emplace_back(tree_.node(nodes[i]).id, i);
    }
    // Sorting by id, then place, puts duplicate ids side by side, so both paths below serve them
    // from one row; the lower_bound search in the span path needs this order.
    std::sort(wanted.begin(), wanted.end());
    try {
        // wanted is not empty here, since an empty nodes returned above.
        const std::int64_t lo = wanted.front().first;
        const std::int64_t hi = wanted.back().first;
        // A span much wider than the subtree would read rows that are not in it.
        const bool onePass = wanted.size() > kOneByOne &&
                             static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) <
                                 4 * static_cast<std::uint64_t>(tree_.size()) + 1024;
        // Example: 1000 nodes of a 1000-node tree with ids 5000 to 8000 give 3000 < 4 * 1000 +
        // 1024, so one pass. Subtracting as unsigned keeps hi - lo exact even when lo is negative.
        if (onePass) {
            Statement span(reader.connection(),
                           std::string("SELECT FILEID, ") + kDateValue +
                               " FROM FILELIST WHERE FILEID BETWEEN :LO AND :HI");
            span.setInt64("LO", lo);
            span.setInt64("HI", hi);
            unsigned rows = 0;
            for (span.open(); !span.eof(); span.next()) {
                // rows & 4095 is zero at 4096, 8192 and so on, so the stop token is checked every
                // 4096 rows.
                if ((++rows & 4095) == 0) {
                    stop.throwIfRequested();
                }
                // A NULL from the CASE (text, blob or no time) leaves those places unknown.
                if (span.isNull(1)) {
                    continue;
                }
                const std::int64_t id = span.asInt64(0);
                // The pair (id, 0) sorts before every pair with that id, so at lands on the first
                // place wanting it; a row in the span that no node asked for finds none.
                auto at = std::lower_bound(wanted.begin(), wanted.end(),
                                           std::pair<std::int64_t, std::size_t>(id, 0));
                for (; at != wanted.end() && at->first == id; ++at) {
                    // If FILEID repeats in the table, the first row read wins.
                    if (!times[at->second]) {
                        times[at->second] = span.asInt64(1);
                    }
                }
            }
            span.close();
        } else {
            Statement one(reader.connection(), std::string("SELECT ") + kDateValue +
                                                   " FROM FILELIST WHERE FILEID = :ID");
            std::int64_t last = 0;
            std::optional<std::int64_t> lastTime;
            for (std::size_t i = 0; i < wanted.size(); ++i) {
                // The stop token is checked every 256 ids, at i = 255, 511 and so on.
                if ((i & 255) == 255) {
                    stop.throwIfRequested();
                }
                // Sorted ids make a repeat follow its first, which reuses lastTime without another
                // query.
                if (i == 0 || wanted[i].first != last) {
                    last = wanted[i].first;
                    one.setInt64("ID", last);
                    one.open();
                    lastTime.reset();
                    // A missing row or a time that is not a number leaves lastTime empty.
                    if (!one.eof() && !one.isNull(0)) {
                        lastTime = one.asInt64(0);
                    }
                    one.close();
                }
                times[wanted[i].second] = lastTime;
            }
        }
    } catch (const Error&) {
        rethrowNaming(reader.path());
    }
    // A stop asked after the last periodic check still ends the call with Cancelled instead of
    // returning times.
    stop.throwIfRequested();
    return times;
}

} // namespace tarnwick
