// Faults while scanning and hard trees: each ends with what happened said, a snapshot that
// opens, and no row lost that had been written.
#include "RecordingSink.h"
#include "TestSupport.h"

#include "platform/FileSystem.h"
#include "scan/ScanRun.h"
#include "scan/Scanner.h"
#include "scan/SequentialSource.h"
#include "store/SnapshotInfo.h"
#include "store/SnapshotStatements.h"
#include "store/SnapshotWriter.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Opens its own connection, so it works after the writer's connection is gone; returns the first
// column of the first row, or -1 when there is no row.
std::int64_t queryInt(const std::string& snapshot, const std::string& sql) {
    Connection connection;
    connection.setDatabase(snapshot);
    Statement s(connection, sql);
    s.open();
    return s.eof() ? -1 : s.asInt64(0);
}

// SQLite's integrity_check yields the single row "ok" when the file is sound, and that text is
// what is returned.
std::string integrity(const std::string& snapshot) {
    Connection connection;
    connection.setDatabase(snapshot);
    Statement s(connection, "PRAGMA integrity_check");
    s.open();
    return s.asText("integrity_check");
}

// Hands out the folders of inner and runs hook once, after the first one.
class HookSource : public FolderSource {
public:
    HookSource(FolderSource& inner, std::function<void()> hook)
        : inner_(inner), hook_(std::move(hook)) {}
    // The hook runs after inner has handed out the first folder, so its changes affect only
    // folders handed out later; std::exchange empties hook_ before the call, so it runs once.
    bool next(FolderRecord& record) override {
        bool more = inner_.next(record);
        if (hook_) {
            std::exchange(hook_, nullptr)();
        }
        return more;
    }

private:
    // Held by reference, so inner must outlive this source.
    FolderSource& inner_;
    std::function<void()> hook_;
};

// One scan's result: the snapshot path, the outcome scanTree filled in, and the message if it
// threw.
struct Scan {
    std::string snapshot;
    ScanOutcome outcome;
    bool threw = false;
    std::string error;
};

// Catches any std::exception so tests can assert that a fault did not end the scan by throwing;
// outcome keeps whatever scanTree wrote before that.
Scan scanInto(const std::string& snapshot, const std::string& tree, ScanObserver& observer,
              bool readAhead = true) {
    Scan scan;
    scan.snapshot = snapshot;
    try {
        scanTree(snapshot, tree, observer, scan.outcome, readAhead);
    } catch (const std::exception& e) {
        scan.threw = true;
        scan.error = e.what();
    }
    return scan;
}

// 40 folders of 100 files each: 4,000 files plus 41 folders with the root, 4,041 ids in all, far
// more rows than 128 KiB can hold.
TEST(Faults, FullDiskKeepsEveryRowWrittenAndTheSnapshotOpens) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    std::string tree = dir / "tree";
    for (int f = 0; f < 40; ++f) {
        std::string folder = tree + "/folder" + std::to_string(f);
        makeFolder(folder);
        for (int i = 0; i < 100; ++i) {
            writeFile(folder + "/a-rather-long-file-name-" + std::to_string(i), "x");
        }
    }
    // A file system of 128 KiB, mounted where only the child process sees it; and a file
    // size limit of the same size, which also stands in where mounting is not allowed.
    for (const bool tryMount : {true, false}) {
        SCOPED_TRACE(tryMount ? "full file system" : "file size limit");
        // Each way gets its own folder, so the two runs never share a snapshot.
        const std::string disk = dir / (tryMount ? "disk" : "limited");
        makeFolder(disk);
        // The child reports through this pipe as seven 64-bit numbers.
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        int rc = inChild([&] {
            // Mounts only if TARNWICK_TEST_NO_MOUNT is unset and each step succeeds in order: a
            // new mount namespace, "/" made private recursively so the mount does not spread
            // outside it, then a 128 KiB tmpfs on disk. Any failure leaves mounted false and the
            // size limit is used.
            const bool mounted =
                tryMount && std::getenv("TARNWICK_TEST_NO_MOUNT") == nullptr &&
                ::unshare(CLONE_NEWNS) == 0 &&
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=128k") == 0;
            const std::string snapshot = disk + "/snap.sqlite3";
            // The snapshot is placed on the small disk, or under the size limit, so its writes are
            // the ones that fail.
            copyFileNoOverwrite(TEMPLATE_DB, snapshot);
            rlimit normal{};
            ::getrlimit(RLIMIT_FSIZE, &normal);
            // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large")
            // instead of ending the process. The soft limit is 128 * 1024 = 131,072 bytes; the
            // hard limit is kept, so the old limit can be set again.
            if (!mounted) {
                ::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{128 * 1024, normal.rlim_max};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ScanObserver quiet;
            Scan scan = scanInto(snapshot, tree, quiet);
            ::setrlimit(RLIMIT_FSIZE, &normal);
            const std::string& said = scan.outcome.firstWriteError;
            // A full tmpfs gives SQLite's "disk is full" wording, the size limit the system's
            // "File too large".
            const bool saysWhy =
                said.find(mounted ? "disk is full" : "File too large") != std::string::npos;
            const SnapshotInfo info = readSnapshotInfo(snapshot);
            // Booleans go in as 0 or 1; complete reads as true and lost as -1 when the snapshot's
            // info lacks them.
            std::int64_t report[7] = {scan.outcome.lastId,
                                      scan.outcome.failedWrites,
                                      queryInt(snapshot, "select count(*) from FILELIST"),
                                      integrity(snapshot) == "ok",
                                      saysWhy,
                                      info.complete.value_or(true),
                                      info.lost.value_or(-1)};
            // Returns 0 only when the whole report went into the pipe.
            return ::write(pipeFds[1], report, sizeof report) == sizeof report ? 0 : 1;
        });
        std::int64_t report[7] = {};
        ASSERT_EQ(rc, 0);
        // A short read means the child ended before reporting.
        ASSERT_EQ(::read(pipeFds[0], report, sizeof report), static_cast<ssize_t>(sizeof report));
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        const auto [lastId, failed, rows, intact, saysWhy, complete, lost] =
            std::tuple(report[0], report[1], report[2], report[3], report[4], report[5], report[6]);
        // 41 folder ids and 4,000 file ids.
        EXPECT_EQ(lastId, 41 + 4000);
        EXPECT_GT(failed, 0);
        EXPECT_GT(rows, 100);
        EXPECT_TRUE(intact) << "the snapshot must still open whole";
        EXPECT_TRUE(saysWhy) << "the lost rows' error must say what filled up";
        // Every id is either in the snapshot or counted as lost: none went missing unsaid.
        EXPECT_EQ(rows + failed, lastId);
        // Unless the disk had no room for the information either, it says what was lost.
        EXPECT_FALSE(complete) << "a scan that lost rows is not complete";
        // -1 means the info holds no count of lost rows.
        if (lost != -1) {
            EXPECT_EQ(lost, failed);
        }
    }
}

// After the root is listed, becomes-file is replaced by a file and vanishes is removed, so both
// are found changed when their turn comes.
TEST(Faults, FoldersThatChangeAfterTheirListingCountAsUnreadable) {
    TempDir dir;
    std::string r = dir / "R";
    makeFolder(r + "/becomes-file/inner");
    makeFolder(r + "/vanishes/inner");
    makeFolder(r + "/stays");
    // The only file left, 5 bytes, so the root's size must be 5.
    writeFile(r + "/stays/f", "12345");
    SequentialSource reader(r);
    // Runs after the root is handed out, so both folders are already counted as its subfolders.
    HookSource source(reader, [&] {
        std::filesystem::remove_all(r + "/becomes-file");
        writeFile(r + "/becomes-file", "now a file");
        std::filesystem::remove_all(r + "/vanishes");
    });
    RecordingSink sink;
    RecordingObserver observer;
    Scanner scanner(sink, observer, false);
    FolderTotals totals;
    scanner.ScanFolder(source, 0, totals);
    const auto* file = sink.byName(r + "/becomes-file");
    const auto* gone = sink.byName(r + "/vanishes");
    ASSERT_TRUE(file && gone);
    // Each changed folder counts two errors; the root's row sums them, 2 + 2 = 4, and so does
    // TotalErrors.
    EXPECT_EQ(file->errorCount, 2);
    EXPECT_EQ(gone->errorCount, 2);
    // A folder that is gone has no date.
    EXPECT_EQ(gone->date, "");
    EXPECT_EQ(sink.rows.at(1).errorCount, 4);
    EXPECT_EQ(sink.rows.at(1).size, 5);
    EXPECT_EQ(scanner.TotalErrors, 4);
}

// Permissions do not stop root, so the scan runs in a child dropped to nobody, owner of R and
// locked-later, which lets it chmod locked-later to 0 during the scan.
TEST(Faults, FolderMadeUnreadableDuringTheScanCountsTwoErrors) {
    TempDir dir;
    // Opened to all, so nobody can reach R inside it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    std::string r = dir / "R";
    makeFolder(r + "/locked-later/inner");
    writeFile(r + "/locked-later/f", "x");
    ASSERT_EQ(::chown(r.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((r + "/locked-later").c_str(), 65534, 65534), 0);
    int rc = inChild([&] {
        dropToNobody();
        SequentialSource reader(r);
        // Runs after the root is listed, so locked-later is known but can no longer be read.
        HookSource source(reader, [&] { ::chmod((r + "/locked-later").c_str(), 0); });
        RecordingSink sink;
        RecordingObserver observer;
        Scanner scanner(sink, observer, false);
        FolderTotals totals;
        scanner.ScanFolder(source, 0, totals);
        const auto* locked = sink.byName(r + "/locked-later");
        // The verdict comes back as the return value, 0 for pass, which the parent checks as rc.
        return locked != nullptr && locked->errorCount == 2 && scanner.TotalErrors == 2 ? 0 : 1;
    });
    ::chmod((r + "/locked-later").c_str(), 0755);
    EXPECT_EQ(rc, 0);
}

// A folder record with a fixed probe and the given subfolder count, each file with size 1; nothing
// is read from disk.
FolderRecord folderRecord(const std::string& name, size_t subfolders,
                          const std::vector<std::string>& files = {}) {
    FolderRecord record;
    record.path = name;
    record.probe = ProbedEntry{4096, 1488549909, true, true};
    record.subfolderCount = subfolders;
    for (const std::string& file : files) {
        record.addFile(file, ProbedEntry{1, 1488549909, true, true});
    }
    return record;
}

// ListedSource hands out these four and then runs out while deeper still claims a subfolder, so
// ScanFolder throws Error.
TEST(Faults, WalkEndedByItsReaderKeepsTheRowsStillWaitingForTheirGroup) {
    TempDir dir;
    const std::string snapshot = copyTemplate(dir);
    // The rows of "later" and "deeper" wait for their group when the reader gives out.
    ListedSource source({folderRecord("/r", 2), folderRecord("first", 0, {"f"}),
                         folderRecord("later", 1), folderRecord("deeper", 1)});
    {
        Connection connection;
        connection.setDatabase(snapshot);
        Statement insert(connection, kInsertToFilelistSql);
        Statement update(connection, kUpdateFileSizeSql);
        SnapshotWriter writer(connection, insert, update);
        ScanObserver quiet;
        Scanner scanner(writer, quiet, false);
        FolderTotals totals;
        // Ids: /r 1, first 2, f 3, later 4, deeper 5.
        EXPECT_THROW(scanner.ScanFolder(source, 0, totals), Error);
        // finish after the throw must still write the rows held back, so all five reach the table.
        writer.finish();
        // The last id given out is deeper's 5.
        EXPECT_EQ(scanner.LAstFileID, 5);
        EXPECT_EQ(writer.failedWrites(), 0);
    }
    EXPECT_EQ(queryInt(snapshot, "select count(*) from FILELIST"), 5);
    // deeper's row is named by its full path and points at later, id 4.
    EXPECT_EQ(
        queryInt(snapshot, "select PARENTID from FILELIST where FILENAME = '/r/later/deeper'"), 4);
}

// Makes the first totals write of one folder succeed and every later one fail, and turns the
// commit after that first write into a rollback, so that the batch is written again row by row.
struct TotalsRefusedOnReplay {
    // The folder id whose totals are watched.
    std::int32_t id = 0;
    // Counts calls of refused_totals for that id only; from the second call on, the trigger aborts
    // the update.
    int writes = 0;
    // Set when the commit hook has turned its one commit into a rollback.
    bool commitRefused = false;

    // Both callbacks get this as user data, so the object must outlive connection; the tests
    // declare it outside the connection's scope.
    void install(Connection& connection) {
        sqlite3* db = connection.handle();
        sqlite3_create_function(
            db, "refused_totals", 1, SQLITE_UTF8, this,
            [](sqlite3_context* context, int, sqlite3_value** args) {
                auto* self = static_cast<TotalsRefusedOnReplay*>(sqlite3_user_data(context));
                // The && stops before ++ for other ids, so writes counts only updates of id.
                const bool refuse = sqlite3_value_int(args[0]) == self->id && ++self->writes > 1;
                sqlite3_result_int(context, refuse ? 1 : 0);
            },
            nullptr, nullptr);
        sqlite3_commit_hook(
            db,
            [](void* data) {
                auto* self = static_cast<TotalsRefusedOnReplay*>(data);
                // A nonzero return from SQLite's commit hook turns the commit into a rollback;
                // this happens once, at the first commit after exactly one write of id, forcing
                // the batch to be written again.
                if (self->writes == 1 && !self->commitRefused) {
                    self->commitRefused = true;
                    return 1;
                }
                return 0;
            },
            this);
        // A temp trigger exists only on this connection; raise(abort) makes the refused update
        // fail with "totals refused".
        connection.execute("create temp trigger refuse before update on FILELIST "
                           "when refused_totals(NEW.FILEID) "
                           "begin select raise(abort, 'totals refused'); end");
    }
};

// Ids: R 1, S 2; files f1 (2 bytes), f2 (3), g (1). Each refused id runs sequentially and with
// read ahead.
TEST(Faults, TotalsThatFailWhenABatchIsWrittenAgainCountAsFailedTotals) {
    TempDir dir;
    const std::string r = dir / "R";
    makeFolder(r + "/S/inner");
    writeFile(r + "/S/f1", "12");
    writeFile(r + "/S/f2", "345");
    writeFile(r + "/g", "6");
    struct Case {
        std::int32_t refused; // 2 is S, 1 the chosen folder
        bool readAhead;
    };
    for (const Case& c : {Case{2, false}, Case{2, true}, Case{1, false}, Case{1, true}}) {
        SCOPED_TRACE("refused id " + std::to_string(c.refused) +
                     (c.readAhead ? ", read ahead" : ", sequential"));
        const std::string snapshot =
            copyTemplate(dir, std::to_string(c.refused) + (c.readAhead ? "a" : "s") + ".sqlite3");
        ScanOutcome outcome;
        std::string error;
        // Declared before the connection's block, so it outlives the connection that points at it.
        TotalsRefusedOnReplay fault{c.refused};
        {
            Connection connection;
            connection.setDatabase(snapshot);
            Statement insert(connection, kInsertToFilelistSql);
            Statement update(connection, kUpdateFileSizeSql);
            fault.install(connection);
            ScanObserver quiet;
            try {
                runScan(connection, insert, update, r, quiet, outcome, CommitPolicy(), c.readAhead);
            } catch (const Error& e) {
                error = e.what();
            }
        }
        // commitRefused shows the commit hook fired and the replay happened.
        ASSERT_TRUE(fault.commitRefused) << "the batch was never written again";
        // Not a lost row: the same rules as a totals write that fails at once.
        EXPECT_EQ(outcome.failedWrites, 0);
        auto column = [&](const char* name, const std::string& path) {
            return queryInt(snapshot, std::string("select ") + name +
                                          " from FILELIST where FILENAME = '" + path + "'");
        };
        // Refusing the root's totals ends the scan with the trigger's message, while S, already
        // written in full, shows both its files.
        if (c.refused == 1) {
            EXPECT_NE(error.find("totals refused"), std::string::npos) << error;
            EXPECT_EQ(column("FILECOUNT", r + "/S"), 2);
            continue;
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(column("FILECOUNT", r + "/S"), 1) << "S keeps its first write";
        // S counts as one error in R; R holds only g: one file, 1 byte, no subfolder, so S's 5
        // bytes are left out.
        EXPECT_EQ(column("ERRORCOUNT", r), 1);
        EXPECT_EQ(column("FILECOUNT", r), 1);
        EXPECT_EQ(column("DIRCOUNT", r), 0);
        EXPECT_EQ(column("FILESIZE", r), 1);
        EXPECT_EQ(outcome.counters.errors, 1);
        EXPECT_EQ(outcome.root.errors, 1);
        EXPECT_EQ(outcome.root.bytes, 1);
    }
}

// A batch written again row by row where a child's totals fail on the retry, and then its
// folder's corrected totals are refused as well: that folder counts as failed, so its row
// shows its first write, as the row of any folder whose totals failed; never its earlier
// totals, which hold the child whose row shows no contents.
TEST(Faults, FolderWhoseCorrectedTotalsFailShowsItsFirstWrite) {
    TempDir dir;
    const std::string r = dir / "R";
    makeFolder(r + "/P/C");
    writeFile(r + "/P/C/c1", "1234");
    writeFile(r + "/g", "67");
    // Ids: R 1, P 2, C 3, c1 4, g 5.
    for (const bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead ? "read ahead" : "sequential");
        const std::string snapshot = copyTemplate(dir, readAhead ? "a.sqlite3" : "s.sqlite3");
        ScanOutcome outcome;
        // C, id 3, has its totals refused when the batch is written again.
        TotalsRefusedOnReplay fault{3};
        {
            Connection connection;
            connection.setDatabase(snapshot);
            Statement insert(connection, kInsertToFilelistSql);
            Statement update(connection, kUpdateFileSizeSql);
            fault.install(connection);
            // P's totals once they count C as an error.
            connection.execute("create temp trigger refuse_corrected before update on FILELIST "
                               "when NEW.FILEID = 2 and NEW.ERRORCOUNT > 0 "
                               "begin select raise(abort, 'corrected totals refused'); end");
            ScanObserver quiet;
            // Not wrapped in try: no refusal may end this scan.
            runScan(connection, insert, update, r, quiet, outcome, CommitPolicy(), readAhead);
        }
        ASSERT_TRUE(fault.commitRefused) << "the batch was never written again";
        auto row = [&](const std::string& path) {
            Connection connection;
            connection.setDatabase(snapshot);
            Statement s(connection, "select DIRCOUNT, FILECOUNT, ERRORCOUNT, FILESIZE from "
                                    "FILELIST where FILENAME = :NAME");
            s.setText("NAME", path);
            s.open();
            EXPECT_FALSE(s.eof()) << path;
            return std::make_tuple(s.asInt64(0), s.asInt64(1), s.asInt64(2), s.asInt64(3));
        };
        // A folder's own size from lstat, which the expected first writes carry as FILESIZE.
        auto folderSize = [](const std::string& path) {
            struct stat st {};
            EXPECT_EQ(::lstat(path.c_str(), &st), 0);
            return static_cast<std::int64_t>(st.st_size);
        };
        using Row = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>;
        // C and P each show one file, no errors and their own size, as their first write left
        // them.
        EXPECT_EQ(row(r + "/P/C"), (Row{0, 1, 0, folderSize(r + "/P/C")})) << "C: first write";
        EXPECT_EQ(row(r + "/P"), (Row{0, 1, 0, folderSize(r + "/P")})) << "P: first write";
        // R: g's 2 bytes as its one file, and P as one error; P's contents are not counted.
        EXPECT_EQ(row(r), (Row{0, 1, 1, 2})) << "R: g, and P as one error";
        EXPECT_EQ(outcome.counters.errors, 1);
        EXPECT_EQ(outcome.root.errors, 1);
        EXPECT_EQ(outcome.root.bytes, 2);
        EXPECT_EQ(outcome.failedWrites, 0);
        EXPECT_EQ(integrity(snapshot), "ok");
    }
}

// The batch's transaction gone when a row is about to be written (rolled back by something
// else on the connection): the batch is written again first, and the row being written, a
// long path included, is kept in it as itself, so that a later replay writes each row once.
TEST(Faults, BatchRolledBackBehindTheWritersBackIsWrittenOnceAndWhole) {
    TempDir dir;
    const std::string snapshot = copyTemplate(dir);
    // A 2,000-character path, so the row kept for the replay must hold the full name.
    const std::string longPath = "/" + std::string(2000, 'p');
    {
        Connection connection;
        connection.setDatabase(snapshot);
        Statement insert(connection, kInsertToFilelistSql);
        Statement update(connection, kUpdateFileSizeSql);
        CommitPolicy policy;
        // With these settings the checkpoint leaves the batch's transaction open, as the ASSERT
        // after each checkpoint checks, so each ROLLBACK undoes the batch.
        policy.atCheckpoints = false;
        policy.maxAge = std::chrono::hours(1);
        SnapshotWriter writer(connection, insert, update, policy);
        writer.insertEntry(EntryRow{1, 0, longPath, 1, 0, false, 0});
        writer.checkpoint();
        ASSERT_TRUE(connection.inTransaction());
        // Rolled back outside the writer; the next write must notice and write the batch again
        // first.
        connection.execute("ROLLBACK");
        // FolderTotalsRow{1, 7, 1, 2, 3} ends as FILESIZE 7, DIRCOUNT 1, FILECOUNT 2, ERRORCOUNT
        // 3, per the expected rows below.
        writer.updateTotals(FolderTotalsRow{1, 7, 1, 2, 3});
        writer.insertEntry(EntryRow{2, 1, longPath + "/q", 1, 0, false, 0});
        writer.checkpoint();
        ASSERT_TRUE(connection.inTransaction());
        connection.execute("ROLLBACK");
        // After the second rollback, rows 1 and 2 and row 1's totals must be written again with
        // this one, each still once.
        writer.insertEntry(EntryRow{3, 1, "f", 1, 5, false, 0});
        writer.finish();
        EXPECT_EQ(writer.failedWrites(), 0) << writer.firstError();
    }
    Connection connection;
    connection.setDatabase(snapshot);
    Statement rows(connection, "select FILEID, FILENAME, FILESIZE, DIRCOUNT, FILECOUNT, "
                               "ERRORCOUNT from FILELIST order by FILEID");
    using Row = std::tuple<std::int64_t, std::string, std::int64_t, std::int64_t, std::int64_t,
                           std::int64_t>;
    std::vector<Row> got;
    for (rows.open(); !rows.eof(); rows.next()) {
        got.emplace_back(rows.asInt64(0), rows.asText("FILENAME"), rows.asInt64(2), rows.asInt64(3),
                         rows.asInt64(4), rows.asInt64(5));
    }
    const std::vector<Row> want = {
        {1, longPath, 7, 1, 2, 3}, {2, longPath + "/q", 0, 0, 1, 0}, {3, "f", 5, 0, 1, 0}};
    // Exactly three rows, so none was written twice.
    EXPECT_EQ(got, want);
}

// A folder's totals that come while its row still waits for its group go in with that row:
// one write, the same row as an insert and an update would leave. Totals of a row already
// written are an update, as before.
TEST(Faults, TotalsOfAWaitingRowGoInWithIt) {
    TempDir dir;
    const std::string snapshot = copyTemplate(dir);
    {
        Connection connection;
        connection.setDatabase(snapshot);
        Statement insert(connection, kInsertToFilelistSql);
        Statement update(connection, kUpdateFileSizeSql);
        // Every update of FILELIST is logged with its id, to tell an update from totals that went
        // in with the insert.
        connection.execute("create temp table updates (id integer)");
        connection.execute("create temp trigger counted after update on FILELIST "
                           "begin insert into updates values (NEW.FILEID); end");
        CommitPolicy policy;
        // Neither commits nor flushes at checkpoints.
        policy.atCheckpoints = false;
        policy.flushAtCheckpoints = false;
        SnapshotWriter writer(connection, insert, update, policy);
        writer.insertEntry(EntryRow{1, 0, "/r", 1, 4096, true, 100});
        writer.insertEntry(EntryRow{2, 1, "/r/a", 1, 4096, true, 200});
        writer.insertEntry(EntryRow{3, 2, "f", 1, 5, true, 300});
        // Row 2 still waits, so its totals go into its insert and no update is logged for it.
        writer.updateTotals(FolderTotalsRow{2, 5, 0, 1, 2});
        // Seventy more rows, ids 4 to 73, come before the root's totals; by then row 1 is in the
        // table, so its totals must be an update.
        for (std::int32_t id = 4; id < 4 + 70; ++id) {
            writer.insertEntry(EntryRow{id, 1, "g" + std::to_string(id), 1, 1, false, 0});
        }
        writer.updateTotals(FolderTotalsRow{1, 75, 1, 71, 2});
        writer.finish();
        EXPECT_EQ(writer.failedWrites(), 0);
        Statement updated(connection, "select group_concat(id) from updates");
        updated.open();
        // The log holds only id 1.
        EXPECT_EQ(updated.asText("group_concat(id)"), "1") << "only the row already written";
    }
    auto row = [&](std::int32_t id) {
        Connection connection;
        connection.setDatabase(snapshot);
        Statement s(connection, "select DIRCOUNT, FILECOUNT, FILESIZE, ERRORCOUNT, FILEDATETIME "
                                "from FILELIST where FILEID = :ID");
        s.setInt64("ID", id);
        s.open();
        EXPECT_FALSE(s.eof()) << id;
        return std::make_tuple(s.asInt64(0), s.asInt64(1), s.asInt64(2), s.asInt64(3),
                               s.asInt64(4));
    };
    using Row = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t>;
    // Root: DIRCOUNT 1, FILECOUNT 71, FILESIZE 75, ERRORCOUNT 2 from its totals, and the date 100
    // from its insert.
    EXPECT_EQ(row(1), (Row{1, 71, 75, 2, 100}));
    // Row 2 keeps date 200 from its insert with the totals that went in with it.
    EXPECT_EQ(row(2), (Row{0, 1, 5, 2, 200}));
    EXPECT_EQ(row(3), (Row{0, 1, 5, 0, 300}));
    // 3 + 70 = 73 rows.
    EXPECT_EQ(queryInt(snapshot, "select count(*) from FILELIST"), 73);
}

// Erases (or replaces) the snapshot at the first yield, as another program might.
class Eraser : public ScanObserver {
public:
    Eraser(std::string path, bool replace) : path_(std::move(path)), replace_(replace) {}
    // Acts at the first yield only; done_ keeps later yields from touching the file again.
    void yieldPoint(const ScanCounters&) override {
        if (!done_) {
            done_ = true;
            ::unlink(path_.c_str());
            if (replace_) {
                // A new file at the path, so the scan must not write its rows into it.
                writeFile(path_, "someone else's");
            }
        }
    }

private:
    std::string path_;
    bool replace_;
    bool done_ = false;
};

// 500 files in a: 502 rows with the root and a, and the root's FILECOUNT is 500.
TEST(Faults, SnapshotErasedDuringTheScanIsSavedWithEveryRow) {
    TempDir dir;
    std::string tree = dir / "tree";
    makeFolder(tree + "/a");
    for (int i = 0; i < 500; ++i) {
        writeFile(tree + "/a/f" + std::to_string(i), "x");
    }
    for (bool replace : {false, true}) {
        std::string snapshot = copyTemplate(dir, replace ? "replaced.sqlite3" : "erased.sqlite3");
        Eraser eraser(snapshot, replace);
        Scan scan = scanInto(snapshot, tree, eraser);
        EXPECT_FALSE(scan.threw) << scan.error;
        EXPECT_TRUE(scan.outcome.snapshotLost);
        // When the path holds another file the rows go to a " (recovered)" name next to it; when
        // it was only erased they go back to the same path.
        const std::string saved = replace ? dir / "replaced (recovered).sqlite3" : snapshot;
        EXPECT_EQ(scan.outcome.recoveredTo, saved);
        EXPECT_EQ(queryInt(saved, "select count(*) from FILELIST"), 502);
        EXPECT_EQ(queryInt(saved, "select FILECOUNT from FILELIST where FILEID = 1"), 500);
        EXPECT_NE(lostSnapshotMessage(snapshot, scan.outcome).find("was erased or replaced"),
                  std::string::npos);
        if (replace) {
            // The other file is left as it was.
            EXPECT_EQ(readFile(snapshot), "someone else's");
        }
    }
}

// Each name is made as a file whose content is the name, so FILESIZE must equal the name's length,
// for example 4 for "100%".
TEST(HardTrees, OddNamesAreStoredByteForByte) {
    TempDir dir;
    std::string r = dir / "R";
    const std::vector<std::string> names = {"bad-\xff\xfe-utf8",
                                            "new\nline",
                                            "quote'\"",
                                            "100%",
                                            "%MYDATE%",
                                            "back\\slash",
                                            std::string(255, 'x'),
                                            " leading space",
                                            "tab\there",
                                            "\xe6\x97\xa5\xe6\x9c\xac"};
    for (const std::string& name : names) {
        // "dir-" plus 255 bytes would pass the 255-byte name limit, so folders take the first 200
        // bytes of the name.
        makeFolder(r + "/dir-" + name.substr(0, 200));
        writeFile(r + "/" + name, name);
    }
    std::string snapshot = copyTemplate(dir);
    ScanObserver quiet;
    Scan scan = scanInto(snapshot, r, quiet);
    ASSERT_FALSE(scan.threw) << scan.error;
    EXPECT_EQ(scan.outcome.counters.errors, 0);
    EXPECT_EQ(scan.outcome.failedWrites, 0);
    Connection connection;
    connection.setDatabase(snapshot);
    Statement lookup(connection, "select FILESIZE from FILELIST where FILENAME = :NAME");
    for (const std::string& name : names) {
        // Files are stored by bare name and folders by full path, as the two lookups show.
        lookup.setText("NAME", name);
        lookup.open();
        ASSERT_FALSE(lookup.eof()) << name;
        EXPECT_EQ(lookup.asInt64("FILESIZE"), static_cast<std::int64_t>(name.size()));
        lookup.setText("NAME", r + "/dir-" + name.substr(0, 200));
        lookup.open();
        EXPECT_FALSE(lookup.eof()) << name;
    }
}

// Makes a chain of depth folders named "dd" below root with openat, which no path limit
// stops, and a file at the bottom.
void makeDeepChain(const std::string& root, int depth) {
    makeFolder(root);
    // Each level is opened from its parent's descriptor, so no path longer than one name is ever
    // passed.
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd, "dd", 0755), 0);
        int next = ::openat(fd, "dd", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    // These 3 bytes are the root's FILESIZE in the test below.
    int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(file, "abc", 3), 3);
    ::close(file);
    ::close(fd);
}

// Removes such a chain from the bottom up, again with descriptors only.
void removeDeepChain(const std::string& root, int depth) {
    // Opens every level at once, depth + 1 descriptors, before removing anything.
    std::vector<int> fds{::open(root.c_str(), O_RDONLY | O_DIRECTORY)};
    for (int i = 0; i < depth; ++i) {
        fds.push_back(::openat(fds.back(), "dd", O_RDONLY | O_DIRECTORY));
    }
    ::unlinkat(fds.back(), "bottom", 0);
    // From the bottom up: close level i, then remove it from level i - 1.
    for (int i = depth; i > 0; --i) {
        ::close(fds[static_cast<size_t>(i)]);
        ::unlinkat(fds[static_cast<size_t>(i - 1)], "dd", AT_REMOVEDIR);
    }
    ::close(fds[0]);
}

TEST(HardTrees, TreeDeeperThanThePathLimitIsWalkedWhole) {
    TempDir dir;
    const int depth = 2500; // paths of 7,500 characters and more
    std::string r = dir / "deep";
    makeDeepChain(r, depth);
    for (bool readAhead : {false, true}) {
        std::string snapshot = copyTemplate(dir, readAhead ? "ahead.sqlite3" : "seq.sqlite3");
        ScanObserver quiet;
        Scan scan = scanInto(snapshot, r, quiet, readAhead);
        ASSERT_FALSE(scan.threw) << scan.error;
        EXPECT_EQ(scan.outcome.counters.errors, 0);
        // The root and 2,500 chain folders; the rows add the bottom file, 2,502 in all.
        EXPECT_EQ(scan.outcome.counters.dirs, depth + 1);
        EXPECT_EQ(queryInt(snapshot, "select count(*) from FILELIST"), depth + 2);
        EXPECT_EQ(queryInt(snapshot, "select DIRCOUNT from FILELIST where FILEID = 1"), depth);
        EXPECT_EQ(queryInt(snapshot, "select FILESIZE from FILELIST where FILEID = 1"), 3);
        // Each level adds "/dd", 3 characters, so the deepest path passes 7,500.
        EXPECT_GT(queryInt(snapshot, "select max(length(FILENAME)) from FILELIST"), 7500);
    }
    removeDeepChain(r, depth);
}

TEST(HardTrees, FolderWithFiftyThousandEntries) {
    TempDir dir;
    std::string r = dir / "wide";
    makeFolder(r);
    const int count = 50000;
    // Empty files made with openat in the folder's descriptor.
    int fd = ::open(r.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < count; ++i) {
        int file = ::openat(fd, ("f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
        ::close(file);
    }
    ::close(fd);
    std::string snapshot = copyTemplate(dir);
    ScanObserver quiet;
    Scan scan = scanInto(snapshot, r, quiet);
    ASSERT_FALSE(scan.threw) << scan.error;
    EXPECT_EQ(scan.outcome.counters.files, count);
    // All 50,000 are children of the root, id 1.
    EXPECT_EQ(queryInt(snapshot, "select count(*) from FILELIST where PARENTID = 1"), count);
}

} // namespace

// Rows whose ids continue the table's last one go in without their id; every other row keeps
// the id it was given, whatever the table holds already and wherever the ids jump.
TEST(Faults, EveryRowKeepsItsIdWhateverTheTableHolds) {
    struct Case {
        const char* what;
        std::int32_t alreadyThere; // a row with this id before the writer starts, or 0
        std::vector<std::pair<std::int32_t, std::int32_t>> ranges; // ids first..last, in turn
    };
    const Case cases[] = {
        {"consecutive from 1", 0, {{1, 300}}},
        {"a higher id already in the table", 5000, {{1, 300}}},
        {"a lower id already in the table", 1, {{2, 300}}},
        {"a gap", 0, {{1, 40}, {50, 300}}},
        {"ids going back", 0, {{100, 200}, {1, 99}, {201, 260}}},
    };
    // Each case starts from a fresh template.
    for (const Case& c : cases) {
        TempDir dir;
        const std::string snapshot = copyTemplate(dir);
        std::vector<std::int32_t> ids;
        {
            Connection connection;
            connection.setDatabase(snapshot);
            // A row put in directly before the writer starts, with only id, parent and name.
            if (c.alreadyThere != 0) {
                const std::string sql =
                    "insert into FILELIST (FILEID, PARENTID, FILENAME) values (" +
                    std::to_string(c.alreadyThere) + ", 0, 'n" + std::to_string(c.alreadyThere) +
                    "')";
                connection.execute(sql.c_str());
                ids.push_back(c.alreadyThere);
            }
            Statement insert(connection, kInsertToFilelistSql);
            Statement update(connection, kUpdateFileSizeSql);
            SnapshotWriter writer(connection, insert, update);
            std::vector<std::string> names;
            for (const auto& [first, last] : c.ranges) {
                for (std::int32_t id = first; id <= last; ++id) {
                    ids.push_back(id);
                    names.push_back("n" + std::to_string(id));
                    // Runs of files of one folder, with a folder row every 70.
                    const bool folder = id % 70 == 0;
                    // Worked: id 140 is a folder row (140 % 70 == 0), parent 1, size 140, no date
                    // since 140 % 3 == 2; id 210 also has date 2100.
                    writer.insertEntry(EntryRow{id, id / 100, names.back(), folder ? 0 : 1, id,
                                                id % 3 == 0, id * 10});
                }
            }
            writer.finish();
            EXPECT_EQ(writer.failedWrites(), 0) << c.what;
        }
        // The count includes the row already there, for example 301 for the case with 5000.
        EXPECT_EQ(queryInt(snapshot, "select count(*) from FILELIST"),
                  static_cast<std::int64_t>(ids.size()))
            << c.what;
        for (std::int32_t id : ids) {
            // The row put in directly lacks the writer's columns, so it is only counted.
            if (id == c.alreadyThere) {
                continue;
            }
            const std::string where = " from FILELIST where FILEID = " + std::to_string(id) +
                                      " and FILENAME = 'n" + std::to_string(id) + "'";
            // Exactly one row must match id, name and every column as written, so a row stored
            // under another id fails here.
            ASSERT_EQ(
                queryInt(snapshot, "select count(*)" + where +
                                       " and PARENTID = " + std::to_string(id / 100) +
                                       " and FILESIZE = " + std::to_string(id) +
                                       " and FILECOUNT = " + (id % 70 == 0 ? "0" : "1") +
                                       " and DIRCOUNT = 0 and ERRORCOUNT = 0 and " +
                                       (id % 3 == 0 ? "FILEDATETIME = " + std::to_string(id * 10)
                                                    : std::string("FILEDATETIME is null"))),
                1)
                << c.what << ", id " << id;
        }
    }
}
