#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

enum class EntryKind : std::uint8_t { Folder, File };

// The folder rule, the same for every view: a row is a folder when another row names it as
// its parent, or when its FILENAME is a path (holds a "/", as every folder row a scan
// writes: its full path). The snapshot's root is a folder whatever its name. This half
// needs only the name; readers add the other.
inline bool namedAsFolder(std::string_view filename) {
    return filename.find('/') != std::string_view::npos;
}

// The entry's own name: a folder's last path part (its whole name when that part would be
// empty or it holds no "/"), a file's whole name.
inline std::string_view entryName(std::string_view filename, EntryKind kind) {
    if (kind == EntryKind::File) {
        return filename;
    }
    const std::size_t slash = filename.rfind('/');
    return slash == std::string_view::npos || slash + 1 == filename.size()
               ? filename
               : filename.substr(slash + 1);
}

// One row of FILELIST, its kind by the folder rule.
struct StoredEntry {
    std::int64_t id = 0;
    std::int64_t parentId = 0;
    std::int64_t dirCount = 0;
    std::int64_t fileCount = 0;
    std::int64_t size = 0;
    // The space allocated on disk (DISKSIZE); empty when the snapshot does not record it.
    std::optional<std::int64_t> diskSize;
    // The link count (LINKS): above 1 for a hard-linked file whose inode counts once.
    std::int64_t links = 1;
    std::string filename;
    EntryKind kind = EntryKind::File;

    std::string_view name() const { return entryName(filename, kind); }
};

} // namespace tarnwick
