/*
 * Builds the warning lines shown beside a comparison of two snapshots: scans that are incomplete,
 * scan options that differ, and sizes on disk that are missing. It also formats the comma-grouped
 * counts those lines use. Each sentence starts with the caller's side names from CaveatSides,
 * capitalised by a helper that changes only an ASCII lowercase first letter.
 */
#include "compare/ComparisonCaveats.h"

namespace tarnwick {

namespace {

// Upper-cases only a first byte in a to z, so a side name that starts with anything else, such as
// a multibyte character, comes back unchanged.
std::string capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}

// Only exactly 1 takes the singular, so 0 and negatives take the plural: plural(0, "row", "rows")
// gives "0 rows".
std::string plural(std::int64_t n, const char* one, const char* many) {
    return groupedCount(n) + " " + (n == 1 ? one : many);
}

// Nothing for a side that went to its end or does not say.
std::string incompleteLine(const SnapshotInfo& info, const std::string& side) {
    // An unrecorded loss counts as none and an unrecorded completeness counts as complete, so an
    // older snapshot that records neither yields no line.
    const std::int64_t lost = info.lost.value_or(0);
    if (info.complete.value_or(true) && lost <= 0) {
        return {};
    }
    std::string line = capitalised(side) + " is incomplete";
    // With lost rows the loss is named and the entry count follows. Without lost rows, a snapshot
    // marked incomplete says where it stopped, as in "The other snapshot is incomplete: it stopped
    // after 1,204 entries."
    if (lost > 0) {
        line += ": " + plural(lost, "row", "rows") + " could not be written";
        if (info.entries) {
            line += "; it holds " + plural(*info.entries, "entry", "entries");
        }
    } else if (info.entries) {
        line += ": it stopped after " + plural(*info.entries, "entry", "entries");
    }
    return line + ".";
}

} // namespace

std::string diskSizeCaveat(bool firstHasDiskSize, bool secondHasDiskSize,
                           const CaveatSides& sides) {
    if (firstHasDiskSize && secondHasDiskSize) {
        return {};
    }
    // When exactly one side lacks sizes on disk, the sentence names that side: firstHasDiskSize
    // true means the second side lacks them.
    const std::string who =
        !firstHasDiskSize && !secondHasDiskSize
            ? "Neither snapshot records"
            : capitalised(firstHasDiskSize ? sides.second : sides.first) + " does not record";
    return who + " sizes on disk: the sizes compared are those the files give.";
}

std::string groupedCount(std::int64_t value) {
    // The sign is split off so it is not counted among the digits: -1234 becomes "-1,234".
    const bool negative = value < 0;
    std::string digits = std::to_string(value);
    if (negative) {
        digits.erase(0, 1);
    }
    std::string out = negative ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit whose count of remaining digits is a multiple of three:
        // for 52113, i=2 leaves 3 digits, giving "52,113".
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

std::vector<std::string> comparisonCaveats(const SnapshotInfo& first, const SnapshotInfo& second,
                                           const CaveatSides& sides) {
    std::vector<std::string> lines;
    // The first side is checked before the second, so their incomplete lines keep that order.
    for (const auto& [info, side] : {std::pair(&first, &sides.first), {&second, &sides.second}}) {
        if (std::string line = incompleteLine(*info, *side); !line.empty()) {
            lines.push_back(std::move(line));
        }
    }
    // Options are compared only when both sides record them, so a missing record is not treated as
    // a difference.
    if (first.options && second.options && *first.options != *second.options) {
        // The usual case is one plain scan: then the other's options alone say it.
        if (first.options->empty()) {
            lines.push_back("Scanned with other options: " + *second.options + " (" + sides.second +
                            "; " + sides.firstShort + " with none).");
        } else if (second.options->empty()) {
            lines.push_back("Scanned with other options: " + *first.options + " (" + sides.first +
                            "; " + sides.secondShort + " with none).");
        } else {
            lines.push_back("Scanned with other options: " + *first.options + " (" + sides.first +
                            "); " + *second.options + " (" + sides.secondShort + ").");
        }
    }
    return lines;
}

} // namespace tarnwick
