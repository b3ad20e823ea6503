#include "scan/Scanner.h"

#include "platform/Error.h"
#include "scan/ParallelReader.h"
#include "scan/TreeReader.h"

#include <algorithm>
#include <optional>
#include <thread>

namespace tarnwick {

namespace {

// Counters and ids are 32-bit: they wrap rather than overflow.
std::int32_t increment(std::int32_t value, std::int64_t by = 1) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) +
                                     static_cast<std::uint32_t>(by));
}

std::int32_t low32(std::int64_t value) {
    return static_cast<std::int32_t>(value);
}

} // namespace

Scanner::Scanner(RowSink& sink, ScanObserver& observer, bool readAhead, const ScanControl* control)
    : sink_(sink), observer_(observer), readAhead_(readAhead), control_(control) {}

bool Scanner::stopRequested() {
    if (!stopped_ && control_ != nullptr && control_->stop != nullptr &&
        control_->stop->stopRequested()) {
        stopped_ = true;
    }
    return stopped_;
}

void Scanner::yieldNow() {
    sink_.checkpoint();
    observer_.yieldPoint(counters());
    lastYield_ = std::chrono::steady_clock::now();
    rowsSinceClock_ = 0;
}

std::int32_t Scanner::InsertEntry(std::string_view name, std::int32_t parentId,
                                  std::int32_t fileCount, const ProbedEntry& probe) {
    LAstFileID = increment(LAstFileID);
    const std::int32_t id = LAstFileID;
    try {
        // Nothing found: no size, no date, never another entry's.
        sink_.insertEntry(EntryRow{id, parentId, name, fileCount, probe.found ? probe.size : 0,
                                   probe.hasDate, probe.localSeconds});
    } catch (const std::exception&) {
        // The row is missing; its id stays used and the walk goes on.
    }
    observer_.rowWritten(counters());
    if (TotalFiles % 100 == 0) {
        yieldNow();
    } else if (++rowsSinceClock_ >= 64) {
        rowsSinceClock_ = 0;
        if (std::chrono::steady_clock::now() - lastYield_ >= kYieldInterval) {
            yieldNow();
        }
    }
    return id;
}

void Scanner::countError(Frame& frame) {
    ++frame.totals.errors;
    ++frame.ownErrors;
}

bool Scanner::enterFolder(FolderSource& source, std::int32_t parentId) {
    // The scanned folder's row is always written: a snapshot opens at it.
    if (!frames_.empty() && stopRequested()) {
        return false;
    }
    Frame frame;
    if (!source.next(frame.record)) {
        throw Error("The folder reader ended before the walk did");
    }
    if (frame.record.state == FolderRecord::State::Stopped) {
        stopped_ = true;
        if (!frames_.empty()) {
            return false;
        }
        // What was read of it is not all there is: it is written without contents.
        frame.record.subfolderCount = 0;
        frame.record.listing.clear();
        frame.record.fileProbes.clear();
    }
    TotalDirs = increment(TotalDirs);
    frame.id = InsertEntry(frame.record.path, parentId, 1, frame.record.probe);
    frame.subfoldersLeft = frame.record.subfolderCount;
    if (frame.record.state == FolderRecord::State::Unlistable) {
        // Neither its subfolders nor its files could be listed.
        countError(frame);
        countError(frame);
    }
    frames_.push_back(std::move(frame));
    return true;
}

void Scanner::writeFiles(Frame& frame) {
    const FolderRecord& record = frame.record;
    for (std::size_t i = 0; i < record.fileCount(); ++i) {
        if (stopRequested()) {
            return;
        }
        try {
            const ProbedEntry& probe = record.fileProbe(i);
            InsertEntry(record.fileName(i), frame.id, 1, probe);
            ++frame.totals.files;
            frame.totals.bytes += probe.found ? probe.size : 0;
        } catch (const std::exception&) {
            countError(frame);
        }
        TotalFiles = increment(TotalFiles);
    }
}

std::int32_t Scanner::ScanFolder(const std::string& path, std::int32_t parentId,
                                 FolderTotals& totals) {
    std::optional<ReadScope> scope;
    if (control_ != nullptr) {
        scope.emplace(*control_, path);
    }
    if (!readAhead_) {
        TreeReader reader(path, scope ? &*scope : nullptr);
        return ScanFolder(reader, parentId, totals);
    }
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    ParallelReader ahead(
        path, workers, kReadAheadEntries,
        [this] {
            if (std::chrono::steady_clock::now() - lastYield_ >= kYieldInterval) {
                yieldNow();
            }
        },
        std::chrono::milliseconds(25), scope ? &*scope : nullptr);
    return ScanFolder(ahead, parentId, totals);
}

std::int32_t Scanner::ScanFolder(FolderSource& source, std::int32_t parentId,
                                 FolderTotals& totals) {
    frames_.clear();
    stopped_ = false;
    lastYield_ = std::chrono::steady_clock::now();
    enterFolder(source, parentId);
    for (;;) {
        Frame& frame = frames_.back();
        if (frame.subfoldersLeft > 0 && !stopped_) {
            --frame.subfoldersLeft;
            enterFolder(source, frame.id);
            continue;
        }
        if (!stopped_) {
            writeFiles(frame);
        }

        const FolderTotals done = frame.totals;
        const std::int32_t id = frame.id;
        bool written = false;
        try {
            sink_.updateTotals(FolderTotalsRow{id, done.bytes, low32(done.folders),
                                               low32(done.files), low32(done.errors)});
            TotalErrors = increment(TotalErrors, frame.ownErrors);
            written = true;
        } catch (const std::exception&) {
            if (frames_.size() == 1) {
                frames_.clear();
                throw;
            }
        }
        frames_.pop_back();
        if (frames_.empty()) {
            totals = done;
            return id;
        }
        Frame& parent = frames_.back();
        if (written) {
            parent.totals.folders += done.folders + 1;
            parent.totals.files += done.files;
            parent.totals.errors += done.errors;
            parent.totals.bytes += done.bytes;
        } else {
            countError(parent);
        }
    }
}

} // namespace tarnwick
