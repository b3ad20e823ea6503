/*
 * Reads a folder tree one folder per next() call, depth first: the first call reads the root by
 * its path, and each later call reads the next unread subfolder of the deepest open level, opened
 * relative to that level's descriptor. readFolder fills a FolderRecord with the folder's own
 * probe, its listing and its file probes, and hands back a descriptor and subfolder names only
 * when there is something below to read. visit pushes that as a Level, and next pops a level once
 * all its names are used, so the stack holds one descriptor per open depth. A ReadScope, when
 * given, can stop a folder, filter its listing or refuse another file system.
 */
#include "scan/SequentialSource.h"

#include "platform/Error.h"
#include "platform/LocalTime.h"

#include <fcntl.h>

#include <algorithm>
#include <limits>

namespace tarnwick {

namespace {

// With no info the entry is not found, and it is marked failed only when err does not say the
// entry vanished. Blocks are the disk size in 512-byte units, a negative size counted as 0 and the
// result capped at kManyBlocks: a diskSize of 4096 gives 8.
ProbedEntry probed(const std::optional<EntryInfo>& info, int err, std::uint64_t* device,
                   LocalClockCache* clock, EntryInfo* full = nullptr) {
    ProbedEntry entry;
    if (!info) {
        entry.failed = !entryVanished(err);
        return entry;
    }
    entry.found = true;
    entry.size = info->size;
    entry.blocks = static_cast<std::uint32_t>(std::min<std::int64_t>(
        std::max<std::int64_t>(info->diskSize, 0) / 512, ProbedEntry::kManyBlocks));
    // The caller's clock cache is used when given, else localClockSeconds converts directly; when
    // neither gives seconds, the entry has no date.
    const std::optional<std::int64_t> seconds =
        clock != nullptr ? clock->seconds(info->modified) : localClockSeconds(info->modified);
    if (seconds) {
        entry.hasDate = true;
        entry.localSeconds = *seconds;
    }
    if (device != nullptr) {
        *device = info->device;
    }
    if (full != nullptr) {
        *full = *info;
    }
    return entry;
}

} // namespace

ProbedEntry ProbeEntry(int dirFd, const char* name, std::uint64_t* device, LocalClockCache* clock,
                       EntryInfo* full) {
    int err = 0;
    std::optional<EntryInfo> info = probeAt(dirFd, name, &err);
    return probed(info, err, device, clock, full);
}

UniqueFd readFolder(FolderReader& reader, FolderListing& scratch, int parentFd, const char* name,
                    const std::optional<std::uint64_t>& parentDevice, FolderRecord& record,
                    NameList& subfolders, std::uint64_t& device, const ReadScope* scope,
                    std::string_view relativeFolder) {
    // Every output is reset first, so an early return leaves only what was read up to that point,
    // with no subfolder names.
    record.clear();
    subfolders.names.clear();
    subfolders.offsets.clear();
    device = 0;
    record.path = name;
    // The walk's root is probed as named (a link is not followed, though it is listed); a
    // subfolder opened without following links is probed through its descriptor, which
    // spares the kernel a second lookup of its name.
    const bool isRoot = !parentDevice;
    EntryInfo own;
    if (isRoot) {
        record.probe = ProbeEntry(parentFd, name, &device, &reader.localClock(), &own);
    }
    if (scope != nullptr && scope->stopRequested()) {
        record.state = FolderRecord::State::Stopped;
        return UniqueFd();
    }

    int err = 0;
    UniqueFd fd = isRoot ? openFolder(record.path, err) : openSubfolder(parentFd, name, err);
    if (!isRoot) {
        if (fd) {
            int statErr = 0;
            std::optional<EntryInfo> info = probeOpen(fd.get(), &statErr);
            record.probe = probed(info, statErr, &device, &reader.localClock(), &own);
        } else {
            record.probe = ProbeEntry(parentFd, name, &device, &reader.localClock(), &own);
        }
    }
    // own is filled only by a probe that found the entry; otherwise the folder's own allocation
    // counts as 0.
    record.ownDiskSize = record.probe.found ? own.diskSize : 0;
    if (!fd) {
        record.state = FolderRecord::State::Unlistable;
        return UniqueFd();
    }
    // The root, and a folder whose probe failed, always count as crossing a device; a folder on
    // its parent's device skips the pseudo file system check.
    const bool crossesDevice = !parentDevice || !record.probe.found || device != *parentDevice;
    if (scope != nullptr && scope->outsideFileSystem(fd.get())) {
        record.state = FolderRecord::State::OtherFileSystem;
        return UniqueFd();
    }
    if (crossesDevice && isPseudoFileSystem(fd.get())) {
        record.state = FolderRecord::State::Skipped;
        return UniqueFd();
    }
    // The reader takes the scope's stop flag (none without a scope) so a long listing can be
    // abandoned; a read that throws Error leaves the folder Unlistable.
    reader.setStopFlag(scope != nullptr ? scope->stopFlag() : nullptr);
    try {
        reader.read(fd.get(), record.path, scratch);
    } catch (const Error&) {
        record.state = FolderRecord::State::Unlistable;
        return UniqueFd();
    }
    if (scope != nullptr) {
        if (scope->stopRequested() || !scope->filter(relativeFolder, scratch)) {
            record.state = FolderRecord::State::Stopped;
            return UniqueFd();
        }
    }
    // The listing moves into the record: a huge folder's names are held once, not twice.
    record.listing = std::move(scratch);
    // The moved-from scratch is reset so the next readFolder call starts from an empty listing.
    scratch = FolderListing();
    const FolderListing& listing = record.listing;
    record.subfolderCount = listing.folderCount();
    record.fileProbes.resize(listing.fileCount());
    for (std::size_t i = 0; i < listing.fileCount(); ++i) {
        // Stop is checked before each file probe, so in a huge folder it takes effect between
        // files rather than after all of them.
        if (scope != nullptr && scope->stopRequested()) {
            record.state = FolderRecord::State::Stopped;
            return UniqueFd();
        }
        EntryInfo info;
        ProbedEntry& probe = record.fileProbes[i];
        probe = ProbeEntry(fd.get(), listing.file(i), nullptr, &reader.localClock(), &info);
        // A file with several links, or whose block count hit the cap, gets a FileExtra with its
        // inode and exact diskSize, so counting can share one allocation among its links and use
        // the full size; links above the uint32 range are clamped.
        if (probe.found && (info.links > 1 || probe.blocks == ProbedEntry::kManyBlocks)) {
            const auto links = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(info.links, std::numeric_limits<std::uint32_t>::max()));
            record.fileExtras.push_back(
                FileExtra{i, info.device, info.inode, links, info.diskSize});
        }
    }
    // No subfolders: no descriptor goes back, so the caller pushes no level for a folder with
    // nothing below it.
    if (listing.folderCount() == 0) {
        return UniqueFd();
    }
    // Each offset is taken before its name is appended: names "a" and "bc" give "a\0bc\0" with
    // offsets 0 and 2.
    for (std::size_t i = 0; i < listing.folderCount(); ++i) {
        subfolders.offsets.push_back(static_cast<std::uint32_t>(subfolders.names.size()));
        subfolders.names.append(listing.folder(i));
        subfolders.names.push_back('\0');
    }
    if (!record.probe.found) {
        device = 0;
    }
    return fd;
}

SequentialSource::SequentialSource(std::string rootPath, const ReadScope* scope)
    : rootPath_(std::move(rootPath)), scope_(scope) {}

bool SequentialSource::next(FolderRecord& record) {
    // The root is opened relative to the working directory with no parent device, and next returns
    // true even when the root cannot be read, so the root's record always comes out.
    if (!started_) {
        started_ = true;
        visit(AT_FDCWD, rootPath_.c_str(), std::nullopt, record);
        return true;
    }
    // Used-up levels are popped until one still has a name; false comes only when every level is
    // done.
    while (!levels_.empty()) {
        Level& level = levels_.back();
        if (level.next < level.subfolders.size()) {
            const char* name = level.subfolders[level.next++];
            if (scope_ != nullptr && scope_->needsPaths()) {
                // The path is cut back to this level's saved length before the name is added: with
                // relative_ at "a/b" and name "c" it becomes "a/b/c", and at the root level it is
                // just "c". Without a scope that needs paths, relative_ stays empty.
                relative_.resize(level.relativeLength);
                if (!relative_.empty()) {
                    relative_.push_back('/');
                }
                relative_ += name;
            }
            // visit() may add a level: take what it needs from this one first.
            UniqueFd fd;
            if (level.next == level.subfolders.size()) {
                // Its last subfolder: nothing else opens from this folder, so its descriptor
                // goes now and a deep chain of folders holds one or two at a time.
                fd = std::move(level.fd);
            }
            // When the level's descriptor was moved out, fd keeps it open through visit and closes
            // it on return.
            const int parentFd = fd ? fd.get() : level.fd.get();
            const std::uint64_t device = level.device;
            visit(parentFd, name, device, record);
            return true;
        }
        levels_.pop_back();
    }
    return false;
}

void SequentialSource::visit(int parentFd, const char* name,
                             const std::optional<std::uint64_t>& parentDevice,
                             FolderRecord& record) {
    Level level;
    level.fd = readFolder(reader_, listing_, parentFd, name, parentDevice, record, level.subfolders,
                          level.device, scope_, relative_);
    if (level.fd) {
        // relativeLength records this folder's own path below the root, which its subfolders cut
        // back to before appending their names.
        level.relativeLength = relative_.size();
        levels_.push_back(std::move(level));
    }
}

} // namespace tarnwick
