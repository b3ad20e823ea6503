/*
 * Writes the program's messages to standard error as one escaped line after the program name, and
 * checks that standard output took everything written to it. print and finish both end in
 * finishAfter, which flushes the C++ stream and the C stdio buffer and turns any failure into
 * status 1 with a reason. A failure already seen during the write keeps its errno, since the later
 * flush may find nothing left to write and report none.
 */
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
        // A blank is kept only when the last kept byte is not one, so "a\r\n b" becomes "a b".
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
    // A text longer than the buffer is written, and may fail, before the flush.
    errno = 0;
    std::cout << text;
    return finishAfter(0, what, std::cout.good() ? 0 : errno);
}

int ProgramOutput::finish(int code, const std::string& what) const {
    return finishAfter(code, what, 0);
}

int ProgramOutput::finishAfter(int code, const std::string& what, int earlier) const {
    // The first failing write has the reason; a later one may find nothing left to write.
    errno = 0;
    std::cout.flush();
    const bool flushed = std::fflush(stdout) == 0;
    const int err = earlier != 0 ? earlier : errno;
    if (flushed && !std::ferror(stdout) && std::cout.good()) {
        return code;
    }
    return fail(what + " could not be written to standard output" +
                (err != 0 ? ": " + systemReason(err) : std::string()));
}

} // namespace tarnwick
