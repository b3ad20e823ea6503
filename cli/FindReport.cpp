/*
 * Writes the results of a file search, or its per-type totals, either as tab-separated lines for
 * scripts or as right-aligned tables for people. The text goes to a FindSink. writeFindTsv hands
 * over its buffer whenever it reaches kFlushAt and once more at the end. The other three writers
 * build their whole text first and call the sink once. The human writers share writeTable for
 * alignment and end with a summary line built from the result's matched() count and totals.
 */
#include "cli/FindReport.h"

#include "compare/ComparisonCaveats.h"
#include "platform/LocalTime.h"
#include "platform/TextFormat.h"

#include <algorithm>
#include <charconv>

namespace tarnwick {

namespace {

// Set to 1,048,576 bytes. The size is tested after a whole row is appended, so a chunk may exceed
// it by up to one row.
constexpr std::size_t kFlushAt = 1 << 20;

// 24 chars is enough for any int64 value, whose longest form, with its minus sign, is 20
// characters. ec is not looked at.
void appendNumber(std::string& out, std::int64_t value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, end);
}

// Pads on the left to width, for example "12" at width 5 becomes "   12". The std::min keeps a
// text longer than width from underflowing the count; such a text comes back unchanged.
std::string right(const std::string& text, std::size_t width) {
    return std::string(width - std::min(width, text.size()), ' ') + text;
}

// Only n == 1 takes the singular, so 0 reads "0 files".
std::string counted(std::int64_t n, const char* one, const char* many) {
    return groupedCount(n) + " " + (n == 1 ? one : many);
}

// Columns of text, the last one left-aligned and the others right-aligned.
void writeTable(const std::vector<std::vector<std::string>>& lines, std::string& out) {
    // With no lines nothing is written, not even a blank line.
    if (lines.empty()) {
        return;
    }
    // The column count comes from the first line, the header. Rows have the same number of columns
    // because both follow the same disk flag.
    std::vector<std::size_t> widths(lines.front().size(), 0);
    for (const auto& line : lines) {
        // The last column is left out of the widths and printed unpadded, so a long path never
        // widens the other columns.
        for (std::size_t c = 0; c + 1 < line.size(); ++c) {
            widths[c] = std::max(widths[c], line[c].size());
        }
    }
    for (const auto& line : lines) {
        for (std::size_t c = 0; c + 1 < line.size(); ++c) {
            out += right(line[c], widths[c]);
            out += "  ";
        }
        out += line.back();
        out += '\n';
    }
}

} // namespace

// The DISKSIZE field stays empty when the snapshot has no disk size record, and MODIFIED stays
// empty when the time is unknown, so every line keeps four fields.
void writeFindTsv(const FileSearchResult& result, const FindSink& sink) {
    std::string out = "SIZE\tDISKSIZE\tMODIFIED\tPATH\n";
    const bool disk = result.hasDiskSize();
    for (const FileSearchResult::Row& row : result.rows()) {
        appendNumber(out, result.size(row.node));
        out += '\t';
        if (disk) {
            appendNumber(out, result.diskSize(row.node));
        }
        out += '\t';
        if (row.modified) {
            out += localClockText(*row.modified);
        }
        out += '\t';
        // The true argument asks appendPath for the escaped form described for the TSV output.
        result.appendPath(row.node, out, true);
        out += '\n';
        if (out.size() >= kFlushAt) {
            sink(out);
            out.clear();
        }
    }
    // This call always runs; after a flush on the last row it passes an empty text.
    sink(out);
}

// The header is added only when rows exist. The summary line is written even for an empty result.
void writeFindHuman(const FileSearchResult& result, const std::string& where,
                    const FindSink& sink) {
    const bool disk = result.hasDiskSize();
    const bool folders = result.kind() == EntryKind::Folder;
    std::vector<std::vector<std::string>> lines;
    if (!result.rows().empty()) {
        lines.push_back(disk ? std::vector<std::string>{"SIZE", "ON DISK", "MODIFIED", "PATH"}
                             : std::vector<std::string>{"SIZE", "MODIFIED", "PATH"});
    }
    for (const FileSearchResult::Row& row : result.rows()) {
        std::vector<std::string> line{humanSize(result.size(row.node))};
        if (disk) {
            line.push_back(humanSize(result.diskSize(row.node)));
        }
        const std::string date = row.modified ? localClockText(*row.modified) : std::string();
        // The placeholder is 19 spaces, the length of "YYYY-MM-DD hh:mm:ss", so a missing date
        // still fills the column's width.
        line.push_back(date.empty() ? std::string(19, ' ') : date);
        std::string path;
        result.appendPath(row.node, path, false);
        // The path is made safe before the folder's '/' is added, so only the entry's own text is
        // changed.
        path = terminalSafe(path);
        if (folders) {
            path += '/';
        }
        line.push_back(std::move(path));
        lines.push_back(std::move(line));
    }
    std::string out;
    writeTable(lines, out);
    // The count comes from matched(), and the total from matchedTotal(), not from the rows listed
    // above.
    const auto matched = static_cast<std::int64_t>(result.matched().size());
    out += (folders ? counted(matched, "folder", "folders") : counted(matched, "file", "files")) +
           ", " + humanSize(result.matchedTotal()) + " in all (of " + humanSize(result.topTotal()) +
           (result.onDisk() ? " on disk" : "") + " below " + terminalSafe(where) + ")\n";
    sink(out);
}

// top caps the lines written; the summary is left to the human writer. An empty type is written as
// an empty field, with no "(none)".
void writeTypesTsv(const FileSearchResult& result, const std::vector<FileTypeTotal>& types,
                   std::size_t top, const FindSink& sink) {
    std::string out = "SIZE\tDISKSIZE\tCOUNT\tTYPE\n";
    const bool disk = result.hasDiskSize();
    for (std::size_t i = 0; i < types.size() && i < top; ++i) {
        appendNumber(out, types[i].size);
        out += '\t';
        if (disk) {
            appendNumber(out, types[i].diskSize);
        }
        out += '\t';
        appendNumber(out, types[i].count);
        out += '\t';
        out += types[i].type;
        out += '\n';
    }
    sink(out);
}

void writeTypesHuman(const FileSearchResult& result, const std::vector<FileTypeTotal>& types,
                     std::size_t top, const std::string& where, const FindSink& sink) {
    const bool disk = result.hasDiskSize();
    std::vector<std::vector<std::string>> lines;
    // A top of 0 or an empty list writes no header, only the summary line.
    if (!types.empty() && top > 0) {
        lines.push_back(disk ? std::vector<std::string>{"SIZE", "ON DISK", "FILES", "TYPE"}
                             : std::vector<std::string>{"SIZE", "FILES", "TYPE"});
    }
    for (std::size_t i = 0; i < types.size() && i < top; ++i) {
        std::vector<std::string> line{humanSize(types[i].size)};
        if (disk) {
            line.push_back(humanSize(types[i].diskSize));
        }
        line.push_back(groupedCount(types[i].count));
        // A file type with no extension shows as "(none)" so its column is not blank.
        line.push_back(types[i].type.empty() ? "(none)" : types[i].type);
        lines.push_back(std::move(line));
    }
    std::string out;
    writeTable(lines, out);
    // Counts every type in types, including those cut off by top.
    out += counted(static_cast<std::int64_t>(types.size()), "type", "types") + ", " +
           counted(static_cast<std::int64_t>(result.matched().size()), "file", "files") + ", " +
           humanSize(result.matchedTotal()) + " in all (of " + humanSize(result.topTotal()) +
           (result.onDisk() ? " on disk" : "") + " below " + terminalSafe(where) + ")\n";
    sink(out);
}

} // namespace tarnwick
