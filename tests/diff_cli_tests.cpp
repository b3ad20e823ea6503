// tarnwick-diff as a command: what its heading says, what --top 0 leaves out, and what the
// command-line programs say on a failed output and about hostile input.
#include "CompareFixture.h"
#include "ScannerProcess.h"

#include "store/SnapshotInfo.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Control bytes that would reach a terminal raw (a line break ends a message and is fine).
bool rawControl(const std::string& text) {
    // Each byte is read as unsigned so that 0x9b, a C1 control above 0x7f, is caught even where
    // char is signed. Tab and carriage return fall below 0x20 and so count as raw control too.
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\n') || b == 0x7f || b == 0x9b) {
            return true;
        }
    }
    return false;
}

// Mixes printable text with several bytes that rawControl flags; the expected strings below show
// how each program writes it out escaped.
const std::string kEvil = "\x1b]0;owned\x07\x1b[2J\x9b";

// Two snapshots of one tree, the old taken before changeTree and the new after it, so the pair
// differs. Their names carry times a month apart, which the heading shows.
class DiffCommand : public ::testing::Test {
protected:
    void SetUp() override {
        makeOldTree(tree / "R");
        oldSnap = snapshotOf(snaps, "2024-03-01 10-00-00.sqlite3", tree / "R");
        changeTree(tree / "R");
        newSnap = snapshotOf(snaps, "2024-04-01 10-00-00.sqlite3", tree / "R");
    }
    ProgramResult diff(const std::vector<std::string>& args) {
        return runProgram(DIFF_EXE, args, work);
    }

    TempDir tree;
    TempDir snaps;
    TempDir work;
    std::string oldSnap;
    std::string newSnap;
};

// --top 0 asks for the heading alone: no table, and no claim that nothing changed.
TEST_F(DiffCommand, TopZeroPrintsTheHeadingOnly) {
    // Runs both a changed pair and an identical pair: the identical pair would print "No entry
    // changed." in full, and --top 0 must leave that out too.
    for (const auto& [from, to] : {std::pair(oldSnap, newSnap), std::pair(oldSnap, oldSnap)}) {
        const ProgramResult full = diff({from, to});
        const ProgramResult r = diff({"--top", "0", from, to});
        ASSERT_EQ(r.code, 0) << r.err;
        // The heading ends at the first blank line. heading + 1 keeps the newline that ends the
        // heading's last line, so the --top 0 output must be exactly the heading and that newline.
        const std::size_t heading = full.out.find("\n\n");
        ASSERT_NE(heading, std::string::npos) << full.out;
        EXPECT_EQ(r.out, full.out.substr(0, heading + 1));
        EXPECT_NE(r.out.find("Entries: "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("No entry changed."), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Largest changes"), std::string::npos) << r.out;
    }
    // For scripts the header line stays.
    const ProgramResult tsv = diff({"--tsv", "--top=0", oldSnap, newSnap});
    // The --top=0 spelling is accepted too; with no rows, the TSV output is the header line alone.
    EXPECT_EQ(tsv.out, "STATUS\tKIND\tOLD_BYTES\tNEW_BYTES\tDELTA\tPATH\n");
}

// A name without a time (renamed, made with --output) takes the start its scan recorded;
// only a snapshot that records none says so.
TEST_F(DiffCommand, ANameWithoutATimeShowsWhenItsScanStarted) {
    // The copy's name holds no time, so its New: line must take the time from the started value in
    // SNAPSHOTINFO.
    const std::string plain = snaps / "plain.sqlite3";
    std::filesystem::copy_file(newSnap, plain);
    const std::string started = readSnapshotInfo(plain).started.value_or("?");
    ASSERT_GE(started.size(), 19u);
    // Builds the heading form from the recorded start: its first 10 characters, a space, then
    // characters 11 to 18. The assertion of at least 19 characters keeps both substr calls in
    // range.
    const std::string when = started.substr(0, 10) + " " + started.substr(11, 8);
    struct Case {
        std::string sql;  // run on the copy first
        std::string says; // in the New: line
    };
    // The cases run in order on the same copy, each statement building on the last. First the
    // started value is replaced with text holding kEvil, then its rows are deleted, then the table
    // is dropped. Both missing forms give the same words.
    const std::vector<Case> cases = {
        {"", "  " + when + "  "},
        {"update SNAPSHOTINFO set VALUE = 'about noon " + kEvil + "' where NAME = 'started'",
         "  about noon \\e]0;owned\\x07\\e[2J\\x9b  "},
        {"delete from SNAPSHOTINFO", "  (no scan time in its name)  "},
        {"drop table SNAPSHOTINFO", "  (no scan time in its name)  "},
    };
    for (const Case& c : cases) {
        if (!c.sql.empty()) {
            runSql(plain, c.sql);
        }
        const ProgramResult r = diff({oldSnap, plain});
        ASSERT_EQ(r.code, 0) << r.err;
        // The old side's time comes from its file name, with 10-00-00 shown as 10:00:00.
        EXPECT_NE(r.out.find("Old: " + tree / "R" + "  2024-03-01 10:00:00  " + oldSnap + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("New: " + tree / "R" + c.says + plain + "\n"), std::string::npos)
            << c.sql << "\n"
            << r.out;
        EXPECT_FALSE(rawControl(r.out)) << r.out;
    }
}

// Every message that quotes outside text (names from a snapshot's schema in SQLite's error
// text, --path values, options and file names as typed) reaches standard error escaped.
TEST_F(DiffCommand, MessagesCarryNoControlBytes) {
    // Creates a table named with kEvil, then rewrites its schema text without the closing
    // parenthesis. Opening the file then fails with SQLite error text that quotes the name.
    const std::string malformed = snaps / "malformed.sqlite3";
    std::filesystem::copy_file(oldSnap, malformed);
    runSql(malformed, "create table \"" + kEvil + "\" (x)");
    runSql(malformed, "PRAGMA writable_schema = ON; update sqlite_master set sql = 'create "
                      "table \"" +
                          kEvil + "\" (x' where type = 'table' and name like '%owned%'");
    // Replaces FILELIST with a view over the kEvil-named table, which does not exist in this copy,
    // so reading it fails with an error naming kEvil.
    const std::string view = snaps / "view.sqlite3";
    std::filesystem::copy_file(oldSnap, view);
    runSql(view, "drop table FILELIST; create view FILELIST as select * from \"" + kEvil + "\"");
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    // Exit 1 is for snapshots that cannot be read or found. Exit 2 is for bad arguments: a --path
    // value, an unknown option, a --top that is not a number, and an extra operand.
    const std::vector<Case> cases = {
        {{oldSnap, malformed}, 1},
        {{view, oldSnap}, 1},
        {{oldSnap, snaps / (kEvil + ".sqlite3")}, 1},
        {{"--path", kEvil, oldSnap, newSnap}, 2},
        {{"--path", "/elsewhere/" + kEvil, oldSnap, newSnap}, 2},
        {{"--" + kEvil, oldSnap, newSnap}, 2},
        {{"--top", kEvil, oldSnap, newSnap}, 2},
        {{oldSnap, newSnap, kEvil}, 2},
    };
    for (const Case& c : cases) {
        const ProgramResult r = diff(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        // rfind with position 0 tests only for a prefix: every message must start with the
        // program's name.
        EXPECT_EQ(r.err.rfind("tarnwick-diff: ", 0), 0u) << r.err;
        EXPECT_FALSE(rawControl(r.err)) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A comparison whose sides were scanned differently says so, for people on standard error
// and in the heading, for scripts on standard error alone; its exit status stays.
TEST(DiffCaveats, IncompleteSidesAndOtherOptionsAreSaid) {
    // Snapshots here come from the scanner program run with real arguments, so the options each
    // one records are those given on its command line.
    TempDir program;
    TempDir trees;
    TempDir snaps;
    TempDir work;
    const std::string exe = installScanner(program);
    const std::string root = trees / "R";
    for (const char* folder : {"/media", "/docs"}) {
        makeFolder(root + folder);
        for (int i = 0; i < 50; ++i) {
            writeFile(root + folder + "/f" + std::to_string(i), "data");
        }
    }
    // Puts --output first and the root last, so every scan writes a named file in snaps. These
    // names carry no time.
    auto scan = [&](const std::string& name, std::vector<std::string> args) {
        const std::string output = snaps / name;
        args.insert(args.begin(), {"--output", output});
        args.push_back(root);
        const ProgramResult r = runProgram(exe, args, work);
        EXPECT_EQ(r.code, 0) << r.err;
        return output;
    };
    const std::string plain = scan("plain.sqlite3", {});
    const std::string exclude = scan("exclude.sqlite3", {"--exclude", "media"});
    const std::string oneFs = scan("x.sqlite3", {"-x"});
    const std::string evil = scan("evil.sqlite3", {"--exclude", kEvil});
    const std::string stopped = snaps / "stopped.sqlite3";
    const ProgramResult s = runAndSignal(exe, {"--output", stopped, root}, work, SIGINT);
    // 130 is 128 plus SIGINT's number 2.
    ASSERT_EQ(s.code, 130);
    // The expected line is built from the count the stopped scan actually recorded, with "entry"
    // when it is 1.
    const std::int64_t held = readSnapshotInfo(stopped).entries.value_or(-1);
    ASSERT_EQ(readSnapshotInfo(stopped).complete, false);
    ASSERT_GT(held, 0);
    const std::string lost = snaps / "lost.sqlite3";
    std::filesystem::copy_file(plain, lost);
    // One statement sets two rows: the CASE gives '1234' to the lost row and '0' to the complete
    // row.
    runSql(lost, "update SNAPSHOTINFO set VALUE = case NAME when 'lost' then '1234' else '0' "
                 "end where NAME in ('lost', 'complete')");
    const std::string stoppedLine =
        "stopped after " + std::to_string(held) + (held == 1 ? " entry." : " entries.");

    struct Case {
        std::string oldFile, newFile;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {plain, plain, {}},
        {plain, stopped, {"The new snapshot is incomplete: it " + stoppedLine}},
        {stopped, plain, {"The old snapshot is incomplete: it " + stoppedLine}},
        {lost,
         plain,
         {"The old snapshot is incomplete: 1,234 rows could not be written; it holds " +
          std::to_string(readSnapshotInfo(lost).entries.value_or(-1)) + " entries."}},
        {plain,
         exclude,
         {"Scanned with other options: --exclude media (the new snapshot; the old one with "
          "none)."}},
        {oneFs,
         plain,
         {"Scanned with other options: -x (the old snapshot; the new one with none)."}},
        {oneFs,
         exclude,
         {"Scanned with other options: -x (the old snapshot); --exclude media (the new one)."}},
        {plain,
         evil,
         {"Scanned with other options: --exclude '\\e]0;owned\\x07\\e[2J\\x9b' (the new "
          "snapshot; the old one with none)."}},
        {stopped,
         oneFs,
         {"The old snapshot is incomplete: it " + stoppedLine,
          "Scanned with other options: -x (the new snapshot; the old one with none)."}},
    };
    // The TSV output for a snapshot compared with itself is the baseline: caveats must add nothing
    // to the standard output scripts read.
    const ProgramResult alike = runProgram(DIFF_EXE, {"--tsv", plain, plain}, work);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oldFile + " " + c.newFile);
        std::string said;
        for (const std::string& line : c.lines) {
            said += "tarnwick-diff: " + line + "\n";
        }
        const ProgramResult human = runProgram(DIFF_EXE, {c.oldFile, c.newFile}, work);
        EXPECT_EQ(human.code, 0);
        EXPECT_EQ(human.err, said);
        // Right below the two snapshots.
        const std::size_t heading = human.out.find("\n", human.out.find("\nNew: ") + 1) + 1;
        std::string expected;
        for (const std::string& line : c.lines) {
            expected += line + "\n";
        }
        EXPECT_EQ(human.out.substr(heading, expected.size()), expected) << human.out;
        EXPECT_EQ(human.out.compare(heading + expected.size(), 7, "Total: "), 0) << human.out;
        EXPECT_FALSE(rawControl(human.out + human.err));

        const ProgramResult tsv = runProgram(DIFF_EXE, {"--tsv", c.oldFile, c.newFile}, work);
        EXPECT_EQ(tsv.code, 0);
        EXPECT_EQ(tsv.err, said);
        // The TSV output must begin with the baseline and never contain "snapshot", so caveats
        // reach scripts only on standard error.
        EXPECT_EQ(tsv.out.rfind(alike.out, 0), 0u) << tsv.out;
        EXPECT_EQ(tsv.out.find("snapshot"), std::string::npos) << tsv.out;
    }
}

// --help and --version that do not arrive are failures, said on standard error, for every
// command-line program.
TEST(CommandLinePrograms, HelpAndVersionIntoAFailedOutputFail) {
    TempDir work;
    // Points standard output at /dev/full, where every write fails with "No space left on device".
    // _exit(126) ends at once without running exit handlers, and its status differs from the
    // expected 1, so a failed setup cannot pass as the expected failure.
    auto toFullDisk = [] {
        const int full = ::open("/dev/full", O_WRONLY);
        if (full < 0 || ::dup2(full, 1) < 0) {
            ::_exit(126);
        }
    };
    for (const char* exe : {DIFF_EXE, SCAN_EXE}) {
        // The executable's file name is the prefix each message must start with.
        const std::string name = std::filesystem::path(exe).filename();
        for (const char* flag : {"--help", "--version"}) {
            const ProgramResult r = runProgram(exe, {flag}, work, toFullDisk);
            EXPECT_EQ(r.code, 1) << name << " " << flag;
            EXPECT_EQ(r.err.rfind(name + ": the ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find("could not be written to standard output: No space left on "
                                 "device\n"),
                      std::string::npos)
                << name << " " << flag << ": " << r.err;
            // Where the output works, both say what they were asked.
            const ProgramResult ok = runProgram(exe, {flag}, work);
            EXPECT_EQ(ok.code, 0) << name << " " << flag;
            EXPECT_NE(ok.out.find(name), std::string::npos) << ok.out;
        }
    }
}

} // namespace
