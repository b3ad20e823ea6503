// Text made for people: names on a terminal, messages on one line, sizes in binary units.
#include "cli/ProgramOutput.h"
#include "platform/TextFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using namespace tarnwick;

// The cases show that valid UTF-8, multibyte characters included, passes through unchanged. ESC
// becomes "\e", CR and LF become "\r" and "\n", and tab, DEL and other controls become "\xNN". A
// lone backslash is doubled, so an escape in the output can't be mistaken for one in the name.
// Bytes that don't form valid UTF-8 (stray, cut short, overlong or surrogate) are escaped one byte
// at a time. The NUL case is built with an explicit length so the string keeps its embedded zero
// byte.
TEST(TerminalSafe, EscapesControlsAndInvalidBytesAndKeepsTheRest) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\x1b]0;pwned\x07", "\\e]0;pwned\\x07"},
        {"over\rwrite", "over\\rwrite"},
        {"two\nlines", "two\\nlines"},
        {"tab\there", "tab\\x09here"},
        {"back\\slash", "back\\\\slash"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\xc2\\x9b31m"},                         // CSI as UTF-8
        {"bad \xff\xfe", "bad \\xff\\xfe"},           // not UTF-8 at all
        {"cut \xe2\x82", "cut \\xe2\\x82"},           // sequence cut short
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"}, // overlong "/"
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {std::string("nul\0x", 5), "nul\\x00x"},
    };
    // Streaming the input into the failure message shows which case failed.
    for (const auto& c : cases) {
        EXPECT_EQ(terminalSafe(c.in), c.out) << c.in;
    }
}

// 1023 stays in bytes because it is below 1024, and 1536 / 1024 gives 1.5 KiB. 1048575 / 1024 is
// 1023.999 KiB, which would print as "1024.0 KiB", so the expected "1.0 MiB" means the unit is
// chosen after rounding. The int64 limits reach 8.0 EiB in both directions, and the minimum's
// magnitude has no positive int64 counterpart. humanDelta adds "+" only to positive values.
TEST(HumanSize, BinaryUnitsWithOneDecimal) {
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::int64_t bytes;
        const char* size;
        const char* delta;
    } cases[] = {
        {0, "0 B", "0 B"},
        {1023, "1023 B", "+1023 B"},
        {1024, "1.0 KiB", "+1.0 KiB"},
        {1536, "1.5 KiB", "+1.5 KiB"},
        {1024 * 1024 - 1, "1.0 MiB", "+1.0 MiB"},
        {2040109466, "1.9 GiB", "+1.9 GiB"},
        {max, "8.0 EiB", "+8.0 EiB"},
        {-512, "-512 B", "-512 B"},
        {std::numeric_limits<std::int64_t>::min(), "-8.0 EiB", "-8.0 EiB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(humanSize(c.bytes), c.size) << c.bytes;
        EXPECT_EQ(humanDelta(c.bytes), c.delta) << c.bytes;
    }
}

// What the command-line programs say on standard error: one line, nothing raw.
TEST(SafeLine, OneLineWithEveryControlEscaped) {
    // Unlike terminalSafe, each LF or CRLF becomes one space, so "second\r\nthird" gives "second
    // third". Other controls, raw high bytes and backslashes are escaped the same way terminalSafe
    // escapes them.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"x.sqlite3: no such file", "x.sqlite3: no such file"},
        {"malformed database schema (\x1b]0;t\x07) - near \"(\"",
         "malformed database schema (\\e]0;t\\x07) - near \"(\""},
        {"first line\nsecond\r\nthird", "first line second third"},
        {"unknown option --\x1b[2J\x9b", "unknown option --\\e[2J\\x9b"},
        {"tab\tand \\", "tab\\x09and \\\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safeLine(c.in), c.out) << c.in;
    }
}
