/*
 * Turns the filter options of a scan into a ScanControl and a recorded options text.
 * takeFilterOption collects the options into FilterOptions, keeping every word as given and, for
 * each exclude file, where its words stand. scanControlFor then checks each pattern, reads the
 * exclude files, and rebuilds the word list with each file's words replaced by "--exclude PATTERN"
 * pairs, which shellWords quotes for a shell.
 */
#include "cli/ScanFilters.h"

#include "platform/Error.h"

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace tarnwick {

bool takeFilterOption(const std::vector<std::string>& args, std::size_t& i,
                      FilterOptions& filters) {
    const std::string& arg = args[i];
    // The option and its value go into given only once the value is known to exist, and i is left
    // on the value.
    auto value = [&]() -> std::string {
        if (i + 1 >= args.size()) {
            throw Error(arg + " needs a value");
        }
        filters.given.push_back(arg);
        filters.given.push_back(args[++i]);
        return args[i];
    };
    if (arg == "-x" || arg == "--one-file-system") {
        filters.oneFileSystem = true;
        filters.given.push_back(arg);
    } else if (arg == "--exclude") {
        filters.excludes.push_back(value());
    } else if (arg.rfind("--exclude=", 0) == 0) {
        filters.excludes.push_back(arg.substr(10));
        filters.given.push_back(arg);
    } else if (arg == "--exclude-from") {
        // The position is taken before value() appends, so it points at the "--exclude-from" word
        // itself.
        filters.excludeFileWords.emplace_back(filters.given.size(), 2);
        filters.excludeFiles.push_back(value());
    } else if (arg.rfind("--exclude-from=", 0) == 0) {
        filters.excludeFileWords.emplace_back(filters.given.size(), 1);
        filters.excludeFiles.push_back(arg.substr(15));
        filters.given.push_back(arg);
    } else {
        return false;
    }
    return true;
}

std::vector<std::string> readPatternFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throwSystemError("Cannot read the exclude file", path, errno);
    }
    std::vector<std::string> patterns;
    std::string line;
    while (std::getline(in, line)) {
        // A CRLF file gives the same patterns as an LF one; a line holding only a carriage return
        // ends up empty and is skipped.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line.front() != '#') {
            patterns.push_back(line);
        }
    }
    if (in.bad()) {
        throwSystemError("Cannot read the exclude file", path, errno);
    }
    return patterns;
}

void checkPattern(const std::string& pattern, const std::string& folder) {
    if (pattern.find("**") != std::string::npos) {
        std::string hint = "a pattern without \"/\" already matches at any depth";
        const std::string rest = pattern.substr(pattern.rfind("**") + 2);
        if (rest.size() > 1 && rest[0] == '/' && rest.find('/', 1) == std::string::npos) {
            hint += " (write " + rest.substr(1) + ")";
        }
        throw Error("the exclude pattern " + pattern + " holds \"**\", which matches within " +
                    "one name only, as \"*\" does: " + hint);
    }
    std::string root = folder;
    // Trailing slashes are dropped but "/" stays, and the size test below then never calls a
    // pattern a full path when the root itself is scanned.
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    // Scanning /data/a, the pattern /data/a/tmp throws and suggests /tmp, while /data/ab does not,
    // since the byte after the root must be "/".
    if (root.size() > 1 && pattern.size() > root.size() && pattern.starts_with(root) &&
        pattern[root.size()] == '/') {
        throw Error("the exclude pattern " + pattern + " is a full path, but a pattern with " +
                    "\"/\" is taken below the scanned folder: write " +
                    pattern.substr(root.size()));
    }
}

ScanControl scanControlFor(const FilterOptions& filters, const std::string& folder) {
    ScanControl control;
    control.rules.setOneFileSystem(filters.oneFileSystem);
    for (const std::string& pattern : filters.excludes) {
        checkPattern(pattern, folder);
        control.rules.addExclude(pattern);
    }
    std::vector<std::string> recorded;
    std::size_t next = 0; // the first word of given not yet recorded
    for (std::size_t f = 0; f < filters.excludeFiles.size(); ++f) {
        const std::string& file = filters.excludeFiles[f];
        // A file with no recorded position is taken as standing at the end of given with no words
        // of its own.
        const auto [at, words] = f < filters.excludeFileWords.size()
                                     ? filters.excludeFileWords[f]
                                     : std::pair<std::size_t, std::size_t>(filters.given.size(), 0);
        // Copies the words before this file's option, then skips its one or two words; max keeps
        // next from moving back.
        for (; next < at && next < filters.given.size(); ++next) {
            recorded.push_back(filters.given[next]);
        }
        next = std::max(next, at + words);
        for (const std::string& pattern : readPatternFile(file)) {
            try {
                checkPattern(pattern, folder);
                control.rules.addExclude(pattern);
            } catch (const Error& e) {
                // A bad pattern read from a file is reported with the file's path before the
                // reason.
                throw Error(file + ": " + e.what());
            }
            recorded.push_back("--exclude");
            recorded.push_back(pattern);
        }
    }
    for (; next < filters.given.size(); ++next) {
        recorded.push_back(filters.given[next]);
    }
    control.optionsText = shellWords(recorded);
    return control;
}

std::string shellWords(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) {
            text += ' ';
        }
        // An empty word is not plain, so it is written as '' and survives as an argument.
        bool plain = !word.empty();
        for (char c : word) {
            const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') ||
                              std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
            plain = plain && safe;
        }
        if (plain) {
            text += word;
            continue;
        }
        text += '\'';
        for (char c : word) {
            // A single quote ends the quoted run, adds an escaped quote and reopens it: it's
            // becomes 'it'\''s'.
            if (c == '\'') {
                text += "'\\''";
            } else {
                text += c;
            }
        }
        text += '\'';
    }
    return text;
}

} // namespace tarnwick
