#include "compare/PreviousScan.h"

#include "compare/SnapshotCatalogue.h"
#include "store/SnapshotInfo.h"
#include "store/SnapshotReader.h"

namespace tarnwick {

namespace {

// A glance at a small table: enough for the information and the root's row, never a scan of
// a hostile file's endless view.
constexpr std::uint64_t kLookWork = 2'000'000;

} // namespace

PastScan readPastScan(const std::string& path) {
    try {
        SnapshotReader reader(path, kLookWork);
        const SnapshotInfo info = reader.info();
        PastScan past;
        past.root = info.root;
        past.options = info.options;
        past.complete = info.complete;
        past.entries = info.entries;
        if (info.started) {
            past.started = isoSeconds(*info.started);
        }
        if (info.finished) {
            past.finished = isoSeconds(*info.finished);
        }
        past.bytes = reader.root().size;
        return past;
    } catch (const std::exception&) {
        // A snapshot whose rows cannot be read is no measure of the next scan.
        return PastScan();
    }
}

std::optional<ScanBaseline> previousScanOf(const std::string& folder, const std::string& root,
                                           const std::string& options) {
    std::string listed = folder;
    if (!listed.empty() && listed.back() != '/') {
        listed.push_back('/');
    }
    SnapshotCatalogue catalogue(listed);
    try {
        catalogue.refresh();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::vector<PastScan> past;
    past.reserve(catalogue.size());
    for (const std::string& path : catalogue.paths()) {
        past.push_back(readPastScan(path));
    }
    return baselineOf(past, root, options);
}

} // namespace tarnwick
