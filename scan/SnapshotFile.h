#pragma once

#include "platform/LocalTime.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

inline constexpr const char* kTemplateFileName = "Tarnwick.empty.sqlite3";
inline constexpr const char* kSnapshotExtension = ".sqlite3";

// "YYYY-MM-DD hh-nn-ss.sqlite3"; names of later seconds sort after earlier ones. A number
// above 1 names a later scan of the same second: "YYYY-MM-DD hh-nn-ss (2).sqlite3".
std::string snapshotFileName(const LocalTime& t, int number = 1);

// What a snapshot's file name says about its scan.
struct SnapshotName {
    LocalTime time;         // the scan's local date and time
    int number = 1;         // 2, 3, ... for a later scan of the same second
    bool recovered = false; // " (recovered)": saved again after the file was lost mid-scan
};

// Reads a bare file name made by snapshotFileName(), with its " (N)" and " (recovered)"
// suffixes; the extension in any letter case. Nothing for any other name.
std::optional<SnapshotName> parseSnapshotFileName(std::string_view name);

// The scan time that a snapshot's file name gives, read on this machine's local clock;
// nothing when the name is not one that a scan makes.
std::optional<std::time_t> snapshotScanTime(std::string_view name);

// The text shown when the template is missing: its path, a line break, the reason.
std::string missingTemplateMessage(const std::string& templatePath);

// Makes target a fresh copy of the template. Never overwrites: an existing target is
// left as it is and Error is thrown, as for every other failure.
void createSnapshotFile(const std::string& templatePath, const std::string& target);

// Makes a fresh copy of the template in folder (ending in "/" or not) under the name of
// the scan time t, or, when that name is taken, the first free "(2)", "(3)", ... of it.
// Creation is exclusive, so two scans never share a file. Returns the bare name.
// Throws SystemError naming the file that failed: the template when it cannot be read,
// the new file when it cannot be written.
std::string createTimedSnapshot(const std::string& templatePath, const std::string& folder,
                                const LocalTime& t);

} // namespace tarnwick
