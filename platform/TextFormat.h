#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// A name made safe for a terminal line: \e, \r, \n, \\ and \xNN for every other control
// byte (C0, DEL, and the C1 controls of UTF-8) and for bytes that are not valid UTF-8.
// Valid printable UTF-8 passes unchanged. The snapshot keeps the raw bytes; this is only
// for what people read.
std::string terminalSafe(std::string_view bytes);

// Bytes in binary units for people: "0 B", "512 B", "1.0 KiB", "1.9 GiB", "8.0 EiB".
std::string humanSize(std::int64_t bytes);

// A signed change in the same units: "+1.9 GiB", "-512 B", "0 B".
std::string humanDelta(std::int64_t delta);

} // namespace tarnwick
