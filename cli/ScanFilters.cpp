#include "cli/ScanFilters.h"

#include "platform/Error.h"

#include <cerrno>
#include <fstream>

namespace tarnwick {

bool takeFilterOption(const std::vector<std::string>& args, std::size_t& i,
                      FilterOptions& filters) {
    const std::string& arg = args[i];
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
        filters.excludeFiles.push_back(value());
    } else if (arg.rfind("--exclude-from=", 0) == 0) {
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

ScanControl scanControlFor(const FilterOptions& filters) {
    ScanControl control;
    control.rules.setOneFileSystem(filters.oneFileSystem);
    for (const std::string& pattern : filters.excludes) {
        control.rules.addExclude(pattern);
    }
    for (const std::string& file : filters.excludeFiles) {
        for (const std::string& pattern : readPatternFile(file)) {
            try {
                control.rules.addExclude(pattern);
            } catch (const Error& e) {
                throw Error(file + ": " + e.what());
            }
        }
    }
    control.optionsText = shellWords(filters.given);
    return control;
}

std::string shellWords(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) {
            text += ' ';
        }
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
