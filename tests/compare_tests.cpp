// Comparing snapshots: matching entries, the order of the lines, subtrees read by id range
// or by parents, the catalogue's default choice and history, and tarnwick-diff's contract.
#include "CompareFixture.h"

#include "compare/Catalogue.h"
#include "compare/DiffReport.h"
#include "compare/FolderChanges.h"
#include "compare/SnapshotCatalogue.h"
#include "compare/SnapshotComparison.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "store/SnapshotInfo.h"
#include "store/SubtreeLoader.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <tuple>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Outcome of one run of the diff executable. `code` stays -1 unless the child exited normally, for
// example when a signal ended it.
struct DiffRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Forks, and in the child sends stdout and stderr to two files inside `dir`, then execs DIFF_EXE
// with `args`. If exec fails, the child exits with 127, which the caller then sees as the code.
// The parent waits and only then reads both files. Writing to files rather than pipes means a
// chatty child can never block on a full pipe while the parent sits in waitpid.
DiffRun runDiff(const std::vector<std::string>& args, const TempDir& dir) {
    const std::string outPath = dir / ".out";
    const std::string errPath = dir / ".err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // O_TRUNC empties whatever an earlier call left behind, so each DiffRun holds only this
        // run's output; the same `.out` and `.err` names are reused by every call with the same
        // dir.
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // execv wants a null-terminated array of non-const char*; argv[0] is the executable's own
        // path. The c_str pointers stay valid because `args` lives on in the child's copy of the
        // parent's memory.
        std::vector<char*> argv{const_cast<char*>(DIFF_EXE)};
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(DIFF_EXE, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // WIFEXITED is false when the child was killed, which gives -1 and keeps that apart from any
    // real exit code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(outPath), readFile(errPath)};
}

// Renders a Comparison in-process with the same writer the `--tsv` option uses. `all` adds the
// unchanged lines and `top` caps the lines after the header, so tests can check the report without
// running the executable.
std::string tsv(const Comparison& comparison, bool all = false,
                std::optional<std::size_t> top = std::nullopt) {
    std::string out;
    ReportOptions options;
    options.all = all;
    options.top = top;
    writeTsvReport(comparison, options, [&](std::string_view piece) { out += piece; });
    return out;
}

// Added entries leave OLD_BYTES empty and removed ones leave NEW_BYTES empty, as the lines below
// show; DELTA always carries a sign unless it is 0.
const std::string kHeader = "STATUS\tKIND\tOLD_BYTES\tNEW_BYTES\tDELTA\tPATH\n";

// Every changed entry of the fixture, in the contract's order.
const std::string kChanged = "shrunk\tfile\t3000\t1000\t-2000\ta/shrink.bin\n"
                             "shrunk\tfolder\t3107\t2107\t-1000\ta\n"
                             "grown\tfile\t5\t1005\t+1000\ta-x\n"
                             "grown\tfile\t100\t1100\t+1000\ta/grow.bin\n"
                             "removed\tfile\t400\t\t-400\tdel.txt\n"
                             "added\tfile\t\t250\t+250\tadd.txt\n"
                             "shrunk\tfolder\t3598\t3480\t-118\t.\n"
                             "added\tfolder\t\t90\t+90\tnew\n"
                             "removed\tfolder\t70\t\t-70\tgone\n"
                             "added\tfolder\t\t60\t+60\tnew/deep\n"
                             "added\tfile\t\t60\t+60\tnew/deep/n2\n"
                             "removed\tfile\t50\t\t-50\tgone/x\n"
                             "added\tfile\t\t30\t+30\tnew/n1\n"
                             "removed\tfolder\t20\t\t-20\tgone/sub\n"
                             "removed\tfile\t20\t\t-20\tgone/sub/y\n"
                             "added\tfolder\t\t10\t+10\tk\n"
                             "removed\tfile\t10\t\t-10\tk\n"
                             "added\tfile\t\t10\t+10\tk/inner\n"
                             "added\tfile\t\t8\t+8\t\xff"
                             "bad\n"
                             "added\tfile\t\t4\t+4\ttab\\tname\n";
// Only `--all` adds these, after every changed line because their change is 0. Among themselves
// they follow path byte order: '!' (0x21) < '-' (0x2D) < 'a' < 't'. The changed lines above go by
// falling magnitude, then path bytes, then kind. For the three 1000-byte changes that gives "a" <
// "a-x" < "a/grow.bin", since '-' (0x2D) sorts before '/' (0x2F). For the 10-byte "k" pair the
// folder comes before the file.
const std::string kSame = "same\tfile\t1\t1\t0\t!bang\n"
                          "same\tfile\t2\t2\t0\t-dash\n"
                          "same\tfile\t7\t7\t0\ta/keep.txt\n"
                          "same\tfile\t3\t3\t0\ttab2\n";

// Each test gets a tree scanned twice: once as built, and once after changeTree has altered it.
// The two snapshotOf calls must bracket changeTree, or both snapshots would hold the same tree.
class Compare : public ::testing::Test {
protected:
    void SetUp() override {
        makeOldTree(tree / "R");
        // The file name carries the scan time as "YYYY-MM-DD HH-MM-SS"; the human report shows it,
        // with colons, on its Old and New lines.
        oldSnap = snapshotOf(snaps, "2024-03-01 10-00-00.sqlite3", tree / "R");
        changeTree(tree / "R");
        newSnap = snapshotOf(snaps, "2024-04-01 10-00-00.sqlite3", tree / "R");
    }

    // Snapshots and the runDiff output files live in `snaps`, outside `tree`, so nothing the tests
    // write ever shows up in a scan of R.
    TempDir tree;
    TempDir snaps;
    std::string oldSnap;
    std::string newSnap;
};

// By default only changed entries are listed, the root "." among them; a successful run writes
// nothing to stderr.
TEST_F(Compare, TabSeparatedLinesFollowTheContractInOrder) {
    DiffRun r = runDiff({"--tsv", oldSnap, newSnap}, snaps);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, kHeader + kChanged);
    EXPECT_EQ(r.err, "");

    // `--all` keeps the changed lines exactly as they were and appends the unchanged ones after
    // them.
    r = runDiff({"--tsv", "--all", oldSnap, newSnap}, snaps);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, kHeader + kChanged + kSame);
}

// The full `--all` output is 20 changed lines plus 4 unchanged ones, 24 in all. So "99" yields all
// 24 lines, and "0" leaves just the header.
TEST_F(Compare, TopLimitsTheLinesAfterTheHeader) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"0", 0}, {"3", 3}, {"24", 24}, {"99", 24}};
    for (const auto& [top, lines] : cases) {
        DiffRun r = runDiff({"--tsv", "--all", "--top", top, oldSnap, newSnap}, snaps);
        ASSERT_EQ(r.code, 0) << r.err;
        std::string expected = kHeader;
        std::istringstream all(kChanged + kSame);
        std::string line;
        // The expected text is the first `lines` lines of the complete sorted output, so `--top`
        // must cut after sorting, not pick entries first and then sort them.
        for (std::size_t i = 0; i < lines && std::getline(all, line); ++i) {
            expected += line + "\n";
        }
        EXPECT_EQ(r.out, expected) << "--top " << top;
    }
}

// `--path` accepts "a", "./a/", and an absolute path under the scanned root even with a doubled
// slash. Output paths stay relative to the snapshot roots, not to the chosen folder, and "."
// selects the whole tree.
TEST_F(Compare, PathComparesOneSubtreeWithPathsFromTheRoots) {
    struct Case {
        std::string path;
        std::string lines;
    };
    const std::vector<Case> cases = {
        {"a", "shrunk\tfile\t3000\t1000\t-2000\ta/shrink.bin\n"
              "shrunk\tfolder\t3107\t2107\t-1000\ta\n"
              "grown\tfile\t100\t1100\t+1000\ta/grow.bin\n"},
        {"./a/", "shrunk\tfile\t3000\t1000\t-2000\ta/shrink.bin\n"
                 "shrunk\tfolder\t3107\t2107\t-1000\ta\n"
                 "grown\tfile\t100\t1100\t+1000\ta/grow.bin\n"},
        {tree / "R/gone//sub", "removed\tfolder\t20\t\t-20\tgone/sub\n"
                               "removed\tfile\t20\t\t-20\tgone/sub/y\n"},
        // A file in one snapshot and a folder in the other: both, and what is below.
        {"k", "added\tfolder\t\t10\t+10\tk\n"
              "removed\tfile\t10\t\t-10\tk\n"
              "added\tfile\t\t10\t+10\tk/inner\n"},
        {"new/n1", "added\tfile\t\t30\t+30\tnew/n1\n"},
        {".", kChanged},
    };
    for (const Case& c : cases) {
        DiffRun r = runDiff({"--tsv", "--path", c.path, oldSnap, newSnap}, snaps);
        ASSERT_EQ(r.code, 0) << c.path << ": " << r.err;
        EXPECT_EQ(r.out, kHeader + c.lines) << c.path;
    }
    // With `--all`, a/keep.txt joins as "same". The root "." does not, because only the subtree at
    // "a" is compared.
    DiffRun r = runDiff({"--tsv", "--all", "--path=a", oldSnap, newSnap}, snaps);
    EXPECT_EQ(r.out, kHeader + "shrunk\tfile\t3000\t1000\t-2000\ta/shrink.bin\n"
                               "shrunk\tfolder\t3107\t2107\t-1000\ta\n"
                               "grown\tfile\t100\t1100\t+1000\ta/grow.bin\n"
                               "same\tfile\t7\t7\t0\ta/keep.txt\n");
}

// Each of these names no entry in either snapshot, climbs out of the root, lies outside it, or
// goes below a file. Each must exit with 2, print nothing on stdout, and give exactly one stderr
// line that mentions `--path`.
TEST_F(Compare, PathsThatNameNothingAreWrongArguments) {
    for (const std::string path :
         {"nothing", "a/nothing", "../R", "/elsewhere/x", "a/keep.txt/x"}) {
        DiffRun r = runDiff({"--tsv", "--path", path, oldSnap, newSnap}, snaps);
        EXPECT_EQ(r.code, 2) << path;
        EXPECT_EQ(r.out, "") << path;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("--path"), std::string::npos) << r.err;
    }
}

// Comparing a file with itself yields just the header, because nothing changed.
TEST_F(Compare, ASnapshotComparedWithItselfHasNoChanges) {
    DiffRun r = runDiff({"--tsv", newSnap, newSnap}, snaps);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, kHeader);

    // Every entry, all the same, in path byte order: "." sorts among the names.
    Comparison same = compareSnapshots(oldSnap, oldSnap);
    // Every entry has a change of 0, so the order falls back to plain path bytes. "." (0x2E) lands
    // after "-dash" (0x2D) and before "a" (0x61), not first. That makes 15 entries in the old
    // tree.
    EXPECT_EQ(tsv(same, true), kHeader + "same\tfile\t1\t1\t0\t!bang\n"
                                         "same\tfile\t2\t2\t0\t-dash\n"
                                         "same\tfolder\t3598\t3598\t0\t.\n"
                                         "same\tfolder\t3107\t3107\t0\ta\n"
                                         "same\tfile\t5\t5\t0\ta-x\n"
                                         "same\tfile\t100\t100\t0\ta/grow.bin\n"
                                         "same\tfile\t7\t7\t0\ta/keep.txt\n"
                                         "same\tfile\t3000\t3000\t0\ta/shrink.bin\n"
                                         "same\tfile\t400\t400\t0\tdel.txt\n"
                                         "same\tfolder\t70\t70\t0\tgone\n"
                                         "same\tfolder\t20\t20\t0\tgone/sub\n"
                                         "same\tfile\t20\t20\t0\tgone/sub/y\n"
                                         "same\tfile\t50\t50\t0\tgone/x\n"
                                         "same\tfile\t10\t10\t0\tk\n"
                                         "same\tfile\t3\t3\t0\ttab2\n");
    // The human form counts the same 15 entries as unchanged and says explicitly that nothing
    // changed.
    DiffRun human = runDiff({oldSnap, oldSnap}, snaps);
    ASSERT_EQ(human.code, 0);
    EXPECT_NE(human.out.find("Entries: 0 added, 0 removed, 0 grown, 0 shrunk, 15 the same"),
              std::string::npos)
        << human.out;
    EXPECT_NE(human.out.find("No entry changed."), std::string::npos) << human.out;
}

// Entries match by their path below each root, so the copied tree under another folder gives
// exactly the changes that the new snapshot of R gives.
TEST_F(Compare, SnapshotsOfDifferentRootsMatchBelowTheirRoots) {
    // The changed tree copied elsewhere: the same entries under another root.
    std::filesystem::copy(tree / "R", tree / "Copy", std::filesystem::copy_options::recursive);
    // "copy.sqlite3" carries no time in its name, which is what makes the human report fall back
    // to the recorded start of the scan.
    const std::string copy = snapshotOf(snaps, "copy.sqlite3", tree / "Copy");
    DiffRun r = runDiff({"--tsv", oldSnap, copy}, snaps);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, kHeader + kChanged);

    DiffRun human = runDiff({oldSnap, copy}, snaps);
    ASSERT_EQ(human.code, 0) << human.err;
    EXPECT_NE(human.out.find("The snapshots are of different folders"), std::string::npos);
    EXPECT_NE(human.out.find("Old: " + tree / "R" + "  2024-03-01 10:00:00  " + oldSnap),
              std::string::npos)
        << human.out;
    // No time in its name: the start its scan recorded stands in.
    const std::string started = readSnapshotInfo(copy).started.value_or("?");
    // The recorded start is taken as a 10-character date, one separator, then an 8-character time.
    // The report is expected to show the date and time with a single space between them.
    ASSERT_GE(started.size(), 19u);
    EXPECT_NE(human.out.find("New: " + tree / "Copy" + "  " + started.substr(0, 10) + " " +
                             started.substr(11, 8) + "  " + copy),
              std::string::npos)
        << human.out;
}

// The root's sizes become the Total line. 3598 B / 1024 ≈ 3.51 gives "3.5 KiB", and 3480 B gives
// "3.4 KiB". Values under 1024 stay in bytes ("1000 B", "1005 B"), while 3000 B becomes "2.9 KiB".
// The Entries counts do include the root: 3 shrunk are a/shrink.bin, a and ".", so 9+6+2+3+4 = 24
// matches the TSV. The table has 19 rows, shows folders with a trailing "/", and shows the tab and
// the non-text byte as \x escapes.
TEST_F(Compare, PeopleReadTotalsCountsAndAnAlignedTableInBinaryUnits) {
    DiffRun r = runDiff({oldSnap, newSnap}, snaps);
    ASSERT_EQ(r.code, 0) << r.err;
    // The root's change is the total line, not a row; names reach the terminal made safe.
    EXPECT_EQ(r.out, "Old: " + tree / "R" + "  2024-03-01 10:00:00  " + oldSnap + "\n" +
                         "New: " + tree / "R" + "  2024-04-01 10:00:00  " + newSnap + "\n" +
                         "Total: 3.5 KiB -> 3.4 KiB, -118 B\n"
                         "Entries: 9 added, 6 removed, 2 grown, 3 shrunk, 4 the same\n"
                         "\n"
                         "Largest changes:\n"
                         "  CHANGE      OLD      NEW  STATUS   PATH\n"
                         "-2.0 KiB  2.9 KiB   1000 B  shrunk   a/shrink.bin\n"
                         " -1000 B  3.0 KiB  2.1 KiB  shrunk   a/\n"
                         " +1000 B      5 B   1005 B  grown    a-x\n"
                         " +1000 B    100 B  1.1 KiB  grown    a/grow.bin\n"
                         "  -400 B    400 B        -  removed  del.txt\n"
                         "  +250 B        -    250 B  added    add.txt\n"
                         "   +90 B        -     90 B  added    new/\n"
                         "   -70 B     70 B        -  removed  gone/\n"
                         "   +60 B        -     60 B  added    new/deep/\n"
                         "   +60 B        -     60 B  added    new/deep/n2\n"
                         "   -50 B     50 B        -  removed  gone/x\n"
                         "   +30 B        -     30 B  added    new/n1\n"
                         "   -20 B     20 B        -  removed  gone/sub/\n"
                         "   -20 B     20 B        -  removed  gone/sub/y\n"
                         "   +10 B        -     10 B  added    k/\n"
                         "   -10 B     10 B        -  removed  k\n"
                         "   +10 B        -     10 B  added    k/inner\n"
                         "    +8 B        -      8 B  added    \\xffbad\n"
                         "    +4 B        -      4 B  added    tab\\x09name\n");

    // Under `--path a`, the totals and counts cover folder "a": 3107 B → 2107 B, 2 shrunk being
    // "a" and a/shrink.bin. Its own row is left out of the table and `--top 2` keeps the two
    // biggest. The STATUS column is now one space narrower, because the longest status present is
    // "shrunk" (6) rather than "removed" (7).
    DiffRun top = runDiff({"--top", "2", "--path", "a", oldSnap, newSnap}, snaps);
    ASSERT_EQ(top.code, 0) << top.err;
    EXPECT_NE(top.out.find("Path: a\nTotal: 3.0 KiB -> 2.1 KiB, -1000 B\n"
                           "Entries: 0 added, 0 removed, 1 grown, 2 shrunk, 1 the same\n\n"
                           "Largest changes:\n"
                           "  CHANGE      OLD      NEW  STATUS  PATH\n"
                           "-2.0 KiB  2.9 KiB   1000 B  shrunk  a/shrink.bin\n"
                           " +1000 B    100 B  1.1 KiB  grown   a/grow.bin\n"),
              std::string::npos)
        << top.out;
}

// The entries of a snapshot read with plain SQL: path below the root and kind -> size.
std::map<std::pair<std::string, int>, std::int64_t> everyEntry(const std::string& snapshot) {
    // Maps id to (parent id, name used as one path part, kind), built by plain SQL independent of
    // the reader under test.
    std::map<std::int64_t, std::tuple<std::int64_t, std::string, int>> rows;
    std::int64_t root = -1;
    std::map<std::int64_t, std::int64_t> sizes;
    for (const auto& row : readRows(snapshot, "SELECT FILEID, PARENTID, FILENAME, FILESIZE "
                                              "FROM FILELIST ORDER BY FILEID")) {
        const std::int64_t id = std::stoll(row[0]);
        // Rows come in ascending FILEID, so the first row is taken as the root; this helper relies
        // on the root having the smallest id.
        if (root < 0) {
            root = id;
        }
        // The root always counts as a folder; every other row is a folder only when namedAsFolder
        // says so for its stored FILENAME.
        const EntryKind kind =
            id == root || namedAsFolder(row[2]) ? EntryKind::Folder : EntryKind::File;
        rows[id] = {std::stoll(row[1]), std::string(entryName(row[2], kind)),
                    static_cast<int>(kind)};
        sizes[id] = std::stoll(row[3]);
    }
    std::map<std::pair<std::string, int>, std::int64_t> entries;
    for (const auto& [id, row] : rows) {
        std::string path;
        // Climbs parent ids up to the root, putting each name in front. rows.at throws if a parent
        // has no row, so a broken chain makes the test fail rather than produce a wrong path.
        for (std::int64_t at = id; at != root; at = std::get<0>(rows.at(at))) {
            path = std::get<1>(rows.at(at)) + (path.empty() ? "" : "/" + path);
        }
        // The key pairs path with kind, so a file and a folder at the same path (like "k" in the
        // fixture) are two separate entries. The root's empty path is written as ".".
        entries[{path.empty() ? "." : path, std::get<2>(row)}] = sizes[id];
    }
    return entries;
}

// Puts a path into the TSV escaped form, so the expected text and its sort key use the same bytes
// the report writes.
std::string escaped(const std::string& path) {
    std::string out;
    appendTsvEscaped(out, path);
    return out;
}

// Builds six seeded random trees, changes them, and recomputes the whole `--all` TSV from plain
// SQL rows. Then it checks that compareSnapshots lists every (path, kind) once, in the same order.
TEST(CompareOrder, RandomTreesGiveEveryEntryOnceInTheContractsOrder) {
    // Names made of the bytes that decide path order: below "/", around ".", and escaped.
    const std::vector<std::string> pieces = {"a",  "b",    "-", ".", "0",  "\t",
                                             "\\", "\xff", " ", "z", "ab", "\n"};
    // Fixed seeds keep every run identical; SCOPED_TRACE names the seed whose tree failed.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto name = [&] {
            std::string n;
            const int length = 1 + static_cast<int>(random() % 3);
            for (int i = 0; i < length; ++i) {
                n += pieces[random() % pieces.size()];
            }
            // "." and ".." cannot be created as entries, so they get an "x" appended.
            return n == "." || n == ".." ? n + "x" : n;
        };
        TempDir dir;
        std::vector<std::string> folders{dir / "T"};
        makeFolder(folders[0]);
        for (int i = 0; i < 120; ++i) {
            const std::string parent = folders[random() % folders.size()];
            const std::string path = parent + "/" + name();
            // A name that already exists is skipped, so each path is created once during building.
            if (probePath(path)) {
                continue;
            }
            // One new entry in four is a folder and joins `folders`, so later entries can go below
            // it and trees grow deeper.
            if (random() % 4 == 0) {
                makeFolder(path);
                folders.push_back(path);
            } else {
                // Files get 0 to 4 bytes, so equal changes are common and the path and kind
                // tie-breaks get exercised.
                writeFile(path, std::string(random() % 5, 'x'));
            }
        }
        const std::string before = snapshotOf(dir, "before.sqlite3", dir / "T");
        // Second pass: about one pick in three deletes a path. Otherwise a file is written unless
        // a folder already sits there. Writing can add a file or change its size, including to the
        // same size.
        for (int i = 0; i < 40; ++i) {
            const std::string parent = folders[random() % folders.size()];
            const std::string path = parent + "/" + name();
            std::error_code ec;
            // A parent that the removals have already deleted is skipped, because writing below it
            // would fail.
            if (!probePath(parent)) {
                continue;
            }
            if (random() % 3 == 0) {
                // The error_code overload keeps remove_all from throwing when the picked path does
                // not exist.
                std::filesystem::remove_all(path, ec);
            } else if (!probePath(path) || !probePath(path)->isFolder) {
                writeFile(path, std::string(random() % 5, 'y'));
            }
        }
        const std::string after = snapshotOf(dir, "after.sqlite3", dir / "T");

        auto a = everyEntry(before);
        auto b = everyEntry(after);
        struct Line {
            std::uint64_t magnitude;
            std::string path;
            int kind;
            std::string text;
        };
        std::vector<Line> expected;
        std::set<std::pair<std::string, int>> keys;
        for (const auto& [key, size] : a) {
            keys.insert(key);
        }
        for (const auto& [key, size] : b) {
            keys.insert(key);
        }
        for (const auto& key : keys) {
            const bool inOld = a.count(key) > 0;
            const bool inNew = b.count(key) > 0;
            const std::int64_t o = inOld ? a[key] : 0;
            const std::int64_t n = inNew ? b[key] : 0;
            const ChangeStatus status = statusOf(inOld, o, inNew, n);
            // A positive change gets an explicit "+". std::to_string already gives negatives their
            // "-" and zero as plain "0".
            const std::string delta = (n - o > 0 ? "+" : "") + std::to_string(n - o);
            expected.push_back({changeMagnitude(o, n), escaped(key.first), key.second,
                                std::string(statusName(status)) + "\t" +
                                    kindName(static_cast<EntryKind>(key.second)) + "\t" +
                                    (inOld ? std::to_string(o) : "") + "\t" +
                                    (inNew ? std::to_string(n) : "") + "\t" + delta + "\t" +
                                    escaped(key.first) + "\n"});
        }
        // Bitwise NOT turns the ascending tuple order into descending magnitude: with changes of
        // 1000 and 400, ~1000 < ~400, so the 1000 line comes first. Equal magnitudes then fall
        // back to the escaped path bytes, then the kind number.
        std::sort(expected.begin(), expected.end(), [](const Line& x, const Line& y) {
            return std::tuple(~x.magnitude, x.path, x.kind) <
                   std::tuple(~y.magnitude, y.path, y.kind);
        });
        std::string text = kHeader;
        for (const Line& line : expected) {
            text += line.text;
        }
        EXPECT_EQ(tsv(compareSnapshots(before, after), true), text);
    }
}

// compareChildren matches the direct children of two folders by (name, kind) and orders them like
// the report: largest change first, then by name. Names come back raw, with a real tab rather than
// "\t", and the folders themselves are not listed.
TEST_F(Compare, TheChildrenOfAFolderMatchByNameAndKind) {
    SnapshotReader oldReader(oldSnap);
    SnapshotReader newReader(newSnap);
    SnapshotReader& o = oldReader;
    SnapshotReader& n = newReader;
    const StoredEntry oldRoot = o.root();
    const StoredEntry newRoot = n.root();
    std::vector<ChildChange> children = compareChildren(&o, &oldRoot, &n, &newRoot);
    std::vector<std::string> seen;
    for (const ChildChange& c : children) {
        seen.push_back(std::string(statusName(c.status)) + " " + kindName(c.kind) + " " + c.name +
                       " " + std::to_string(c.change()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"shrunk folder a -1000", "grown file a-x 1000",
                                              "removed file del.txt -400", "added file add.txt 250",
                                              "added folder new 90", "removed folder gone -70",
                                              "added folder k 10", "removed file k -10",
                                              "added file \xff"
                                              "bad 8",
                                              "added file tab\tname 4", "same file !bang 0",
                                              "same file -dash 0", "same file tab2 0"}));
    // The ids lead back into each snapshot; file counts come along.
    const ChildChange& a = children[0];
    EXPECT_EQ(n.byId(a.newId)->name(), "a");
    EXPECT_EQ(o.byId(a.oldId)->name(), "a");
    EXPECT_EQ(a.oldFiles, 3);
    EXPECT_EQ(a.newFiles, 3);
    // One side missing: everything is added.
    const StoredEntry added = *n.find({"new"});
    // With the old reader and entry both null, every child of "new" counts as added. "deep" (60 B)
    // comes before "n1" (30 B) by size of change.
    auto onlyNew = compareChildren(nullptr, nullptr, &n, &added);
    ASSERT_EQ(onlyNew.size(), 2u);
    EXPECT_EQ(onlyNew[0].name, "deep");
    EXPECT_EQ(onlyNew[0].status, ChangeStatus::Added);
}

// find walks names down from the root and can filter by kind; pathOf climbs from an id and gives
// an empty list for the root.
TEST_F(Compare, APathIsFoundDownFromTheRootAndAnIdLeadsBackUp) {
    SnapshotReader reader(newSnap);
    SnapshotReader& lookup = reader;
    std::optional<StoredEntry> deep = lookup.find({"new", "deep", "n2"});
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->kind, EntryKind::File);
    EXPECT_EQ(deep->size, 60);
    EXPECT_EQ(lookup.pathOf(deep->id), (std::vector<std::string>{"new", "deep", "n2"}));
    EXPECT_EQ(lookup.pathOf(lookup.root().id), std::vector<std::string>{});
    EXPECT_FALSE(lookup.find({"new", "n1", "x"}));
    // In the new tree "k" exists only as a folder, so asking for a file named "k" finds nothing.
    EXPECT_FALSE(lookup.find({"k"}, EntryKind::File));
    EXPECT_EQ(lookup.find({"k"})->kind, EntryKind::Folder);
    EXPECT_FALSE(lookup.pathOf(999999));
}

// In an intact snapshot a subtree is one contiguous range of ids. The whole old tree is 15
// entries, "gone" is 4 (gone, x, sub, y), and a file on its own is a range of 1.
TEST_F(Compare, SubtreesComeAsOneRangeOfIdsWhereNoRowWasLost) {
    SnapshotReader reader(oldSnap);
    SnapshotReader& lookup = reader;
    LoadedTree whole = loadSubtree(lookup, lookup.root());
    EXPECT_TRUE(whole.loadedAsRange());
    EXPECT_EQ(whole.size(), 15u);
    LoadedTree gone = loadSubtree(lookup, *lookup.find({"gone"}));
    EXPECT_TRUE(gone.loadedAsRange());
    EXPECT_EQ(gone.size(), 4u);
    LoadedTree file = loadSubtree(lookup, *lookup.find({"del.txt"}));
    EXPECT_EQ(file.size(), 1u);
}

// Each case damages a copy of the old snapshot and checks two things: that loading no longer takes
// the id-range path, and what the comparison still reports.
TEST_F(Compare, LostRowsAndWrongCountsFallBackToWalkingByParents) {
    struct Case {
        std::string name;
        std::string sql;
        std::string lines; // of tarnwick-diff --tsv against the intact snapshot
    };
    const std::vector<Case> cases = {
        // A row that could not be written: its id is a gap.
        {"lost-file", "DELETE FROM FILELIST WHERE FILENAME = 'keep.txt'",
         "removed\tfile\t7\t\t-7\ta/keep.txt\n"},
        // A folder whose subfolder's totals failed counts too few below it.
        {"short-counts", "UPDATE FILELIST SET FILECOUNT = FILECOUNT - 2 WHERE PARENTID = 0", ""},
        // A lost folder row: what was below it cannot be placed and is gone from view.
        {"lost-folder", "DELETE FROM FILELIST WHERE FILENAME LIKE '%/gone/sub'",
         "removed\tfolder\t20\t\t-20\tgone/sub\nremoved\tfile\t20\t\t-20\tgone/sub/y\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy keeps the old snapshot intact as the reference side.
        const std::string damaged = snaps / (c.name + ".sqlite3");
        std::filesystem::copy_file(oldSnap, damaged);
        runSql(damaged, c.sql);
        SnapshotReader reader(damaged);
        SnapshotReader& lookup = reader;
        LoadedTree tree = loadSubtree(lookup, lookup.root());
        EXPECT_FALSE(tree.loadedAsRange());
        Comparison comparison = compareSnapshots(oldSnap, damaged);
        std::string expected = c.lines;
        // Lowering FILECOUNT on the root, whose PARENTID is 0, touches no size. No TSV column
        // holds file counts, so this comparison must come out empty even though the load sees the
        // counts no longer fit.
        if (c.name == "short-counts") {
            EXPECT_EQ(tsv(comparison), kHeader);
        } else {
            EXPECT_EQ(tsv(comparison), kHeader + expected);
        }
    }
}

// Each hand-made database is compared with itself. Files with the wrong structure (no FILELIST, no
// rows, too few columns, a view) must raise an Error that names the file. Files with bad values
// (wrong types, cycles, a row that is its own parent, duplicate ids, extreme numbers) must still
// produce a comparison, and its report must be writable.
TEST(CompareBadFiles, DamagedAndHostileSnapshotsGiveAnErrorOrAResult) {
    TempDir dir;
    const std::string table = "create table FILELIST (FILEID, PARENTID, FILENAME, DIRCOUNT, "
                              "FILECOUNT, FILESIZE, ERRORCOUNT, FILEDATETIME);";
    struct Case {
        std::string name;
        std::string sql;
        bool compares;
    };
    const std::vector<Case> cases = {
        {"no-table", "create table OTHER (X);", false},
        {"empty", table, false},
        {"few-columns", "create table FILELIST (FILEID); insert into FILELIST values (1);", false},
        {"view",
         "create table T (FILEID, PARENTID, FILENAME, DIRCOUNT, FILECOUNT, FILESIZE, ERRORCOUNT,"
         " FILEDATETIME); create view FILELIST as select * from T;"
         "insert into T values (1, 0, '/v', 0, 0, 0, 0, 0);",
         false},
        {"wrong-types",
         table + "insert into FILELIST values ('1', 0, x'00ff', 'many', 'x', 'huge', -1, 'when');"
                 "insert into FILELIST values (2, '1', 12345, 1.5, null, -99, 'e', 1e300);",
         true},
        {"cycle",
         table + "insert into FILELIST values (1, 0, '/r', 0, 0, 0, 0, 0);"
                 "insert into FILELIST values (2, 3, '/r/a', 0, 0, 0, 0, 0);"
                 "insert into FILELIST values (3, 2, '/r/a/b', 0, 0, 0, 0, 0);"
                 "insert into FILELIST values (4, 1, '/r/c', 0, 0, 0, 0, 0);",
         true},
        {"own-parent", table + "insert into FILELIST values (1, 1, '/r', 1, 1, 1, 0, 0);", true},
        {"root-below-itself",
         table + "insert into FILELIST values (1, 2, '/r', 5, 5, 1, 0, 0);"
                 "insert into FILELIST values (2, 1, '/r/a', 0, 0, 0, 0, 0);",
         true},
        {"duplicate-ids",
         table + "insert into FILELIST values (1, 0, '/r', 0, 2, 2, 0, 0);"
                 "insert into FILELIST values (1, 0, '/s', 0, 2, 2, 0, 0);"
                 "insert into FILELIST values (2, 1, '/r/x', 0, 1, 1, 0, 0);"
                 "insert into FILELIST values (3, 2, '/r/x/y', 0, 1, 1, 0, 0);"
                 "insert into FILELIST values (2, 3, '/r/x/y/z', 0, 1, 1, 0, 0);",
         true},
        {"huge-values",
         table + "insert into FILELIST values (1, 0, '/r', 9e18, -5, 1e308, 0, 0);"
                 "insert into FILELIST values (2, 1, 'x', 0, 1, -1e308, 0, -1e18);"
                 "insert into FILELIST values (9223372036854775807, 1, 'y', 0, 1,"
                 " -9223372036854775808, 0, 0);",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / (c.name + ".sqlite3");
        runSql(path, c.sql);
        // A single (path, path) pair: each database is compared against itself.
        for (const auto& [a, b] : {std::pair(path, path)}) {
            try {
                Comparison comparison = compareSnapshots(a, b);
                EXPECT_TRUE(c.compares);
                // At least one line has to come out, so the report was actually built and not
                // empty.
                EXPECT_GE(comparison.diff->size(), 1u);
                tsv(comparison, true);
            } catch (const Error& e) {
                EXPECT_FALSE(c.compares) << e.what();
                // The message has to contain the file's path, so a user can tell which of two
                // snapshots failed.
                EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            }
        }
    }
}

// Random bytes, an empty file, a missing file and a folder each end `--tsv` with code 1. Stdout
// stays empty and stderr holds one line, starting with the program name and naming the bad
// argument.
TEST_F(Compare, ASnapshotThatCannotBeReadEndsWithOneLineNamingIt) {
    const std::string garbage = snaps / "garbage.sqlite3";
    writeFile(garbage, std::string(8192, '\x5a'));
    const std::string empty = snaps / "empty.sqlite3";
    writeFile(empty, "");
    const std::string missing = snaps / "missing.sqlite3";
    for (const auto& [a, b] :
         std::vector<std::pair<std::string, std::string>>{{garbage, newSnap},
                                                          {oldSnap, garbage},
                                                          {oldSnap, missing},
                                                          {empty, newSnap},
                                                          {snaps.path(), newSnap}}) {
        // Each pair has exactly one bad side; it is whichever argument is not the old snapshot.
        const std::string& bad = a == oldSnap ? b : a;
        DiffRun r = runDiff({"--tsv", a, b}, snaps);
        EXPECT_EQ(r.code, 1) << bad;
        EXPECT_EQ(r.out, "") << bad;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Worded as browsing words it, naming the file.
        EXPECT_EQ(r.err.rfind("tarnwick-diff: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
    }
    // Reading never leaves a file where there was none.
    EXPECT_FALSE(probePath(missing));
}

// Holding an open EXCLUSIVE transaction in exclusive locking mode keeps any other connection out
// of newSnap. The comparison must throw an Error whose text matches this exact sentence.
TEST_F(Compare, ASnapshotStillBeingWrittenSaysSo) {
    // A scan holds its snapshot in exclusive locking mode while it writes.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(newSnap.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer,
                           "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;"
                           "UPDATE FILELIST SET FILESIZE = FILESIZE + 1 WHERE FILEID = 1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    try {
        compareSnapshots(oldSnap, newSnap);
        ADD_FAILURE() << "compared a snapshot that is being written";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), newSnap + ": it is being written (by a scan that is "
                                                   "still running?); open it once that "
                                                   "has ended");
    }
    // Closing the connection drops the uncommitted transaction and releases the lock, so the same
    // comparison then succeeds.
    sqlite3_close(writer);
    EXPECT_NO_THROW(compareSnapshots(oldSnap, newSnap));
}

// Every case must exit with 2, print nothing on stdout, and write a stderr message that starts
// with the program name and contains the usage text. The cases are a wrong number of snapshots, a
// `--top` that is not a whole number of 0 or more, an option with no value, or an unknown option.
// `--help` instead prints the usage on stdout and exits with 0.
TEST(CompareArguments, WrongArgumentsExitWithTwoAndTheUsage) {
    TempDir dir;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"one"},
                                               {"a", "b", "c"},
                                               {"--top", "x", "a", "b"},
                                               {"--top", "-1", "a", "b"},
                                               {"--top"},
                                               {"--frobnicate", "a", "b"},
                                               {"--path"}}) {
        DiffRun r = runDiff(args, dir);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("tarnwick-diff: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Usage: tarnwick-diff"), std::string::npos);
    }
    DiffRun help = runDiff({"--help"}, dir);
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("Usage: tarnwick-diff", 0), 0u);
}

// A name parses when it is a valid "YYYY-MM-DD HH-MM-SS" time, optionally followed by " (n)" with
// n of 2 or more and no leading zero, then ".sqlite3" in any case. Text after the sequence is
// tolerated, and any folder part is ignored. Without a suffix the sequence is 1; anything that
// fails gives nullopt and sequence stays 0. Rejected cases include month 13, hour 24, "(1)",
// "(02)", a missing space, colons, and a trailing ".bak"; a leap day is accepted.
TEST(SnapshotNames, TheScanTimeComesFromTheFileName) {
    struct Case {
        std::string name;
        std::optional<std::string> text;
        int sequence;
    };
    const std::vector<Case> cases = {
        {"2024-05-01 10-20-30.sqlite3", "2024-05-01 10:20:30", 1},
        {"/some/folder/2024-05-01 10-20-30.sqlite3", "2024-05-01 10:20:30", 1},
        {"2024-05-01 10-20-30 (2).sqlite3", "2024-05-01 10:20:30", 2},
        {"2024-05-01 10-20-30 (17).SQLITE3", "2024-05-01 10:20:30", 17},
        {"2024-02-29 00-00-00.sqlite3", "2024-02-29 00:00:00", 1},
        {"2024-05-01 10-20-30 (3) (recovered).sqlite3", "2024-05-01 10:20:30", 3},
        {"2024-13-01 10-20-30.sqlite3", std::nullopt, 0},
        {"2024-05-01 24-00-00.sqlite3", std::nullopt, 0},
        {"2024-05-01 10-20-30 (1).sqlite3", std::nullopt, 0},
        {"2024-05-01 10-20-30 (02).sqlite3", std::nullopt, 0},
        {"2024-05-01 10-20-30 (x).sqlite3", std::nullopt, 0},
        {"2024-05-01 10-20-30(2).sqlite3", std::nullopt, 0},
        {"2024-05-01 10:20:30.sqlite3", std::nullopt, 0},
        {"2024-05-01 10-20-30.sqlite3.bak", std::nullopt, 0},
        {"backup.sqlite3", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        std::optional<SnapshotStamp> stamp = parseSnapshotName(c.name);
        ASSERT_EQ(stamp.has_value(), c.text.has_value()) << c.name;
        if (stamp) {
            EXPECT_EQ(stamp->text(), *c.text) << c.name;
            EXPECT_EQ(stamp->sequence, c.sequence) << c.name;
        }
    }
    // Dereferences the optional, so only names known to parse are used here.
    auto at = [](const char* name) { return *parseSnapshotName(name); };
    // madeBefore orders by time, then by sequence: the plain name (sequence 1) comes before " (2)"
    // of the same second, and " (2)" before the next second. Equal stamps are not before each
    // other.
    EXPECT_TRUE(
        madeBefore(at("2024-05-01 10-20-30.sqlite3"), at("2024-05-01 10-20-30 (2).sqlite3")));
    EXPECT_TRUE(
        madeBefore(at("2024-05-01 10-20-30 (2).sqlite3"), at("2024-05-01 10-20-31.sqlite3")));
    EXPECT_TRUE(madeBefore(at("1999-12-31 23-59-59.sqlite3"), at("2000-01-01 00-00-00.sqlite3")));
    EXPECT_FALSE(madeBefore(at("2024-05-01 10-20-30.sqlite3"), at("2024-05-01 10-20-30.sqlite3")));
    // One day plus one second: 86400 + 1 = 86401. The count comes from the name's fields alone,
    // whatever the machine's time zone.
    EXPECT_EQ(at("1970-01-02 00-00-01.sqlite3").localSeconds(), 86401);
}

// defaultComparison picks the newest snapshot older than list[open] that has the same root,
// whatever the list's order. A trailing "/" on a root does not make it different, and entries with
// no root are never chosen. A same-second tie is settled by sequence. Where names carry no time,
// the earlier list position counts as older, and the entry just before the open one wins.
TEST(CatalogueChoice, TheNewestOlderSnapshotOfTheSameRootIsTheDefault) {
    // Builds a catalogue entry directly, so the choice can be tested without any snapshot file.
    auto entry = [](const std::string& file, std::optional<std::string> root) {
        CatalogueEntry e;
        e.file = file;
        e.stamp = parseSnapshotName(file);
        e.root = std::move(root);
        return e;
    };
    struct Case {
        std::string what;
        std::vector<CatalogueEntry> list;
        std::size_t open;
        std::optional<std::size_t> chosen;
    };
    const std::vector<Case> cases = {
        {"newest older one, whatever the list's order",
         {entry("2024-03-01 00-00-00.sqlite3", "/r"), entry("2024-05-01 00-00-00.sqlite3", "/r"),
          entry("2024-01-01 00-00-00.sqlite3", "/r"), entry("2024-04-01 00-00-00.sqlite3", "/r")},
         1,
         3},
        {"other roots and newer ones are not chosen",
         {entry("2024-04-01 00-00-00.sqlite3", "/other"),
          entry("2024-05-01 00-00-00.sqlite3", "/r/"), entry("2024-06-01 00-00-00.sqlite3", "/r"),
          entry("2024-03-01 00-00-00.sqlite3", "/r")},
         2,
         1},
        {"the oldest has none",
         {entry("2024-05-01 00-00-00.sqlite3", "/r"), entry("2024-01-01 00-00-00.sqlite3", "/r")},
         1,
         std::nullopt},
        {"none of the same root",
         {entry("2024-01-01 00-00-00.sqlite3", "/a"), entry("2024-05-01 00-00-00.sqlite3", "/r")},
         1,
         std::nullopt},
        {"unreadable ones are never chosen",
         {entry("2024-01-01 00-00-00.sqlite3", std::nullopt),
          entry("2024-05-01 00-00-00.sqlite3", "/r")},
         1,
         std::nullopt},
        {"a second snapshot of the same second",
         {entry("2024-05-01 10-00-00.sqlite3", "/r"),
          entry("2024-05-01 10-00-00 (2).sqlite3", "/r"),
          entry("2024-05-01 10-00-00 (3).sqlite3", "/r")},
         2,
         1},
        {"names without a time: the list's order",
         {entry("first.sqlite3", "/r"), entry("second.sqlite3", "/r"),
          entry("third.sqlite3", "/r")},
         2,
         1},
        {"the open one without a time",
         {entry("2024-05-01 10-00-00.sqlite3", "/r"), entry("mine.sqlite3", "/r"),
          entry("2024-07-01 10-00-00.sqlite3", "/r")},
         1,
         0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(defaultComparison(c.list, c.open), c.chosen) << c.what;
    }
}

// sizeHistoryOf looks up one (path, kind) in every catalogue entry whose root matches. Here
// "Other" has a different root and the garbage file has none, so only indexes 0 and 3 can yield
// points. Index 0 (the newer snapshot) comes before index 3.
TEST_F(Compare, HistoryFindsThePathInEverySnapshotOfTheSameRoot) {
    std::filesystem::copy(tree / "R", tree / "Other", std::filesystem::copy_options::recursive);
    const std::string other = snapshotOf(snaps, "2024-05-01 10-00-00.sqlite3", tree / "Other");
    const std::string garbage = snaps / "2024-06-01 10-00-00.sqlite3";
    writeFile(garbage, "not a database");
    std::vector<CatalogueEntry> catalogue;
    for (const std::string& file : {newSnap, other, garbage, oldSnap}) {
        catalogue.push_back(readCatalogueEntry(file));
    }
    EXPECT_EQ(catalogue[0].root, tree / "R");
    // An unreadable file still gets an entry, just without a root, so building the catalogue does
    // not fail.
    EXPECT_FALSE(catalogue[2].root);

    auto sizes = [&](const std::vector<std::string>& path, EntryKind kind) {
        std::vector<std::pair<std::size_t, std::int64_t>> result;
        for (const SizePoint& p : sizeHistoryOf(catalogue, tree / "R", path, kind)) {
            result.emplace_back(p.entry, p.size);
            EXPECT_TRUE(p.timeFromName);
        }
        return result;
    };
    using Points = std::vector<std::pair<std::size_t, std::int64_t>>;
    EXPECT_EQ(sizes({"a"}, EntryKind::Folder), (Points{{0, 2107}, {3, 3107}}));
    EXPECT_EQ(sizes({}, EntryKind::Folder), (Points{{0, 3480}, {3, 3598}}));
    EXPECT_EQ(sizes({"gone", "sub"}, EntryKind::Folder), (Points{{3, 20}}));
    // "k" was a file only in the old snapshot and a folder only in the new one, so the kind
    // decides which single point comes back.
    EXPECT_EQ(sizes({"k"}, EntryKind::File), (Points{{3, 10}}));
    EXPECT_EQ(sizes({"k"}, EntryKind::Folder), (Points{{0, 10}}));
    EXPECT_EQ(sizes({"nothing"}, EntryKind::Folder), Points{});
    // The seconds are the name's time on the local clock.
    auto points = sizeHistoryOf(catalogue, tree / "R", {"a"}, EntryKind::Folder);
    EXPECT_EQ(points[1].seconds, parseSnapshotName(oldSnap)->localSeconds());
}

// A Cancellation whose check always says stop makes both the comparison and the history throw
// Cancelled, rather than return partial results.
TEST_F(Compare, AStopRequestEndsTheWorkWithCancelled) {
    EXPECT_THROW(compareSnapshots(oldSnap, newSnap, "", Cancellation([] { return true; })),
                 Cancelled);
    std::vector<CatalogueEntry> catalogue{readCatalogueEntry(oldSnap)};
    EXPECT_THROW(sizeHistoryOf(catalogue, tree / "R", {"a"}, EntryKind::Folder,
                               Cancellation([] { return true; })),
                 Cancelled);
}

// A snapshot whose scan could not write every row says so in the report's heading.
TEST(DiffHeading, ASnapshotThatLostRowsSaysSo) {
    // Scans the same three-file tree into two databases. One comes from copyTemplate. The other is
    // built by hand with a CHECK constraint that rejects names starting with "poison", so exactly
    // one row fails to insert.
    TempDir dir;
    const std::string tree = dir / "R";
    makeFolder(tree);
    for (const char* name : {"a", "poison-1", "b"}) {
        writeFile(tree + "/" + name, name);
    }
    const std::string whole = copyTemplate(dir, "whole.sqlite3");
    // A file that refuses one name: its row cannot be written.
    const std::string lossy = dir / "lossy.sqlite3";
    createNewFile(lossy);
    {
        Connection connection;
        connection.setDatabase(lossy);
        // The schema mirrors FILELIST and SNAPSHOTINFO, but adds the CHECK on FILENAME; that
        // constraint is the only reason the insert fails.
        connection.execute(
            "create table FILELIST (FILEID INTEGER PRIMARY KEY, PARENTID INTEGER, FILENAME TEXT "
            "check (FILENAME not like 'poison%'), DIRCOUNT INTEGER, FILECOUNT INTEGER, FILESIZE "
            "INTEGER, ERRORCOUNT INTEGER, FILEDATETIME INTEGER);"
            "create index FILELIST_PARENTID on FILELIST (PARENTID);"
            "create table SNAPSHOTINFO (NAME TEXT PRIMARY KEY, VALUE TEXT)");
    }
    for (const std::string& snapshot : {whole, lossy}) {
        ScanObserver quiet;
        ScanOutcome outcome;
        // Both scans run over the same tree; only the receiving database differs.
        scanTree(snapshot, tree, quiet, outcome);
    }
    const Comparison comparison = compareSnapshots(whole, lossy);
    std::string report;
    writeHumanReport(comparison, ReportOptions(), [&](std::string_view s) { report += s; });
    // The human report's first line describes the old snapshot and its second line the new one;
    // each is cut out at its newline.
    const std::string oldLine = report.substr(0, report.find('\n'));
    const std::string newLine = report.substr(
        oldLine.size() + 1, report.find('\n', oldLine.size() + 1) - oldLine.size() - 1);
    EXPECT_EQ(oldLine.find("incomplete"), std::string::npos) << oldLine;
    EXPECT_TRUE(newLine.ends_with("(incomplete: 1 row could not be written)")) << newLine;
}

} // namespace

// One folder rule for every view: a row is a folder when another row names it as parent or
// its name is a path. A bare name with children is a folder to the loader (so to the
// treemap), to a folder's comparison and to the whole-subtree one alike.
TEST(FolderRule, EveryViewAgreesOnWhatAFolderIs) {
    // Rows store bare names ("x") rather than paths. So "x" is a folder only because row 3 names
    // it as parent, and "z", with no child, is a file.
    TempDir dir;
    const std::string table = "create table FILELIST (FILEID INTEGER PRIMARY KEY, PARENTID, "
                              "FILENAME, DIRCOUNT, FILECOUNT, FILESIZE, ERRORCOUNT, FILEDATETIME);"
                              "create index FILELIST_PARENTID on FILELIST (PARENTID);";
    const std::string oldSnap = dir / "old.sqlite3";
    runSql(oldSnap, table + "insert into FILELIST values (1, 0, '/r', 0, 0, 0, 0, 0);");
    // The same checks run with and without the PARENTID index; the results must not depend on
    // whether it exists.
    for (const bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "with the PARENTID index" : "without it");
        const std::string newSnap = dir / (indexed ? "indexed.sqlite3" : "plain.sqlite3");
        runSql(newSnap, table + (indexed ? "" : "drop index FILELIST_PARENTID;") +
                            "insert into FILELIST values (1, 0, '/r', 1, 2, 7, 0, 0);"
                            "insert into FILELIST values (2, 1, 'x', 0, 1, 5, 0, 0);"
                            "insert into FILELIST values (3, 2, 'y', 0, 1, 5, 0, 0);"
                            "insert into FILELIST values (4, 1, 'z', 0, 1, 2, 0, 0);");
        SnapshotReader reader(newSnap);
        const StoredEntry x = *reader.byId(2);
        EXPECT_EQ(x.kind, EntryKind::Folder);
        EXPECT_EQ(reader.byId(4)->kind, EntryKind::File);
        EXPECT_EQ(reader.find({"x", "y"})->id, 3);
        LoadedTree tree = loadSubtree(reader, reader.root());
        ASSERT_EQ(tree.size(), 4u);
        for (std::uint32_t i = 0; i < tree.size(); ++i) {
            const std::int64_t id = tree.node(i).id;
            // Ids 1 and 2 are the root and "x", which are folders; 3 and 4 are files.
            EXPECT_EQ(tree.node(i).kind, id <= 2 ? EntryKind::Folder : EntryKind::File) << id;
        }
        SnapshotReader oldReader(oldSnap);
        const StoredEntry oldRoot = oldReader.root();
        const StoredEntry newRoot = reader.root();
        const std::vector<ChildChange> children =
            compareChildren(&oldReader, &oldRoot, &reader, &newRoot);
        ASSERT_EQ(children.size(), 2u);
        EXPECT_EQ(children[0].name, "x");
        EXPECT_EQ(children[0].kind, EntryKind::Folder);
        // The old root is empty (size 0). So the new root grows by 7, "x" is an added folder of 5,
        // and the root's line sorts first by size of change.
        EXPECT_EQ(tsv(compareSnapshots(oldSnap, newSnap)), kHeader + "grown\tfolder\t0\t7\t+7\t.\n"
                                                                     "added\tfolder\t\t5\t+5\tx\n"
                                                                     "added\tfile\t\t5\t+5\tx/y\n"
                                                                     "added\tfile\t\t2\t+2\tz\n");
    }
}

// DISKSIZE and LINKS have to read the same through every reader call and through the loaded tree.
// There are three setups: correct counts, counts spoiled on the root, and no PARENTID index.
TEST(SizeOnDisk, EveryWayOfReadingGivesTheRecordedColumns) {
    TempDir dir;
    const std::string table = "create table FILELIST (FILEID INTEGER PRIMARY KEY, PARENTID, "
                              "FILENAME, DIRCOUNT, FILECOUNT, FILESIZE, ERRORCOUNT, FILEDATETIME, "
                              "DISKSIZE, LINKS);"
                              "create index FILELIST_PARENTID on FILELIST (PARENTID);";
    struct Case {
        const char* what;
        bool indexed;
        // The root has one subfolder ("x"). A DIRCOUNT of 1 agrees with the rows, so the tree
        // loads as one id range; 0 makes the counts disagree.
        int rootDirs; // 1 keeps the counts whole (read as one range), 0 spoils them
    };
    for (const Case& c :
         {Case{"one range", true, 1}, Case{"by parent", true, 0}, Case{"whole table", false, 0}}) {
        SCOPED_TRACE(c.what);
        const std::string snap = dir / (std::string(c.what) + ".sqlite3");
        runSql(snap, table + (c.indexed ? "" : "drop index FILELIST_PARENTID;") +
                         "insert into FILELIST values (1, 0, '/r', " + std::to_string(c.rootDirs) +
                         ", 2, 7, 0, 0, 12288, NULL);"
                         "insert into FILELIST values (2, 1, '/r/x', 0, 1, 5, 0, 0, 8192, NULL);"
                         "insert into FILELIST values (3, 2, 'y', 0, 1, 5, 0, 0, 4096, 3);"
                         "insert into FILELIST values (4, 1, 'z', 0, 1, 2, 0, 0, 0, 3);");
        SnapshotReader reader(snap);
        EXPECT_TRUE(reader.hasDiskSize());
        EXPECT_EQ(reader.root().diskSize, 12288);
        // A NULL LINKS reads as 1, while a stored 3 is kept as is.
        EXPECT_EQ(reader.root().links, 1);
        const StoredEntry y = *reader.find({"x", "y"});
        EXPECT_EQ(y.diskSize, 4096);
        EXPECT_EQ(y.links, 3);
        std::vector<StoredEntry> children;
        reader.children(1, children);
        ASSERT_EQ(children.size(), 2u);
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> seen;
        reader.forEachChild(1, [&](const SnapshotReader::ChildView& child) {
            // value_or(-1) tells a missing disk size apart from a recorded 0. "z" must come back
            // as 0, not as missing.
            seen[std::string(child.name)] = {child.diskSize.value_or(-1), child.links};
        });
        EXPECT_EQ(seen, (std::map<std::string, std::pair<std::int64_t, std::int64_t>>{
                            {"x", {8192, 1}}, {"z", {0, 3}}}));
        const LoadedTree tree = loadSubtree(reader, reader.root());
        // Only the setup with correct counts may load as one id range.
        EXPECT_EQ(tree.loadedAsRange(), c.rootDirs == 1);
        EXPECT_TRUE(tree.hasDiskSize());
        ASSERT_EQ(tree.size(), 4u);
        std::map<std::int64_t, std::pair<std::int64_t, int>> nodes;
        for (std::uint32_t i = 0; i < tree.size(); ++i) {
            nodes[tree.node(i).id] = {tree.node(i).diskSize, tree.node(i).links};
        }
        EXPECT_EQ(nodes, (std::map<std::int64_t, std::pair<std::int64_t, int>>{
                             {1, {12288, 1}}, {2, {8192, 1}}, {3, {4096, 3}}, {4, {0, 3}}}));
    }

    // A snapshot from before the columns: the same reads, nothing known of the disk.
    const std::string old = dir / "old.sqlite3";
    // Lacks the two columns, so every read gives no disk size and 1 link.
    runSql(old, "create table FILELIST (FILEID INTEGER PRIMARY KEY, PARENTID, FILENAME, "
                "DIRCOUNT, FILECOUNT, FILESIZE, ERRORCOUNT, FILEDATETIME);"
                "insert into FILELIST values (1, 0, '/r', 0, 1, 5, 0, 0);"
                "insert into FILELIST values (2, 1, 'f', 0, 1, 5, 0, 0);");
    SnapshotReader reader(old);
    EXPECT_FALSE(reader.hasDiskSize());
    EXPECT_EQ(reader.byId(2)->diskSize, std::nullopt);
    EXPECT_EQ(reader.byId(2)->links, 1);
    const LoadedTree tree = loadSubtree(reader, reader.root());
    EXPECT_FALSE(tree.hasDiskSize());
    ASSERT_EQ(tree.size(), 2u);
    // In the loaded tree, a missing disk size is stored as 0, since the tree itself records that
    // the snapshot has none.
    EXPECT_EQ(tree.node(1).diskSize, 0);
}
