/*
 * Sorts exclude patterns once into exact-name and exact-path sets, each split by folders-only, and
 * a list of globs, some reduced to a prefix or suffix comparison. match tries the sets, then the
 * globs, and builds the relative path only when a path pattern exists. filter runs match over a
 * listing's folders, then its files, sharing one budget that paces the looks at the stop token.
 */
#include "scan/ScanRules.h"

#include "platform/Error.h"

#include <fnmatch.h>

namespace tarnwick {

namespace {

// Patterns (or entries) between two looks at the stop token: a few microseconds of work.
constexpr int kStopCheckEvery = 64;

// A pattern fnmatch would only match by equality.
bool isLiteral(const std::string& glob) {
    // Backslash counts as a wildcard character, since fnmatch treats it as an escape.
    return glob.find_first_of("*?[\\") == std::string::npos;
}

} // namespace

void ScanRules::addExclude(const std::string& pattern) {
    if (pattern.empty()) {
        throw Error("an exclude pattern cannot be empty");
    }
    // A NUL would cut the pattern short when it is handed to fnmatch as a C string.
    if (pattern.find('\0') != std::string::npos) {
        throw Error("an exclude pattern cannot hold a NUL character");
    }
    Pattern p;
    p.glob = pattern;
    // A lone "/" is kept here, then loses its leading slash below and is rejected as empty;
    // "build//" becomes "build", folders only.
    while (p.glob.size() > 1 && p.glob.back() == '/') {
        p.glob.pop_back();
        p.foldersOnly = true;
    }
    p.byPath = p.glob.find('/') != std::string::npos;
    // "/build" becomes "build" and is compared with the whole relative path, so it only matches a
    // child of the scanned folder.
    if (p.byPath && p.glob.front() == '/') {
        p.glob.erase(0, 1);
    }
    if (p.glob.empty() || p.glob == "/") {
        throw Error("the exclude pattern " + pattern + " names no entry");
    }
    anyByPath_ = anyByPath_ || p.byPath;
    // filter does no work while this is zero.
    ++count_;
    if (isLiteral(p.glob)) {
        Literals& literals = p.byPath ? paths_ : names_;
        (p.foldersOnly ? literals.foldersOnly : literals.any).insert(std::move(p.glob));
        return;
    }
    // "*.o" becomes Suffix ".o" and "tmp*" becomes Prefix "tmp"; "*" and "**" stay globs.
    if (!p.byPath && p.glob.size() > 1) {
        if (p.glob.front() == '*' && isLiteral(p.glob.substr(1))) {
            p.kind = Pattern::Kind::Suffix;
            p.fixed = p.glob.substr(1);
        } else if (p.glob.back() == '*' && isLiteral(p.glob.substr(0, p.glob.size() - 1))) {
            p.kind = Pattern::Kind::Prefix;
            p.fixed = p.glob.substr(0, p.glob.size() - 1);
        }
    }
    globs_.push_back(std::move(p));
}

bool ScanRules::match(std::string_view relativeFolder, std::string_view name, bool isFolder,
                      std::string& entry, std::string& path, const StopToken* stop, int& budget,
                      bool& stopped) const {
    entry.assign(name);
    if (anyByPath_) {
        path.assign(relativeFolder);
        if (!path.empty()) {
            path.push_back('/');
        }
        path.append(name);
    }
    // Literal look-ups come first, so an entry named exactly never costs a pattern walk.
    if (names_.holds(entry, isFolder) || (anyByPath_ && paths_.holds(path, isFolder))) {
        return true;
    }
    for (const Pattern& p : globs_) {
        // The budget is shared with filter, so the token is looked at once per 64 entries and
        // patterns counted together.
        if (stop != nullptr && --budget <= 0) {
            budget = kStopCheckEvery;
            if (stop->stopRequested()) {
                stopped = true;
                return false;
            }
        }
        if (p.foldersOnly && !isFolder) {
            continue;
        }
        bool matched = false;
        switch (p.kind) {
        case Pattern::Kind::Suffix:
            matched = std::string_view(entry).ends_with(p.fixed);
            break;
        case Pattern::Kind::Prefix:
            matched = std::string_view(entry).starts_with(p.fixed);
            break;
        case Pattern::Kind::Glob:
            matched = p.byPath ? ::fnmatch(p.glob.c_str(), path.c_str(), FNM_PATHNAME) == 0
                               : ::fnmatch(p.glob.c_str(), entry.c_str(), 0) == 0;
            break;
        }
        if (matched) {
            return true;
        }
    }
    return false;
}

bool ScanRules::excludes(std::string_view relativeFolder, std::string_view name,
                         bool isFolder) const {
    std::string entry;
    std::string path;
    int budget = kStopCheckEvery;
    bool stopped = false;
    return match(relativeFolder, name, isFolder, entry, path, nullptr, budget, stopped);
}

bool ScanRules::filter(std::string_view relativeFolder, FolderListing& listing,
                       const StopToken* stop) const {
    if (count_ == 0) {
        return true;
    }
    std::string entry;
    std::string path;
    int budget = kStopCheckEvery;
    bool stopped = false;
    // Folders fill slots 0 to folderCount-1, and files fill the slots after them.
    std::vector<bool> leaveOut(listing.folderCount() + listing.fileCount());
    bool any = false;
    auto check = [&](std::size_t slot, const char* name, bool isFolder) {
        // Each entry costs a look-up at least, however few globs there are.
        if (stop != nullptr && --budget <= 0) {
            budget = kStopCheckEvery;
            stopped = stop->stopRequested();
        }
        if (!stopped) {
            const bool out =
                match(relativeFolder, name, isFolder, entry, path, stop, budget, stopped);
            leaveOut[slot] = out;
            any = any || out;
        }
        return !stopped;
    };
    for (std::size_t i = 0; i < listing.folderCount(); ++i) {
        if (!check(i, listing.folder(i), true)) {
            return false;
        }
    }
    const std::size_t files = listing.folderCount();
    for (std::size_t i = 0; i < listing.fileCount(); ++i) {
        if (!check(files + i, listing.file(i), false)) {
            return false;
        }
    }
    // Nothing was excluded, so the listing is left untouched.
    if (!any) {
        return true;
    }
    // The listing is rebuilt rather than edited in place, keeping the order within each group.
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
    return true;
}

} // namespace tarnwick
