/*
 * Parses the tarnwick-scan command line into ScanOptions and holds its usage text.
 * parseScanOptions reads the arguments once. Each option test is guarded by onlyOperands, so after
 * "--" every argument, even "--help", is an operand. Exclude options are handed to
 * takeFilterOption. Checks that need the whole line (one FOLDER, --into against --output) run
 * after the loop.
 */
#include "cli/Options.h"

#include "platform/Error.h"

namespace tarnwick {

const char* scanUsage() {
    return "Usage: tarnwick-scan [OPTION]... FOLDER\n"
           "\n"
           "Scans FOLDER into a new snapshot and prints the snapshot's full path as the last\n"
           "line on standard output. By default the snapshot goes where the window's Scan\n"
           "puts it, under the name \"YYYY-MM-DD hh-nn-ss.sqlite3\" (\"YYYY-MM-DD hh-nn-ss\n"
           "(2).sqlite3\", \"(3)\", ... when a scan of that second took it): beside the\n"
           "program when the program's folder holds the template Tarnwick.empty.sqlite3 and\n"
           "can be written (a build, a copied folder); otherwise, installed, into\n"
           "$XDG_DATA_HOME/tarnwick (by default ~/.local/share/tarnwick), made when missing,\n"
           "with the template from the installation's share/tarnwick. A relative FOLDER is\n"
           "stored as a full path, from the working folder.\n"
           "\n"
           "  --into DIR      write the snapshot into DIR, under the same kind of name\n"
           "  --output FILE   write the snapshot to FILE, which must not exist yet\n"
           "  --keep N        after a complete scan, erase the oldest snapshots of FOLDER in\n"
           "                  the folder the new one went to until N remain, the new one\n"
           "                  included, naming each erased file on standard error; other\n"
           "                  folders' snapshots and other files are left alone, and a\n"
           "                  scan that was stopped or lost rows erases nothing\n"
           "  --top N         also list the N largest entries directly in FOLDER on\n"
           "                  standard error by size on disk, in binary units (KiB, MiB, ...)\n"
           "  --apparent-size\n"
           "                  --top ranks and shows the sizes the files say they have\n"
           "                  instead of the space they take on disk\n"
           "  -x, --one-file-system\n"
           "                  stay on FOLDER's file system: a folder on another one is\n"
           "                  recorded without its contents, and --top marks it \"other\n"
           "                  file system, not scanned\"\n"
           "  --exclude PATTERN\n"
           "                  leave out the entries PATTERN matches (may be repeated)\n"
           "  --exclude-from FILE\n"
           "                  leave out what the patterns in FILE match, one a line; lines\n"
           "                  starting with # are comments\n"
           "  --progress      redraw one progress line on standard error while scanning,\n"
           "                  also when it is not a terminal\n"
           "  --no-progress   no progress line, also on a terminal\n"
           "  --help          show this text\n"
           "  --version       show the version\n"
           "\n"
           "Patterns are shell globs. Without \"/\" a pattern matches an entry's name at any\n"
           "depth (\"*.o\", \"node_modules\"); with \"/\" it matches the entry's path relative\n"
           "to FOLDER, and \"*\" does not match \"/\" (\"sub/skip\", \"*/cache\", \"/build\").\n"
           "A trailing \"/\" matches folders only. What is left out gets no row and counts in\n"
           "no total. \"**\" and FOLDER's own full path at the start of a pattern are refused:\n"
           "neither matches what it seems to. The snapshot records the patterns of an\n"
           "exclude file, not the file's name.\n"
           "\n"
           "On a terminal, standard error shows one line while the scan runs: entries,\n"
           "bytes, entries per second and the folder being read; when the folder the\n"
           "snapshot goes to holds a complete snapshot of FOLDER scanned with the same\n"
           "options, also how far along the scan is against it (at most 99 % before the\n"
           "end) and the time left. The line is cleared before the closing lines. Not on\n"
           "a terminal (cron, a timer, a file), no progress line is written.\n"
           "\n"
           "Size on disk is the space allocated to the files (du's figure): a sparse file\n"
           "takes less than its size, a small file a whole block, and a file with several\n"
           "hard links counts once, at the first of its names the walk meets.\n"
           "\n"
           "At the end, standard error gives the folders, files, their size and size on disk,\n"
           "and the errors; it names the first few folders that could not be read and counts\n"
           "the rest; the totals count each as two errors.\n"
           "\n"
           "SIGINT (Ctrl+C) or SIGTERM stops the scan: the snapshot keeps what was read, every\n"
           "folder with the totals of what was written below it, and is marked incomplete.\n"
           "\n"
           "Exit status: 0 when the snapshot is complete (counted errors included), 1 when no\n"
           "snapshot could be made, the folder's totals could not be written or standard\n"
           "output could not be written, 2 for wrong arguments, 3 when some rows could not be\n"
           "written, 4 when a snapshot --keep chose could not be erased, 130 after SIGINT and\n"
           "143 after SIGTERM.\n";
}

namespace {

// An empty name would silently mean "the default place".
std::string nonEmpty(const std::string& flag, std::string value) {
    // --into and --output pass their values through here, so "--into=" or "--output ''" is
    // refused.
    if (value.empty()) {
        throw Error(flag + " needs a name, not an empty text");
    }
    return value;
}

// A whole number of at least least.
int wholeNumber(const std::string& flag, const std::string& text, int least) {
    // least is the smallest value allowed. For example, "--keep 0" fails with "needs a whole
    // number of at least 1, not 0". An empty or unreadable text, or one out of int range, makes
    // stoi throw; used drops to 0, and n stays -1, below any least used here. A leading '+' is
    // accepted by stoi, so "--top +5" gives 5.
    size_t used = 0;
    int n = -1;
    try {
        n = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || n < least) {
        throw Error(flag + " needs a whole number" +
                    (least > 0 ? " of at least " + std::to_string(least) : std::string()) +
                    ", not " + text);
    }
    return n;
}

} // namespace

// The first operand becomes FOLDER and a second throws. The later of --progress and --no-progress
// wins.
ScanOptions parseScanOptions(const std::vector<std::string>& args) {
    ScanOptions options;
    bool onlyOperands = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](const std::string& flag) -> std::string {
            if (i + 1 >= args.size()) {
                throw Error(flag + " needs a value");
            }
            return args[++i];
        };
        // Once "--" is seen, a later "--" falls to the operand branches too.
        if (!onlyOperands && arg == "--") {
            onlyOperands = true;
        } else if (!onlyOperands && (arg == "--help" || arg == "-h")) {
            options.action = ScanOptions::Action::Help;
            return options;
        } else if (!onlyOperands && arg == "--version") {
            options.action = ScanOptions::Action::Version;
            return options;
        } else if (!onlyOperands && arg == "--into") {
            options.intoFolder = nonEmpty("--into", value(arg));
        } else if (!onlyOperands && arg.rfind("--into=", 0) == 0) {
            options.intoFolder = nonEmpty("--into", arg.substr(7));
        } else if (!onlyOperands && arg == "--output") {
            options.outputFile = nonEmpty("--output", value(arg));
        } else if (!onlyOperands && arg.rfind("--output=", 0) == 0) {
            options.outputFile = nonEmpty("--output", arg.substr(9));
        } else if (!onlyOperands && arg == "--progress") {
            options.progress = true;
        } else if (!onlyOperands && arg == "--no-progress") {
            options.progress = false;
        } else if (!onlyOperands && arg == "--top") {
            // --top allows 0, while --keep below needs at least 1, because keeping none would
            // erase the new snapshot too.
            options.top = wholeNumber(arg, value(arg), 0);
        } else if (!onlyOperands && arg == "--apparent-size") {
            options.apparentSize = true;
        } else if (!onlyOperands && arg == "--keep") {
            options.keep = wholeNumber(arg, value(arg), 1);
        } else if (!onlyOperands && arg.rfind("--keep=", 0) == 0) {
            options.keep = wholeNumber("--keep", arg.substr(7), 1);
        } else if (!onlyOperands && takeFilterOption(args, i, options.filters)) {
            // Taken.
        } else if (!onlyOperands && arg.size() > 1 && arg[0] == '-') {
            throw Error("unknown option " + arg);
        } else if (options.folder.empty()) {
            options.folder = arg;
        } else {
            throw Error("only one FOLDER can be scanned at a time");
        }
    }
    if (options.folder.empty()) {
        throw Error("no FOLDER given");
    }
    // Checked after the loop, so the clash is found whichever of the two comes first.
    if (!options.intoFolder.empty() && !options.outputFile.empty()) {
        throw Error("--into and --output cannot be used together");
    }
    return options;
}

} // namespace tarnwick
