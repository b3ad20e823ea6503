#pragma once

// The one table of hostile snapshot files: every reader of snapshots, and every view on top
// of one, is tried against each of them.
#include "TestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace tarnwick::test {

struct HostileFile {
    std::string name;
    // Makes the file in folder (its own, empty); returns the path to open.
    std::function<std::string(const std::string& folder)> make;
    // Part of the message browsing gives when it refuses the file, with {} for the path;
    // empty when it opens.
    std::string refusal;
    // A regular file the window's list shows.
    bool listed = true;
    // Opened by its name relative to its folder.
    bool relative = false;
    // Opened as an unprivileged user, in a folder closed to writing.
    bool unprivileged = false;
    // Made of many folders without the PARENTID index: reading must stay linear.
    bool manyFolders = false;
    // The file may change on opening (an unfinished write undone); all else stays as it is.
    bool undone = false;
};

// A small scanned snapshot, the base of most hostile ones.
std::string scannedSnapshot(const std::string& folder, const std::string& name);

const std::vector<HostileFile>& hostileFiles();

// The message with {} replaced by path.
std::string expectedRefusal(const HostileFile& file, const std::string& path);

// True when the files beside path are as before, also when opening undid an unfinished
// write (its journal gone).
bool nothingLeftBeside(const HostileFile& file, const std::map<std::string, std::string>& before,
                       const std::string& folder);

} // namespace tarnwick::test
