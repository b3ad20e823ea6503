// Scan control: stopping a scan, excludes, one file system, and what a snapshot says about
// itself (SNAPSHOTINFO).
#include "ScannerProcess.h"
#include "TestSupport.h"

#include "cli/ScanFilters.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/FolderReader.h"
#include "scan/ScanControl.h"
#include "scan/ScanRun.h"
#include "store/Connection.h"
#include "store/SnapshotInfo.h"
#include "store/SnapshotStatements.h"
#include "store/Statement.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// One FILELIST row as the tests read it back. A parent of 0 marks the top row, since every climb
// up the parents below stops there.
struct Row {
    std::int64_t id = 0, parent = 0;
    std::string name;
    std::int64_t dirs = 0, files = 0, size = 0, errors = 0;
};

// Reads every FILELIST row of the snapshot, opened read-only, into a map keyed by FILEID, so a
// row's parent is found by a direct lookup and iteration runs in id order.
std::map<std::int64_t, Row> rowsOf(const std::string& snapshot) {
    Connection connection;
    connection.setDatabase(snapshot, Connection::Mode::ReadOnly);
    Statement query(connection, "select FILEID, PARENTID, FILENAME, DIRCOUNT, FILECOUNT, "
                                "FILESIZE, ERRORCOUNT from FILELIST order by FILEID");
    std::map<std::int64_t, Row> rows;
    for (query.open(); !query.eof(); query.next()) {
        // The column indexes follow the select list, from 0 for FILEID to 6 for ERRORCOUNT. The
        // name is copied into a std::string so each Row owns its text.
        Row r{query.asInt64(0), query.asInt64(1), std::string(query.asTextView(2)),
              query.asInt64(3), query.asInt64(4), query.asInt64(5),
              query.asInt64(6)};
        rows[r.id] = r;
    }
    return rows;
}

// SQLite's integrity_check yields the single row "ok" when it finds nothing wrong, so only the
// first row's text is returned and compared.
std::string integrity(const std::string& snapshot) {
    Connection connection;
    connection.setDatabase(snapshot, Connection::Mode::ReadOnly);
    Statement check(connection, "PRAGMA integrity_check");
    check.open();
    return std::string(check.asTextView(0));
}

// Linear search for the first row, in id order, whose name is exactly name. Folder rows hold full
// paths, so a folder is found by its path. Returns nullptr when there is none, and a pointer that
// is valid only while the map lives.
const Row* named(const std::map<std::int64_t, Row>& rows, const std::string& name) {
    for (const auto& [id, row] : rows) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

// Folder rows hold full paths below root; file rows hold bare names.
bool isFolderRow(const Row& row, const std::string& root) {
    // rfind with a start position of 0 only tests for a match at the very beginning, so this is a
    // starts-with test. With root "/t/R", "/t/R/A" counts as a folder and "a0" as a file.
    return row.name.rfind(root, 0) == 0;
}

// Every folder's figures are the sums of the rows written below it.
void expectConsistent(const std::map<std::int64_t, Row>& rows, const std::string& root) {
    // Rebuilds each folder's totals from the rows alone, then compares them with what the scan
    // stored.
    std::map<std::int64_t, Row> sums;
    for (const auto& [id, row] : rows) {
        const bool folder = isFolderRow(row, root);
        // Up the chain of parents; every row's parent row was written before it.
        for (std::int64_t up = row.parent; up != 0; up = rows.at(up).parent) {
            // ASSERT leaves the function on failure, so rows.at(up) in the loop's step never runs
            // on an id that is missing.
            ASSERT_TRUE(rows.count(up)) << row.name << " has no parent row " << up;
            Row& s = sums[up];
            // A row counts toward every ancestor, not only its parent. Folders add to dirs, files
            // add to files and their size, and a folder's own size adds nothing. A/ with 50 files
            // of 3 bytes gives A 50 files and 150 bytes, and gives R one more dir, 50 more files
            // and 150 more bytes.
            s.dirs += folder ? 1 : 0;
            s.files += folder ? 0 : 1;
            s.size += folder ? 0 : row.size;
        }
    }
    // Only folder rows are compared; the dirs and files of a file row are not checked, and neither
    // are error counts.
    for (const auto& [id, row] : rows) {
        if (!isFolderRow(row, root)) {
            continue;
        }
        // operator[] makes a zero entry for a folder that nothing was counted under, so an empty
        // folder must store zeros.
        const Row& s = sums[id];
        EXPECT_EQ(row.dirs, s.dirs) << row.name;
        EXPECT_EQ(row.files, s.files) << row.name;
        EXPECT_EQ(row.size, s.size) << row.name;
    }
}

// Opens the snapshot for writing, prepares the insert and update statements the walk uses, and
// runs one scan with a default CommitPolicy. The connection and statements are locals, so they go
// out of scope before the caller reads the file back.
void scanWith(const std::string& snapshot, const std::string& tree, const ScanControl& control,
              ScanObserver& observer, ScanOutcome& outcome, bool readAhead = true) {
    Connection connection;
    connection.setDatabase(snapshot);
    Statement insert(connection, kInsertToFilelistSql);
    Statement update(connection, kUpdateFileSizeSql);
    runScan(connection, insert, update, tree, observer, outcome, CommitPolicy(), readAhead,
            control);
}

// Asks for the stop once the walk has written n rows.
class StopAfterRows : public ScanObserver {
public:
    // Keeps a reference to the token, so the token must outlive the observer.
    StopAfterRows(StopToken& token, int rows) : token_(token), rows_(rows) {}
    void rowWritten(const ScanCounters&) override {
        // The pre-increment makes the n-th written row the one that asks for the stop. Later rows
        // never ask again, and with n of 0 it never asks at all.
        if (++seen_ == rows_) {
            token_.requestStop();
        }
    }

private:
    StopToken& token_;
    int rows_;
    int seen_ = 0;
};

// Stops itself when it has been looked at n times, wherever that happens: in the walk or
// in a reader's loop over a folder's entries.
class CountdownStop : public StopToken {
public:
    // checks is the number of looks allowed before the stop is set.
    explicit CountdownStop(long checks) : left_(checks) {}
    bool stopRequested() const override {
        // fetch_sub returns the value before the decrement, so only the look that takes the count
        // from 1 to 0 sets the stop. With 1000, the 1000th look stops, and every later look sees
        // the stop already set.
        if (left_.fetch_sub(1) == 1) {
            // stopRequested is const by the base's signature, so the cast is what lets it set the
            // stop.
            const_cast<CountdownStop*>(this)->requestStop();
        }
        return StopToken::stopRequested();
    }

private:
    // Mutable so a const look can count. Atomic so the count stays exact if looks come from more
    // than one thread.
    mutable std::atomic<long> left_;
};

// The buffer starts zeroed and gethostname gets one byte less than its size, so the last byte
// stays a terminator even when a long name is cut.
std::string hostName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// A tree with a large folder among small ones:
//   A/ 50 files of 3 bytes, L/ 3000 files of 1 byte, B/C/ 5 files of 7 bytes, B/ 2 files
//   of 11 bytes, and two files of 5 bytes at the top.
class StopTree : public ::testing::Test {
protected:
    // 3064 rows in all: the top, the four folders A, L, B and C, and 50 + 3000 + 5 + 2 + 2 files.
    void SetUp() override {
        root = trees / "R";
        makeFolder(root + "/A");
        makeFolder(root + "/L");
        makeFolder(root + "/B/C");
        for (int i = 0; i < 50; ++i) {
            writeFile(root + "/A/a" + std::to_string(i), "aaa");
        }
        for (int i = 0; i < 3000; ++i) {
            writeFile(root + "/L/l" + std::to_string(i), "l");
        }
        for (int i = 0; i < 5; ++i) {
            writeFile(root + "/B/C/c" + std::to_string(i), "ccccccc");
        }
        writeFile(root + "/B/b0", "bbbbbbbbbbb");
        writeFile(root + "/B/b1", "bbbbbbbbbbb");
        writeFile(root + "/r0", "rrrrr");
        writeFile(root + "/r1", "rrrrr");
        // The whole scan, for the order in which the walk writes.
        ScanObserver quiet;
        ScanOutcome outcome;
        // An unstopped scan with default control. Its rows give the ids, names and parents that
        // every stopped scan must match.
        scanWith(copyTemplate(work, "full.sqlite3"), root, ScanControl(), quiet, outcome);
        full = rowsOf(work / "full.sqlite3");
    }

    // The last id of the subtree of the folder row with that id.
    std::int64_t subtreeEnd(std::int64_t folder) const {
        // Climbs from every row to the top. Whenever folder is among a row's ancestors, that row's
        // id can raise the result, so an empty folder returns its own id. Since ids follow the
        // order of writing, stopping after this many rows leaves the folder's subtree complete.
        std::int64_t last = folder;
        for (const auto& [id, row] : full) {
            for (std::int64_t up = row.parent; up != 0; up = full.at(up).parent) {
                if (up == folder) {
                    last = std::max(last, id);
                }
            }
        }
        return last;
    }

    TempDir trees;
    TempDir work;
    std::string root;
    std::map<std::int64_t, Row> full;
};

TEST_F(StopTree, AStopAtAnyRowKeepsTheRowsWrittenWithTheirTotals) {
    // The full walk writes exactly one row per entry, with no extra and none missing.
    ASSERT_EQ(full.size(), 1u + 4 + 50 + 3000 + 5 + 2 + 2);
    const std::int64_t large = named(full, root + "/L")->id;
    // Id 2 is the row written right after the top. Which subfolder that is depends on the order in
    // which the walk reads.
    const std::int64_t first = 2; // the top's first subfolder, whichever it is
    struct Case {
        const char* what;
        std::int64_t rows;
    };
    // Each count is an id used as a number of rows, which holds because ids are given 1, 2, 3 and
    // so on in write order. large + 1500 lands halfway through L's 3000 files.
    const std::vector<Case> cases = {
        {"right after the top's own row", 1},
        {"after the first subfolder's own row", 2},
        {"between folders: the first subfolder done, the next not begun", subtreeEnd(first)},
        {"inside the large folder's files", large + 1500},
        {"after the large folder's last file", subtreeEnd(large)},
        {"at the very last row", static_cast<std::int64_t>(full.size())},
    };
    // Both the read-ahead and the in-step walk must stop at the same row with the same result.
    for (bool readAhead : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (readAhead ? ", read ahead" : ", in step"));
            // A distinct file per case and mode: the case's index in the vector plus p or s, for
            // example "stop-3p".
            const std::string snapshot = copyTemplate(
                work, "stop-" + std::to_string(&c - cases.data()) + (readAhead ? "p" : "s"));
            StopToken token;
            ScanControl control;
            control.stop = &token;
            StopAfterRows observer(token, static_cast<int>(c.rows));
            ScanOutcome outcome;
            scanWith(snapshot, root, control, observer, outcome, readAhead);

            const auto rows = rowsOf(snapshot);
            // Exactly the rows written until the stop, the same as in the whole scan.
            ASSERT_EQ(static_cast<std::int64_t>(rows.size()), c.rows);
            // The stopped snapshot must be a prefix of the full one: each id present with the same
            // name and the same parent.
            for (const auto& [id, row] : rows) {
                ASSERT_TRUE(full.count(id));
                EXPECT_EQ(row.name, full.at(id).name);
                EXPECT_EQ(row.parent, full.at(id).parent);
            }
            expectConsistent(rows, root);
            EXPECT_EQ(integrity(snapshot), "ok");
            const SnapshotInfo info = readSnapshotInfo(snapshot);
            EXPECT_EQ(info.entries, c.rows);
            // The finish time is recorded whether or not the scan was stopped.
            ASSERT_TRUE(info.finished.has_value());
            // In the last case the stop comes after the final row, with nothing left to look at,
            // so the outcome is not stopped and the snapshot is complete.
            if (c.rows == static_cast<std::int64_t>(full.size())) {
                // Nothing was left to stop: the walk went to its end.
                EXPECT_FALSE(outcome.stopped);
                EXPECT_EQ(info.complete, true);
            } else {
                EXPECT_TRUE(outcome.stopped);
                EXPECT_EQ(info.complete, false);
                // The + 1 counts the top itself, so the top's stored totals cover fewer entries
                // than the whole tree.
                EXPECT_LT(rows.at(1).files + rows.at(1).dirs + 1,
                          static_cast<std::int64_t>(full.size()));
            }
            // The outcome's root figures equal what row 1 holds, even after a stop.
            EXPECT_EQ(outcome.root.files, rows.at(1).files);
            EXPECT_EQ(outcome.root.bytes, rows.at(1).size);
        }
    }
}

// Per the comment below, the other folders together need far fewer than 1000 looks, so the
// countdown ends while L's listing is being read and filtered.
TEST_F(StopTree, AStopWhileTheLargeFolderIsReadLeavesItOutWhole) {
    // Checks are made between entries everywhere; only the large folder's 3000 entries take
    // this many, so the stop comes while it is read, before any of its rows is written.
    for (bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead ? "read ahead" : "in step");
        const std::string snapshot = copyTemplate(work, readAhead ? "p.sqlite3" : "s.sqlite3");
        CountdownStop token(1000);
        ScanControl control;
        control.stop = &token;
        ScanObserver quiet;
        ScanOutcome outcome;
        scanWith(snapshot, root, control, quiet, outcome, readAhead);
        const auto rows = rowsOf(snapshot);
        EXPECT_TRUE(outcome.stopped);
        // The stop discards L whole: neither its folder row nor any of its files is written.
        EXPECT_EQ(named(rows, root + "/L"), nullptr);
        // Only L's files have names beginning with 'l'. The parent check leaves out the top row,
        // whose name is the full root path.
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                [](const auto& r) {
                                    return r.second.parent != 0 && r.second.name[0] == 'l';
                                }),
                  0);
        // Even a stopped scan keeps the top row, so row 1 is there for expectConsistent.
        ASSERT_TRUE(rows.count(1));
        expectConsistent(rows, root);
        EXPECT_EQ(integrity(snapshot), "ok");
        EXPECT_EQ(readSnapshotInfo(snapshot).complete, false);
    }
}

// A stop requested before the scan starts: only the top row is written, with zero totals, and the
// snapshot is marked incomplete.
TEST_F(StopTree, AStopBeforeTheScanWritesTheTopAlone) {
    const std::string snapshot = copyTemplate(work);
    StopToken token;
    token.requestStop();
    ScanControl control;
    control.stop = &token;
    ScanObserver quiet;
    ScanOutcome outcome;
    scanWith(snapshot, root, control, quiet, outcome);
    const auto rows = rowsOf(snapshot);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.at(1).name, root);
    EXPECT_EQ(rows.at(1).files, 0);
    EXPECT_EQ(rows.at(1).dirs, 0);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(readSnapshotInfo(snapshot).complete, false);
}

// A set stop flag makes the reader return an empty listing, and a cleared flag lets the same
// reader list all 200 files.
TEST(FolderReaderStop, AStopEndsTheListingEarly) {
    TempDir dir;
    for (int i = 0; i < 200; ++i) {
        writeFile(dir / ("f" + std::to_string(i)), "");
    }
    int err = 0;
    // err is filled by openFolder and is not looked at; the tests rely on the folder opening.
    UniqueFd fd = openFolder(dir.path(), err);
    FolderReader reader;
    std::atomic<bool> stop{true};
    reader.setStopFlag(&stop);
    EXPECT_EQ(reader.read(fd.get(), dir.path()).fileCount(), 0u);
    stop = false;
    // The second read gets its own descriptor, so its count does not depend on where the first
    // read left the first one.
    UniqueFd again = openFolder(dir.path(), err);
    EXPECT_EQ(reader.read(again.get(), dir.path()).fileCount(), 200u);
}

// ---- Excludes ---------------------------------------------------------------------------

class Excludes : public ::testing::Test {
protected:
    // 22 entries in all: the root, 12 folders and 9 files. The file a/c/cache shares a name with
    // the folder cache, so the folder-only patterns have something to tell apart.
    void SetUp() override {
        root = trees / "T";
        for (const char* folder : {"sub/skip", "sub/keep", "a/node_modules/x", "a/b/node_modules",
                                   "build", "a/build", "cache", "a/c"}) {
            makeFolder(root + "/" + folder);
        }
        writeFile(root + "/sub/skip/s", "ssss");
        writeFile(root + "/sub/keep/k", "kk");
        writeFile(root + "/a/node_modules/x/n", "nnnnnnn");
        writeFile(root + "/a/b/node_modules/m", "mmm");
        writeFile(root + "/build/out.o", "oooooooo");
        writeFile(root + "/a/build/deep.o", "o");
        writeFile(root + "/a/c/cache", "file named cache");
        writeFile(root + "/cache/c", "c");
        writeFile(root + "/top.txt", "t");
    }

    // The paths relative to the root of the rows a scan with the patterns writes.
    std::set<std::string> scanned(const std::vector<std::string>& patterns, bool readAhead,
                                  std::map<std::int64_t, Row>* rowsOut = nullptr) {
        // Patterns are added in the order given. The counter gives each scan its own snapshot
        // file, x1, x2 and so on.
        ScanControl control;
        for (const auto& p : patterns) {
            control.rules.addExclude(p);
        }
        const std::string snapshot = copyTemplate(work, "x" + std::to_string(++made));
        ScanObserver quiet;
        ScanOutcome outcome;
        scanWith(snapshot, root, control, quiet, outcome, readAhead);
        const auto rows = rowsOf(snapshot);
        std::set<std::string> paths;
        for (const auto& [id, row] : rows) {
            // A folder path loses the root and its slash, and the root itself becomes ".". With
            // root "/t/T", "/t/T/sub/skip" gives "sub/skip".
            if (isFolderRow(row, root)) {
                paths.insert(row.name.size() > root.size() ? row.name.substr(root.size() + 1)
                                                           : ".");
            } else {
                // A file's path is its parent folder's relative path plus the bare name. Files
                // directly under the root get no prefix, as with "top.txt".
                const std::string& folder = rows.at(row.parent).name;
                paths.insert(
                    (folder.size() > root.size() ? folder.substr(root.size() + 1) + "/" : "") +
                    row.name);
            }
        }
        // Also checks that excluded entries are left out of every folder's totals.
        expectConsistent(rows, root);
        if (rowsOut != nullptr) {
            *rowsOut = rows;
        }
        return paths;
    }

    TempDir trees;
    TempDir work;
    std::string root;
    int made = 0;
};

TEST_F(Excludes, PatternsMatchNamesOrPathsBelowTheFolder) {
    const std::set<std::string> all = scanned({}, false);
    // With no patterns, all 22 entries appear, including the root as ".".
    ASSERT_EQ(all.size(), 22u);
    struct Case {
        std::vector<std::string> patterns;
        std::set<std::string> gone;
    };
    const std::vector<Case> cases = {
        // A name at any depth.
        {{"node_modules"},
         {"a/node_modules", "a/node_modules/x", "a/node_modules/x/n", "a/b/node_modules",
          "a/b/node_modules/m"}},
        {{"*.o"}, {"build/out.o", "a/build/deep.o"}},
        // A path below the folder.
        {{"sub/skip"}, {"sub/skip", "sub/skip/s"}},
        // "*" stays within one folder: only a node_modules two levels down.
        {{"*/node_modules"}, {"a/node_modules", "a/node_modules/x", "a/node_modules/x/n"}},
        // The folder's own child only; a deeper one of that name stays.
        {{"/build"}, {"build", "build/out.o"}},
        // Only the root's children, whatever their names.
        {{"/*"},
         {"sub",
          "sub/skip",
          "sub/skip/s",
          "sub/keep",
          "sub/keep/k",
          "a",
          "a/node_modules",
          "a/node_modules/x",
          "a/node_modules/x/n",
          "a/b",
          "a/b/node_modules",
          "a/b/node_modules/m",
          "build",
          "build/out.o",
          "a/build",
          "a/build/deep.o",
          "a/c",
          "a/c/cache",
          "cache",
          "cache/c",
          "top.txt"}},
        // Folders only: the file named cache stays.
        {{"cache/"}, {"cache", "cache/c"}},
        // Several at once.
        {{"skip", "*.txt", "a/b"},
         {"sub/skip", "sub/skip/s", "top.txt", "a/b", "a/b/node_modules", "a/b/node_modules/m"}},
        // Nothing matches.
        {{"nothing-here", "sub/none"}, {}},
        // A name looked up, a path for folders only, and an escaped dot: a glob all the same.
        {{"k", "sub/keep/", "top\\.txt"}, {"sub/keep", "sub/keep/k", "top.txt"}},
        {{"/sub/skip/s", "a/c/"}, {"sub/skip/s", "a/c", "a/c/cache"}},
        // Names that begin so, and folders only.
        {{"ca*"}, {"cache", "cache/c", "a/c/cache"}},
        {{"node_*/", "*ep.o"},
         {"a/node_modules", "a/node_modules/x", "a/node_modules/x/n", "a/b/node_modules",
          "a/b/node_modules/m", "a/build/deep.o"}},
    };
    // Every pattern set must give the same result in both reading modes.
    for (bool readAhead : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::PrintToString(c.patterns) + (readAhead ? " ahead" : ""));
            std::set<std::string> expected;
            for (const auto& p : all) {
                if (!c.gone.count(p)) {
                    expected.insert(p);
                }
            }
            // Every path a case expects to disappear must exist in the unfiltered scan, so a
            // mistyped path cannot pass unnoticed.
            for (const auto& g : c.gone) {
                ASSERT_TRUE(all.count(g)) << g;
            }
            EXPECT_EQ(scanned(c.patterns, readAhead), expected);
        }
    }
}

TEST_F(Excludes, TotalsAndCountersLeaveTheExcludedOut) {
    std::map<std::int64_t, Row> rows;
    // The true argument scans with read ahead, and the rows come back through rowsOut.
    scanned({"node_modules", "*.o"}, true, &rows);
    const Row& top = rows.at(1);
    // Folders: sub, sub/skip, sub/keep, a, a/b, build, a/build, cache, a/c.
    EXPECT_EQ(top.dirs, 9);
    // Files: s, k, cache (a/c), c, top.txt.
    EXPECT_EQ(top.files, 5);
    // The sizes are s 4, k 2, a/c/cache 16 ("file named cache"), cache/c 1 and top.txt 1, for 24
    // bytes in all.
    EXPECT_EQ(top.size, 4 + 2 + 16 + 1 + 1);
    // build keeps its folder row, but its only file, out.o, is excluded, so its totals are zero.
    const Row* build = named(rows, root + "/build");
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build->files, 0);
    EXPECT_EQ(build->size, 0);
}

TEST(ExcludeRules, PatternsThatNameNothingAreRefused) {
    for (const char* bad : {"", "/", "//"}) {
        ScanRules rules;
        // An empty pattern, or one made only of slashes, is refused with an Error.
        EXPECT_THROW(rules.addExclude(bad), Error) << bad;
    }
    ScanRules rules;
    // A pattern with a slash is matched against the whole relative path, and the trailing slash
    // limits it to folders. Folder b in a matches, a file b in a does not, and b under x/a does
    // not.
    rules.addExclude("a/b/");
    EXPECT_TRUE(rules.excludes("a", "b", true));
    EXPECT_FALSE(rules.excludes("a", "b", false));
    EXPECT_FALSE(rules.excludes("x/a", "b", true));
}

// However many patterns there are, matching a folder's entries looks at the stop token every
// few dozen patterns, and ends as soon as it is set.
TEST(ExcludeRules, MatchingLooksAtTheStopBetweenPatterns) {
    ScanRules rules;
    // 20000 patterns: 10000 globs and 10000 literal names, none of which matches any entry.
    for (int i = 0; i < 10000; ++i) {
        rules.addExclude("*never-" + std::to_string(i) + "*");
        rules.addExclude("literal-" + std::to_string(i));
    }
    FolderListing listing;
    for (int i = 0; i < 20; ++i) {
        // The flag is set for entries 0, 4, 8, 12 and 16, five of the twenty.
        listing.add("entry-" + std::to_string(i), i % 4 == 0);
    }
    class Counting : public StopToken {
    public:
        explicit Counting(long stopAt) : stopAt_(stopAt) {}
        // Counts every look and reports a stop once the count reaches stopAt, so calls tells how
        // often filter looked.
        bool stopRequested() const override { return ++calls >= stopAt_; }
        mutable long calls = 0;

    private:
        long stopAt_;
    };
    Counting never(-1);
    // Starting the count at minus 2^40 means a stopAt of -1 is never reached in practice. The
    // offset is added back below to get the true number of looks.
    never.calls = -(1L << 40);
    FolderListing whole = listing;
    // filter returns true when it finished without a stop; since nothing matches, all 20 entries
    // stay.
    EXPECT_TRUE(rules.filter("", whole, &never));
    EXPECT_EQ(whole.fileCount() + whole.folderCount(), 20u);
    // 20 entries by 10,000 globs: at least one look per 64 patterns.
    EXPECT_GE(never.calls + (1L << 40), 20 * 10000 / 64);
    for (const long stopAt : {1L, 5L, 1000L}) {
        Counting stop(stopAt);
        FolderListing cut = listing;
        // A stopped filter returns false. calls equal to stopAt shows that no look, and no further
        // matching, came after the look that reported the stop.
        EXPECT_FALSE(rules.filter("", cut, &stop)) << stopAt;
        EXPECT_EQ(stop.calls, stopAt) << "matching went on after the stop";
    }
}

// ---- Snapshot information -------------------------------------------------------------

TEST(SnapshotInformation, AScanSaysWhatItIsAndThatItWentToItsEnd) {
    // Four entries: R, S, f and g.
    TempDir trees, work;
    makeFolder(trees / "R/S");
    writeFile(trees / "R/S/f", "12345");
    writeFile(trees / "R/g", "12");
    const std::string snapshot = copyTemplate(work);
    ScanControl control;
    // optionsText is recorded exactly as given. The rule that actually filters is added separately
    // below.
    control.optionsText = "--exclude '*.o'";
    control.rules.addExclude("*.o");
    ScanObserver quiet;
    ScanOutcome outcome;
    // The times bracket the scan. The stored times have whole seconds, so started is at least
    // before and finished is at most after.
    const auto before = std::time(nullptr);
    scanWith(snapshot, trees / "R", control, quiet, outcome);
    const auto after = std::time(nullptr);

    const SnapshotInfo info = readSnapshotInfo(snapshot);
    EXPECT_EQ(info.root, trees / "R");
    EXPECT_EQ(info.host, hostName());
    EXPECT_EQ(info.version, TARNWICK_VERSION);
    EXPECT_EQ(info.options, "--exclude '*.o'");
    EXPECT_EQ(info.entries, 4);
    EXPECT_EQ(info.errors, 0);
    EXPECT_EQ(info.complete, true);
    ASSERT_TRUE(info.started && info.finished);
    const auto started = isoSeconds(*info.started);
    const auto finished = isoSeconds(*info.finished);
    ASSERT_TRUE(started && finished) << *info.started << " " << *info.finished;
    EXPECT_GE(*started, before);
    EXPECT_LE(*finished, after);
    EXPECT_LE(*started, *finished);
    EXPECT_TRUE(info.duration().has_value());

    // A plain scan records empty options, and the errors it counted: a folder it cannot
    // read counts two, scanned as an unprivileged user.
    makeFolder(trees / "R/closed");
    ASSERT_EQ(::chmod((trees / "R/closed").c_str(), 0), 0);
    ASSERT_EQ(::chmod(trees.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(work.path().c_str(), 0777), 0);
    const std::string plain = copyTemplate(work, "plain.sqlite3");
    ASSERT_EQ(::chmod(plain.c_str(), 0666), 0);
    // The scan runs in a child process that has dropped to nobody, and the child's exit status is
    // 0 only if it counted two errors. The snapshot is then read back in the parent.
    ASSERT_EQ(inChild([&] {
                  dropToNobody();
                  ScanObserver q;
                  ScanOutcome o;
                  scanWith(plain, trees / "R", ScanControl(), q, o);
                  return o.counters.errors == 2 ? 0 : 1;
              }),
              0);
    const SnapshotInfo p = readSnapshotInfo(plain);
    EXPECT_EQ(p.options, "");
    EXPECT_EQ(p.errors, 2);
    // Five entries: R, S, f, g and the closed folder, which still gets its row.
    EXPECT_EQ(p.entries, 5);
    EXPECT_EQ(p.complete, true);
    EXPECT_EQ(p.lost, 0);
}

TEST(SnapshotInformation, EntriesAreTheRowsThereAlsoWhenSomeCouldNotBeWritten) {
    TempDir work, trees;
    // A template that refuses two names: their rows cannot be written.
    const std::string snapshot = work / "refusing.sqlite3";
    createNewFile(snapshot);
    {
        Connection connection;
        connection.setDatabase(snapshot);
        // The CHECK constraint rejects any name beginning with "poison", so two of the six rows
        // fail to insert.
        connection.execute(
            "create table FILELIST (FILEID INTEGER PRIMARY KEY, PARENTID INTEGER, FILENAME TEXT "
            "check (FILENAME not like 'poison%'), DIRCOUNT INTEGER, FILECOUNT INTEGER, FILESIZE "
            "INTEGER, ERRORCOUNT INTEGER, FILEDATETIME INTEGER);"
            "create table SNAPSHOTINFO (NAME TEXT PRIMARY KEY, VALUE TEXT)");
    }
    makeFolder(trees / "R");
    for (const char* name : {"a", "poison-1", "b", "poison-2", "c"}) {
        writeFile(trees / ("R/" + std::string(name)), name);
    }
    ScanObserver quiet;
    ScanOutcome outcome;
    scanWith(snapshot, trees / "R", ScanControl(), quiet, outcome);
    ASSERT_EQ(outcome.failedWrites, 2);
    // The top and five files give ids up to 6, so the two failed rows still used up ids.
    EXPECT_EQ(outcome.lastId, 6);
    const SnapshotInfo info = readSnapshotInfo(snapshot);
    // entries counts the rows actually there, 6 - 2 = 4, and lost records the 2 that were not
    // written.
    EXPECT_EQ(info.entries, 4);
    // The walk went to its end, but two rows are missing: not complete.
    EXPECT_EQ(info.complete, false);
    EXPECT_EQ(info.lost, 2);
    EXPECT_NE(describeSnapshot(info).find("Incomplete: 2 rows could not be written"),
              std::string::npos)
        << describeSnapshot(info);
}

TEST(SnapshotInformation, TheRootIsAbsoluteWhateverTheFolderGiven) {
    const std::string cwd = std::filesystem::current_path().string();
    // An absolute folder comes back unchanged, trailing slash included. A relative one is joined
    // to the working folder and normalized, so "./sub/../other/" gives cwd + "/other" without the
    // trailing slash.
    EXPECT_EQ(absoluteFolder("/srv/data/"), "/srv/data/");
    EXPECT_EQ(absoluteFolder("/"), "/");
    EXPECT_EQ(absoluteFolder("sub/dir"), cwd + "/sub/dir");
    EXPECT_EQ(absoluteFolder("./sub/../other/"), cwd + "/other");
    EXPECT_EQ(absoluteFolder("."), cwd);
}

TEST(SnapshotInformation, SnapshotsWithoutItOpenAsBeforeAndScansIntoThemWork) {
    TempDir work, trees;
    // A template of an older kind: FILELIST alone.
    const std::string old = work / "old.sqlite3";
    createNewFile(old);
    {
        Connection connection;
        connection.setDatabase(old);
        // FILELIST alone, without a SNAPSHOTINFO table: the scan must still write its rows, and no
        // information is read back.
        connection.execute("create table FILELIST (FILEID INTEGER PRIMARY KEY, PARENTID "
                           "INTEGER, FILENAME TEXT, DIRCOUNT INTEGER, FILECOUNT INTEGER, "
                           "FILESIZE INTEGER, ERRORCOUNT INTEGER, FILEDATETIME INTEGER)");
    }
    makeFolder(trees / "R");
    writeFile(trees / "R/f", "x");
    StopToken token;
    ScanControl control;
    control.stop = &token;
    // Stops after the top row, so a stopped scan into such a file is covered as well.
    StopAfterRows observer(token, 1);
    ScanOutcome outcome;
    scanWith(old, trees / "R", control, observer, outcome);
    EXPECT_EQ(rowsOf(old).size(), 1u);
    EXPECT_TRUE(readSnapshotInfo(old).empty());
    EXPECT_EQ(integrity(old), "ok");
    // Nothing at all to read there, or no database at all: nothing known, nothing thrown.
    EXPECT_TRUE(readSnapshotInfo(work / "missing.sqlite3").empty());
    // 3000 bytes that are not an SQLite database.
    writeFile(work / "junk.sqlite3", std::string(3000, 'j'));
    EXPECT_TRUE(readSnapshotInfo(work / "junk.sqlite3").empty());
    EXPECT_FALSE(fileExists(work / "missing.sqlite3"));
}

TEST(SnapshotInformation, StrangeTablesGiveWhatCanBeRead) {
    TempDir work;
    struct Case {
        const char* sql;
        std::function<void(const SnapshotInfo&)> check;
    };
    // Columns without types accept anything. Unusable values come back absent rather than
    // throwing: 'many' for entries, 'yes' for complete, and NULL for host. Integer 12 is read as
    // errors. Of the two root rows, the check expects the first one inserted, and the unknown name
    // 'other' is ignored.
    const std::vector<Case> cases = {
        {"create table SNAPSHOTINFO (NAME, VALUE); insert into SNAPSHOTINFO values "
         "('entries', 'many'), ('errors', 12), ('complete', 'yes'), ('root', x'2f61ff'), "
         "('host', NULL), ('root', '/second'), ('other', 'x')",
         [](const SnapshotInfo& i) {
             EXPECT_FALSE(i.entries.has_value());
             EXPECT_EQ(i.errors, 12);
             EXPECT_FALSE(i.complete.has_value());
             EXPECT_EQ(i.root, std::string("/a\xff"));
             EXPECT_FALSE(i.host.has_value());
         }},
        {"create table SNAPSHOTINFO (KEY, VAL)",
         [](const SnapshotInfo& i) { EXPECT_TRUE(i.empty()); }},
        {"create view SNAPSHOTINFO as select 'complete' as NAME, '0' as VALUE",
         [](const SnapshotInfo& i) { EXPECT_EQ(i.complete, false); }},
        {"create table SNAPSHOTINFO (NAME, VALUE); insert into SNAPSHOTINFO values "
         "('options', zeroblob(100000)), ('entries', '99999999999999999999')",
         [](const SnapshotInfo& i) {
             ASSERT_TRUE(i.options.has_value());
             EXPECT_LE(i.options->size(), 4096u);
             EXPECT_FALSE(i.entries.has_value());
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // Each case gets its own file, and the connection is closed before the read so the read
        // sees the file as written.
        const std::string path = work / ("s" + std::to_string(++n));
        createNewFile(path);
        Connection connection;
        connection.setDatabase(path);
        connection.execute(c.sql);
        connection.close();
        c.check(readSnapshotInfo(path));
    }
}

TEST(SnapshotInformation, TheLookNeitherWaitsNorHangsNorLeavesFilesBehind) {
    TempDir work;
    // A FIFO in a snapshot's place: opening it to read would wait for a writer.
    const std::string fifo = work / "fifo.sqlite3";
    // Opening a FIFO for reading would block until a writer appears; the read must return empty
    // instead of waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_TRUE(readSnapshotInfo(fifo).empty());
    // Information that never ends.
    const std::string endless = work / "endless.sqlite3";
    createNewFile(endless);
    {
        Connection connection;
        connection.setDatabase(endless);
        // The recursive query never meets x < 0, so it would run forever without yielding a row.
        // The read must give up and return empty, and the 20-second bound shows that it did.
        connection.execute("create view SNAPSHOTINFO as with recursive c(x) as (select 1 union "
                           "all select x + 1 from c) select 'root' as NAME, x as VALUE from c "
                           "where x < 0");
    }
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(readSnapshotInfo(endless).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // A file in write-ahead-log mode: its readers would make files beside it.
    const std::string wal = work / "wal.sqlite3";
    createNewFile(wal);
    {
        Connection connection;
        connection.setDatabase(wal);
        // When the writing connection closes, SQLite normally folds the log back into the file and
        // removes it; the assert below confirms there is no -wal left.
        connection.execute("PRAGMA journal_mode = WAL");
        connection.execute("create table SNAPSHOTINFO (NAME TEXT PRIMARY KEY, VALUE TEXT);"
                           "insert into SNAPSHOTINFO values ('complete', '1')");
    }
    ASSERT_FALSE(fileExists(wal + "-wal"));
    // The file's bytes are kept so the check after the read can show that the read changed
    // nothing.
    const std::string before = readFile(wal);
    // Read as browsing reads it: as it stands, nothing made beside it.
    EXPECT_EQ(readSnapshotInfo(wal).complete, true);
    EXPECT_FALSE(fileExists(wal + "-wal"));
    EXPECT_FALSE(fileExists(wal + "-shm"));
    EXPECT_EQ(readFile(wal), before);
}

TEST(SnapshotInformation, ALockedSnapshotIsReadThroughItsOwnConnectionAndNeverDisturbed) {
    TempDir work, trees;
    makeFolder(trees / "R");
    const std::string snapshot = copyTemplate(work);
    Connection connection;
    connection.setDatabase(snapshot);
    SnapshotInfoWriter writer(connection);
    // start records the root and an empty options text and leaves the snapshot marked incomplete.
    writer.start(trees / "R", "");
    // The writer holds the file as a scan does (exclusive, a transaction open).
    connection.execute("BEGIN");
    connection.execute("insert into FILELIST (FILEID, PARENTID, FILENAME) values (1, 0, 'x')");
    const auto started = std::chrono::steady_clock::now();
    // While another connection holds its transaction, a read by path returns empty within 5
    // seconds instead of waiting for the lock.
    EXPECT_TRUE(readSnapshotInfo(snapshot).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // A read through the writer's own connection sees what start wrote, and it leaves the open
    // transaction as it was.
    const SnapshotInfo own = readSnapshotInfo(connection);
    EXPECT_EQ(own.root, trees / "R");
    EXPECT_EQ(own.complete, false);
    EXPECT_TRUE(connection.inTransaction());
    connection.execute("COMMIT");
    // finish records 3 errors and the walk going to its end. entries comes out as 1, the one
    // FILELIST row inserted above.
    writer.finish(3, true);
    const SnapshotInfo done = readSnapshotInfo(connection);
    EXPECT_EQ(done.entries, 1);
    EXPECT_EQ(done.errors, 3);
    EXPECT_EQ(done.complete, true);
    connection.close();
    EXPECT_EQ(readSnapshotInfo(snapshot).complete, true);
    // After close, reading by path works again, and reading through the closed connection gives
    // nothing.
    EXPECT_TRUE(readSnapshotInfo(connection).empty());
}

TEST(SnapshotInformation, TimesCarryTheirOffset) {
    struct Case {
        const char* tz;
        std::time_t t;
        const char* text;
    };
    // 2026-12-13 01:45:10 UTC, and a summer date.
    const std::vector<Case> cases = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1797126310, "2026-12-13T02:45:10+01:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1782870310, "2026-07-01T03:45:10+02:00"},
        {"EST5", 1797126310, "2026-12-12T20:45:10-05:00"},
        {"IST-5:30", 1797126310, "2026-12-13T07:15:10+05:30"},
        {"UTC0", 1797126310, "2026-12-13T01:45:10+00:00"},
    };
    // Each case sets a POSIX TZ string for its own scope. The local text must carry the zone's
    // offset, +05:30 for a half-hour zone, and isoSeconds must turn it back into the same instant.
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.tz);
        EXPECT_EQ(isoLocalTime(c.t), c.text) << c.tz;
        EXPECT_EQ(isoSeconds(c.text), c.t) << c.text;
    }
    EXPECT_EQ(isoSeconds("2026-12-13T01:45:10Z"), 1797126310);
    // Refused: no time, month 13, no offset, a one-digit offset hour, and letters for the year.
    for (const char* bad : {"", "2026-12-13", "2026-13-13T01:45:10Z", "2026-12-13T01:45:10",
                            "2026-12-13T01:45:10+1:00", "yyyy-12-13T01:45:10Z"}) {
        EXPECT_FALSE(isoSeconds(bad).has_value()) << bad;
    }
    EXPECT_EQ(durationText(0), "under 1 s");
    EXPECT_EQ(durationText(1), "1 s");
    EXPECT_EQ(durationText(59), "59 s");
    // 185 s is 3 min 5 s, with seconds always written as two digits. From an hour up, seconds are
    // dropped: 7620 s is 2 h 7 min, written "2 h 07 min".
    EXPECT_EQ(durationText(185), "3 min 05 s");
    EXPECT_EQ(durationText(7620), "2 h 07 min");
}

TEST(SnapshotInformation, ItIsDescribedForAPersonWithOnlyWhatIsKnown) {
    SnapshotInfo info;
    // Nothing known gives an empty text.
    EXPECT_EQ(describeSnapshot(info), "");
    info.root = "/srv/data";
    info.host = "box";
    info.started = "2026-12-13T02:45:10+01:00";
    info.finished = "2026-12-13T02:48:15+01:00";
    info.entries = 1234;
    info.errors = 2;
    info.options = "";
    info.complete = false;
    // Took is finished minus started, 185 s here. An empty options text gives no Options line.
    EXPECT_EQ(describeSnapshot(info), "Folder: /srv/data\n"
                                      "Host: box\n"
                                      "Scanned: 2026-12-13 02:45:10 +01:00\n"
                                      "Took: 3 min 05 s\n"
                                      "Entries: 1234\n"
                                      "Errors: 2\n"
                                      "Incomplete: the scan did not go to its end");
    info.complete = true;
    info.options = "-x";
    info.finished.reset();
    // Without a finish time there is no Took line.
    EXPECT_EQ(describeSnapshot(info), "Folder: /srv/data\n"
                                      "Host: box\n"
                                      "Scanned: 2026-12-13 02:45:10 +01:00\n"
                                      "Entries: 1234\n"
                                      "Errors: 2\n"
                                      "Options: -x\n"
                                      "Complete");
    info.complete = false;
    info.lost = 1;
    // lost adds a "Rows not written" line and changes why the snapshot is incomplete, with "row"
    // in the singular for one.
    EXPECT_EQ(describeSnapshot(info), "Folder: /srv/data\n"
                                      "Host: box\n"
                                      "Scanned: 2026-12-13 02:45:10 +01:00\n"
                                      "Entries: 1234\n"
                                      "Errors: 2\n"
                                      "Rows not written: 1\n"
                                      "Options: -x\n"
                                      "Incomplete: 1 row could not be written");
    SnapshotInfo partial;
    partial.host = "only";
    // Only known fields appear, so a single field gives a single line with no newline.
    EXPECT_EQ(describeSnapshot(partial), "Host: only");
}

// ---- tarnwick-scan ----------------------------------------------------------------------

class ScanCommand : public ::testing::Test {
protected:
    TempDir program;
    TempDir trees;
    TempDir work;
};

TEST_F(ScanCommand, SignalsStopTheScanWithTheShellsExitStatus) {
    const std::string exe = installScanner(program);
    const std::string root = trees / "big";
    // 4 folders of 2000 files: 8005 entries with the top, enough to still be scanning when the
    // signal comes.
    for (int d = 0; d < 4; ++d) {
        makeFolder(root + "/d" + std::to_string(d));
        for (int i = 0; i < 2000; ++i) {
            writeFile(root + "/d" + std::to_string(d) + "/f" + std::to_string(i), "x");
        }
    }
    // The expected status is 128 plus the signal number: SIGINT 2 gives 130 and SIGTERM 15 gives
    // 143.
    for (const auto& [signal, status] :
         std::vector<std::pair<int, int>>{{SIGINT, 130}, {SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        const std::string output = work / ("s" + std::to_string(signal) + ".sqlite3");
        const ProgramResult r = runAndSignal(exe, {"--output", output, root}, work, signal);
        EXPECT_EQ(r.code, status);
        // Even when interrupted, the last line printed is the snapshot's path.
        EXPECT_EQ(r.lastLine(), output);
        const auto rows = rowsOf(output);
        EXPECT_GE(rows.size(), 1u);
        // At least the top and fewer than all 8005 rows: the scan stopped part-way, and what it
        // kept is consistent.
        EXPECT_LT(rows.size(), 1u + 4 + 8000);
        expectConsistent(rows, root);
        EXPECT_EQ(integrity(output), "ok");
        const SnapshotInfo info = readSnapshotInfo(output);
        EXPECT_EQ(info.complete, false);
        EXPECT_EQ(info.entries, static_cast<std::int64_t>(rows.size()));
    }
}

TEST_F(ScanCommand, ExcludesFromTheCommandLineAndFromFilesAreRecorded) {
    const std::string exe = installScanner(program);
    const std::string root = trees / "T";
    makeFolder(root + "/sub/skip");
    makeFolder(root + "/a/node_modules");
    makeFolder(root + "/tmp");
    writeFile(root + "/sub/skip/f", "1234");
    writeFile(root + "/a/node_modules/m", "12");
    writeFile(root + "/a/keep.c", "123");
    writeFile(root + "/a/drop.o", "123456");
    writeFile(root + "/tmp/t", "1");
    // The file mixes CRLF and LF endings, a comment line and a blank line. Only *.o and /tmp are
    // taken from it.
    writeFile(work / "patterns", "# build output\r\n*.o\r\n\r\n/tmp\n");
    const std::string output = work / "x.sqlite3";
    const ProgramResult r =
        runProgram(exe,
                   {"--output", output, "--exclude", "sub/skip", "--exclude=*/node_modules",
                    "--exclude-from", work / "patterns", root},
                   work);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto rows = rowsOf(output);
    std::set<std::string> names;
    for (const auto& [id, row] : rows) {
        names.insert(row.name);
    }
    // sub/skip, a/node_modules, drop.o and tmp are all left out, leaving the root, sub, a and
    // keep.c.
    EXPECT_EQ(names, (std::set<std::string>{root, root + "/sub", root + "/a", "keep.c"}));
    EXPECT_EQ(rows.at(1).files, 1);
    EXPECT_EQ(rows.at(1).dirs, 2);
    EXPECT_EQ(rows.at(1).size, 3);
    const SnapshotInfo info = readSnapshotInfo(output);
    EXPECT_EQ(info.options,
              "--exclude sub/skip '--exclude=*/node_modules' --exclude '*.o' --exclude /tmp");
    EXPECT_EQ(info.complete, true);

    // A plain scan records no options.
    const ProgramResult plain = runProgram(exe, {"--output", work / "plain.sqlite3", root}, work);
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(readSnapshotInfo(work / "plain.sqlite3").options, "");
}

TEST_F(ScanCommand, BadFilterOptionsAreUsageErrors) {
    const std::string exe = installScanner(program);
    makeFolder(trees / "T");
    // The second line, "/", names no entry, so the whole file is refused just as addExclude
    // refuses "/".
    writeFile(work / "slash", "ok\n/\n");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--exclude", "", trees / "T"}, "cannot be empty"},
        {{"--exclude-from", work / "missing", trees / "T"}, work / "missing"},
        {{"--exclude-from", work / "slash", trees / "T"}, "names no entry"},
        {{trees / "T", "--exclude"}, "--exclude needs a value"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = runProgram(exe, c.args, work);
        // Every bad option gives exit code 2, a message on stderr and nothing on stdout.
        EXPECT_EQ(r.code, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // No snapshot was made for any of them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program.path()),
                            std::filesystem::directory_iterator()),
              2);
}

TEST_F(ScanCommand, OneFileSystemRecordsAnotherFileSystemWithoutItsContents) {
    if (std::getenv("TARNWICK_TEST_NO_MOUNT") != nullptr) {
        GTEST_SKIP() << "TARNWICK_TEST_NO_MOUNT is set: no file system can be mounted";
    }
    const std::string exe = installScanner(program);
    const std::string root = trees / "T";
    makeFolder(root + "/mnt");
    makeFolder(root + "/here");
    writeFile(root + "/here/h", "hh");
    // A tmpfs on T/mnt that only the scanner's process sees.
    auto mountTmpfs = [&] {
        // The lambda runs in the scanner's process. The new mount namespace, with / made
        // recursively private, keeps the tmpfs away from every other process. Exit code 77 reports
        // that mounting is not allowed, which the test turns into a skip.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", (root + "/mnt").c_str(), "tmpfs", 0, "size=1m") != 0) {
            ::_exit(77);
        }
        makeFolder(root + "/mnt/inner");
        writeFile(root + "/mnt/inner/i", "iiii");
        writeFile(root + "/mnt/m", "mmm");
    };
    const std::string stays = work / "x.sqlite3";
    const ProgramResult x = runProgram(exe, {"-x", "--output", stays, root}, work, mountTmpfs);
    if (x.code == 77) {
        GTEST_SKIP() << "mounting a tmpfs is not allowed here (needs CAP_SYS_ADMIN)";
    }
    ASSERT_EQ(x.code, 0) << x.err;
    auto rows = rowsOf(stays);
    // With -x, the mount point keeps its row, but with zero totals and no error, and nothing below
    // it is written.
    const Row* mnt = named(rows, root + "/mnt");
    ASSERT_NE(mnt, nullptr);
    EXPECT_EQ(mnt->dirs, 0);
    EXPECT_EQ(mnt->files, 0);
    EXPECT_EQ(mnt->errors, 0);
    // Four rows: T, mnt, here and h.
    EXPECT_EQ(rows.size(), 4u); // T, mnt, here, h
    EXPECT_EQ(rows.at(1).errors, 0);
    EXPECT_EQ(readSnapshotInfo(stays).options, "-x");
    EXPECT_EQ(readSnapshotInfo(stays).complete, true);

    // Without it the other file system is walked like any folder.
    const std::string walks = work / "all.sqlite3";
    const ProgramResult all = runProgram(exe, {"--output", walks, root}, work, mountTmpfs);
    ASSERT_EQ(all.code, 0) << all.err;
    rows = rowsOf(walks);
    mnt = named(rows, root + "/mnt");
    ASSERT_NE(mnt, nullptr);
    // Without -x, the tmpfs is walked: one folder (inner), two files (i and m), and 4 + 3 = 7
    // bytes.
    EXPECT_EQ(mnt->dirs, 1);
    EXPECT_EQ(mnt->files, 2);
    EXPECT_EQ(mnt->size, 7);
}

TEST(ScanFilters, WordsAreQuotedForAShell) {
    EXPECT_EQ(shellWords({}), "");
    EXPECT_EQ(shellWords({"-x", "--exclude", "sub/skip"}), "-x --exclude sub/skip");
    // Words without special characters stay bare. Others go in single quotes, a quote inside is
    // written as '\'', and an empty word becomes ''.
    EXPECT_EQ(shellWords({"--exclude", "*.o", "a b", "it's", ""}),
              "--exclude '*.o' 'a b' 'it'\\''s' ''");
}

} // namespace
