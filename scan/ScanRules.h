#pragma once

#include "platform/FolderReader.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What a scan leaves out: entries matching an exclude pattern, and with oneFileSystem the
// contents of folders on another file system than the scanned folder's.
//
// Patterns are shell globs (fnmatch). One without "/" matches an entry's name at any depth;
// one with "/" matches the entry's path relative to the scanned folder, where "*" does not
// match "/" and a leading "/" only anchors it there ("/build" is the scanned folder's own
// child). A trailing "/" makes a pattern match folders only.
class ScanRules {
public:
    // Throws Error with a one-line reason for an empty pattern or one that names no entry.
    void addExclude(const std::string& pattern);
    void setOneFileSystem(bool on) { oneFileSystem_ = on; }

    bool oneFileSystem() const { return oneFileSystem_; }
    bool hasExcludes() const { return !patterns_.empty(); }
    bool needsPaths() const { return anyByPath_; }

    // Whether the entry name inside the folder at relativeFolder (its path relative to the
    // scanned folder, empty for the scanned folder itself) is left out.
    bool excludes(std::string_view relativeFolder, std::string_view name, bool isFolder) const;

    // Drops the excluded entries from listing, keeping the order of the rest.
    void filter(std::string_view relativeFolder, FolderListing& listing) const;

private:
    struct Pattern {
        std::string glob;
        bool byPath = false;
        bool foldersOnly = false;
    };

    std::vector<Pattern> patterns_;
    bool anyByPath_ = false;
    bool oneFileSystem_ = false;
};

} // namespace tarnwick
