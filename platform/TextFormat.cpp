/*
 * Turns arbitrary bytes into text that a terminal shows literally, and byte counts into short
 * human sizes. terminalSafe walks the input one UTF-8 sequence at a time. It copies well-formed
 * printable characters and escapes control characters, backslash and each byte that is not valid
 * UTF-8. humanSize and humanDelta hand signed values to each other.
 */
#include "platform/TextFormat.h"

#include <cstdio>
#include <limits>

namespace tarnwick {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
std::size_t utf8Length(std::string_view s, std::size_t i, std::uint32_t& code) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    std::size_t n;
    std::uint32_t min;
    if (b < 0x80) {
        code = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        // The leading byte's high bits give the length. min rejects overlong forms: C0 80 decodes
        // to 0, which is below 0x80 and refused.
        n = 2, code = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, code = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, code = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Surrogates and values above 0x10FFFF are refused as characters.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return n;
}

void appendHex(std::string& out, unsigned char b) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02x", b);
    out += buf;
}

} // namespace

std::string terminalSafe(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::uint32_t code = 0;
        std::size_t n = utf8Length(bytes, i, code);
        // An invalid byte is escaped alone and the scan resumes at the next byte, so a valid
        // sequence right after it is still kept.
        if (n == 0) {
            appendHex(out, static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        if (code == 0x1B) {
            out += "\\e";
        } else if (code == '\r') {
            out += "\\r";
        } else if (code == '\n') {
            out += "\\n";
        } else if (code == '\\') {
            // Backslash is doubled, so an escape written here cannot be mistaken for the same text
            // inside a name.
            out += "\\\\";
        } else if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F)) {
            for (std::size_t k = 0; k < n; ++k) {
                appendHex(out, static_cast<unsigned char>(bytes[i + k]));
            }
        } else {
            out.append(bytes.substr(i, n));
        }
        i += n;
    }
    return out;
}

std::string humanSize(std::int64_t bytes) {
    if (bytes < 0) {
        return humanDelta(bytes);
    }
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // Round first, so that 1023.96 KiB shows as 1.0 MiB rather than 1024.0 KiB.
    while (unit < 5 && value * 10.0 + 0.5 >= 1024.0 * 10.0) {
        value /= 1024.0;
        ++unit;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %s", value, units[unit]);
    return buf;
}

// Zero gets no sign and positive values get "+". humanSize sends negatives here, and this sends
// only positive magnitudes back, so the recursion ends after one step.
std::string humanDelta(std::int64_t delta) {
    if (delta == 0) {
        return "0 B";
    }
    if (delta > 0) {
        return "+" + humanSize(delta);
    }
    // The magnitude of the smallest value does not fit; one byte less shows the same.
    std::int64_t magnitude = delta == std::numeric_limits<std::int64_t>::min()
                                 ? std::numeric_limits<std::int64_t>::max()
                                 : -delta;
    return "-" + humanSize(magnitude);
}

} // namespace tarnwick
