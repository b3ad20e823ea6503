#include "scan/ScanRules.h"

#include "platform/Error.h"

#include <fnmatch.h>

namespace tarnwick {

void ScanRules::addExclude(const std::string& pattern) {
    if (pattern.empty()) {
        throw Error("an exclude pattern cannot be empty");
    }
    if (pattern.find('\0') != std::string::npos) {
        throw Error("an exclude pattern cannot hold a NUL character");
    }
    Pattern p;
    p.glob = pattern;
    while (p.glob.size() > 1 && p.glob.back() == '/') {
        p.glob.pop_back();
        p.foldersOnly = true;
    }
    p.byPath = p.glob.find('/') != std::string::npos;
    if (p.byPath && p.glob.front() == '/') {
        p.glob.erase(0, 1);
    }
    if (p.glob.empty() || p.glob == "/") {
        throw Error("the exclude pattern " + pattern + " names no entry");
    }
    anyByPath_ = anyByPath_ || p.byPath;
    patterns_.push_back(std::move(p));
}

bool ScanRules::excludes(std::string_view relativeFolder, std::string_view name,
                         bool isFolder) const {
    const std::string entry(name);
    std::string path;
    if (anyByPath_) {
        path.reserve(relativeFolder.size() + 1 + name.size());
        path.append(relativeFolder);
        if (!path.empty()) {
            path.push_back('/');
        }
        path.append(name);
    }
    for (const Pattern& p : patterns_) {
        if (p.foldersOnly && !isFolder) {
            continue;
        }
        const bool match = p.byPath ? ::fnmatch(p.glob.c_str(), path.c_str(), FNM_PATHNAME) == 0
                                    : ::fnmatch(p.glob.c_str(), entry.c_str(), 0) == 0;
        if (match) {
            return true;
        }
    }
    return false;
}

void ScanRules::filter(std::string_view relativeFolder, FolderListing& listing) const {
    if (patterns_.empty()) {
        return;
    }
    std::vector<bool> leaveOut(listing.folderCount() + listing.fileCount());
    bool any = false;
    for (std::size_t i = 0; i < listing.folderCount(); ++i) {
        const bool out = excludes(relativeFolder, listing.folder(i), true);
        leaveOut[i] = out;
        any = any || out;
    }
    const std::size_t files = listing.folderCount();
    for (std::size_t i = 0; i < listing.fileCount(); ++i) {
        const bool out = excludes(relativeFolder, listing.file(i), false);
        leaveOut[files + i] = out;
        any = any || out;
    }
    if (!any) {
        return;
    }
    FolderListing kept;
    for (std::size_t i = 0; i < listing.folderCount(); ++i) {
        if (!leaveOut[i]) {
            kept.add(listing.folder(i), true);
        }
    }
    for (std::size_t i = 0; i < listing.fileCount(); ++i) {
        if (!leaveOut[files + i]) {
            kept.add(listing.file(i), false);
        }
    }
    listing = std::move(kept);
}

} // namespace tarnwick
