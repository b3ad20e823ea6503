#pragma once

#include "scan/ScanEstimate.h"
#include "scan/Scanner.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

class Connection;

// What tarnwick-scan tells on standard error about a scan: its progress on a terminal (one
// line, redrawn at most ten times a second), and afterwards the folders it could not read
// and those it left because they lie on another file system.
class ScanFeedback : public ScanObserver {
public:
    // Folders named by path at the end; the rest are counted.
    static constexpr std::size_t kNamedUnreadable = 5;
    static constexpr std::chrono::milliseconds kRedrawInterval{100};

    // terminal: draw the progress line. baseline: the figures of the last scan of the same
    // folder, for the percentage and the time left. The clock starts here.
    explicit ScanFeedback(bool terminal, std::optional<ScanBaseline> baseline = std::nullopt);

    void rowWritten(const ScanCounters& c) override;
    void yieldPoint(const ScanCounters& c) override;
    void folderNotRead(std::int32_t id, const std::string& path,
                       FolderRecord::State state) override;
    void folderEntered(std::string_view path) override;
    // Clears the progress line.
    void end();

    // "could not read 7 folders: /a, /b, ... and 2 more" (raw paths); empty for none.
    std::string unreadableSummary() const;
    bool onOtherFileSystem(std::int64_t id) const { return otherFileSystems_.count(id) != 0; }

private:
    void maybeShow(const ScanCounters& c);

    bool terminal_;
    std::optional<ScanBaseline> baseline_;
    std::chrono::steady_clock::time_point start_;
    std::string folder_;
    bool shown_ = false;
    unsigned rows_ = 0;
    std::chrono::steady_clock::time_point last_;
    std::vector<std::string> unreadable_;
    std::int64_t moreUnreadable_ = 0;
    std::set<std::int64_t> otherFileSystems_;
};

// The top largest entries directly in the scanned folder (the snapshot's root, folder as
// stored), one a line: size in binary units, then the name made safe; a folder on another
// file system says so. onDisk ranks and shows them by size on disk, else by apparent size
// (FILESIZE); a snapshot without sizes on disk falls back to the apparent size and says so.
std::string largestEntries(Connection& connection, const std::string& folder, int top,
                           const ScanFeedback& feedback, bool onDisk = true);

} // namespace tarnwick
