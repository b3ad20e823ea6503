#include "scan/Scanner.h"

#include "platform/Error.h"
#include "platform/Saturating.h"
#include "scan/ReadAheadSource.h"
#include "scan/SequentialSource.h"

#include <algorithm>
#include <limits>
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

// Totals stop at the ends of the 64-bit range: two files of 2^62 bytes are not negative.
void add(FolderTotals& into, const FolderTotals& more) {
    into.folders = saturatingAdd(into.folders, more.folders);
    into.files = saturatingAdd(into.files, more.files);
    into.bytes = saturatingAdd(into.bytes, more.bytes);
    into.errors = saturatingAdd(into.errors, more.errors);
    into.diskBytes = saturatingAdd(into.diskBytes, more.diskBytes);
}

// What a folder whose totals were written adds to its parent's.
FolderTotals handedUp(const FolderTotals& done) {
    return {saturatingAdd(done.folders, 1), done.files, done.bytes, done.errors, done.diskBytes};
}

FolderTotals negated(const FolderTotals& t) {
    return {-t.folders, -t.files, -t.bytes, -t.errors, -t.diskBytes};
}

FolderTotalsRow totalsRow(std::int32_t id, const FolderTotals& t) {
    return FolderTotalsRow{id,         t.bytes, low32(t.folders), low32(t.files), low32(t.errors),
                           t.diskBytes};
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
    afterSinkCall();
    observer_.yieldPoint(counters());
    lastYield_ = std::chrono::steady_clock::now();
    rowsSinceClock_ = 0;
}

std::int32_t Scanner::InsertEntry(std::string_view name, std::int32_t parentId,
                                  std::int32_t fileCount, const ProbedEntry& probe,
                                  std::int64_t diskSize, std::uint32_t links) {
    LAstFileID = increment(LAstFileID);
    const std::int32_t id = LAstFileID;
    try {
        // Nothing found: no size, no date, never another entry's.
        sink_.insertEntry(EntryRow{id, parentId, name, fileCount, probe.found ? probe.size : 0,
                                   probe.hasDate, probe.localSeconds, diskSize, links});
    } catch (const std::exception&) {
        // The row is missing; its id stays used and the walk goes on.
    }
    afterSinkCall();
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
    frame.totals.errors = saturatingAdd(frame.totals.errors, 1);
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
    // One path for the whole walk: a subfolder's is its parent's plus its name.
    if (frames_.empty()) {
        path_ = frame.record.path;
    } else {
        path_.resize(frames_.back().pathLength);
        if (path_.empty() || path_.back() != '/') {
            path_.push_back('/');
        }
        path_.append(frame.record.path);
    }
    frame.pathLength = path_.size();
    frame.parentId = parentId;
    TotalDirs = increment(TotalDirs);
    observer_.folderEntered(path_);
    // Folders are never counted as shared inodes, as du does not; their link counts say
    // nothing about hard links.
    const ProbedEntry& own = frame.record.probe;
    frame.ownDisk = own.found ? frame.record.ownDiskSize : 0;
    frame.totals.diskBytes = frame.ownDisk;
    frame.id = InsertEntry(path_, parentId, 1, own, frame.ownDisk);
    frame.subfoldersLeft = frame.record.subfolderCount;
    if (frame.record.probe.failed) {
        countError(frame);
    }
    if (frame.record.state == FolderRecord::State::Unlistable) {
        // Neither its subfolders nor its files could be listed.
        countError(frame);
        countError(frame);
    }
    if (frame.record.state == FolderRecord::State::Unlistable ||
        frame.record.state == FolderRecord::State::OtherFileSystem) {
        observer_.folderNotRead(frame.id, path_, frame.record.state);
    }
    frames_.push_back(std::move(frame));
    return true;
}

std::int64_t Scanner::countedDisk(const FolderRecord& record, std::size_t i, std::size_t& extra,
                                  std::uint32_t& links) {
    links = 0;
    const ProbedEntry& probe = record.fileProbe(i);
    if (!probe.found) {
        return 0;
    }
    const std::vector<FileExtra>& extras = record.fileExtras;
    while (extra < extras.size() && extras[extra].index < i) {
        ++extra;
    }
    if (extra == extras.size() || extras[extra].index != i) {
        return std::int64_t{probe.blocks} * 512;
    }
    const FileExtra& more = extras[extra];
    if (more.links <= 1) {
        return more.diskSize;
    }
    links = more.links;
    return countedInodes_.insert(Inode{more.device, more.inode}).second ? more.diskSize : 0;
}

void Scanner::writeFiles(Frame& frame) {
    const FolderRecord& record = frame.record;
    std::size_t extra = 0;
    for (std::size_t i = 0; i < record.fileCount(); ++i) {
        if (stopRequested()) {
            return;
        }
        try {
            const ProbedEntry& probe = record.fileProbe(i);
            std::uint32_t links = 0;
            const std::int64_t disk = countedDisk(record, i, extra, links);
            InsertEntry(record.fileName(i), frame.id, 1, probe, disk, links);
            if (probe.failed) {
                // Its row stays, without size or date; the folder says that it is short.
                countError(frame);
            }
            frame.totals.files = saturatingAdd(frame.totals.files, 1);
            frame.totals.bytes = saturatingAdd(frame.totals.bytes, probe.found ? probe.size : 0);
            bytesWritten_ = saturatingAdd(bytesWritten_, probe.found ? probe.size : 0);
            frame.totals.diskBytes = saturatingAdd(frame.totals.diskBytes, disk);
        } catch (const std::exception&) {
            countError(frame);
        }
        TotalFiles = increment(TotalFiles);
    }
}

void Scanner::afterSinkCall() {
    settleLateFailures();
    if (!unsettled_.empty() && !sink_.totalsUnsettled()) {
        unsettled_.clear();
    }
}

void Scanner::passUp(std::int32_t parentId, const FolderTotals& change, std::int64_t ownErrors) {
    while (parentId != 0) {
        for (auto frame = frames_.rbegin(); frame != frames_.rend(); ++frame) {
            if (frame->id == parentId) {
                // Still being walked: its own totals write will carry the change.
                add(frame->totals, change);
                frame->ownErrors += ownErrors;
                return;
            }
        }
        auto it = unsettled_.find(parentId);
        if (it == unsettled_.end() || it->second.failed) {
            return;
        }
        Finished& parent = it->second;
        add(parent.totals, change);
        parent.ownErrors += ownErrors;
        // Its own errors already reached TotalErrors when its totals were accepted.
        TotalErrors = increment(TotalErrors, ownErrors);
        parent.changed = true;
        parentId = parent.parentId;
        ownErrors = 0;
    }
}

void Scanner::totalsFailed(std::int32_t id, Finished& folder, std::string reason) {
    folder.failed = true;
    folder.changed = false;
    folder.reason = std::move(reason);
    // Its row may hold totals accepted earlier, which its parent no longer counts and which
    // may include a child that failed since: it shows its first write, as any folder whose
    // totals failed. Nothing more can be done when even that is refused.
    try {
        sink_.updateTotals(FolderTotalsRow{id, folder.firstSize, 0, 1, 0, folder.firstDisk});
    } catch (const std::exception&) {
    }
    // Its own errors never reach TotalErrors; its parent counts one error instead of its totals,
    // and keeps the allocation its row still shows.
    TotalErrors = increment(TotalErrors, -folder.ownErrors);
    FolderTotals change = negated(handedUp(folder.totals));
    change.errors = saturatingAdd(change.errors, 1);
    change.diskBytes = saturatingAdd(change.diskBytes, folder.firstDisk);
    passUp(folder.parentId, change, 1);
}

void Scanner::settleLateFailures() {
    for (std::vector<LateTotalsFailure> late = sink_.takeLateFailures(); !late.empty();
         late = sink_.takeLateFailures()) {
        for (LateTotalsFailure& failure : late) {
            auto it = unsettled_.find(failure.id);
            if (it != unsettled_.end() && !it->second.failed) {
                totalsFailed(it->first, it->second, std::move(failure.reason));
            }
        }
        // Children before parents: a parent's rewrite then carries every change below it.
        for (auto it = unsettled_.rbegin(); it != unsettled_.rend(); ++it) {
            Finished& folder = it->second;
            if (!folder.changed || folder.failed) {
                continue;
            }
            folder.changed = false;
            try {
                sink_.updateTotals(totalsRow(it->first, folder.totals));
            } catch (const std::exception& e) {
                totalsFailed(it->first, folder, e.what());
            }
        }
    }
}

std::int32_t Scanner::ScanFolder(const std::string& path, std::int32_t parentId,
                                 FolderTotals& totals) {
    std::optional<ReadScope> scope;
    if (control_ != nullptr) {
        scope.emplace(*control_, path);
    }
    if (!readAhead_) {
        SequentialSource reader(path, scope ? &*scope : nullptr);
        return ScanFolder(reader, parentId, totals);
    }
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    ReadAheadSource ahead(
        path, workers, kReadAheadEntries,
        [this] {
            if (std::chrono::steady_clock::now() - lastYield_ >= kYieldInterval) {
                yieldNow();
            }
        },
        std::chrono::milliseconds(25), scope ? &*scope : nullptr, workers);
    return ScanFolder(ahead, parentId, totals);
}

std::int32_t Scanner::ScanFolder(FolderSource& source, std::int32_t parentId,
                                 FolderTotals& totals) {
    frames_.clear();
    stopped_ = false;
    unsettled_.clear();
    countedInodes_.clear();
    path_.clear();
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
            sink_.updateTotals(totalsRow(id, done));
            TotalErrors = increment(TotalErrors, frame.ownErrors);
            const ProbedEntry& probe = frame.record.probe;
            unsettled_[id] =
                Finished{frame.parentId, done,  frame.ownErrors, probe.found ? probe.size : 0,
                         frame.ownDisk,  false, false,           {}};
            written = true;
        } catch (const std::exception&) {
            if (frames_.size() == 1) {
                frames_.clear();
                throw;
            }
        }
        const std::int64_t ownDisk = frame.ownDisk;
        frames_.pop_back();
        if (frames_.empty()) {
            // The last write: what the sink finds failed only now counts as if it failed at once.
            // Totals written again go in a batch of their own, which may fail in turn.
            do {
                sink_.finish();
                settleLateFailures();
            } while (sink_.totalsUnsettled());
            const Finished root = unsettled_.at(id);
            unsettled_.clear();
            path_.clear();
            if (root.failed) {
                throw Error(root.reason);
            }
            totals = root.totals;
            return id;
        }
        Frame& parent = frames_.back();
        if (written) {
            add(parent.totals, handedUp(done));
        } else {
            // Its row keeps its first write, its own allocation.
            countError(parent);
            parent.totals.diskBytes = saturatingAdd(parent.totals.diskBytes, ownDisk);
        }
        afterSinkCall();
    }
}

} // namespace tarnwick
