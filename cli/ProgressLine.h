#pragma once

#include "scan/ScanEstimate.h"
#include "scan/Scanner.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

// The columns of the terminal at fd, or 80 when it tells none.
std::size_t terminalColumns(int fd);

// The columns text takes on a terminal: wide (East Asian, emoji) characters count two, every
// other character one, so that a line measured so never takes more than it says.
std::size_t displayColumns(std::string_view utf8);

// The line a scan on a terminal redraws: the percentage and time left where there is an
// estimate, entries, bytes, rate, and the folder being read, made safe for a terminal and
// cut at its start so that the line stays under width columns (it never wraps).
std::string progressLine(const ScanEstimate& estimate, const ScanCounters& counters,
                         std::string_view folder, std::size_t width);

} // namespace tarnwick
