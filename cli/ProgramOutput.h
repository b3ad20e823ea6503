#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// What a command-line program says on its two outputs. Every message may quote outside text
// (names from a snapshot's schema, paths, options as typed), so it is made one line and safe
// for a terminal, as the names on standard output are.
class ProgramOutput {
public:
    explicit ProgramOutput(std::string program) : program_(std::move(program)) {}

    // "program: message" on standard error, one safe line; returns code.
    int fail(std::string_view message, int code = 1) const;
    // The same without a status, for warnings and notes.
    void note(std::string_view message) const;
    // A wrong command line: the reason, then the usage text; returns 2.
    int usageError(std::string_view reason, std::string_view usage) const;
    // text (the help or the version) on standard output; then finish(0, what).
    int print(std::string_view text, const std::string& what) const;
    // code, unless what went to standard output did not all arrive (a full disk, a closed
    // pipe): then 1, with the reason and what was lost (what) on standard error.
    int finish(int code, const std::string& what) const;

    const std::string& program() const { return program_; }

private:
    // As finish(), with the reason of a write that already failed on the way (0: none).
    int finishAfter(int code, const std::string& what, int earlier) const;

    std::string program_;
};

// text on one line (line breaks become blanks, runs of blanks one) with every control byte
// and invalid UTF-8 escaped.
std::string safeLine(std::string_view text);

} // namespace tarnwick
