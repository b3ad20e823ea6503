/*
 * Writes a comparison's TreeDiff in two forms: a tab-separated listing for scripts and an aligned
 * text report for people. Both ask the diff for its entries ordered by change and pass text to the
 * sink in pieces. The TSV writer flushes whenever its buffer reaches kFlushAt bytes, while the
 * human report, bounded by its top, is sent at once. Each path joins the comparison's path below
 * the roots with the entry's own path in the diff.
 */
#include "compare/DiffReport.h"

#include "compare/ComparisonCaveats.h"
#include "platform/TextFormat.h"
#include "store/SnapshotInfo.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace tarnwick {

namespace {

// The TSV buffer is handed to the sink once it holds this many bytes (1 MiB), which bounds memory
// on large diffs.
constexpr std::size_t kFlushAt = 1 << 20;
constexpr std::size_t kHumanTop = 20;

// A plus sign is added only for positive values when plusSign is set, so a delta of 0 prints "0".
// The 24 bytes hold any int64 with its sign.
void appendNumber(std::string& out, std::int64_t value, bool plusSign = false) {
    char buf[24];
    if (plusSign && value > 0) {
        out += '+';
    }
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, end);
}

// "2026-12-13T02:45:10+01:00" as the names' times read: "2026-12-13 02:45:10"; a text of
// another form as it is, made safe.
std::string startedText(const std::string& started) {
    // Only a text that isoSeconds accepts is cut by position: the first 10 characters give the
    // date and the 8 from index 11 give the time, which drops the separator and the offset.
    const bool iso = isoSeconds(started).has_value();
    if (!iso) {
        return terminalSafe(started);
    }
    return started.substr(0, 10) + " " + started.substr(11, 8);
}

std::string describe(const ComparedSnapshot& snapshot, const std::optional<std::string>& started) {
    std::string text = terminalSafe(snapshot.root) + "  ";
    // The stamp from the file's name is preferred, then the recorded start, then a note that
    // neither is known.
    if (snapshot.stamp) {
        text += snapshot.stamp->text();
    } else if (started && !started->empty()) {
        text += startedText(*started);
    } else {
        text += "(no scan time in its name)";
    }
    text += "  " + terminalSafe(snapshot.file);
    // A scan that could not write every row says so: its totals count entries it lacks.
    const std::int64_t lost = readSnapshotInfo(snapshot.file).lost.value_or(0);
    if (lost > 0) {
        text += "  (incomplete: " + std::to_string(lost) + (lost == 1 ? " row" : " rows") +
                " could not be written)";
    }
    return text;
}

// The path of entry i as the user reads it: below the roots, "." for the root.
std::string humanPath(const Comparison& comparison, std::uint32_t i) {
    std::string relative;
    // false asks for the raw relative path, and terminalSafe is applied once to the joined whole
    // below.
    comparison.diff->appendPath(i, relative, false);
    std::string path;
    for (const std::string& part : comparison.path) {
        path += path.empty() ? "" : "/";
        path += part;
    }
    if (!relative.empty()) {
        path += path.empty() ? "" : "/";
        path += relative;
    }
    // A top entry with an empty comparison path gives an empty string, which is shown as ".".
    return terminalSafe(path.empty() ? std::string(".") : path);
}

} // namespace

void writeTsvReport(const Comparison& comparison, const ReportOptions& options,
                    const ReportSink& sink) {
    const TreeDiff& diff = *comparison.diff;
    // The --path parts are escaped once into a prefix that every row shares.
    std::string prefix;
    for (const std::string& part : comparison.path) {
        if (!prefix.empty()) {
            prefix += '/';
        }
        appendTsvEscaped(prefix, part);
    }
    std::string out = "STATUS\tKIND\tOLD_BYTES\tNEW_BYTES\tDELTA\tPATH\n";
    const std::vector<std::uint32_t> order =
        diff.ordered(options.all, true, options.top.value_or(static_cast<std::size_t>(-1)));
    // cachedParent records which folder's escaped path, with a trailing slash, sits in parentPath.
    // Consecutive rows under that folder reuse it instead of walking the tree again.
    std::uint32_t cachedParent = TreeDiff::kNone;
    std::string parentPath;
    for (std::uint32_t i : order) {
        const TreeDiff::Entry& e = diff.entry(i);
        out += statusName(e.status);
        out += '\t';
        out += kindName(e.kind);
        out += '\t';
        if (diff.inOld(i)) {
            appendNumber(out, diff.oldSize(i));
        }
        out += '\t';
        if (diff.inNew(i)) {
            appendNumber(out, diff.newSize(i));
        }
        out += '\t';
        appendNumber(out, diff.change(i), true);
        out += '\t';
        // Lines in a row often share a folder: its path is built once for all of them.
        if (e.parent == TreeDiff::kNone) {
            out += prefix.empty() ? std::string_view(".") : std::string_view(prefix);
        } else {
            if (e.parent != cachedParent) {
                cachedParent = e.parent;
                parentPath = prefix;
                // A parent that is itself a top adds nothing beyond the prefix, and deeper parents
                // append their path within the diff.
                if (diff.entry(e.parent).parent != TreeDiff::kNone) {
                    if (!parentPath.empty()) {
                        parentPath += '/';
                    }
                    diff.appendPath(e.parent, parentPath, true);
                }
                if (!parentPath.empty()) {
                    parentPath += '/';
                }
            }
            out += parentPath;
            // Names the diff reports as plain are copied as they are, and the others go through
            // TSV escaping.
            if (diff.plainName(i)) {
                out += diff.name(i);
            } else {
                appendTsvEscaped(out, diff.name(i));
            }
        }
        out += '\n';
        // The buffer is flushed only after a whole line, so each piece ends at a newline.
        if (out.size() >= kFlushAt) {
            sink(out);
            out.clear();
        }
    }
    // The rest is sent even when it holds only the header or nothing.
    sink(out);
}

void writeHumanReport(const Comparison& comparison, const ReportOptions& options,
                      const ReportSink& sink) {
    const TreeDiff& diff = *comparison.diff;
    std::string out;
    out += "Old: " + describe(comparison.oldSnapshot, options.oldStarted) + "\n";
    out += "New: " + describe(comparison.newSnapshot, options.newStarted) + "\n";
    for (const std::string& caveat : options.caveats) {
        out += terminalSafe(caveat) + "\n";
    }
    // When the normalised roots differ, the report says that entries are paired by their relative
    // paths.
    if (!comparison.sameRoot()) {
        out += "The snapshots are of different folders: entries are matched by their paths "
               "below each root.\n";
    }
    if (!comparison.path.empty()) {
        out += "Path: " + terminalSafe(options.pathText) + "\n";
    }
    // The tops' sizes are the totals; where a path is a folder in one snapshot and a file
    // in the other, each side counts its own.
    if (comparison.onDisk) {
        out += "Sizes: on disk (the space allocated; a hard-linked file counts once)\n";
    }
    std::int64_t oldTotal = 0;
    std::int64_t newTotal = 0;
    // Sums the leading entries that have no parent. The loop stops at the first entry with a
    // parent, so it counts the tops only where they come first in the diff.
    for (std::uint32_t i = 0; i < diff.size() && diff.entry(i).parent == TreeDiff::kNone; ++i) {
        oldTotal += diff.oldSize(i);
        newTotal += diff.newSize(i);
    }
    out += "Total: " + humanSize(oldTotal) + " -> " + humanSize(newTotal) + ", " +
           humanDelta(sizeChange(oldTotal, newTotal)) + "\n";
    const auto& counts = diff.counts();
    // counts is read by position: added, removed, grown, shrunk, the same.
    out += "Entries: " + groupedCount(counts[0]) + " added, " + groupedCount(counts[1]) +
           " removed, " + groupedCount(counts[2]) + " grown, " + groupedCount(counts[3]) +
           " shrunk, " + groupedCount(counts[4]) + " the same\n";

    const std::size_t top = options.top.value_or(kHumanTop);
    // A top of 0 ends the report after the snapshots, caveats, totals and counts.
    if (top == 0) {
        sink(out);
        return;
    }
    const std::vector<std::uint32_t> order = diff.ordered(options.all, false, top);
    if (order.empty()) {
        out += "\nNo entry changed.\n";
        sink(out);
        return;
    }
    struct Line {
        std::string change, oldSize, newSize, status, path;
    };
    std::vector<Line> lines;
    // The header row sits among the data rows so the column widths cover the titles too.
    lines.push_back({"CHANGE", "OLD", "NEW", "STATUS", "PATH"});
    for (std::uint32_t i : order) {
        lines.push_back({humanDelta(diff.change(i)),
                         diff.inOld(i) ? humanSize(diff.oldSize(i)) : "-",
                         diff.inNew(i) ? humanSize(diff.newSize(i)) : "-",
                         statusName(diff.entry(i).status), humanPath(comparison, i)});
        // A folder gets a trailing slash so it reads apart from a file of the same name.
        if (diff.entry(i).kind == EntryKind::Folder) {
            lines.back().path += '/';
        }
    }
    // Holds the widths of the first four columns; the path comes last and needs no padding.
    std::size_t w[4] = {0, 0, 0, 0};
    for (const Line& line : lines) {
        w[0] = std::max(w[0], line.change.size());
        w[1] = std::max(w[1], line.oldSize.size());
        w[2] = std::max(w[2], line.newSize.size());
        w[3] = std::max(w[3], line.status.size());
    }
    // width - min(width, size) cannot underflow, so a longer text is left unpadded. The change and
    // the sizes are right-aligned and the status is left-aligned.
    auto right = [](const std::string& text, std::size_t width) {
        return std::string(width - std::min(width, text.size()), ' ') + text;
    };
    auto left = [](const std::string& text, std::size_t width) {
        return text + std::string(width - std::min(width, text.size()), ' ');
    };
    out += "\nLargest changes:\n";
    for (const Line& line : lines) {
        out += right(line.change, w[0]) + "  " + right(line.oldSize, w[1]) + "  " +
               right(line.newSize, w[2]) + "  " + left(line.status, w[3]) + "  " + line.path + "\n";
    }
    sink(out);
}

} // namespace tarnwick
