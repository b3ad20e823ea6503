#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

// What one probe found of an entry itself.
struct ProbedEntry {
    bool found = false;
    std::int64_t size = 0;
    bool hasDate = false;
    // Local last-write time as seconds on the local clock (see localClockSeconds).
    std::int64_t localSeconds = 0;
};

// Everything the walk needs of one folder, read from the file system in one go: its own
// probe, whether it could be listed, how many subfolders follow it, and its files probed.
struct FolderRecord {
    enum class State {
        Listed,
        Unlistable, // neither its subfolders nor its files could be listed
        Skipped,    // a kernel pseudo file system: not descended, no error
    };

    struct File {
        std::uint32_t nameOffset = 0;
        ProbedEntry probe;
    };

    std::string path;
    ProbedEntry probe;
    State state = State::Listed;
    std::size_t subfolderCount = 0;
    std::string names; // file names, each ending in NUL
    std::vector<File> files;

    const char* fileName(const File& file) const { return names.data() + file.nameOffset; }
    // How much the record holds, for bounding what is read ahead.
    std::size_t weight() const { return 1 + files.size(); }
    void clear() {
        path.clear();
        probe = ProbedEntry();
        state = State::Listed;
        subfolderCount = 0;
        names.clear();
        files.clear();
    }
};

// Hands out the folders of a tree in walking order: a folder before its subfolders, each
// subfolder with its whole subtree, in listing order.
class FolderSource {
public:
    virtual ~FolderSource() = default;
    // False when the tree is done.
    virtual bool next(FolderRecord& record) = 0;
};

} // namespace tarnwick
