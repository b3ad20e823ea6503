#pragma once

#include "platform/FolderReader.h"
#include "scan/StopToken.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tarnwick {

// What a scan leaves out: entries matching an exclude pattern, and with oneFileSystem the
// contents of folders on another file system than the scanned folder's.
//
// Patterns are shell globs (fnmatch). One without "/" matches an entry's name at any depth;
// one with "/" matches the entry's path relative to the scanned folder, where "*" does not
// match "/" and a leading "/" only anchors it there ("/build" is the scanned folder's own
// child). A trailing "/" makes a pattern match folders only. Patterns without wildcards are
// looked up, so a long list of names costs about what one does.
class ScanRules {
public:
    // Throws Error with a one-line reason for an empty pattern or one that names no entry.
    void addExclude(const std::string& pattern);
    void setOneFileSystem(bool on) { oneFileSystem_ = on; }

    bool oneFileSystem() const { return oneFileSystem_; }
    bool hasExcludes() const { return count_ > 0; }
    bool needsPaths() const { return anyByPath_; }

    // Whether the entry name inside the folder at relativeFolder (its path relative to the
    // scanned folder, empty for the scanned folder itself) is left out.
    bool excludes(std::string_view relativeFolder, std::string_view name, bool isFolder) const;

    // Drops the excluded entries from listing, keeping the order of the rest. With stop (not
    // owned), returns false as soon as a stop is asked for, the listing then only partly
    // filtered; true when done.
    bool filter(std::string_view relativeFolder, FolderListing& listing,
                const StopToken* stop = nullptr) const;

private:
    struct Pattern {
        std::string glob;
        bool byPath = false;
        bool foldersOnly = false;
        // "*text" and "text*" on names are compared, not handed to fnmatch.
        enum class Kind { Glob, Suffix, Prefix } kind = Kind::Glob;
        std::string fixed; // the text of a Suffix or Prefix
    };
    // Exact names or paths, for folders and files or for folders only.
    struct Literals {
        std::unordered_set<std::string> any;
        std::unordered_set<std::string> foldersOnly;
        bool holds(const std::string& key, bool isFolder) const {
            return (!any.empty() && any.count(key) > 0) ||
                   (isFolder && !foldersOnly.empty() && foldersOnly.count(key) > 0);
        }
    };

    // As excludes; stop is looked at every so many patterns (budget counts down to it), and
    // stopped set when it was asked for.
    bool match(std::string_view relativeFolder, std::string_view name, bool isFolder,
               std::string& entry, std::string& path, const StopToken* stop, int& budget,
               bool& stopped) const;

    std::vector<Pattern> globs_;
    Literals names_;
    Literals paths_;
    std::size_t count_ = 0;
    bool anyByPath_ = false;
    bool oneFileSystem_ = false;
};

} // namespace tarnwick
