#pragma once

#include "platform/FolderReader.h"
#include "platform/UniqueFd.h"
#include "scan/FolderRecord.h"
#include "scan/ScanControl.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// Names packed one after another, each ending in NUL.
struct NameList {
    std::string names;
    std::vector<std::uint32_t> offsets;
    std::size_t size() const { return offsets.size(); }
    const char* operator[](std::size_t i) const { return names.data() + offsets[i]; }
};

// Reads a tree's folders in walking order: each folder opened relative to its parent's
// descriptor, listed once, every file in it probed once, links never followed. Folders on
// kernel pseudo file systems are not descended. Keeps one descriptor per level of depth and
// the names of the subfolders still to read, nothing more (no paths: records carry names).
class SequentialSource : public FolderSource {
public:
    // scope (not owned, may be null) leaves entries out and stops the reading.
    explicit SequentialSource(std::string rootPath, const ReadScope* scope = nullptr);
    bool next(FolderRecord& record) override;

private:
    struct Level {
        UniqueFd fd;
        std::uint64_t device = 0;
        NameList subfolders;
        std::size_t next = 0;
        std::size_t relativeLength = 0; // of relative_ while its subfolders are read
    };

    void visit(int parentFd, const char* name, const std::optional<std::uint64_t>& parentDevice,
               FolderRecord& record);

    std::string rootPath_;
    const ReadScope* scope_ = nullptr;
    bool started_ = false;
    std::vector<Level> levels_;
    // The folder being read, below the root; kept only when the scope matches paths.
    std::string relative_;
    FolderReader reader_;
    FolderListing listing_;
};

// The probe of name in dirFd (or of a path, with AT_FDCWD), with its local date. A probe that
// fails for another reason than the entry having gone is marked failed. clock (may be null)
// is the calling thread's; info (may be null) receives everything the probe read.
ProbedEntry ProbeEntry(int dirFd, const char* name, std::uint64_t* device = nullptr,
                       LocalClockCache* clock = nullptr, EntryInfo* info = nullptr);

// Reads one folder into record: its own probe (name in parentFd; without a parent device, name
// is the root's path), its listing and every file probed; record.path gets name. Returns the
// folder's descriptor when it has subfolders to read, with their names and its device. With a
// scope, excluded entries are left out of the listing (relativeFolder is the folder's path below
// the root, needed only when the scope matches paths), a folder on another file system is
// Skipped when the scope asks for one, and a stop leaves the record Stopped.
UniqueFd readFolder(FolderReader& reader, FolderListing& scratch, int parentFd, const char* name,
                    const std::optional<std::uint64_t>& parentDevice, FolderRecord& record,
                    NameList& subfolders, std::uint64_t& device, const ReadScope* scope = nullptr,
                    std::string_view relativeFolder = {});

} // namespace tarnwick
