/*
 * Builds the one-line progress text of a scan and measures text in terminal columns.
 * forEachCharacter walks UTF-8 by lead byte, decodes each code point and gives it one or two
 * columns from a fixed table of wide ranges. displayColumns, firstColumns and lastColumns all rest
 * on it, so measuring and cutting agree. progressLine joins the figures, cuts them from the end
 * when they alone overflow, and adds the folder, cut from its start, only when enough room is
 * left.
 */
#include "cli/ProgressLine.h"

#include "cli/ProgramOutput.h"
#include "compare/ComparisonCaveats.h"
#include "platform/TextFormat.h"
#include "store/SnapshotInfo.h"

#include <sys/ioctl.h>

#include <cmath>
#include <cstdint>

namespace tarnwick {

namespace {

constexpr std::size_t kDefaultColumns = 80;
// A folder gets no room of less than this: a few letters of a path say nothing.
constexpr std::size_t kLeastFolderColumns = 12;
constexpr std::string_view kCut = "...";

// Length in bytes of the UTF-8 sequence that starts with lead; 1 for anything else.
std::size_t sequenceLength(unsigned char lead) {
    // Lead bytes from 0xC0 up start a multibyte sequence; ASCII and continuation bytes (0x80 to
    // 0xBF) count as one byte each, so a stray continuation byte is read as a character of its
    // own.
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

// Keeps the payload bits of the lead byte and six from each following byte: E4 B8 AD gives 0x4 <<
// 12 | 0x38 << 6 | 0x2D = 0x4E2D.
std::uint32_t codePoint(std::string_view text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    switch (length) {
    case 2:
        return (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
    case 3:
        return (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
    case 4:
        return (byte(0) & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 |
               (byte(3) & 0x3Fu);
    default:
        return byte(0);
    }
}

std::size_t columnsOf(std::uint32_t code) {
    const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                      (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                      (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                      (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x1F300 && code <= 0x1FAFF) ||
                      (code >= 0x20000 && code <= 0x3FFFD);
    return wide ? 2 : 1;
}

// Each character of text with the byte it starts at and its columns, calling visit.
template <typename Visit> void forEachCharacter(std::string_view text, Visit visit) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = sequenceLength(static_cast<unsigned char>(text[i]));
        // A sequence cut off by the end of text is read as its lead byte alone, so codePoint never
        // reads past the end.
        if (i + n > text.size()) {
            n = 1;
        }
        visit(i, n, columnsOf(codePoint(text, i, n)));
        i += n;
    }
}

// The end of text, cut at its start behind "..." to at most columns.
std::string lastColumns(std::string_view text, std::size_t columns) {
    if (displayColumns(text) <= columns) {
        return std::string(text);
    }
    // With no room for the whole "...", only its first columns are given: 2 gives "..".
    if (columns <= kCut.size()) {
        return std::string(kCut.substr(0, columns));
    }
    struct Character {
        std::size_t at;
        std::size_t columns;
    };
    std::vector<Character> characters;
    forEachCharacter(text, [&](std::size_t at, std::size_t, std::size_t c) {
        characters.push_back({at, c});
    });
    // Counts the marker's three columns first, then takes whole characters from the end while they
    // fit: "abcdef" in 5 columns takes f and e, stops at d, and gives "...ef"; a wide character
    // that would pass by one is left out, so the result can be a column short.
    std::size_t used = kCut.size();
    std::size_t from = text.size();
    for (auto it = characters.rbegin(); it != characters.rend(); ++it) {
        if (used + it->columns > columns) {
            break;
        }
        used += it->columns;
        from = it->at;
    }
    return std::string(kCut) + std::string(text.substr(from));
}

// The start of text, at most columns.
std::string firstColumns(std::string_view text, std::size_t columns) {
    std::size_t used = 0;
    std::size_t end = 0;
    bool full = false;
    forEachCharacter(text, [&](std::size_t at, std::size_t n, std::size_t c) {
        // Once a character does not fit, full stops the walk, so a narrow character after a wide
        // one that did not fit is not taken.
        if (full || used + c > columns) {
            full = true;
            return;
        }
        used += c;
        end = at + n;
    });
    return std::string(text.substr(0, end));
}

std::string wholeNumber(double value) {
    // NaN, infinity and negative rates show as 0; the cap keeps the cast to int64 in range.
    if (!std::isfinite(value) || value < 0) {
        return "0";
    }
    return groupedCount(static_cast<std::int64_t>(std::min(value, 9.0e18)));
}

} // namespace

std::size_t terminalColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return kDefaultColumns;
}

std::size_t displayColumns(std::string_view utf8) {
    std::size_t columns = 0;
    forEachCharacter(utf8, [&](std::size_t, std::size_t, std::size_t c) { columns += c; });
    return columns;
}

std::string progressLine(const ScanEstimate& estimate, const ScanCounters& counters,
                         std::string_view folder, std::size_t width) {
    std::string line;
    if (estimate.percent) {
        line += std::to_string(*estimate.percent) + " %  ";
    }
    const std::int64_t entries =
        static_cast<std::int64_t>(static_cast<std::uint32_t>(counters.dirs)) +
        static_cast<std::uint32_t>(counters.files);
    line += groupedCount(entries) + (entries == 1 ? " entry  " : " entries  ") +
            humanSize(counters.bytes);
    if (estimate.entriesPerSecond > 0) {
        line += "  " + wholeNumber(estimate.entriesPerSecond) + "/s";
    }
    if (counters.errors != 0) {
        line += "  " + groupedCount(static_cast<std::uint32_t>(counters.errors)) + " errors";
    }
    if (estimate.secondsLeft) {
        line += "  " +
                durationText(static_cast<std::int64_t>(
                    std::ceil(std::min(std::max(*estimate.secondsLeft, 0.0), 1.0e12)))) +
                " left";
    }
    // A terminal may wrap a line that reaches its last column.
    const std::size_t room = width > 1 ? width - 1 : 0;
    const std::size_t used = displayColumns(line);
    // When the figures alone overflow, they are cut from their end and no folder is added.
    if (used > room) {
        return firstColumns(line, room);
    }
    const std::string safe = safeLine(folder);
    // The folder needs its two blanks plus at least 12 columns: with width 80 and 60 columns of
    // figures, room 79 leaves 19, so the folder is cut to its last 17.
    if (!safe.empty() && room - used >= 2 + kLeastFolderColumns) {
        line += "  " + lastColumns(safe, room - used - 2);
    }
    return line;
}

} // namespace tarnwick
