#include "cli/ProgramOutput.h"

#include "platform/Error.h"
#include "platform/TextFormat.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace tarnwick {

std::string safeLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
        if (!(c == ' ' && !line.empty() && line.back() == ' ')) {
            line.push_back(c);
        }
    }
    return terminalSafe(line);
}

int ProgramOutput::fail(std::string_view message, int code) const {
    note(message);
    return code;
}

void ProgramOutput::note(std::string_view message) const {
    std::cerr << program_ << ": " << safeLine(message) << '\n';
    std::cerr.flush();
}

int ProgramOutput::usageError(std::string_view reason, std::string_view usage) const {
    std::cerr << program_ << ": " << safeLine(reason) << '\n' << usage;
    std::cerr.flush();
    return 2;
}

int ProgramOutput::print(std::string_view text, const std::string& what) const {
    std::cout << text;
    return finish(0, what);
}

int ProgramOutput::finish(int code, const std::string& what) const {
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

} // namespace tarnwick
