// tarnwick-diff: what changed between two snapshots, for people and for scripts.
#include "cli/DiffOptions.h"
#include "cli/ProgramOutput.h"
#include "compare/ComparisonCaveats.h"
#include "compare/DiffReport.h"
#include "compare/SnapshotComparison.h"
#include "platform/Error.h"
#include "store/SnapshotInfo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

using namespace tarnwick;

int main(int argc, char** argv) {
    const ProgramOutput output("tarnwick-diff");
    DiffOptions options;
    try {
        // argv[0] is skipped. A parse Error goes to usageError together with the usage text.
        options = parseDiffOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Error& e) {
        return output.usageError(e.what(), diffUsage());
    }
    if (options.action == DiffOptions::Action::Help) {
        return output.print(diffUsage(), "the help text");
    }
    if (options.action == DiffOptions::Action::Version) {
        return output.print(std::string("tarnwick-diff ") + TARNWICK_VERSION + "\n", "the version");
    }

    Comparison comparison;
    try {
        // An absent --path is passed on as empty text.
        comparison = compareSnapshots(options.oldFile, options.newFile, options.path.value_or(""),
                                      {}, options.onDisk);
    } catch (const BadComparePath& e) {
        // Path problems and missing disk sizes exit with 2 and other failures with 1. Running out
        // of memory gets its own message with fail's default code.
        return output.fail(e.what(), 2);
    } catch (const NoDiskSize& e) {
        return output.fail(std::string(e.what()) + "; compare without --on-disk", 2);
    } catch (const std::bad_alloc&) {
        return output.fail("not enough memory to compare " + options.oldFile + " with " +
                           options.newFile);
    } catch (const std::exception& e) {
        return output.fail(e.what(), 1);
    }

    ReportOptions report;
    report.all = options.all;
    report.top = options.top;
    report.pathText = options.path.value_or("");
    const SnapshotInfo oldInfo = readSnapshotInfo(options.oldFile);
    const SnapshotInfo newInfo = readSnapshotInfo(options.newFile);
    // A name without a time (renamed, chosen with --output): the scan's own record says when.
    if (!comparison.oldSnapshot.stamp) {
        report.oldStarted = oldInfo.started;
    }
    if (!comparison.newSnapshot.stamp) {
        report.newStarted = newInfo.started;
    }
    report.caveats = comparisonCaveats(oldInfo, newInfo, CaveatSides::oldAndNew());
    // Each caveat is given twice: once inside the report and once through output.note.
    for (const std::string& caveat : report.caveats) {
        output.note(caveat);
    }
    bool written = true;
    int writeError = 0;
    // After the first failed fwrite the sink writes nothing more and keeps that errno, so the
    // message names the first error rather than a later one.
    auto sink = [&](std::string_view piece) {
        if (written && !piece.empty() &&
            std::fwrite(piece.data(), 1, piece.size(), stdout) != piece.size()) {
            written = false;
            writeError = errno;
        }
    };
    if (options.tsv) {
        writeTsvReport(comparison, report, sink);
    } else {
        writeHumanReport(comparison, report, sink);
    }
    // A failing flush counts only when no write has failed yet, which again keeps the first errno.
    if (std::fflush(stdout) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (!written) {
        return output.fail("the comparison could not be written to standard output: " +
                           systemReason(writeError));
    }
    return 0;
}
