#pragma once

#include "platform/LocalTime.h"

#include <string>

namespace tarnwick {

inline constexpr const char* kTemplateFileName = "Tarnwick.empty.sqlite3";
inline constexpr const char* kSnapshotExtension = ".sqlite3";

// "YYYY-MM-DD hh-nn-ss.sqlite3"; names of later seconds sort after earlier ones.
std::string snapshotFileName(const LocalTime& t);

// The text shown when the template is missing: its path, a line break, the reason.
std::string missingTemplateMessage(const std::string& templatePath);

// Makes target a fresh copy of the template. Never overwrites: an existing target is
// left as it is and Error is thrown, as for every other failure.
void createSnapshotFile(const std::string& templatePath, const std::string& target);

} // namespace tarnwick
