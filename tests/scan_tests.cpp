// The tree walk: ids, rows, totals, errors, yield points; and snapshot creation.
#include "RecordingSink.h"
#include "TestSupport.h"

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/FolderReader.h"
#include "platform/Limits.h"
#include "platform/LocalTime.h"
#include "scan/ReadAheadSource.h"
#include "scan/ScanRun.h"
#include "scan/Scanner.h"
#include "scan/SequentialSource.h"
#include "scan/SnapshotFile.h"
#include "store/SnapshotStatements.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <set>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Bundles a recording sink and observer with a Scanner wired to both, and walks the given path as
// soon as it is built, so a test reads rows, yields and totals right after constructing it.
struct Walk {
    RecordingSink sink;
    RecordingObserver observer;
    // The scanner is built from sink and observer, so those two must stay declared above it and be
    // constructed first.
    Scanner scanner{sink, observer};
    FolderTotals totals;

    // Parent id 0 is what the chosen folder's row carries as its parentId; totals receives the
    // chosen folder's byte sum once the walk returns.
    explicit Walk(const std::string& path) { scanner.ScanFolder(path, 0, totals); }
};

// The folder's entries in the order the file system lists them.
FolderListing listingOf(const std::string& path) {
    // err gets whatever openFolder reports but is not looked at, so this helper is only for
    // folders the test has just made.
    int err = 0;
    UniqueFd fd = openFolder(path, err);
    FolderReader reader;
    // This listing is the reference order for the walk's file ids, since the order of a folder's
    // files comes from the file system and cannot be fixed in the test.
    return reader.read(fd.get(), path);
}

// Turns the sink's record of ids, in the order they were written, into the names those rows hold.
std::vector<std::string> namesInOrder(const RecordingSink& sink) {
    std::vector<std::string> names;
    for (std::int32_t id : sink.order) {
        names.push_back(sink.rows.at(id).name);
    }
    return names;
}

// With nothing inside, the chosen folder still gets its row with all counts at zero, and its
// totals are still written.
TEST(Walk, EmptyFolderIsOneRow) {
    TempDir dir;
    std::string root = dir / "empty";
    makeFolder(root);
    Walk walk(root);
    ASSERT_EQ(walk.sink.rows.size(), 1u);
    const auto& row = walk.sink.rows.at(1);
    EXPECT_EQ(row.parentId, 0);
    EXPECT_EQ(row.name, root);
    EXPECT_EQ(row.dirCount, 0);
    EXPECT_EQ(row.fileCount, 0);
    EXPECT_EQ(row.size, 0);
    EXPECT_EQ(row.errorCount, 0);
    EXPECT_TRUE(row.totalsWritten);
    // One yield, after the folder's only row.
    EXPECT_EQ(walk.observer.yields.size(), 1u);
    ASSERT_EQ(walk.observer.afterRows.size(), 1u);
    // The observer's directory counter includes the chosen folder itself, hence 1 with no
    // subfolders.
    EXPECT_EQ(walk.observer.afterRows.back().dirs, 1);
    EXPECT_EQ(walk.observer.afterRows.back().files, 0);
    EXPECT_EQ(walk.observer.afterRows.back().errors, 0);
}

// Folder S and its file c get ids 2 and 3 before R's own files: a subfolder is walked before its
// parent's files are written.
TEST(Walk, IdsFollowFoldersFirstThenFilesInListingOrder) {
    TempDir dir;
    std::string r = dir / "R";
    makeFolder(r + "/S");
    writeFile(r + "/S/c", std::string(5, 'c'));
    writeFile(r + "/a", std::string(10, 'a'));
    writeFile(r + "/b", std::string(20, 'b'));
    // Only a gets a set time; under the UTC zone below its row's date must read the text checked
    // further down.
    setModified(r + "/a", 1488549909); // 2017-03-03 14:05:09 UTC
    // Row dates are local clock text, so pinning the zone makes the expected text hold on any
    // machine.
    ScopedTimeZone tz("UTC");

    Walk walk(r);
    // The order of a and b is taken from the file system's listing rather than written out.
    FolderListing top = listingOf(r);
    // Folder rows hold full paths while file rows hold bare names, so c appears as "c".
    std::vector<std::string> expected = {r, r + "/S", "c"};
    for (size_t i = 0; i < top.fileCount(); ++i) {
        expected.emplace_back(top.file(i));
    }
    EXPECT_EQ(namesInOrder(walk.sink), expected);
    EXPECT_EQ(walk.sink.order, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));

    const auto* s = walk.sink.byName(r + "/S");
    const auto* c = walk.sink.byName("c");
    const auto* a = walk.sink.byName("a");
    ASSERT_TRUE(s && c && a);
    EXPECT_EQ(s->parentId, 1);
    EXPECT_EQ(c->parentId, 2);
    EXPECT_EQ(a->parentId, 1);
    // S has no subfolders, one file and that file's 5 bytes.
    EXPECT_EQ(std::tie(s->dirCount, s->fileCount, s->size), std::make_tuple(0, 1, std::int64_t{5}));
    const auto& root = walk.sink.rows.at(1);
    // The root sums everything below it: 1 folder, 3 files (c through S, plus a and b) and 5 + 10
    // + 20 = 35 bytes.
    EXPECT_EQ(std::tie(root.dirCount, root.fileCount, root.size),
              std::make_tuple(1, 3, std::int64_t{35}));
    EXPECT_EQ(a->size, 10);
    // A file's own row carries a file count of 1, which is what lets folder rows be summed from
    // their children.
    EXPECT_EQ(a->fileCount, 1);
    EXPECT_EQ(a->date, "2017-03-03 14:05:09");

    // Yields after the rows of R, S and c only; the last row shows 2 files while 3 were seen.
    EXPECT_EQ(walk.observer.yieldAfterRow, (std::vector<size_t>{1, 2, 3}));
    // The counters seen at the last observation lag the walk's final tally: 2 files there, against
    // TotalFiles of 3 at the end.
    EXPECT_EQ(walk.observer.afterRows.back().dirs, 2);
    EXPECT_EQ(walk.observer.afterRows.back().files, 2);
    EXPECT_EQ(walk.scanner.TotalFiles, 3);
    // Five rows were written, so the last id handed out is 5.
    EXPECT_EQ(walk.scanner.LAstFileID, 5);
    // The totals passed in by the caller end with the root's 35 bytes.
    EXPECT_EQ(walk.totals.bytes, 35);
}

// 250 empty files in one folder, enough to cross the per-hundred yield points twice.
TEST(Walk, YieldsAtEveryHundredthFile) {
    TempDir dir;
    std::string r = dir / "many";
    makeFolder(r);
    for (int i = 0; i < 250; ++i) {
        writeFile(r + "/f" + std::to_string(i), "");
    }
    Walk walk(r);
    // The folder's row, then the 1st, 101st and 201st file (rows 2, 102, 202).
    EXPECT_EQ(walk.observer.yieldAfterRow, (std::vector<size_t>{1, 2, 102, 202}));
    const ScanCounters& last = walk.observer.afterRows.back();
    // The last observation shows 249 of the 250 files, lagging by one as in the test above.
    EXPECT_EQ(std::tie(last.dirs, last.files, last.errors), std::make_tuple(1, 249, 0));
    // One checkpoint per yield: four of each here.
    EXPECT_EQ(walk.sink.checkpoints, 4);
}

// A sparse file of 6 GiB plus 7 bytes, 6442450951 bytes, is beyond 32 bits, so every level's sum
// must be 64-bit all the way to the root.
TEST(Walk, HugeSparseFileKeepsItsSizeUpTheTree) {
    TempDir dir;
    std::string r = dir / "R";
    makeFolder(r + "/x/y");
    const std::int64_t size = (std::int64_t{6} << 30) + 7;
    makeSparseFile(r + "/x/y/big", size);
    writeFile(r + "/x/small", "12345");
    Walk walk(r);
    EXPECT_EQ(walk.sink.byName("big")->size, size);
    EXPECT_EQ(walk.sink.byName(r + "/x/y")->size, size);
    // Folder x adds small's 5 bytes to what y hands up.
    EXPECT_EQ(walk.sink.byName(r + "/x")->size, size + 5);
    EXPECT_EQ(walk.sink.rows.at(1).size, size + 5);
    // The root's dirCount counts nested folders too: x and x/y.
    EXPECT_EQ(walk.sink.rows.at(1).dirCount, 2);
}

// childPath adds a separator only when the parent does not already end in one, as the two cases
// show.
TEST(Walk, ChildPathsNeverDoubleTheSeparator) {
    TempDir dir;
    makeFolder(dir / "R/S");
    EXPECT_EQ(childPath("/", "usr"), "/usr");
    EXPECT_EQ(childPath("/home", "ann"), "/home/ann");
    // A chosen path with a trailing slash keeps that slash in the root row's name, yet S's path
    // below still has a single separator.
    Walk walk(dir / "R/");
    EXPECT_EQ(walk.sink.rows.at(1).name, dir / "R/");
    EXPECT_NE(walk.sink.byName(dir / "R/S"), nullptr);
}

// Four links: to a file, to a folder, to nothing, and to its own folder; any of them followed
// would add rows or loop.
TEST(Walk, LinksAreRowsOfTheirOwnAndNeverFollowed) {
    TempDir dir;
    std::string r = dir / "R";
    makeFolder(r + "/target");
    writeFile(r + "/target/inside", "123");
    writeFile(r + "/file", "abcdef");
    ASSERT_EQ(::symlink("file", (r + "/to-file").c_str()), 0);
    ASSERT_EQ(::symlink("target", (r + "/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (r + "/dangling").c_str()), 0);
    ASSERT_EQ(::symlink(".", (r + "/loop").c_str()), 0);
    Walk walk(r);
    for (const char* link : {"to-file", "to-folder", "dangling", "loop"}) {
        const auto* row = walk.sink.byName(link);
        ASSERT_NE(row, nullptr) << link;
        EXPECT_EQ(row->parentId, 1) << link;
        struct stat st {};
        ASSERT_EQ(::lstat((r + "/" + link).c_str(), &st), 0);
        // Each link row gets the link's own lstat size, not its target's.
        EXPECT_EQ(row->size, st.st_size) << link;
    }
    // "inside" is met once, through the real folder only.
    std::vector<std::string> names = namesInOrder(walk.sink);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string("inside")), 1);
    // Eight rows: R, target, inside, file and the four links.
    EXPECT_EQ(walk.sink.rows.size(), 8u);
    // Only target counts as a folder; a link to a folder counts as a file.
    EXPECT_EQ(walk.sink.rows.at(1).dirCount, 1);
    // Six files: inside, file and the four links.
    EXPECT_EQ(walk.sink.rows.at(1).fileCount, 6);
    // Neither the dangling link nor the loop counts as an error, since neither is opened.
    EXPECT_EQ(walk.scanner.TotalErrors, 0);
}

// Each pseudo file system gives just its own row, with no files and no errors; a path this machine
// lacks is skipped.
TEST(Walk, PseudoFileSystemsAreRowsWithoutContents) {
    for (const char* path : {"/proc", "/sys"}) {
        if (!folderExists(path)) {
            continue;
        }
        Walk walk(path);
        EXPECT_EQ(walk.sink.rows.size(), 1u) << path;
        EXPECT_EQ(walk.scanner.TotalErrors, 0) << path;
        EXPECT_EQ(walk.sink.rows.at(1).fileCount, 0) << path;
    }
}

// The temp folder is opened to everyone so the walk can reach it after dropping to an unprivileged
// user, under which the mode-0 folder really cannot be read.
TEST(Walk, UnreadableFolderCountsTwoErrorsUpToTheRoot) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    std::string r = dir / "R";
    makeFolder(r + "/mid/locked");
    writeFile(r + "/mid/locked/secret", "x");
    writeFile(r + "/mid/visible", "12");
    ASSERT_EQ(::chmod((r + "/mid/locked").c_str(), 0), 0);
    std::string snapshot = dir / "snap.sqlite3";
    // The snapshot is copied from the template and made writable by all, so the dropped-privilege
    // walk can write rows into it.
    copyFileNoOverwrite(TEMPLATE_DB, snapshot);
    ASSERT_EQ(::chmod(snapshot.c_str(), 0666), 0);

    // The walk runs inside inChild after dropToNobody, and its result comes back as rc: 0 when the
    // error count is 2, otherwise 10 plus the count, so the failure message can tell the actual
    // count.
    int rc = inChild([&] {
        dropToNobody();
        RecordingObserver observer;
        ScanOutcome outcome;
        scanTree(snapshot, r, observer, outcome);
        return outcome.counters.errors == 2 ? 0 : 10 + outcome.counters.errors;
    });
    ASSERT_EQ(rc, 0) << "TotalErrors must end at 2 (exit 10 + errors otherwise)";

    Connection connection;
    connection.setDatabase(snapshot);
    Statement byId(connection, kSelectByIdSql);
    // Reuses one statement, rebinding FILEID and reopening for each id.
    auto row = [&](std::int32_t id) {
        byId.setInt32("FILEID", id);
        byId.open();
        return std::make_tuple(byId.asText("FILENAME"), byId.asInt64("ERRORCOUNT"),
                               byId.asInt64("FILECOUNT"), byId.asInt64("DIRCOUNT"));
    };
    // The locked folder's two errors are charged in its own row and handed up unchanged: mid and R
    // both end with 2, beside their visible file and their folder counts.
    EXPECT_EQ(row(1), std::make_tuple(r, 2, 1, 2));
    EXPECT_EQ(row(2), std::make_tuple(r + "/mid", 2, 1, 1));
    EXPECT_EQ(row(3), std::make_tuple(r + "/mid/locked", 2, 0, 0));
}

// failInsert lets every insert through and only notes bad's id in passing; failUpdate then rejects
// the totals update for that id alone.
TEST(Walk, FolderWhoseTotalsFailCountsOneErrorInItsParent) {
    TempDir dir;
    std::string r = dir / "R";
    makeFolder(r + "/bad/inner");
    writeFile(r + "/bad/f", "1234");
    writeFile(r + "/g", "1");
    RecordingSink sink;
    RecordingObserver observer;
    Scanner scanner(sink, observer);
    std::int32_t badId = 0;
    sink.failInsert = [&](const EntryRow& row) {
        if (row.name == r + "/bad") {
            badId = row.id;
        }
        return false;
    };
    sink.failUpdate = [&](const FolderTotalsRow& t) { return t.id == badId; };
    FolderTotals totals;
    scanner.ScanFolder(r, 0, totals);
    const auto* bad = sink.byName(r + "/bad");
    ASSERT_NE(bad, nullptr);
    // bad's totals were never written, so its row keeps what it held before that update.
    EXPECT_FALSE(bad->totalsWritten);
    EXPECT_EQ(bad->fileCount, 1);
    const auto& root = sink.rows.at(1);
    EXPECT_EQ(root.errorCount, 1);
    // A folder whose totals fail is left out of its parent's sums and charged as one error in the
    // parent instead.
    EXPECT_EQ(root.fileCount, 1); // g only: bad's totals are not added
    EXPECT_EQ(root.dirCount, 0);
    // The one failed update is also the walk's only error.
    EXPECT_EQ(scanner.TotalErrors, 1);
}

// When the chosen folder's own totals update fails there is no parent to charge it to, so
// ScanFolder throws.
TEST(Walk, ChosenFolderWhoseTotalsFailEndsTheWalkWithAnError) {
    TempDir dir;
    makeFolder(dir / "R/S");
    RecordingSink sink;
    RecordingObserver observer;
    Scanner scanner(sink, observer);
    sink.failUpdate = [](const FolderTotalsRow& t) { return t.id == 1; };
    FolderTotals totals;
    EXPECT_THROW(scanner.ScanFolder(dir / "R", 0, totals), Error);
    // S, id 2, had its totals written before the root's failed: subfolders finish before their
    // parent.
    EXPECT_TRUE(sink.rows.at(2).totalsWritten);
}

// The insert of lost, id 2, fails: its id is not reused, child still gets id 3 and names 2 as its
// parent, leaving a gap.
TEST(Walk, FailedRowWriteLeavesAGapAndChildrenKeepTheId) {
    TempDir dir;
    std::string r = dir / "R";
    makeFolder(r + "/lost");
    writeFile(r + "/lost/child", "xyz");
    RecordingSink sink;
    RecordingObserver observer;
    Scanner scanner(sink, observer);
    sink.failInsert = [&](const EntryRow& row) { return row.name == r + "/lost"; };
    FolderTotals totals;
    scanner.ScanFolder(r, 0, totals);
    EXPECT_EQ(sink.rows.count(2), 0u);
    ASSERT_NE(sink.byName("child"), nullptr);
    EXPECT_EQ(sink.byName("child")->id, 3);
    EXPECT_EQ(sink.byName("child")->parentId, 2);
    // The lost folder's file still reaches the root's file count, and a failed insert is not
    // counted as an error.
    EXPECT_EQ(sink.rows.at(1).fileCount, 1);
    EXPECT_EQ(scanner.TotalErrors, 0);
    // Three observations, one per row attempted, the failed insert included.
    EXPECT_EQ(observer.afterRows.size(), 3u);
}

TEST(Walk, EntryGoneBeforeItsProbeIsWrittenWithoutSizeOrDate) {
    TempDir dir;
    // ProbeEntry reports found as false for a path that does not exist.
    EXPECT_FALSE(ProbeEntry(AT_FDCWD, (dir / "never-there").c_str()).found);

    // ListedSource walks prepared records, so each entry's probe outcome is set directly instead
    // of produced on disk.
    FolderRecord root;
    root.path = "/r";
    root.probe = {4096, 1488549909, true, true};
    // "gone" was listed, then not found by its probe.
    root.addFile("kept", ProbedEntry{7, 1488549909, true, true});
    // gone's probe reports it not found, with size and time zero.
    root.addFile("gone", ProbedEntry{0, 0, false, false});
    ListedSource source({root});
    RecordingSink sink;
    RecordingObserver observer;
    Scanner scanner(sink, observer);
    FolderTotals totals;
    scanner.ScanFolder(source, 0, totals);
    const auto* gone = sink.byName("gone");
    ASSERT_NE(gone, nullptr);
    // A vanished entry is still written as a file row, with size 0 and an empty date.
    EXPECT_EQ(gone->size, 0);
    EXPECT_EQ(gone->date, "");
    EXPECT_EQ(sink.byName("kept")->date, "2017-03-03 14:05:09");
    // Both files are counted, but only kept's 7 bytes add to the size, and the vanished entry
    // raises no error.
    EXPECT_EQ(sink.rows.at(1).fileCount, 2);
    EXPECT_EQ(sink.rows.at(1).size, 7);
    EXPECT_EQ(scanner.TotalErrors, 0);
}

// Departs on purpose from counting no error for a failed probe: only an entry that has gone
// is not an error.
TEST(Walk, ProbeThatFailsForAnotherReasonCountsOneErrorInItsFolder) {
    // The record set is the chosen folder with one subfolder whose probe failed and which could
    // not be listed, plus three files: one fine, one gone and one whose probe failed.
    FolderRecord root;
    root.path = "/r";
    root.probe = {4096, 1488549909, true, true};
    root.subfolderCount = 1;
    FolderRecord sub;
    sub.path = "denied-folder";
    sub.probe = ProbedEntry{0, 0, false, false, true};
    sub.state = FolderRecord::State::Unlistable;
    root.addFile("kept", ProbedEntry{7, 1488549909, true, true});
    root.addFile("gone", ProbedEntry{0, 0, false, false, false});
    root.addFile("denied", ProbedEntry{0, 0, false, false, true});
    for (const bool rootDenied : {false, true}) {
        SCOPED_TRACE(rootDenied ? "the chosen folder's own probe fails" : "its probe works");
        // The second pass also fails the chosen folder's own probe, adding one error to its own
        // count.
        root.probe.failed = rootDenied;
        root.probe.found = !rootDenied;
        ListedSource source({root, sub});
        RecordingSink sink;
        RecordingObserver observer;
        Scanner scanner(sink, observer);
        FolderTotals totals;
        scanner.ScanFolder(source, 0, totals);
        const auto* denied = sink.byName("denied");
        ASSERT_NE(denied, nullptr);
        EXPECT_EQ(denied->size, 0);
        EXPECT_EQ(denied->date, "");
        const auto* folder = sink.byName("/r/denied-folder");
        ASSERT_NE(folder, nullptr);
        // Its own probe and its two listings.
        EXPECT_EQ(folder->errorCount, 3);
        EXPECT_EQ(folder->date, "");
        // The root's own errors: 1 for the denied file, 2 when its own probe also fails; the
        // subfolder adds its 3, so 4 or 5 in all.
        const int own = rootDenied ? 2 : 1;
        EXPECT_EQ(sink.rows.at(1).errorCount, own + 3);
        // All three files are counted even without probes, but only kept's 7 bytes are summed.
        EXPECT_EQ(sink.rows.at(1).fileCount, 3);
        EXPECT_EQ(sink.rows.at(1).size, 7);
        EXPECT_EQ(scanner.TotalErrors, own + 3);
        // The root's own errors are added only when it ends, after the last observation, so only
        // the subfolder's 3 show there.
        EXPECT_EQ(observer.afterRows.back().errors, 3) << "the folder's errors count at its end";
    }
}

// A folder that can be listed but not searched (r--): its entries' probes and its subfolders'
// listings fail with permission denied.
TEST(Walk, FolderReadableButNotSearchableCountsEveryProbeThatFails) {
    // As above, the tree is made reachable for the unprivileged walk, and ro gets mode 0444 so it
    // can be listed but not searched.
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string r = dir / "R";
    const std::string ro = r + "/ro";
    makeFolder(ro + "/sub");
    writeFile(ro + "/a", "abc");
    writeFile(ro + "/b", "defgh");
    writeFile(r + "/c", "12");
    ASSERT_EQ(::chmod(ro.c_str(), 0444), 0);
    std::vector<std::string> snapshots;
    // One snapshot per walk: the sequential walk and the read-ahead one (scanTree's last argument,
    // true on the second pass).
    for (const char* name : {"sequential.sqlite3", "ahead.sqlite3"}) {
        snapshots.push_back(copyTemplate(dir, name));
        ASSERT_EQ(::chmod(snapshots.back().c_str(), 0666), 0);
    }
    const int rc = inChild([&] {
        dropToNobody();
        int wrong = 0;
        for (size_t i = 0; i < snapshots.size(); ++i) {
            RecordingObserver observer;
            ScanOutcome outcome;
            scanTree(snapshots[i], r, observer, outcome, i == 1);
            // wrong gathers a digit per walk, sequential first: a wrong read-ahead walk alone
            // gives 1, a wrong sequential walk alone gives 10.
            wrong = wrong * 10 + (outcome.counters.errors == 5 ? 0 : 1);
        }
        return wrong;
    });
    ::chmod(ro.c_str(), 0755);
    ASSERT_EQ(rc, 0) << "TotalErrors must end at 5 in both walks (a digit per walk)";
    for (const std::string& snapshot : snapshots) {
        SCOPED_TRACE(snapshot);
        Connection connection;
        connection.setDatabase(snapshot);
        // Files go by bare name and folders by full path, so each name here picks a single row.
        Statement byName(connection, "select * from FILELIST where FILENAME = :NAME");
        auto row = [&](const std::string& name) {
            byName.setText("NAME", name);
            byName.open();
            EXPECT_FALSE(byName.eof()) << name;
            return std::make_tuple(byName.asInt64("FILESIZE"), byName.isNull("FILEDATETIME"),
                                   byName.asInt64("ERRORCOUNT"), byName.asInt64("FILECOUNT"));
        };
        using Row = std::tuple<std::int64_t, bool, std::int64_t, std::int64_t>;
        // a and b could not be probed: size 0, no date, and no error in their own rows; their
        // errors go to ro.
        EXPECT_EQ(row("a"), (Row{0, true, 0, 1}));
        EXPECT_EQ(row("b"), (Row{0, true, 0, 1}));
        // c sits outside ro and is probed normally.
        EXPECT_EQ(row("c"), (Row{2, false, 0, 1}));
        // sub: its probe and its two listings; ro: a, b and what sub hands up.
        EXPECT_EQ(row(ro + "/sub"), (Row{0, true, 3, 0}));
        // ro's own probe works, so it has a date; its 5 errors are a and b plus the 3 sub hands
        // up.
        EXPECT_EQ(row(ro), (Row{0, false, 5, 2}));
        // The root adds only c's 2 bytes, and takes ro's 5 errors.
        EXPECT_EQ(row(r), (Row{2, false, 5, 3}));
    }
}

// A summer and a winter date under a zone with summer time: each keeps the offset in force at
// its own date, whatever the offset when the scan runs (a departure on purpose).
TEST(Walk, FileDatesUseTheOffsetInForceAtTheirOwnDate) {
    // Each case pairs a UTC instant with the local text the Berlin rules give it, around both
    // changes of offset.
    struct Case {
        std::int64_t utc;
        const char* local;
    };
    const std::vector<Case> cases = {
        {1498910400, "2017-07-01 14:00:00"}, // summer: UTC+2
        {1484481600, "2017-01-15 13:00:00"}, // winter: UTC+1
        {1490489999, "2017-03-26 01:59:59"}, // the last second before the clocks go forward
        {1490490000, "2017-03-26 03:00:00"},
        {1509238800, "2017-10-29 02:00:00"}, // back from summer time
    };
    TempDir dir;
    const std::string r = dir / "R";
    makeFolder(r);
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string file = r + "/f" + std::to_string(i);
        writeFile(file, "");
        setModified(file, cases[i].utc);
    }
    // The same rules under a named zone and a POSIX TZ string; only the named zone needs its
    // zoneinfo file, so only it is skipped when that is absent.
    for (const char* zone : {"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
        if (zone[0] == 'E' && !fileExists("/usr/share/zoneinfo/Europe/Berlin")) {
            continue;
        }
        SCOPED_TRACE(zone);
        ScopedTimeZone tz(zone);
        for (const Case& c : cases) {
            // The local clock helpers are checked on their own first, so a mismatch in the walk
            // below points at the walk rather than the conversion.
            std::optional<std::int64_t> seconds = localClockSeconds(c.utc);
            ASSERT_TRUE(seconds);
            EXPECT_EQ(localClockText(*seconds), c.local);
        }
        for (const bool readAhead : {false, true}) {
            RecordingSink sink;
            RecordingObserver observer;
            // The third argument picks the read-ahead walk on the second pass; both must give the
            // same dates.
            Scanner scanner(sink, observer, readAhead);
            FolderTotals totals;
            scanner.ScanFolder(r, 0, totals);
            for (size_t i = 0; i < cases.size(); ++i) {
                const auto* row = sink.byName("f" + std::to_string(i));
                ASSERT_NE(row, nullptr);
                EXPECT_EQ(row->date, cases[i].local) << (readAhead ? "read ahead" : "sequential");
            }
        }
    }
}

// Under a zone that counts leap seconds the C library's local time runs 27 s behind the
// plain offset by 2017: a file's date is what that local time reads, as every other tool
// shows it, here and through the read-ahead cache.
TEST(Walk, FileDatesAreWhatTheLocalTimeReadsUnderLeapSeconds) {
    // Without the leap-second zone file there is nothing to test.
    if (!fileExists("/usr/share/zoneinfo/right/Europe/Berlin")) {
        GTEST_SKIP() << "no right/Europe/Berlin zone";
    }
    struct Case {
        std::int64_t t;
        const char* local;
    };
    const std::vector<Case> cases = {
        {1498910400, "2017-07-01 13:59:33"}, {1484481600, "2017-01-15 12:59:33"},
        {78796799, "1972-07-01 00:59:59"}, // the second before the first leap second
        {78796800, "1972-07-01 00:59:60"},   {78796801, "1972-07-01 01:00:00"},
    };
    TempDir dir;
    const std::string r = dir / "R";
    makeFolder(r);
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string file = r + "/f" + std::to_string(i);
        writeFile(file, "");
        setModified(file, cases[i].t);
    }
    // The zone is set before the check loop, which asserts that localtime_r with strftime gives
    // the expected texts, so a zone file with different leap seconds stops the test instead of
    // failing it wrongly.
    ScopedTimeZone tz("right/Europe/Berlin");
    for (const Case& c : cases) {
        // A 60th second is stored as the next minute's first, as the date text reads it back.
        std::tm tm{};
        const auto t = static_cast<std::time_t>(c.t);
        ASSERT_NE(localtime_r(&t, &tm), nullptr);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
        ASSERT_STREQ(text, c.local) << "the zone's leap seconds are not what this test expects";
    }
    for (const bool readAhead : {false, true}) {
        // Through a snapshot and SQLite's own reading of the stored value.
        const std::string snapshot = copyTemplate(dir, readAhead ? "ahead.sqlite3" : "seq.sqlite3");
        RecordingObserver observer;
        ScanOutcome outcome;
        scanTree(snapshot, r, observer, outcome, readAhead);
        Connection connection;
        connection.setDatabase(snapshot);
        // SQLite's datetime reads FILEDATETIME as unix seconds, so the check covers what the walk
        // stored, not just the text it made.
        Statement byName(connection, "select datetime(FILEDATETIME, 'unixepoch') as D "
                                     "from FILELIST where FILENAME = :NAME");
        for (size_t i = 0; i < cases.size(); ++i) {
            byName.setText("NAME", "f" + std::to_string(i));
            byName.open();
            ASSERT_FALSE(byName.eof());
            // datetime cannot show a 60th second, so that case reads back as the next minute's
            // first second.
            const std::string expected = std::string(cases[i].local).ends_with(":60")
                                             ? "1972-07-01 01:00:00"
                                             : cases[i].local;
            EXPECT_EQ(byName.asText("D"), expected) << (readAhead ? "read ahead" : "sequential");
        }
    }
}

// The one calendar, both ways, whatever the zone: a zone with leap seconds changes neither.
TEST(LocalClock, CalendarReadsBackWhatItCounts) {
    // civilSeconds counts seconds for a calendar time with no zone at all; localClockText turns
    // such a count back into text.
    struct Case {
        LocalTime time;
        std::int64_t seconds;
    };
    const std::vector<Case> cases = {
        {{1970, 1, 1, 0, 0, 0}, 0},
        {{1969, 12, 31, 23, 59, 59}, -1},
        {{2000, 2, 29, 12, 0, 0}, 951825600},
        {{1900, 3, 1, 0, 0, 0}, -2203891200},
        {{2017, 7, 1, 14, 0, 0}, 1498917600},
        {{0, 1, 1, 0, 0, 0}, -62167219200},
        {{9999, 12, 31, 23, 59, 59}, 253402300799},
    };
    // Running under a leap-second zone too shows that neither direction consults the zone.
    for (const char* zone : {"UTC", "right/Europe/Berlin"}) {
        SCOPED_TRACE(zone);
        ScopedTimeZone tz(zone);
        for (const Case& c : cases) {
            EXPECT_EQ(civilSeconds(c.time), c.seconds) << dateText(c.time);
            EXPECT_EQ(localClockText(c.seconds), dateText(c.time));
        }
        // One second before the first case's year-0 start, or after the last second of year 9999,
        // gives empty text.
        EXPECT_EQ(localClockText(-62167219201), "");
        EXPECT_EQ(localClockText(253402300800), "");
    }
}

// The reader threads' offset cache gives the C library's value for every second around every
// change of offset a zone has (summer time, half-hour and odd historical offsets), in order and
// jumping back and forth, and the same refusals at the ends of the year range.
TEST(LocalClock, CacheGivesTheLibrarysValueAroundEveryChangeOfOffset) {
    // Edge instants: an hour or two beyond each end of the year range, plus and minus 2^40, and a
    // few small values near zero.
    const std::vector<std::int64_t> edges = {-62167219200 - 7200,
                                             -62167219200 + 3600,
                                             253402300799 - 3600,
                                             253402300799 + 7200,
                                             std::int64_t{1} << 40,
                                             -(std::int64_t{1} << 40),
                                             -1,
                                             0,
                                             899,
                                             900};
    for (const char* zone :
         {"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3", "Australia/Lord_Howe", "Asia/Kathmandu",
          "Europe/Amsterdam", "America/St_Johns", "UTC", "right/Europe/Berlin"}) {
        // Zones named with a slash need a zoneinfo file; the POSIX string and UTC do not.
        if (std::string(zone).find('/') != std::string::npos &&
            !fileExists(std::string("/usr/share/zoneinfo/") + zone)) {
            continue;
        }
        SCOPED_TRACE(zone);
        ScopedTimeZone tz(zone);
        // How far the local clock reads from t (leap seconds included).
        auto offset = [](std::int64_t t) -> std::int64_t {
            std::tm tm{};
            const auto tt = static_cast<std::time_t>(t);
            // localtime_r then timegm gives the local clock minus t; a failed conversion counts as
            // offset 0.
            return localtime_r(&tt, &tm) != nullptr ? ::timegm(&tm) - t : 0;
        };
        // Every change of offset from 1900 to 2100, found by halving.
        std::vector<std::int64_t> changes;
        constexpr std::int64_t kStep = 6 * 3600;
        for (std::int64_t t = -2208988800; t < 4102444800; t += kStep) {
            // Steps of six hours find each span where the offset differs between its ends.
            if (offset(t) == offset(t + kStep)) {
                continue;
            }
            // Halving keeps low on the old offset and high on the new one; when they are one
            // second apart, high is the first second of the new offset.
            std::int64_t low = t;
            std::int64_t high = t + kStep;
            while (high - low > 1) {
                const std::int64_t mid = low + (high - low) / 2;
                (offset(mid) == offset(low) ? low : high) = mid;
            }
            changes.push_back(high);
        }
        if (std::string(zone) != "UTC") {
            // Every zone except UTC must show at least one change, or the loops below would test
            // nothing near a change.
            EXPECT_FALSE(changes.empty());
        }
        // One cache serves every check, so it sees jumps both forward and backward between
        // entries.
        LocalClockCache cache;
        size_t checked = 0;
        auto check = [&](std::int64_t t) {
            const std::optional<std::int64_t> expected = localClockSeconds(t);
            const std::optional<std::int64_t> got = cache.seconds(t);
            ++checked;
            // The first mismatch reports itself, and the callers then return from the whole test,
            // so one fault produces one message.
            if (got != expected) {
                ADD_FAILURE() << "t = " << t << ": " << (got ? std::to_string(*got) : "none")
                              << " instead of " << (expected ? std::to_string(*expected) : "none");
                return false;
            }
            return true;
        };
        for (const std::int64_t change : changes) {
            // Every second within 1000 of each change, in order.
            for (std::int64_t t = change - 1000; t <= change + 1000; ++t) {
                if (!check(t)) {
                    return;
                }
            }
            // Back and forth across the change, as files of one folder come.
            for (std::int64_t d = 1; d < 2000; d += 37) {
                if (!check(change + d) || !check(change - d)) {
                    return;
                }
            }
        }
        // Each edge and its neighbours on both sides, where both sides should refuse the same way.
        for (const std::int64_t t : edges) {
            if (!check(t) || !check(t + 1) || !check(t - 1)) {
                return;
            }
        }
        // And a day and a bit apart over two centuries, landing at every time of day.
        for (std::int64_t t = -2208988800; t < 4102444800; t += 86413) {
            if (!check(t)) {
                return;
            }
        }
        // The day-and-a-bit loop alone makes about 6311433600 / 86413, some 73038 checks, so even
        // UTC passes this bound.
        EXPECT_GT(checked, 70000u);
    }
}

// Growing the descriptor table before the readers start leaves no descriptor open and never
// replaces one in use, even the very one it grows the table to.
TEST(Limits, ReservingTheDescriptorTableKeepsEveryDescriptor) {
    // high is the top descriptor the current limit allows, capped at 4095.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int high = static_cast<int>(std::min<rlim_t>(limit.rlim_cur - 1, 4095));
    TempDir dir;
    writeFile(dir / "held", "x");
    const int held = ::open((dir / "held").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A copy of held is placed at high, so the table already reaches its top with a descriptor in
    // use there.
    ASSERT_EQ(::dup3(held, high, O_CLOEXEC), high);
    // Counts the entries in /proc/self/fd; the iterator's own descriptor is counted equally on
    // every call, so counts compare.
    auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto before = openDescriptors();
    // Growing the table must neither open a descriptor nor close or replace the one at high.
    reserveDescriptorTable();
    EXPECT_EQ(openDescriptors(), before);
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(::fstat(held, &a), 0);
    ASSERT_EQ(::fstat(high, &b), 0) << "the descriptor in use at the top is gone";
    // The same inode through both descriptors shows the one at high is still the copy of held.
    EXPECT_EQ(a.st_ino, b.st_ino);
    ::close(high);
    ::close(held);
    // After the two are closed, another reservation leaves exactly two fewer open.
    reserveDescriptorTable();
    EXPECT_EQ(openDescriptors(), before - 2);
}

// Totals stop at the largest 64-bit value: in a folder's own files and in what subfolders hand
// up.
TEST(Walk, TotalsSaturateInsteadOfWrapping) {
    // Sums stop at kMax, 2^63 - 1.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t k62 = std::int64_t{1} << 62;
    struct Case {
        std::vector<std::vector<std::int64_t>> subfolders; // each subfolder's file sizes
        std::vector<std::int64_t> files;                   // the chosen folder's own
        std::int64_t expected;
    };
    // 2^62 + 2^62 = 2^63 overflows and stops at kMax; 2^62 - 1 + 2^62 reaches kMax exactly without
    // overflow; 2^62 - 2 + 2^62 = kMax - 1 is below the limit and kept as is.
    const std::vector<Case> cases = {
        {{}, {k62, k62}, kMax},     {{}, {kMax, 1}, kMax},          {{}, {kMax, k62, k62}, kMax},
        {{{k62}, {k62}}, {}, kMax}, {{{k62, k62}, {5}}, {3}, kMax}, {{{k62 - 1}, {k62}}, {}, kMax},
        {{{k62}}, {k62 - 1}, kMax}, {{{k62 - 2}}, {k62}, kMax - 1},
    };
    for (const Case& c : cases) {
        std::vector<FolderRecord> records(1);
        records[0].path = "/r";
        // The records after the first are the chosen folder's subfolders, as many as
        // subfolderCount says.
        records[0].subfolderCount = c.subfolders.size();
        for (std::int64_t size : c.files) {
            // Names come from the running file count, f0, f1 and so on, so each is distinct.
            records[0].addFile("f" + std::to_string(records[0].fileCount()),
                               ProbedEntry{size, 0, true, false});
        }
        for (size_t s = 0; s < c.subfolders.size(); ++s) {
            records.emplace_back();
            records.back().path = "s" + std::to_string(s);
            for (std::int64_t size : c.subfolders[s]) {
                records.back().addFile("g" + std::to_string(records.back().fileCount()),
                                       ProbedEntry{size, 0, true, false});
            }
        }
        ListedSource source(records);
        RecordingSink sink;
        RecordingObserver observer;
        Scanner scanner(sink, observer);
        FolderTotals totals;
        scanner.ScanFolder(source, 0, totals);
        // The saturated value must reach both the caller's totals and the root's row.
        EXPECT_EQ(totals.bytes, c.expected);
        EXPECT_EQ(sink.rows.at(1).size, c.expected);
    }
}

// The same with sparse files of 2^62 bytes on a real file system.
TEST(Walk, SparseFilesOfTwoToTheSixtySecondBytesSaturateUpTheTree) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t k62 = std::int64_t{1} << 62;
    TempDir temp;
    // HugeFileFolder gives an empty path when no file system here takes files of 2^62 bytes, and
    // the test is then skipped.
    const HugeFileFolder huge(temp.path());
    if (huge.path().empty()) {
        GTEST_SKIP() << "no file system here takes files of 2^62 bytes";
    }
    const std::string& base = huge.path();
    ::unlink((base + "/probe").c_str());
    const std::string r = base + "/R";
    makeFolder(r + "/two");
    makeFolder(r + "/one");
    // two gets two files of 2^62 bytes, whose sum saturates; one gets a single such file; largest
    // is kMax bytes on its own.
    makeSparseFile(r + "/two/a", k62);
    makeSparseFile(r + "/two/b", k62);
    makeSparseFile(r + "/one/c", k62);
    makeSparseFile(r + "/largest", kMax);
    for (const bool readAhead : {false, true}) {
        std::string snapshot = copyTemplate(temp, readAhead ? "ahead.sqlite3" : "seq.sqlite3");
        RecordingObserver observer;
        ScanOutcome outcome;
        scanTree(snapshot, r, observer, outcome, readAhead);
        EXPECT_EQ(outcome.root.bytes, kMax);
        Connection connection;
        connection.setDatabase(snapshot);
        Statement size(connection, "select FILESIZE from FILELIST where FILENAME = :NAME");
        for (const auto& [name, expected] : std::vector<std::pair<std::string, std::int64_t>>{
                 {r, kMax}, {r + "/two", kMax}, {r + "/one", k62}, {"largest", kMax}}) {
            size.setText("NAME", name);
            size.open();
            ASSERT_FALSE(size.eof()) << name;
            EXPECT_EQ(size.asInt64("FILESIZE"), expected) << name;
        }
    }
}

// Memory grows with the depth, not its square: readers hand out names, and only the walk
// joins them into one path.
TEST(Walk, ReadersHandOutNamesAndTheWalkJoinsThemIntoPaths) {
    TempDir dir;
    const std::string r = dir / "R";
    makeFolder(r + "/a/b/c");
    makeFolder(r + "/a/b2");
    makeFolder(r + "/z");
    const std::set<std::string> names = {"a", "b", "c", "b2", "z"};
    for (const bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead ? "read ahead" : "sequential");
        // Both readers are built, and the pass decides which one is iterated.
        SequentialSource sequential(r);
        ReadAheadSource ahead(r, 2, 1000, nullptr);
        FolderSource& source = readAhead ? static_cast<FolderSource&>(ahead) : sequential;
        std::vector<std::string> handedOut;
        for (FolderRecord record; source.next(record);) {
            handedOut.push_back(record.path);
        }
        ASSERT_EQ(handedOut.size(), 6u);
        // Only the first record carries a full path; the others carry bare names, compared as a
        // set because read-ahead order is not checked here.
        EXPECT_EQ(handedOut[0], r);
        EXPECT_EQ(std::set<std::string>(handedOut.begin() + 1, handedOut.end()), names);
    }
    // The walk itself still writes full paths for every folder.
    Walk walk(r);
    for (const char* path : {"/a", "/a/b", "/a/b/c", "/a/b2", "/z"}) {
        EXPECT_NE(walk.sink.byName(r + path), nullptr) << path;
    }
}

// More readers than cores (as when helpers join a walk that waits for the disk) hand out the
// very records of the sequential reader, in the same order, with a tight read-ahead bound.
TEST(Walk, ManyReadersHandOutTheSequentialRecords) {
    TempDir dir;
    const std::string r = dir / "R";
    // Six d folders of four e folders each, with an extra f inside the odd e folders: 1 + 6 + 24 +
    // 12 = 43 records.
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 4; ++b) {
            const std::string folder =
                r + "/d" + std::to_string(a) + "/e" + std::to_string(b) + (b % 2 ? "/f" : "");
            makeFolder(folder);
            // Folder d-a/e-b gets a * 3 + b files, and file f has f bytes, so each record's line
            // differs.
            for (int f = 0; f < a * 3 + b; ++f) {
                writeFile(folder + "/file" + std::to_string(f), std::string(f, 'x'));
            }
        }
    }
    auto records = [](FolderSource& source) {
        std::vector<std::string> out;
        for (FolderRecord record; source.next(record);) {
            // Each line holds the path, subfolder count, state and every file's name and size, so
            // any difference in a record shows in the comparison.
            std::string line = record.path + " " + std::to_string(record.subfolderCount) + " " +
                               std::to_string(static_cast<int>(record.state));
            for (std::size_t i = 0; i < record.fileCount(); ++i) {
                line += std::string(" ") + record.fileName(i) + ":" +
                        std::to_string(record.fileProbe(i).size);
            }
            out.push_back(line);
        }
        return out;
    };
    SequentialSource sequential(r);
    const std::vector<std::string> expected = records(sequential);
    ASSERT_EQ(expected.size(), 1u + 6 + 24 + 12);
    for (const unsigned readers : {3u, 6u}) {
        // Bounds from 1 up to 100000, each with 3 and 6 readers, must all give the sequential
        // records in the same order.
        for (const std::size_t bound : {std::size_t{1}, std::size_t{16}, std::size_t{100000}}) {
            SCOPED_TRACE(std::to_string(readers) + " readers, bound " + std::to_string(bound));
            ReadAheadSource ahead(r, readers, bound, nullptr, std::chrono::milliseconds(25),
                                  nullptr, readers);
            EXPECT_EQ(records(ahead), expected);
        }
    }
}

TEST(Walk, SnapshotHoldsWhatTheWalkWrote) {
    TempDir dir;
    std::string r = dir / "R";
    makeFolder(r + "/S");
    writeFile(r + "/S/c", "12345");
    writeFile(r + "/a", std::string(10, 'a'));
    std::string snapshot = copyTemplate(dir);
    RecordingObserver observer;
    ScanOutcome outcome;
    scanTree(snapshot, r, observer, outcome);
    // Four rows: R, S, c and a.
    EXPECT_EQ(outcome.lastId, 4);
    Connection connection;
    connection.setDatabase(snapshot);
    EXPECT_EQ(outcome.failedWrites, 0);
    // kChildrenSql lists the children of PARENTID 1, and TRIMPATH lets S's full path come back as
    // just "S".
    Statement children(connection, kChildrenSql);
    children.setInt32("PARENTID", 1);
    children.setText("TRIMPATH", r);
    children.open();
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> seen;
    for (; !children.eof(); children.next()) {
        seen.emplace_back(children.asText("FIXEDNAME"), children.asInt64("FILESIZE"),
                          children.asInt64("FILEID"));
    }
    using Row = std::tuple<std::string, std::int64_t, std::int64_t>;
    // c, id 3, sits under S, so R's children are S (id 2, holding c's 5 bytes) and a (id 4).
    EXPECT_EQ(seen, (std::vector<Row>{{"S", 5, 2}, {"a", 10, 4}}));
}

TEST(SnapshotFile, NameComesFromTheLocalTime) {
    struct Case {
        LocalTime time;
        const char* name;
    };
    // The time's colons become dashes in the name, since a file name holds the date and time.
    for (const Case& c :
         std::vector<Case>{{{2017, 3, 3, 14, 5, 9}, "2017-03-03 14-05-09.sqlite3"},
                           {{1999, 12, 31, 23, 59, 59}, "1999-12-31 23-59-59.sqlite3"},
                           {{2026, 1, 1, 0, 0, 0}, "2026-01-01 00-00-00.sqlite3"}}) {
        EXPECT_EQ(snapshotFileName(c.time), c.name);
    }
}

TEST(SnapshotFile, CopyNeverOverwritesAndMissingTemplateIsSaid) {
    TempDir dir;
    std::string existing = dir / "2017-03-03 14-05-09.sqlite3";
    writeFile(existing, "earlier snapshot");
    // An existing file is never replaced: the copy throws and the earlier contents stay.
    EXPECT_THROW(createSnapshotFile(TEMPLATE_DB, existing), Error);
    EXPECT_EQ(readFile(existing), "earlier snapshot");

    std::string fresh = dir / "new.sqlite3";
    createSnapshotFile(TEMPLATE_DB, fresh);
    // A new file is a byte-for-byte copy of the template.
    EXPECT_EQ(readFile(fresh), readFile(TEMPLATE_DB));

    std::string missing = dir / "Tarnwick.empty.sqlite3";
    std::string target = dir / "other.sqlite3";
    try {
        createSnapshotFile(missing, target);
        ADD_FAILURE() << "no error for a missing template";
    } catch (const Error& e) {
        // A missing template gives this exact message, and no target file is left behind.
        EXPECT_EQ(std::string(e.what()), missing + "\r\nDo not exist, stopping scan");
    }
    EXPECT_FALSE(fileExists(target));
}

} // namespace

namespace {

// Every row of a snapshot, in id order, as text.
std::vector<std::string> dumpRows(const std::string& snapshot) {
    Connection connection;
    connection.setDatabase(snapshot);
    Statement all(connection, "select * from FILELIST order by FILEID");
    std::vector<std::string> rows;
    for (all.open(); !all.eof(); all.next()) {
        std::string row;
        for (int c = 0; c < all.columnCount(); ++c) {
            // Every column as text with NULL spelled out and a bar after each, so whole rows
            // compare as strings.
            row += all.isNull(c) ? std::string("NULL") : std::string(all.asTextView(c));
            row += '|';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(Walk, ReadingAheadWritesTheSameSnapshotAsTheSequentialWalk) {
    TempDir dir;
    std::string r = dir / "R";
    // Wide and deep, with a few awkward entries.
    for (int a = 0; a < 12; ++a) {
        std::string level1 = r + "/d" + std::to_string(a);
        // Each d folder holds one to four e folders (a % 4 + 1), each with f/g/deep and 30 + 7a
        // files, so the tree passes 1000 rows.
        for (int b = 0; b < (a % 4) + 1; ++b) {
            std::string level2 = level1 + "/e" + std::to_string(b);
            makeFolder(level2 + "/f/g");
            for (int f = 0; f < 30 + a * 7; ++f) {
                writeFile(level2 + "/file" + std::to_string(f), std::string(f % 13, 'x'));
            }
            writeFile(level2 + "/f/g/deep", "deep");
        }
        writeFile(level1 + "/top", std::to_string(a));
    }
    // A link to a folder, an empty folder and a folder with mode 0 must come out the same from
    // both walks.
    ASSERT_EQ(::symlink("d0", (r + "/link").c_str()), 0);
    makeFolder(r + "/empty");
    makeFolder(r + "/locked/inside");
    ASSERT_EQ(::chmod((r + "/locked").c_str(), 0), 0);

    auto scan = [&](const std::string& name, bool readAhead) {
        std::string snapshot = copyTemplate(dir, name);
        RecordingObserver observer;
        ScanOutcome outcome;
        scanTree(snapshot, r, observer, outcome, readAhead);
        // Rows after which the walk yielded with the file counter at a multiple of 100: its
        // own yield points (yields made for time never fall on such a row).
        std::set<size_t> ownYields;
        for (size_t i = 0; i < observer.yields.size(); ++i) {
            // A yield whose file counter is a multiple of 100 marks one of the walk's own yield
            // points.
            if (observer.yields[i].files % 100 == 0) {
                ownYields.insert(observer.yieldAfterRow[i]);
            }
        }
        return std::make_pair(snapshot, ownYields);
    };
    auto [sequential, sequentialYields] = scan("sequential.sqlite3", false);
    auto [ahead, aheadYields] = scan("ahead.sqlite3", true);
    std::vector<std::string> expected = dumpRows(sequential);
    EXPECT_GT(expected.size(), 1000u);
    // The read-ahead walk must write the same rows, ids and values as the sequential one.
    EXPECT_EQ(dumpRows(ahead), expected);
    EXPECT_EQ(aheadYields, sequentialYields);
    // More than five such yield points, so the comparison above is not trivially equal.
    EXPECT_GT(sequentialYields.size(), 5u);
}

} // namespace
