// tarnwick-scan: the headless scanner for scheduled and remote use.
#include "cli/Options.h"
#include "cli/StopSignals.h"
#include "platform/DataFolder.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Limits.h"
#include "platform/LocalTime.h"
#include "platform/TextFormat.h"
#include "scan/ScanRun.h"
#include "scan/SnapshotFile.h"
#include "store/SnapshotStatements.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>

using namespace tarnwick;

namespace {

// Progress on a terminal, about ten times a second at most.
class TerminalProgress : public ScanObserver {
public:
    explicit TerminalProgress(bool enabled) : enabled_(enabled) {}

    void rowWritten(const ScanCounters& c) override {
        if (enabled_ && (++rows_ & 1023) == 0) {
            maybeShow(c);
        }
    }
    void yieldPoint(const ScanCounters& c) override {
        if (enabled_) {
            maybeShow(c);
        }
    }
    void end() {
        if (enabled_ && shown_) {
            std::fputs("\r\033[K", stderr);
        }
    }

private:
    void maybeShow(const ScanCounters& c) {
        auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(100)) {
            return;
        }
        last_ = now;
        shown_ = true;
        std::fprintf(stderr, "\r\033[K%d folders, %d files, %d errors", c.dirs, c.files, c.errors);
        std::fflush(stderr);
    }

    bool enabled_;
    bool shown_ = false;
    unsigned rows_ = 0;
    std::chrono::steady_clock::time_point last_;
};

// The largest entries directly in the scanned folder, read back from the snapshot.
void printLargest(Connection& connection, const std::string& folder, int top) {
    Statement children(connection, kChildrenSql);
    children.setInt32("PARENTID", 1);
    children.setText("TRIMPATH", folder);
    children.open();
    std::vector<std::pair<std::int64_t, std::string>> rows;
    for (; !children.eof(); children.next()) {
        rows.emplace_back(children.asInt64("FILESIZE"), children.asText("FIXEDNAME"));
    }
    auto n = std::min(rows.size(), static_cast<size_t>(top));
    std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n), rows.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    // Names are outside input: escaped, so that none can drive the terminal or break a line.
    for (size_t i = 0; i < n; ++i) {
        std::fprintf(stderr, "%10s  %s\n", humanSize(rows[i].first).c_str(),
                     terminalSafe(rows[i].second).c_str());
    }
}

int fail(const std::string& message, int code = 1) {
    std::cerr << "tarnwick-scan: " << message << '\n';
    return code;
}

// code, unless what went to standard output did not all arrive (a full disk, a closed pipe):
// then 1, with the reason and what was lost (what) on standard error.
int finishOutput(int code, const std::string& what) {
    // The first failing flush has the reason; a later one may find nothing left to write.
    errno = 0;
    std::cout.flush();
    const bool flushed = std::fflush(stdout) == 0;
    const int err = errno;
    if (flushed && !std::ferror(stdout) && std::cout.good()) {
        return code;
    }
    return fail(what + " could not be written to standard output" +
                (err != 0 ? ": " + systemReason(err) : std::string()));
}

std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    std::string out;
    for (char c : text) {
        if (!(c == ' ' && !out.empty() && out.back() == ' ')) {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    ScanOptions options;
    try {
        options = parseScanOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Error& e) {
        std::cerr << "tarnwick-scan: " << e.what() << "\n" << scanUsage();
        return 2;
    }
    if (options.action == ScanOptions::Action::Help) {
        std::cout << scanUsage();
        return finishOutput(0, "the help text");
    }
    if (options.action == ScanOptions::Action::Version) {
        std::cout << "tarnwick-scan " << TARNWICK_VERSION << '\n';
        return finishOutput(0, "the version");
    }
    ScanControl control;
    try {
        control = scanControlFor(options.filters);
    } catch (const Error& e) {
        return fail(oneLine(e.what()), 2);
    }
    StopToken stop;
    control.stop = &stop;

    try {
        const StopSignals signals(stop);
        // Stored as the root's name, which every short name is cut from: a full, clean path.
        options.folder = absolutePath(options.folder);
        if (!probePath(options.folder) && !folderExists(options.folder)) {
            return fail(options.folder + ": no such folder");
        }
        if (!folderExists(options.folder)) {
            return fail(options.folder + ": not a folder");
        }
        const SnapshotPlace place = snapshotPlaceFor(TARNWICK_SHARE_FROM_PROGRAM);
        const std::string& templatePath = place.templatePath;
        if (!fileExists(templatePath)) {
            return fail(templatePath + " does not exist, stopping scan");
        }
        if (const int signal = signals.received()) {
            return fail(std::string("stopped by ") + StopSignals::name(signal) +
                            " before the scan began",
                        StopSignals::exitStatus(signal));
        }
        std::string target;
        if (!options.outputFile.empty()) {
            target = options.outputFile;
            createSnapshotFile(templatePath, target);
        } else {
            std::string into = options.intoFolder;
            if (into.empty()) {
                createFolders(place.folder);
                into = place.folder;
            }
            target = childPath(into, createTimedSnapshot(templatePath, into, currentLocalTime()));
        }

        raiseOpenFileLimit();
        Connection connection;
        connection.setDatabase(target);
        Statement insert(connection, kInsertToFilelistSql);
        Statement update(connection, kUpdateFileSizeSql);
        TerminalProgress progress(::isatty(STDERR_FILENO) == 1);
        ScanOutcome outcome;
        try {
            // No window reads along: batches may grow larger and commit less often.
            CommitPolicy policy;
            policy.atCheckpoints = false;
            policy.maxBatch = 16384;
            policy.flushAtCheckpoints = false;
            runScan(connection, insert, update, options.folder, progress, outcome, policy, true,
                    control);
        } catch (const Error& e) {
            progress.end();
            return fail("the totals of " + options.folder + " could not be written to " + target +
                        ": " + oneLine(e.what()));
        }
        progress.end();
        if (outcome.stopped) {
            std::cerr << "tarnwick-scan: stopped by " << StopSignals::name(signals.received())
                      << "; the snapshot holds what was read until then and is marked "
                         "incomplete\n";
        }
        if (outcome.snapshotLost) {
            std::cerr << "tarnwick-scan: " << lostSnapshotMessage(target, outcome) << '\n';
            if (outcome.recoveredTo.empty()) {
                return 1;
            }
            target = outcome.recoveredTo;
        }
        if (options.top > 0) {
            printLargest(connection, options.folder, options.top);
        }
        connection.close();
        std::fprintf(stderr, "%d folders, %d files, %s, %d errors\n", outcome.counters.dirs,
                     outcome.counters.files, humanSize(outcome.root.bytes).c_str(),
                     outcome.counters.errors);
        std::cout << target << '\n';
        int code = 0;
        if (outcome.failedWrites > 0) {
            code = fail(std::to_string(outcome.failedWrites) +
                            " rows could not be written; the first error: " +
                            oneLine(outcome.firstWriteError),
                        3);
        }
        code = finishOutput(code, "the snapshot " + target + " was made, but its path");
        // A stop says so in the exit status, as an ending by the signal would.
        const int signal = signals.received();
        return signal != 0 && code != 1 ? StopSignals::exitStatus(signal) : code;
    } catch (const std::exception& e) {
        return fail(oneLine(e.what()));
    }
}
