// How far a scan is: the estimate against the last complete scan of the same folder, the
// lookup of that scan among real snapshots, and tarnwick-scan's line on a terminal.
#include "ScannerProcess.h"
#include "TestSupport.h"

#include "cli/ProgressLine.h"
#include "compare/PreviousScan.h"
#include "platform/TextFormat.h"
#include "scan/ScanEstimate.h"
#include "scan/ScanRun.h"
#include "store/SnapshotStatements.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <regex>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Marks rows where no time left is expected, and also serves as a clock reading that is not a
// number.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// Builds a previous scan from its entries and bytes and, if known, its duration in seconds.
ScanBaseline baseline(std::int64_t entries, std::int64_t bytes, std::optional<double> seconds) {
    return ScanBaseline{entries, bytes, seconds};
}

// The baseline is 1000 entries, 1,000,000 bytes and 100 s. Half way, 500 entries in 50 s is 10 per
// second, and the 500 left take 50 s at that rate. Settled, 200 entries in 4 s is 50 per second,
// so the 800 left take 16 s.
TEST(ScanEstimateTable, PercentTimeLeftAndRateFromThePreviousScan) {
    const ScanBaseline last = baseline(1000, 1'000'000, 100.0);
    struct Case {
        const char* name;
        std::optional<ScanBaseline> baseline;
        ScanSoFar now;
        std::optional<int> percent;
        std::optional<int> bytesPercent;
        double secondsLeft; // NaN: none
        double entriesPerSecond;
    };
    // Shrunk: 600 of 1000 entries is 60 % and 300,000 of 1,000,000 bytes is 30 %, and at 20 per
    // second the 400 left take 20 s. Before any rate, and with a clock that is not a number, time
    // left is the last 100 s times the share not yet seen: 99 s at 1 % and 90 s at 10 %, with a
    // rate of 0. Zero-duration history has no bytes share, and 100 entries in 2 s leave 900 to go
    // at 50 per second, which is 18 s.
    const Case cases[] = {
        {"no history: figures without a percentage",
         std::nullopt,
         {500, 500'000, 10.0},
         std::nullopt,
         std::nullopt,
         kNoValue,
         50.0},
        {"half way at the last scan's pace", last, {500, 500'000, 50.0}, 50, 50, 50.0, 10.0},
        // Early on the last duration weighs most: 0.2 x 49 s by the rate + 0.8 x 98 s by it.
        {"a fast start leans on the last duration", last, {20, 1000, 1.0}, 2, 0, 88.2, 20.0},
        {"settled: the rate alone", last, {200, 100'000, 4.0}, 20, 10, 16.0, 50.0},
        {"before any rate: the last duration", last, {10, 0, 0.2}, 1, 0, 99.0, 0.0},
        {"grown beyond its last size: 99 and no time",
         last,
         {1500, 2'000'000, 150.0},
         99,
         99,
         kNoValue,
         10.0},
        {"exactly its last size is not the end",
         last,
         {1000, 1'000'000, 100.0},
         99,
         99,
         kNoValue,
         10.0},
        {"shrunk: the scan ends short of 100", last, {600, 300'000, 30.0}, 60, 30, 20.0, 20.0},
        {"zero-duration history: the rate alone",
         baseline(1000, 0, std::nullopt),
         {100, 50, 2.0},
         10,
         std::nullopt,
         18.0,
         50.0},
        {"zero-duration history and no time yet",
         baseline(1000, 0, std::nullopt),
         {1, 0, 0.0},
         0,
         std::nullopt,
         kNoValue,
         0.0},
        {"a clock that reads no number", last, {100, 0, kNoValue}, 10, 0, 90.0, 0.0},
    };
    // SCOPED_TRACE labels every failure inside the loop with the row's name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanEstimate e = estimateScan(c.baseline, c.now);
        EXPECT_EQ(e.percent, c.percent);
        EXPECT_EQ(e.bytesPercent, c.bytesPercent);
        if (std::isnan(c.secondsLeft)) {
            // The streamed message is only evaluated when the check fails, that is when a value is
            // present, so the dereference only runs when there is something to print.
            EXPECT_FALSE(e.secondsLeft.has_value()) << *e.secondsLeft;
        } else {
            ASSERT_TRUE(e.secondsLeft.has_value());
            // The tolerance allows for rounding in the floating-point blend of rate and last
            // duration.
            EXPECT_NEAR(*e.secondsLeft, c.secondsLeft, 1e-6);
        }
        EXPECT_NEAR(e.entriesPerSecond, c.entriesPerSecond, 1e-9);
    }
}

// A tiny baseline of 3 entries and 10 bytes is overtaken at once. From one entry on, the bytes
// (entries times 100) exceed it, and from 3 entries on the count meets or exceeds it. Both
// percentages must still stay at most 99, and zero entries must still give at least 0.
TEST(ScanEstimateTable, NeverAbove99BeforeTheEnd) {
    const ScanBaseline last = baseline(3, 10, 1.0);
    for (std::int64_t entries : {0, 1, 2, 3, 4, 1'000'000}) {
        const ScanEstimate e = estimateScan(last, {entries, entries * 100, 0.5});
        ASSERT_TRUE(e.percent.has_value());
        EXPECT_GE(*e.percent, 0);
        EXPECT_LE(*e.percent, 99) << entries;
        EXPECT_LE(e.bytesPercent.value_or(0), 99) << entries;
    }
}

// Bytes are always ten times the entries, and the check on chosen->bytes relies on this.
PastScan past(const char* root, const char* options, std::optional<bool> complete,
              std::int64_t entries, std::int64_t started, std::int64_t finished) {
    return PastScan{root, options, complete, entries, entries * 10, started, finished};
}

// The chosen scan's duration is finished minus started, so 1030 − 1000 gives 30 s. An equal or
// earlier finish gives no duration, but the scan is still chosen. A scan with zero entries, an
// unknown end or unrecorded options is never chosen.
TEST(ScanBaselineRule, TheNewestCompleteScanOfTheSameFolderWithTheSameOptions) {
    struct Case {
        const char* name;
        std::vector<PastScan> past;
        const char* root;
        const char* options;
        std::optional<std::int64_t> entries; // of the one chosen; nothing: none
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"no history", {}, "/t", "", std::nullopt, std::nullopt},
        {"the one earlier scan", {past("/t", "", true, 50, 1000, 1030)}, "/t", "", 50, 30.0},
        {"the newest of two",
         {past("/t", "", true, 50, 1000, 1030), past("/t", "", true, 60, 2000, 2010)},
         "/t",
         "",
         60,
         10.0},
        {"newest by its start, not its place",
         {past("/t", "", true, 60, 2000, 2010), past("/t", "", true, 50, 1000, 1030)},
         "/t",
         "",
         60,
         10.0},
        {"a stopped scan is ignored",
         {past("/t", "", true, 50, 1000, 1030), past("/t", "", false, 5, 2000, 2001)},
         "/t",
         "",
         50,
         30.0},
        {"one that does not say whether it ended is ignored",
         {past("/t", "", std::nullopt, 50, 1000, 1030)},
         "/t",
         "",
         std::nullopt,
         std::nullopt},
        {"other options are ignored",
         {past("/t", "", true, 50, 1000, 1030),
          past("/t", "--exclude media", true, 20, 2000, 2005)},
         "/t",
         "",
         50,
         30.0},
        {"and count for a scan with those options",
         {past("/t", "", true, 50, 1000, 1030),
          past("/t", "--exclude media", true, 20, 2000, 2005)},
         "/t",
         "--exclude media",
         20,
         5.0},
        {"options not recorded are not the same options",
         {PastScan{"/t", std::nullopt, true, 50, 0, 1000, 1030}},
         "/t",
         "",
         std::nullopt,
         std::nullopt},
        {"another folder is ignored",
         {past("/u", "", true, 50, 1000, 1030)},
         "/t",
         "",
         std::nullopt,
         std::nullopt},
        {"a trailing slash is the same folder",
         {past("/t/", "", true, 50, 1000, 1030)},
         "/t",
         "",
         50,
         30.0},
        {"zero-duration history: no duration",
         {past("/t", "", true, 50, 1000, 1000)},
         "/t",
         "",
         50,
         std::nullopt},
        {"a clock that ran backwards: no duration",
         {past("/t", "", true, 50, 1000, 990)},
         "/t",
         "",
         50,
         std::nullopt},
        {"no entries is no measure",
         {past("/t", "", true, 0, 1000, 1030)},
         "/t",
         "",
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ScanBaseline> chosen = baselineOf(c.past, c.root, c.options);
        // Presence is checked first, so the dereferences of c.entries below only run when a scan
        // was expected.
        ASSERT_EQ(chosen.has_value(), c.entries.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->entries, *c.entries);
            EXPECT_EQ(chosen->bytes, *c.entries * 10);
            EXPECT_EQ(chosen->seconds, c.seconds);
        }
    }
}

// A snapshot called name in dir of a scan of tree shaped by control; its path.
std::string scanInto(const TempDir& dir, const std::string& name, const std::string& tree,
                     const ScanControl& control = ScanControl()) {
    // Each snapshot starts as a copy of the template. The scan writes through the insert and
    // update statements on one connection, with a default commit policy and an observer that
    // reports nothing.
    const std::string path = copyTemplate(dir, name);
    Connection connection;
    connection.setDatabase(path);
    Statement insert(connection, kInsertToFilelistSql);
    Statement update(connection, kUpdateFileSizeSql);
    ScanObserver quiet;
    ScanOutcome outcome;
    runScan(connection, insert, update, tree, quiet, outcome, CommitPolicy(), false, control);
    return path;
}

// The tree starts with t, t/sub, t/sub/a of 100 bytes and t/b of 20. Adding c of 1000 bytes before
// the second scan gives that scan 5 entries and 1,120 bytes.
TEST(PreviousScan, TheNewestCompleteSnapshotOfTheFolderWithItsOptionsIsFound) {
    TempDir trees;
    makeFolder(trees / "t/sub");
    writeFile(trees / "t/sub/a", std::string(100, 'a'));
    writeFile(trees / "t/b", std::string(20, 'b'));
    makeFolder(trees / "other");
    TempDir snapshots;
    // An empty snapshots folder yields nothing.
    EXPECT_FALSE(previousScanOf(snapshots.path(), trees / "t", "").has_value()) << "none yet";

    scanInto(snapshots, "2026-01-01 10-00-00.sqlite3", trees / "t");
    writeFile(trees / "t/c", std::string(1000, 'c'));
    scanInto(snapshots, "2026-01-02 10-00-00.sqlite3", trees / "t"); // 5 entries, 1,120 bytes
    writeFile(trees / "t/d", "d");
    // Newer, but stopped before its walk began: only its root.
    StopToken stopped;
    stopped.requestStop();
    ScanControl stopping;
    stopping.stop = &stopped;
    scanInto(snapshots, "2026-01-03 10-00-00.sqlite3", trees / "t", stopping);
    // Newer, with other options.
    ScanControl excluding;
    excluding.optionsText = "--exclude c";
    scanInto(snapshots, "2026-01-04 10-00-00.sqlite3", trees / "t", excluding);
    // Newer, of another folder; and a file that is no snapshot at all.
    scanInto(snapshots, "2026-01-05 10-00-00.sqlite3", trees / "other");
    writeFile(snapshots / "2026-01-06 10-00-00.sqlite3", "not a database");

    // The second snapshot wins although later ones exist. The third was stopped, the fourth has
    // other options and the fifth is of another folder. The sixth is not a database and must be
    // passed over without an error.
    const std::optional<ScanBaseline> plain = previousScanOf(snapshots.path(), trees / "t", "");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->entries, 5);
    EXPECT_EQ(plain->bytes, 1120);
    const std::optional<ScanBaseline> withOptions =
        previousScanOf(snapshots.path() + "/", trees / "t/", "--exclude c");
    ASSERT_TRUE(withOptions.has_value());
    EXPECT_EQ(withOptions->entries, 6);
    // A root that was never scanned and a snapshots folder that does not exist both give nothing
    // rather than an error.
    EXPECT_FALSE(previousScanOf(snapshots.path(), trees / "nowhere", "").has_value());
    EXPECT_FALSE(previousScanOf(snapshots / "missing", trees / "t", "").has_value());
}

// Joins times copies of text; a times of zero or below gives an empty string.
std::string repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

TEST(ProgressLineTable, OneSafeLineThatFitsTheTerminal) {
    ScanCounters counters;
    counters.dirs = 1200;
    counters.files = 33000;
    counters.bytes = std::int64_t{5} << 30;
    ScanEstimate estimate;
    estimate.percent = 42;
    estimate.secondsLeft = 130.2;
    estimate.entriesPerSecond = 25000.4;
    const std::string fields = "42 %  34,200 entries  5.0 GiB  25,000/s  2 min 11 s left";
    struct Case {
        const char* name;
        std::string folder;
        std::size_t width;
        std::string line;
    };
    // At width 90 a line may use 89 columns, and the two-space gap and "..." take 5, so the last
    // 89 − 56 − 5 = 28 characters of the folder fit. Width fields+10 leaves only 4 columns after
    // the gap and ellipsis, so the folder is dropped. Width 20 cuts the fields to 19 columns.
    const Case cases[] = {
        {"room for all", "/usr/share", 100, fields + "  /usr/share"},
        {"a long folder is cut at its start", "/" + repeat("abcdefghi/", 10), 90,
         fields + "  ..." + repeat("abcdefghi/", 10).substr(100 - (89 - fields.size() - 5))},
        {"too little room for a folder", "/usr/share/doc", fields.size() + 10, fields},
        {"too little room for the figures", "/usr", 20, fields.substr(0, 19)},
        {"control bytes are escaped", "/t/\x1b]0;owned\x07\n", 100,
         fields + "  /t/\\e]0;owned\\x07 "},
        {"wide characters take two columns", "/" + repeat("\xe6\xbc\xa2", 20), 80,
         fields + "  ..." + repeat("\xe6\xbc\xa2", static_cast<int>(79 - fields.size() - 5) / 2)},
    };
    // The control-byte row expects the escape byte as \e, the byte 0x07 as \x07 and the newline as
    // a space. In the wide row each three-byte character counts two columns, so (79 − 56 − 5) / 2
    // = 9 of them fit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = progressLine(estimate, counters, c.folder, c.width);
        EXPECT_EQ(line, c.line);
        // Every line must leave at least the terminal's last column free, not merely fit within
        // it.
        EXPECT_LT(displayColumns(line), c.width);
    }
    // Without history: figures only.
    EXPECT_EQ(progressLine(ScanEstimate(), counters, "", 80), "34,200 entries  5.0 GiB");
    // A count of one uses the singular "entry", and zero bytes print as "0 B".
    EXPECT_EQ(progressLine(ScanEstimate(), ScanCounters{1, 0, 0, 0}, "", 80), "1 entry  0 B");
}

// What a program wrote to a terminal of columns width as its standard error.
struct TerminalRun {
    // Stays -1 until the end of runOnTerminal, which sets it from the child's wait status.
    int code = -1;
    // Standard output, read back from the file it was redirected to.
    std::string out;
    // Every byte read from the master side of the pseudo-terminal, in the order it arrived.
    std::string terminal;
};

TerminalRun runOnTerminal(const std::vector<std::string>& args, const TempDir& dir,
                          unsigned short columns) {
    // The child's standard error will be the slave side of a pseudo-terminal, so the program sees
    // a terminal of the given width. O_NOCTTY keeps that terminal from becoming the test's
    // controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    const std::string name = ::ptsname(master);
    const int slave = ::open(name.c_str(), O_RDWR | O_NOCTTY);
    // Raw mode turns off output processing, so bytes arrive exactly as the program wrote them,
    // without newline translation.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    // The window size is how the program learns its width; the row count is fixed at 24.
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ::ioctl(slave, TIOCSWINSZ, &size);
    const std::string outPath = dir / ".out";
    // In the child, standard output goes to .out and standard error to the terminal before the
    // scanner is executed.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        ::dup2(slave, 2);
        execProgram(SCAN_EXE, args);
    }
    ::close(slave);
    // The parent has closed its copy of the slave, so only the child holds it open.
    TerminalRun run;
    int status = 0;
    bool ended = false;
    char buffer[4096];
    // Keeps reading for as long as data arrives within 50 ms. Only when a poll finds nothing does
    // it check, without blocking, whether the child has ended. After the end it stops at the next
    // empty poll, so output written just before exit is still drained.
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                run.terminal.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
        }
        if (ended) {
            break;
        }
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    ::close(master);
    // A normal exit gives its exit status, and a signal gives 200 plus the signal number, for
    // example 209 for signal 9.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
    run.out = readFile(outPath);
    return run;
}

// Each test gets a tree whose name holds control bytes, a folder for snapshots (into) and a
// working folder for the runs.
class ProgressCli : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder name that would drive the terminal if it were written as it is.
        folder = trees / "tree \x1b]0;owned\x07";
        // The 250 one-byte files in sub give the closing line's 2 folders, 250 files and 250 B.
        makeFolder(folder + "/sub");
        for (int i = 0; i < 250; ++i) {
            writeFile(folder + "/sub/f" + std::to_string(i), "x");
        }
    }
    // The flags come first, then --into with the snapshots folder, and the folder to scan comes
    // last.
    std::vector<std::string> scanArgs(std::vector<std::string> flags = {}) const {
        flags.insert(flags.end(), {"--into", into.path(), folder});
        return flags;
    }
    // A carriage return followed by the erase-to-end-of-line sequence; it precedes each redrawn
    // line.
    static const std::string kRedraw;

    TempDir trees;
    TempDir into;
    TempDir work;
    std::string folder;
};
const std::string ProgressCli::kRedraw = "\r\x1b[K";

TEST_F(ProgressCli, ATerminalShowsThePercentageAgainstTheLastScanAndAFileNoLine) {
    // No earlier scan: the terminal shows figures but no percentage.
    TerminalRun first = runOnTerminal(scanArgs(), work, 60);
    // The first run has no earlier scan, so the line is drawn but without " %  ".
    ASSERT_EQ(first.code, 0) << first.terminal;
    ASSERT_NE(first.terminal.find(kRedraw), std::string::npos) << first.terminal;
    EXPECT_EQ(first.terminal.find(" %  "), std::string::npos) << first.terminal;

    // With standard error in a file, even with an earlier snapshot: the closing lines only.
    const ProgramResult quiet = runProgram(SCAN_EXE, scanArgs(), work);
    ASSERT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find('\r'), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find('\x1b'), std::string::npos) << quiet.err;
    // The on-disk figure is matched against humanSize of duBytes for the same folder.
    EXPECT_EQ(quiet.err, "2 folders, 250 files, 250 B, " + humanSize(duBytes(folder)) +
                             " on disk, 0 errors\n");

    // On a terminal with earlier snapshots of the folder: a percentage.
    TerminalRun later = runOnTerminal(scanArgs(), work, 60);
    ASSERT_EQ(later.code, 0) << later.terminal;
    EXPECT_TRUE(std::regex_search(later.terminal,
                                  std::regex("\r\x1b\\[K[0-9]{1,2} %  [0-9,]+ entr(y|ies)  ")))
        << later.terminal;
    // Every line fits the terminal, carries no control byte of the folder's name, and is
    // cleared before the closing line.
    const std::size_t closing = later.terminal.find("2 folders, 250 files");
    ASSERT_NE(closing, std::string::npos) << later.terminal;
    // The last redraw before the closing line must come directly before it, so the progress line
    // is cleared and not left in front of the summary.
    EXPECT_EQ(later.terminal.rfind(kRedraw, closing), closing - kRedraw.size());
    std::string drawn = later.terminal.substr(0, closing);
    // Each piece between one redraw and the next is one drawn line; advancing at past the current
    // redraw lets find reach the next one.
    for (std::size_t at = 0; (at = drawn.find(kRedraw, at)) != std::string::npos;) {
        const std::size_t next = drawn.find(kRedraw, at + kRedraw.size());
        const std::string line = drawn.substr(at + kRedraw.size(), next - at - kRedraw.size());
        EXPECT_LT(displayColumns(line), 60u) << line;
        EXPECT_EQ(line.find_first_of("\x1b\x07\n"), std::string::npos) << line;
        at += kRedraw.size();
    }
}

TEST_F(ProgressCli, TheFlagsForceOrSuppressTheLine) {
    // A first run through runProgram leaves a snapshot, so the later runs have history.
    ASSERT_EQ(runProgram(SCAN_EXE, scanArgs(), work).code, 0); // history
    const TerminalRun suppressed = runOnTerminal(scanArgs({"--no-progress"}), work, 80);
    ASSERT_EQ(suppressed.code, 0) << suppressed.terminal;
    // With --no-progress nothing is drawn, so no escape byte reaches the terminal.
    EXPECT_EQ(suppressed.terminal.find('\x1b'), std::string::npos) << suppressed.terminal;
    // With --progress the line is drawn even though standard error is a file, and it has a
    // percentage because history exists.
    const ProgramResult forced = runProgram(SCAN_EXE, scanArgs({"--progress"}), work);
    ASSERT_EQ(forced.code, 0) << forced.err;
    EXPECT_TRUE(std::regex_search(forced.err, std::regex("\r\x1b\\[K[0-9]{1,2} %  ")))
        << forced.err;
}

} // namespace
