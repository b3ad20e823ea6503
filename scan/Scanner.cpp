#include "scan/Scanner.h"

#include "platform/Error.h"
#include "platform/LocalTime.h"

#include <fcntl.h>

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

std::optional<EntryInfo> ProbeEntry(int dirFd, const char* name) {
    return probeAt(dirFd, name);
}

Scanner::Scanner(RowSink& sink, ScanObserver& observer) : sink_(sink), observer_(observer) {}

std::int32_t Scanner::InsertEntry(int dirFd, const char* probeName, std::string_view name,
                                  std::int32_t parentId, std::int32_t fileCount, std::int64_t& size,
                                  std::optional<EntryInfo>* info) {
    LAstFileID = increment(LAstFileID);
    const std::int32_t id = LAstFileID;
    try {
        std::optional<EntryInfo> probe = ProbeEntry(dirFd, probeName);
        std::string date;
        if (probe) {
            size = probe->size;
            date = dateText(toLocalTime(probe->modified));
        } else {
            // Nothing there any more: no size, no date, never another entry's.
            size = 0;
        }
        if (info != nullptr) {
            *info = probe;
        }
        sink_.insertEntry(EntryRow{id, parentId, name, fileCount, size, date});
    } catch (const std::exception&) {
        // The row is missing; its id stays used and the walk goes on.
    }
    observer_.rowWritten(counters());
    if (TotalFiles % 100 == 0) {
        sink_.checkpoint();
        observer_.yieldPoint(counters());
    }
    return id;
}

void Scanner::countError(Frame& frame) {
    ++frame.totals.errors;
    ++frame.ownErrors;
}

void Scanner::enterFolder(std::string path, int parentFd, const char* probeName,
                          std::int32_t parentId, const std::optional<std::uint64_t>& parentDevice) {
    TotalDirs = increment(TotalDirs);
    std::int64_t size = 0;
    std::optional<EntryInfo> info;
    std::int32_t id = InsertEntry(parentFd, probeName, path, parentId, 1, size, &info);

    Frame& frame = frames_.emplace_back();
    frame.path = std::move(path);
    frame.id = id;
    frame.device = info ? info->device : 0;

    int err = 0;
    frame.fd = parentDevice ? openSubfolder(parentFd, probeName, err) : openFolder(frame.path, err);
    if (!frame.fd) {
        // Neither its subfolders nor its files can be listed.
        countError(frame);
        countError(frame);
        return;
    }
    bool crossesDevice = !parentDevice || !info || info->device != *parentDevice;
    if (crossesDevice && isPseudoFileSystem(frame.fd.get())) {
        frame.fd.reset();
        return;
    }
    try {
        reader_.read(frame.fd.get(), frame.path, frame.listing);
    } catch (const Error&) {
        frame.fd.reset();
        countError(frame);
        countError(frame);
    }
}

void Scanner::writeFiles(Frame& frame) {
    for (size_t i = 0; i < frame.listing.fileCount(); ++i) {
        try {
            const char* name = frame.listing.file(i);
            std::int64_t size = 0;
            InsertEntry(frame.fd.get(), name, name, frame.id, 1, size);
            ++frame.totals.files;
            frame.totals.bytes += size;
        } catch (const std::exception&) {
            countError(frame);
        }
        TotalFiles = increment(TotalFiles);
    }
}

std::int32_t Scanner::ScanFolder(const std::string& path, std::int32_t parentId,
                                 FolderTotals& totals) {
    frames_.clear();
    enterFolder(path, AT_FDCWD, path.c_str(), parentId, std::nullopt);
    for (;;) {
        Frame& frame = frames_.back();
        if (frame.nextFolder < frame.listing.folderCount()) {
            const char* name = frame.listing.folder(frame.nextFolder++);
            enterFolder(childPath(frame.path, name), frame.fd.get(), name, frame.id, frame.device);
            continue;
        }
        writeFiles(frame);
        frame.fd.reset();
        frame.listing.clear();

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
