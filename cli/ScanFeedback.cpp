/*
 * Collects what a scan reports through the observer calls and draws the progress line on standard
 * error. The folder entered and the counters feed maybeShow, which limits how often it redraws and
 * rebuilds the line from an estimate made against the baseline. folderNotRead keeps a short list
 * of unreadable paths and the ids of folders on other file systems, which unreadableSummary and
 * largestEntries read after the scan. end clears the drawn line so that later messages start on an
 * empty one.
 */
#include "cli/ScanFeedback.h"

#include "cli/ProgressLine.h"
#include "platform/TextFormat.h"
#include "store/SnapshotStatements.h"
#include "store/Statement.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace tarnwick {

ScanFeedback::ScanFeedback(bool terminal, std::optional<ScanBaseline> baseline)
    : terminal_(terminal), baseline_(baseline), start_(std::chrono::steady_clock::now()) {}

void ScanFeedback::folderEntered(std::string_view path) {
    if (terminal_) {
        folder_.assign(path);
    }
}

void ScanFeedback::rowWritten(const ScanCounters& c) {
    // Only when rows_ reaches a multiple of 1024 after the increment does the row go on to
    // maybeShow and its clock read.
    if (terminal_ && (++rows_ & 1023) == 0) {
        maybeShow(c);
    }
}

void ScanFeedback::yieldPoint(const ScanCounters& c) {
    if (terminal_) {
        maybeShow(c);
    }
}

void ScanFeedback::folderNotRead(std::int32_t id, const std::string& path,
                                 FolderRecord::State state) {
    // Folders on another file system are kept by id for largestEntries; the first five unreadable
    // paths are kept and any later ones only counted.
    if (state == FolderRecord::State::OtherFileSystem) {
        otherFileSystems_.insert(id);
    } else if (unreadable_.size() < kNamedUnreadable) {
        unreadable_.push_back(path);
    } else {
        ++moreUnreadable_;
    }
}

void ScanFeedback::end() {
    if (terminal_ && shown_) {
        // Carriage return then erase-to-end-of-line leaves the cursor at the start of an empty
        // line.
        std::fputs("\r\033[K", stderr);
        shown_ = false;
    }
}

void ScanFeedback::maybeShow(const ScanCounters& c) {
    auto now = std::chrono::steady_clock::now();
    // The first call always draws; later ones draw only once 100 ms have passed since the last
    // draw.
    if (shown_ && now - last_ < kRedrawInterval) {
        return;
    }
    last_ = now;
    shown_ = true;
    ScanSoFar soFar;
    soFar.entries = static_cast<std::int64_t>(static_cast<std::uint32_t>(c.dirs)) +
                    static_cast<std::uint32_t>(c.files);
    soFar.bytes = c.bytes;
    soFar.elapsed = std::chrono::duration<double>(now - start_).count();
    const std::string line =
        progressLine(estimateScan(baseline_, soFar), c, folder_, terminalColumns(STDERR_FILENO));
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
}

std::string ScanFeedback::unreadableSummary() const {
    if (unreadable_.empty()) {
        return std::string();
    }
    const std::int64_t count = static_cast<std::int64_t>(unreadable_.size()) + moreUnreadable_;
    std::string text =
        "could not read " + std::to_string(count) + (count == 1 ? " folder: " : " folders: ");
    for (std::size_t i = 0; i < unreadable_.size(); ++i) {
        text += (i == 0 ? "" : ", ") + unreadable_[i];
    }
    if (moreUnreadable_ > 0) {
        text += " and " + std::to_string(moreUnreadable_) + " more";
    }
    return text;
}

std::string largestEntries(Connection& connection, const std::string& folder, int top,
                           const ScanFeedback& feedback, bool onDisk) {
    struct Entry {
        std::int64_t size;
        std::int64_t id;
        std::string name;
    };
    Statement children(connection, kChildrenSql);
    // Parent id 1 with the folder as stored selects the entries directly in the snapshot's root.
    children.setInt32("PARENTID", 1);
    children.setText("TRIMPATH", folder);
    children.open();
    std::string text;
    // A template of an older kind gives snapshots without the column.
    int sizeColumn = children.columnIndex("FILESIZE");
    if (onDisk) {
        int disk = -1;
        // Looks for DISKSIZE by name among the open columns; without it the ranking stays on
        // FILESIZE and the text starts with a note saying so.
        for (int c = 0; c < children.columnCount(); ++c) {
            if (children.columnName(c) == "DISKSIZE") {
                disk = c;
            }
        }
        if (disk >= 0) {
            sizeColumn = disk;
        } else {
            text += "apparent sizes: the snapshot records no size on disk\n";
        }
    }
    std::vector<Entry> rows;
    for (; !children.eof(); children.next()) {
        rows.push_back({children.asInt64(sizeColumn), children.asInt64("FILEID"),
                        children.asText("FIXEDNAME")});
    }
    // A negative top gives no rows and a top above the row count gives all; only the first n are
    // sorted, largest first, and equal sizes have no set order.
    const auto n = std::min(rows.size(), static_cast<std::size_t>(std::max(top, 0)));
    std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n), rows.end(),
                      [](const Entry& a, const Entry& b) { return a.size > b.size; });
    char size[32];
    for (std::size_t i = 0; i < n; ++i) {
        // The size is right-aligned in ten characters so the names line up.
        std::snprintf(size, sizeof size, "%10s  ", humanSize(rows[i].size).c_str());
        // Names are outside input: escaped, so that none can drive the terminal or break a line.
        text += size + terminalSafe(rows[i].name);
        if (feedback.onOtherFileSystem(rows[i].id)) {
            text += "  (other file system, not scanned)";
        }
        text += '\n';
    }
    return text;
}

} // namespace tarnwick
