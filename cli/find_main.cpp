// tarnwick-find: the largest files (or folders, or file types) below a folder of a snapshot.
#include "browse/FileTypeTotals.h"
#include "cli/FindOptions.h"
#include "cli/FindReport.h"
#include "cli/ProgramOutput.h"
#include "compare/FileSearch.h"
#include "compare/SnapshotComparison.h"
#include "platform/Error.h"
#include "store/SnapshotReader.h"

#include <cerrno>
#include <cstdio>
#include <limits>

using namespace tarnwick;

namespace {

// Rows in the human list when --top is not given. TSV output has no limit unless --top sets one.
constexpr std::size_t kHumanTop = 20;

} // namespace

int main(int argc, char** argv) {
    const ProgramOutput output("tarnwick-find");
    FindOptions options;
    try {
        options =
            parseFindOptions(std::vector<std::string>(argv + 1, argv + argc), localClockNow());
    } catch (const Error& e) {
        return output.usageError(e.what(), findUsage());
    }
    if (options.action == FindOptions::Action::Help) {
        return output.print(findUsage(), "the help text");
    }
    if (options.action == FindOptions::Action::Version) {
        return output.print(std::string("tarnwick-find ") + TARNWICK_VERSION + "\n", "the version");
    }

    FileSearchQuery query;
    // --folders searches folders in place of files.
    query.kind = options.folders ? EntryKind::Folder : EntryKind::File;
    for (const auto& [pattern, ignoreCase] : options.names) {
        query.names.add(pattern, ignoreCase);
    }
    query.minSize = options.minSize;
    query.olderThan = options.olderThan;
    query.onDisk = options.onDisk;
    // For example, without --top, --tsv gives the largest size_t, so every match is listed, and
    // plain output gives 20.
    const std::size_t top =
        options.top.value_or(options.tsv ? std::numeric_limits<std::size_t>::max() : kHumanTop);
    // The types table needs the matches only, not their order.
    query.top = options.types ? 0 : top;

    FileSearchResult result;
    std::string where;
    try {
        SnapshotReader reader(options.file);
        const StoredEntry root = reader.root();
        std::vector<std::string> path;
        try {
            // A path that cannot be split exits with 2, as do a missing on-disk record and a path
            // that leads nowhere.
            path = splitComparePath(options.path.value_or(""), root.filename, root.filename);
        } catch (const BadComparePath& e) {
            return output.fail(e.what(), 2);
        }
        // Checked before any subtree is loaded, so the search never starts without the sizes it
        // would rank by.
        if (options.onDisk && !reader.hasDiskSize()) {
            return output.fail(options.file + ": the snapshot does not record sizes on disk "
                                              "(it was made before they were recorded); "
                                              "leave out --on-disk",
                               2);
        }
        const auto subtree = loadSearchSubtree(reader, path);
        // An empty result means the path names nothing in this snapshot.
        if (!subtree) {
            return output.fail("--path " + *options.path + " is not in the snapshot", 2);
        }
        // where names the starting folder in the human reports: the given --path, else the root's
        // filename.
        result = searchFiles(reader, subtree, query);
        where = options.path ? *options.path : root.filename;
    } catch (const std::bad_alloc&) {
        return output.fail("not enough memory to search " + options.file);
    } catch (const std::exception& e) {
        return output.fail(e.what(), 1);
    }

    bool written = true;
    int writeError = 0;
    // Same pattern as the other programs: writing stops at the first failed fwrite, and that errno
    // is kept for the message.
    auto sink = [&](std::string_view piece) {
        if (written && !piece.empty() &&
            std::fwrite(piece.data(), 1, piece.size(), stdout) != piece.size()) {
            written = false;
            writeError = errno;
        }
    };
    // Four outputs in all: a types table or a list of matches, each either as TSV or as human
    // text. Only the human forms are told where the search began.
    if (options.types) {
        const std::vector<FileTypeTotal> types = fileTypeTotals(result);
        if (options.tsv) {
            writeTypesTsv(result, types, top, sink);
        } else {
            writeTypesHuman(result, types, top, where, sink);
        }
    } else if (options.tsv) {
        writeFindTsv(result, sink);
    } else {
        writeFindHuman(result, where, sink);
    }
    // A failing flush counts only when no write has failed yet.
    if (std::fflush(stdout) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (!written) {
        return output.fail("the list could not be written to standard output: " +
                           systemReason(writeError));
    }
    return 0;
}
