#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// The order of paths as the tab-separated output writes them, name by name.

// Appends name with backslash, tab, newline and carriage return written \\, \t, \n, \r.
void appendTsvEscaped(std::string& out, std::string_view name);

// Compares two names as appendTsvEscaped writes them, each followed by "/" when its flag
// is set: negative, zero or positive.
int compareEscaped(std::string_view a, bool aSlash, std::string_view b, bool bSlash);

// The same, faster where the caller knows that neither name holds a byte to escape.
int compareNames(std::string_view a, bool aPlain, bool aSlash, std::string_view b, bool bPlain,
                 bool bSlash);

} // namespace tarnwick
