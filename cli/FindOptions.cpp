/*
 * Parses the tarnwick-find command line into FindOptions and holds its usage text.
 * parseFindOptions reads the arguments once, accepting each valued flag as "--flag value" or
 * "--flag=value", and throws Error with a one-line reason on any problem. Sizes and dates are
 * turned into numbers by parseSize and parseOlderThan. now is passed only to parseOlderThan, so a
 * number of days counts back from it. --help and --version return at once and skip the checks made
 * after the loop.
 */
#include "cli/FindOptions.h"

#include "compare/FindFilters.h"
#include "platform/Error.h"

namespace tarnwick {

const char* findUsage() {
    return "Usage: tarnwick-find [--tsv] [--path PATH] [--name GLOB]... [--iname GLOB]... "
           "[--min-size SIZE] [--older-than DATE|DAYS] [--folders] [--types] [--top N] "
           "[--on-disk] SNAPSHOT\n"
           "\n"
           "Lists the largest files below a snapshot's root, or below PATH, largest first,\n"
           "from what the snapshot recorded (the disk is not read).\n"
           "\n"
           "  --tsv            for scripts: a header line SIZE DISKSIZE MODIFIED PATH, then\n"
           "                   one tab-separated line per entry, every match unless --top\n"
           "  --path PATH      only below PATH, relative to the root or absolute below it\n"
           "  --name GLOB      only names matching the shell pattern GLOB; repeatable, any\n"
           "                   one may match\n"
           "  --iname GLOB     the same, ignoring case\n"
           "  --min-size SIZE  only entries of at least SIZE: bytes, or 10M, 1.5GiB, 2GB\n"
           "  --older-than WHEN  only entries last modified before WHEN: a date\n"
           "                     (2026-01-31, local time) or a number of days ago\n"
           "  --folders        folders instead of files, by the size of all they hold\n"
           "  --types          one line per file type (extension): size, size on disk, count\n"
           "  --top N          at most N lines (default: 20 for people, all with --tsv)\n"
           "  --on-disk        rank and filter by the space allocated on disk\n"
           "  --help           show this text\n"
           "  --version        show the version\n"
           "\n"
           "Exit status: 0 when the list was made, 1 when the snapshot cannot be opened or\n"
           "read or standard output cannot be written, 2 for wrong arguments (a PATH that\n"
           "names nothing, a size or date that cannot be read).\n";
}

// A single-value option given twice keeps its last value, while --name and --iname append to a
// list. For example, "--name '*.log' --iname '*.TMP'" yields two patterns, the second one ignoring
// case.
FindOptions parseFindOptions(const std::vector<std::string>& args, std::int64_t now) {
    FindOptions options;
    std::vector<std::string> files;
    bool onlyOperands = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "--flag value" or "--flag=value".
        auto takes = [&](const std::string& flag, std::string& value) {
            if (arg == flag) {
                if (i + 1 >= args.size()) {
                    throw Error(flag + " needs a value");
                }
                value = args[++i];
                return true;
            }
            if (arg.rfind(flag + "=", 0) == 0) {
                value = arg.substr(flag.size() + 1);
                return true;
            }
            return false;
        };
        // Declared anew for each argument; only the takes call that matches writes into it.
        std::string value;
        if (onlyOperands || arg == "-" || arg.empty() || arg[0] != '-') {
            files.push_back(arg);
        } else if (arg == "--") {
            onlyOperands = true;
        } else if (arg == "--help" || arg == "-h") {
            options.action = FindOptions::Action::Help;
            return options;
        } else if (arg == "--version") {
            options.action = FindOptions::Action::Version;
            return options;
        } else if (arg == "--tsv") {
            options.tsv = true;
        } else if (arg == "--folders") {
            options.folders = true;
        } else if (arg == "--types") {
            options.types = true;
        } else if (arg == "--on-disk") {
            options.onDisk = true;
        } else if (takes("--top", value)) {
            // Uses the same number rule as tarnwick-diff. "12x" leaves used at 2 against size 3,
            // "-3" gives n < 0, and "+3" is refused by the '+' test. A text stoll cannot read is
            // caught and refused through used being set to 0. "0" is accepted.
            std::size_t used = 0;
            long long n = -1;
            try {
                n = std::stoll(value, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used != value.size() || value.empty() || n < 0 || value[0] == '+') {
                throw Error("--top needs a whole number, not " + value);
            }
            options.top = static_cast<std::size_t>(n);
        } else if (takes("--path", value)) {
            options.path = value;
        } else if (takes("--name", value)) {
            // The bool records whether case is ignored: false for --name here, true for --iname
            // below.
            options.names.emplace_back(value, false);
        } else if (takes("--iname", value)) {
            options.names.emplace_back(value, true);
        } else if (takes("--min-size", value)) {
            // What parseSize accepts and returns decides minSize, which otherwise stays 0.
            options.minSize = parseSize(value);
        } else if (takes("--older-than", value)) {
            // This is the only use of now; parseOlderThan gets both the text and now.
            options.olderThan = parseOlderThan(value, now);
        } else {
            throw Error("unknown option " + arg);
        }
    }
    // This is checked after the loop, so the conflict is found whichever of the two flags comes
    // first.
    if (options.folders && options.types) {
        throw Error("--types groups files by their type; it cannot list folders");
    }
    // Exactly one snapshot operand is required; the message tells none from too many.
    if (files.size() != 1) {
        throw Error(files.empty() ? "a snapshot is needed" : "only one snapshot can be searched");
    }
    options.file = files[0];
    return options;
}

} // namespace tarnwick
