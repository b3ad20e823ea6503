// tarnwick-scan: the headless scanner for scheduled and remote use.
#include "cli/Options.h"
#include "cli/ProgramOutput.h"
#include "cli/ScanFeedback.h"
#include "cli/StopSignals.h"
#include "compare/KeepLatest.h"
#include "compare/PreviousScan.h"
#include "platform/DataFolder.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Limits.h"
#include "platform/LocalTime.h"
#include "platform/TextFormat.h"
#include "scan/ScanRun.h"
#include "scan/ScanSession.h"
#include "scan/SnapshotFile.h"
#include "store/SnapshotInfo.h"
#include "store/SnapshotStatements.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

using namespace tarnwick;

namespace {

// Erases the oldest snapshots of folder beside target until keep remain; 4 when one of them
// could not be erased.
int keepLatest(const ProgramOutput& output, const std::string& target, const std::string& folder,
               int keep) {
    // The candidates are the snapshots in the folder that holds target.
    const std::string into = std::filesystem::path(target).parent_path().string();
    std::vector<std::string> erase;
    try {
        // keep is cast to size_t; the caller passes only positive values.
        erase = snapshotsToErase(readKeepCandidates(into), folder, target,
                                 static_cast<std::size_t>(keep));
    } catch (const std::exception& e) {
        // When the candidates cannot be read, nothing is erased and the result is 4.
        output.note(std::string("--keep: ") + e.what());
        return 4;
    }
    int code = 0;
    // Each failed erase is noted and the loop goes on. One failure is enough to make the result 4.
    for (const std::string& file : erase) {
        try {
            eraseFile(file);
            output.note("erased " + file);
        } catch (const std::exception& e) {
            output.note(std::string("--keep: ") + e.what());
            code = 4;
        }
    }
    return code;
}

// The last complete scan of folder with the same options among the snapshots beside target.
std::optional<ScanBaseline> lastScanBeside(const std::string& target, const std::string& folder,
                                           const std::string& options) {
    return previousScanOf(std::filesystem::path(target).parent_path().string(), folder, options);
}

} // namespace

int main(int argc, char** argv) {
    const ProgramOutput output("tarnwick-scan");
    // Messages default to exit status 1.
    auto fail = [&](const std::string& message, int code = 1) {
        return output.fail(message, code);
    };
    ScanOptions options;
    try {
        options = parseScanOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Error& e) {
        return output.usageError(e.what(), scanUsage());
    }
    if (options.action == ScanOptions::Action::Help) {
        return output.print(scanUsage(), "the help text");
    }
    if (options.action == ScanOptions::Action::Version) {
        return output.print(std::string("tarnwick-scan ") + TARNWICK_VERSION + "\n", "the version");
    }
    ScanControl control;
    try {
        // Built from the filters and the absolute folder before anything else is checked. A bad
        // filter exits with 2.
        control = scanControlFor(options.filters, absolutePath(options.folder));
    } catch (const Error& e) {
        return fail(e.what(), 2);
    }
    StopToken stop;
    // The token lives in main's scope, so it outlives the session run that reads it through
    // control.
    control.stop = &stop;

    try {
        // The old handlers come back when this block ends, by return or by throw. The outer catch
        // therefore runs with the default handlers.
        const StopSignals signals(stop);
        // Stored as the root's name, which every short name is cut from: a full, clean path.
        options.folder = absolutePath(options.folder);
        // Tells apart nothing at the path from something there that is not a folder.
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
        // A signal during these checks ends the run before any snapshot file is created, with 128
        // plus the signal's number.
        if (const int signal = signals.received()) {
            return fail(std::string("stopped by ") + StopSignals::name(signal) +
                            " before the scan began",
                        StopSignals::exitStatus(signal));
        }
        std::string target;
        ScanSession session;
        // --output names the file exactly. Otherwise a file named by the current local time is
        // made in --into, or in the program's data folder, which is created when needed.
        if (!options.outputFile.empty()) {
            target = absolutePath(options.outputFile);
            session.create(templatePath, target);
        } else {
            std::string into =
                options.intoFolder.empty() ? std::string() : absolutePath(options.intoFolder);
            if (into.empty()) {
                createFolders(place.folder);
                into = place.folder;
            }
            target = childPath(into, session.createTimed(templatePath, into, currentLocalTime()));
        }

        raiseOpenFileLimit();
        // Without --progress, progress is shown only when standard error is a terminal.
        const bool showProgress = options.progress.value_or(::isatty(STDERR_FILENO) == 1);
        // The earlier scan, which serves as a baseline for progress, is looked up only when
        // progress is shown.
        ScanFeedback progress(
            showProgress, showProgress ? lastScanBeside(target, options.folder, control.optionsText)
                                       : std::nullopt);
        // A reference into the session; its fields are read after run returns.
        const ScanOutcome& outcome = session.outcome();
        try {
            // No window reads along: batches may grow larger and commit less often.
            CommitPolicy policy;
            // The checkpoint settings are off, and the batch cap is set to 16384.
            policy.atCheckpoints = false;
            policy.maxBatch = 16384;
            policy.flushAtCheckpoints = false;
            session.run(options.folder, progress, policy, true, control);
        } catch (const Error& e) {
            // Progress is ended on both paths before any further message.
            progress.end();
            return fail("the totals of " + options.folder + " could not be written to " + target +
                        ": " + e.what());
        }
        progress.end();
        if (outcome.stopped) {
            // A stop that came without a signal leaves received() at 0, and name then gives "a
            // signal".
            output.note(std::string("stopped by ") + StopSignals::name(signals.received()) +
                        "; the snapshot holds what was read until then and is marked incomplete");
        }
        // When the snapshot was lost but recovered elsewhere, the recovered path is reported from
        // here on. Without a recovered copy the exit status is 1.
        if (outcome.snapshotLost) {
            output.note(lostSnapshotMessage(target, outcome));
            if (outcome.recoveredTo.empty()) {
                return 1;
            }
            target = outcome.recoveredTo;
        }
        if (options.top > 0) {
            // largestEntries gets true for sizes on disk unless --apparent-size was given.
            std::cerr << largestEntries(session.connection(), options.folder, options.top, progress,
                                        !options.apparentSize);
        }
        session.release();
        std::fprintf(stderr, "%d folders, %d files, %s, %s on disk, %d errors\n",
                     outcome.counters.dirs, outcome.counters.files,
                     humanSize(outcome.root.bytes).c_str(),
                     humanSize(outcome.root.diskBytes).c_str(), outcome.counters.errors);
        if (const std::string unread = progress.unreadableSummary(); !unread.empty()) {
            output.note(unread);
        }
        // Standard output carries only the snapshot's path; counts and notes go to standard error.
        std::cout << target << '\n';
        int code = 0;
        // Failed rows give exit status 3, yet the snapshot's path has already been printed.
        if (outcome.failedWrites > 0) {
            code =
                fail(std::to_string(outcome.failedWrites) +
                         " rows could not be written; the first error: " + outcome.firstWriteError,
                     3);
        }
        code = output.finish(code, "the snapshot " + target + " was made, but its path");
        // A stop says so in the exit status, as an ending by the signal would.
        const int signal = signals.received();
        // Old snapshots are erased only after a clean run: status 0, no signal, not stopped, and a
        // snapshot whose information records complete as true. An unrecorded value does not
        // qualify.
        if (options.keep > 0 && code == 0 && signal == 0 && !outcome.stopped &&
            readSnapshotInfo(target).complete == true) {
            code = keepLatest(output, target, options.folder, options.keep);
        }
        // For example, SIGINT (2) turns status 0 or 3 into 130, while status 1 stays 1.
        return signal != 0 && code != 1 ? StopSignals::exitStatus(signal) : code;
    } catch (const std::exception& e) {
        // Reached after the signal handlers have been put back.
        return fail(e.what());
    }
}
