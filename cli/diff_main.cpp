// tarnwick-diff: what changed between two snapshots, for people and for scripts.
#include "cli/DiffOptions.h"
#include "compare/DiffReport.h"
#include "compare/SnapshotComparison.h"
#include "platform/Error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

using namespace tarnwick;

namespace {

std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

int fail(const std::string& message, int code) {
    std::cerr << "tarnwick-diff: " << oneLine(message) << '\n';
    return code;
}

} // namespace

int main(int argc, char** argv) {
    DiffOptions options;
    try {
        options = parseDiffOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Error& e) {
        std::cerr << "tarnwick-diff: " << e.what() << "\n" << diffUsage();
        return 2;
    }
    if (options.action == DiffOptions::Action::Help) {
        std::cout << diffUsage();
        return 0;
    }
    if (options.action == DiffOptions::Action::Version) {
        std::cout << "tarnwick-diff " << TARNWICK_VERSION << '\n';
        return 0;
    }

    Comparison comparison;
    try {
        comparison = compareSnapshots(options.oldFile, options.newFile, options.path.value_or(""));
    } catch (const BadComparePath& e) {
        return fail(e.what(), 2);
    } catch (const std::bad_alloc&) {
        return fail("not enough memory to compare " + options.oldFile + " with " + options.newFile,
                    1);
    } catch (const std::exception& e) {
        return fail(e.what(), 1);
    }

    ReportOptions report;
    report.all = options.all;
    report.top = options.top;
    report.pathText = options.path.value_or("");
    bool written = true;
    int writeError = 0;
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
    if (std::fflush(stdout) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (!written) {
        return fail(
            std::string("the comparison could not be written: ") + std::strerror(writeError), 1);
    }
    return 0;
}
