/*
 * Parses the tarnwick-diff command line into DiffOptions and holds the usage text that describes
 * it. parseDiffOptions reads the arguments once, left to right, and sorts each into a snapshot
 * operand or a flag. Any problem throws Error with a one-line reason. --help and --version return
 * at once, so the check for exactly two snapshots applies only to a comparison.
 */
#include "cli/DiffOptions.h"

#include "platform/Error.h"

namespace tarnwick {

const char* diffUsage() {
    return "Usage: tarnwick-diff [--tsv] [--all] [--on-disk] [--top N] [--path PATH] OLD NEW\n"
           "\n"
           "Compares two snapshots: what grew, what shrank, what is new and what is gone.\n"
           "Entries match by their path below each snapshot's root. A snapshot's scan time\n"
           "comes from its name, or from what it recorded when its name carries none.\n"
           "When a snapshot is incomplete (its scan was stopped or lost rows) or the two\n"
           "were scanned with other options (-x, --exclude), a line says so on standard\n"
           "error and in the heading for people; the exit status does not change.\n"
           "\n"
           "  --tsv         for scripts: a header line, then one tab-separated line per\n"
           "                changed entry: STATUS KIND OLD_BYTES NEW_BYTES DELTA PATH, by\n"
           "                the size of the change, largest first, then by PATH\n"
           "  --all         every entry, also those whose size stayed the same\n"
           "  --on-disk     compare the space allocated on disk (a hard-linked file\n"
           "                counted once) in place of the sizes the files give; the\n"
           "                byte columns of --tsv then hold sizes on disk. Snapshots\n"
           "                made before sizes on disk were recorded cannot be compared\n"
           "                so (exit status 2)\n"
           "  --top N       at most N lines of changes (default: 20 for people, all\n"
           "                with --tsv); 0 for the heading alone\n"
           "  --path PATH   compare only the subtree at PATH, relative to the roots\n"
           "  --help        show this text\n"
           "  --version     show the version\n"
           "\n"
           "Exit status: 0 when the comparison was made, 1 when a snapshot cannot be opened\n"
           "or read or standard output cannot be written, 2 for wrong arguments\n"
           "(and for --on-disk with a snapshot that does not record sizes on disk).\n";
}

// Options and operands may come in any order, and a later --top or --path overwrites an earlier
// one. An unknown option seen before --help still throws, because the loop stops at the first
// failing argument.
DiffOptions parseDiffOptions(const std::vector<std::string>& args) {
    DiffOptions options;
    std::vector<std::string> files;
    bool onlyOperands = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the flag's value even when it starts with '-', so "--path -x"
        // sets the path to "-x". Advancing i here makes the loop skip that argument; a flag given
        // last throws.
        auto value = [&](const std::string& flag) -> std::string {
            if (i + 1 >= args.size()) {
                throw Error(flag + " needs a value");
            }
            return args[++i];
        };
        // A bad or out-of-range number makes stoll throw, and setting used to 0 turns that into
        // the error below. For example, "12x" stops with used 2 against size 3, "-3" gives n < 0,
        // and "+3" parses but is refused by the '+' test. "0" is accepted.
        auto number = [](const std::string& text) {
            std::size_t used = 0;
            long long n = -1;
            try {
                n = std::stoll(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            // An empty text is refused here explicitly; it also fails because n keeps its starting
            // value of -1.
            if (used != text.size() || text.empty() || n < 0 || text[0] == '+') {
                throw Error("--top needs a whole number, not " + text);
            }
            return static_cast<std::size_t>(n);
        };
        // An argument is an operand when it comes after "--", is a lone "-", is empty, or does not
        // start with '-'. Short options other than -h fall through to "unknown option".
        if (onlyOperands || arg == "-" || arg.empty() || arg[0] != '-') {
            files.push_back(arg);
        } else if (arg == "--") {
            onlyOperands = true;
        } else if (arg == "--help" || arg == "-h") {
            options.action = DiffOptions::Action::Help;
            return options;
        } else if (arg == "--version") {
            options.action = DiffOptions::Action::Version;
            return options;
        } else if (arg == "--tsv") {
            options.tsv = true;
        } else if (arg == "--all") {
            options.all = true;
        } else if (arg == "--on-disk") {
            options.onDisk = true;
        } else if (arg == "--top") {
            options.top = number(value(arg));
        } else if (arg.rfind("--top=", 0) == 0) {
            options.top = number(arg.substr(6));
        } else if (arg == "--path") {
            options.path = value(arg);
        } else if (arg.rfind("--path=", 0) == 0) {
            // No emptiness check is made, so "--path=" sets an empty path.
            options.path = arg.substr(7);
        } else {
            throw Error("unknown option " + arg);
        }
    }
    // This is checked after the loop, so the message can tell too few operands from too many.
    if (files.size() != 2) {
        throw Error(files.size() < 2 ? "two snapshots are needed, OLD and NEW"
                                     : "only two snapshots can be compared, OLD and NEW");
    }
    // The first operand is taken as OLD and the second as NEW, in the order given.
    options.oldFile = files[0];
    options.newFile = files[1];
    return options;
}

} // namespace tarnwick
