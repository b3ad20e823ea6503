// The snapshot database: connection, statements and the batched writer.
#include "TestSupport.h"

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "store/Connection.h"
#include "store/SnapshotStatements.h"
#include "store/SnapshotWriter.h"
#include "store/Statement.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>

#include <optional>
#include <stdexcept>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Test helper holding a connection and the four statements that scans and the browser use; the
// constructor only sets the path, and connecting happens when a statement first runs.
struct Snapshot {
    explicit Snapshot(const std::string& path) { connection.setDatabase(path); }

    // date: seconds on the local clock; 1488549909 is 2017-03-03 14:05:09.
    void insert(std::int32_t id, std::int32_t parent, const std::string& name, std::int64_t size,
                const std::optional<std::int64_t>& date = 1488549909) {
        // Every column is bound by name on each call, so rows never carry values left over from
        // the previous insert; FILECOUNT is always 1 and DIRCOUNT 0.
        insertStmt.setInt32("FILEID", id);
        insertStmt.setInt32("PARENTID", parent);
        insertStmt.setText("FILENAME", name);
        insertStmt.setInt32("FILECOUNT", 1);
        insertStmt.setInt32("DIRCOUNT", 0);
        insertStmt.setInt32("ERRORCOUNT", 0);
        insertStmt.setInt64("FILESIZE", size);
        // With no date the column is stored as NULL, which readers see through isNull.
        if (date) {
            insertStmt.setInt64("FILEDATETIME", *date);
        } else {
            insertStmt.setNull("FILEDATETIME");
        }
        insertStmt.execute();
    }

    // Opens the children statement as the browser does.
    void children(std::int64_t parent, const std::string& trimPath) {
        // Closing first ends the previous run, so the statement can be bound and opened again.
        query.close();
        query.setInt32("PARENTID", static_cast<std::int32_t>(parent));
        query.setText("TRIMPATH", trimPath);
        query.open();
    }

    // The connection is declared before the statements so it is constructed before them and
    // destroyed after them, since each statement is built on it.
    Connection connection;
    Statement insertStmt{connection, kInsertToFilelistSql};
    Statement update{connection, kUpdateFileSizeSql};
    Statement byId{connection, kSelectByIdSql};
    Statement query{connection, kChildrenSql};
};

// countRows opens its own connection; because connections use exclusive locking, callers close the
// writing connection before calling it.
std::int64_t countRows(const std::string& path) {
    Connection c;
    c.setDatabase(path);
    Statement s(c, "select count(*) as N from FILELIST");
    s.open();
    return s.asInt64("N");
}

TEST(Store, FolderRowIsWrittenThenTotalsReplaceIt) {
    TempDir dir;
    Snapshot snap(copyTemplate(dir));
    // The folder row starts with size 4096, and the update then overwrites its totals with zeros.
    snap.insert(1, 0, "/data/empty", 4096);
    snap.update.setInt32("FILEID", 1);
    snap.update.setInt64("FILESIZE", 0);
    snap.update.setInt32("DIRCOUNT", 0);
    snap.update.setInt32("FILECOUNT", 0);
    snap.update.setInt32("ERRORCOUNT", 0);
    snap.update.execute();

    snap.byId.setInt32("FILEID", 1);
    snap.byId.open();
    ASSERT_FALSE(snap.byId.eof());
    EXPECT_EQ(snap.byId.asText("FILENAME"), "/data/empty");
    EXPECT_EQ(snap.byId.asInt64("PARENTID"), 0);
    // The same stored zeros read back as a float, as text ("0") and as integers.
    EXPECT_EQ(snap.byId.asFloat("FILESIZE"), 0.0);
    EXPECT_EQ(snap.byId.asText("FILECOUNT"), "0");
    EXPECT_EQ(snap.byId.asInt64("DIRCOUNT"), 0);
    EXPECT_EQ(snap.byId.asInt64("ERRORCOUNT"), 0);
}

TEST(Store, LookupsThatFindNothingAreAtTheirEnd) {
    TempDir dir;
    Snapshot snap(copyTemplate(dir));
    snap.insert(1, 0, "/r", 0);
    snap.insert(2, 1, "/r/empty", 0);
    snap.insert(3, 1, "file.txt", 10);
    // Ids 0, 4 and -1 match no row, so each lookup is at its end right after open.
    for (std::int32_t id : {0, 4, -1}) {
        snap.byId.setInt32("FILEID", id);
        snap.byId.open();
        EXPECT_TRUE(snap.byId.eof()) << id;
    }
    // Id 2 is an empty folder, 3 is a file, and 99 does not exist; none of them has children.
    for (std::int32_t id : {2, 3, 99}) {
        snap.children(id, "x");
        EXPECT_TRUE(snap.query.eof()) << id;
    }
    snap.children(1, "/r");
    EXPECT_FALSE(snap.query.eof());
}

// The row is written under Tokyo time and read under New York time, and the expected text is the
// same; this holds because the stored value is seconds on the local clock and is formatted with no
// zone shift.
TEST(Store, FileDateGivesBackTheWrittenTextInAnyTimeZone) {
    TempDir dir;
    std::string path = copyTemplate(dir);
    {
        ScopedTimeZone tz("Asia/Tokyo");
        Snapshot snap(path);
        snap.insert(1, 0, "/r", 0);
        snap.insert(2, 1, "dated", 1, 1488549909);
        snap.insert(3, 1, "undated", 1, std::nullopt);
    }
    ScopedTimeZone tz("America/New_York");
    Snapshot snap(path);
    snap.children(1, "/r");
    std::vector<std::pair<std::string, std::optional<std::string>>> seen;
    for (; !snap.query.eof(); snap.query.next()) {
        std::optional<std::string> date;
        if (!snap.query.isNull("FILEDATE")) {
            date = snap.query.asText("FILEDATE");
        }
        seen.emplace_back(snap.query.asText("FILENAME"), date);
    }
    using Row = std::pair<std::string, std::optional<std::string>>;
    EXPECT_EQ(seen,
              (std::vector<Row>{{"dated", "2017-03-03 14:05:09"}, {"undated", std::nullopt}}));
}

// FIXEDNAME drops the trim path prefix, with or without a trailing slash, keeps names that do not
// start with it, and cuts at 30 characters rather than bytes: 40 two-byte letters become 30
// letters, which is 60 bytes.
TEST(Store, FixedNameTrimsTheParentPathAndCutsAtThirtyCharacters) {
    struct Case {
        std::string trimPath;
        std::string fileName;
        std::string expected;
    };
    std::string longUmlauts;
    for (int i = 0; i < 40; ++i) {
        longUmlauts += "\xC3\xA4"; // ä
    }
    std::string umlauts30;
    for (int i = 0; i < 30; ++i) {
        umlauts30 += "\xC3\xA4";
    }
    const std::vector<Case> cases = {
        {"/", "/usr", "usr"},
        {"/home/ann", "/home/ann/music", "music"},
        {"/home/ann/", "/home/ann/music", "music"},
        {"/home/ann", "notes.txt", "notes.txt"},
        {"/home/ann", "/home/ann/" + std::string(40, 'x'), std::string(30, 'x')},
        {"/home/ann", std::string(35, 'y') + ".txt", std::string(30, 'y')},
        {"/home/ann", "/home/ann/" + longUmlauts, umlauts30},
        {"/other", "/home/ann/b", "/home/ann/b"},
    };
    TempDir dir;
    Snapshot snap(copyTemplate(dir));
    // Root row 1; each case's row is inserted as its child and read back through the children
    // statement.
    snap.insert(1, 0, "/", 0);
    int id = 2;
    for (const Case& c : cases) {
        snap.insert(id, 1, c.fileName, 0);
        snap.children(1, c.trimPath);
        std::string fixed;
        for (; !snap.query.eof(); snap.query.next()) {
            // Only this case's row is taken, picked by id, in case rows from earlier cases are
            // still listed.
            if (snap.query.asInt64("FILEID") == id) {
                fixed = snap.query.asText("FIXEDNAME");
            }
        }
        EXPECT_EQ(fixed, c.expected) << c.trimPath << " | " << c.fileName;
        // Park the row under another parent so that the next case reads its own row only.
        Statement park(snap.connection, "update FILELIST set PARENTID = 0 where FILEID = :ID");
        park.setInt32("ID", id);
        park.execute();
        ++id;
    }
}

TEST(Store, SizesAboveFourGibibytesRoundTrip) {
    TempDir dir;
    Snapshot snap(copyTemplate(dir));
    // 5·2^32 + 123 = 21,474,836,603, above 4 GiB so that a 32-bit truncation would show; being
    // below 2^53, it is also exact as a double.
    const std::int64_t big = (std::int64_t{5} << 32) + 123;
    snap.insert(1, 0, "/r", 0);
    snap.insert(2, 1, "big.iso", big);
    snap.children(1, "/r");
    ASSERT_FALSE(snap.query.eof());
    EXPECT_EQ(snap.query.asInt64("FILESIZE"), big);
    EXPECT_EQ(snap.query.asFloat("FILESIZE"), static_cast<double>(big));
}

// Each statement connects on demand to whichever file is set when it runs: after close and
// setDatabase(second), nothing is connected until the next insert, and each file ends up with one
// row.
TEST(Store, StatementsConnectOnDemandToTheFileSetAtThatMoment) {
    TempDir dir;
    std::string first = copyTemplate(dir, "first.sqlite3");
    std::string second = copyTemplate(dir, "second.sqlite3");
    Snapshot snap(first);
    snap.insert(1, 0, "/a", 0);
    EXPECT_TRUE(snap.connection.connected());
    snap.connection.close();
    snap.connection.setDatabase(second);
    EXPECT_FALSE(snap.connection.connected());
    snap.insert(1, 0, "/b", 0);
    EXPECT_TRUE(snap.connection.connected());
    snap.connection.close();
    EXPECT_EQ(countRows(first), 1);
    EXPECT_EQ(countRows(second), 1);
}

TEST(Store, ClosingTheConnectionClosesOpenStatements) {
    TempDir dir;
    Snapshot snap(copyTemplate(dir));
    snap.insert(1, 0, "/r", 0);
    snap.insert(2, 1, "f", 0);
    snap.children(1, "/r");
    snap.byId.setInt32("FILEID", 1);
    snap.byId.open();
    ASSERT_FALSE(snap.query.eof());
    // Closing the connection leaves both open statements closed and at their end, and reading a
    // column then throws.
    snap.connection.close();
    EXPECT_FALSE(snap.query.isOpen());
    EXPECT_TRUE(snap.query.eof());
    EXPECT_FALSE(snap.byId.isOpen());
    EXPECT_THROW(snap.query.asText("FILENAME"), Error);
    // The file is free again: another connection can take its exclusive lock.
    EXPECT_EQ(countRows(snap.connection.database()), 2);
}

TEST(Store, EveryConnectSetsThePragmas) {
    TempDir dir;
    Snapshot snap(copyTemplate(dir));
    for (int round = 0; round < 2; ++round) {
        snap.connection.close();
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"cache_size", "-2048"},    {"locking_mode", "exclusive"}, {"synchronous", "0"},
            {"journal_mode", "delete"}, {"foreign_keys", "1"},         {"trusted_schema", "0"}};
        for (const auto& [pragma, value] : expected) {
            Statement s(snap.connection, "PRAGMA " + pragma);
            s.open();
            ASSERT_FALSE(s.eof());
            // In SQLite, cache_size -2048 means 2048 KiB and synchronous 0 means off.
            EXPECT_EQ(std::string(s.asTextView(0)), value) << pragma;
        }
    }
}

TEST(Store, BadFilesGiveAnErrorWithTheDatabaseMessage) {
    TempDir dir;
    struct Case {
        std::string name;
        std::optional<std::string> content; // nothing: no file at all
        std::string message;
    };
    // 4096 bytes of text are rejected by SQLite itself; an empty file opens as an empty database,
    // so the error names the missing table; a missing file is named in the error.
    const std::vector<Case> cases = {
        {"text.sqlite3", std::string(4096, 'x'), "file is not a database"},
        {"zero.sqlite3", std::string(), "no such table: FILELIST"},
        // No statement ever makes a file: the missing one is named and stays missing.
        {"missing.sqlite3", std::nullopt, dir / "missing.sqlite3: No such file or directory"},
    };
    // Both modes are tried; the second setDatabase replaces the mode the Snapshot constructor set.
    for (const Connection::Mode mode : {Connection::Mode::Write, Connection::Mode::ReadOnly}) {
        for (const Case& c : cases) {
            std::string path = dir / c.name;
            if (c.content) {
                writeFile(path, *c.content);
            }
            Snapshot snap(path);
            snap.connection.setDatabase(path, mode);
            try {
                snap.byId.setInt32("FILEID", 1);
                snap.byId.open();
                ADD_FAILURE() << c.name << " opened";
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                    << c.name << ": " << e.what();
            }
            // A write through the same connection must also fail.
            EXPECT_THROW(snap.insert(1, 0, "/r", 0), Error) << c.name;
        }
    }
    // No statement created the missing file in either mode.
    EXPECT_FALSE(probePath(dir / "missing.sqlite3"));
    // A database without the table: connecting works, the statement fails.
    std::string other = dir / "other.sqlite3";
    // This file has a different table: connecting succeeds, and only the insert into FILELIST
    // fails.
    runSql(other, "create table SOMETHING (X)");
    Snapshot snap(other);
    snap.connection.connect();
    EXPECT_THROW(snap.insert(1, 0, "/r", 0), Error);
}

TEST(Store, NoDatabaseSetIsAnError) {
    Connection c;
    Statement s(c, kSelectByIdSql);
    EXPECT_THROW(s.open(), Error);
    // A failed open with no path leaves the connection unconnected.
    EXPECT_FALSE(c.connected());
}

TEST(Store, UnknownParameterOrColumnIsAnError) {
    TempDir dir;
    Snapshot snap(copyTemplate(dir));
    snap.insert(1, 0, "/r", 0);
    snap.byId.setInt32("FILEID", 1);
    snap.byId.open();
    EXPECT_THROW(snap.byId.asText("NOSUCHCOLUMN"), Error);
    Statement s(snap.connection, kSelectByIdSql);
    // Setting an unknown parameter is accepted; the error comes when the statement opens.
    s.setInt32("NOSUCH", 1);
    EXPECT_THROW(s.open(), Error);
}

// ---- Browsing a file that already exists -------------------------------------------------

const char* const kTable = "create table FILELIST (FILEID INTEGER PRIMARY KEY, PARENTID, "
                           "FILENAME, DIRCOUNT, FILECOUNT, FILESIZE, ERRORCOUNT, FILEDATETIME);";

// The rows of the root's children as the browser reads them.
std::int64_t browseChildren(Connection& connection, std::int64_t parent = 1) {
    // A fresh statement on each call, stepped to its end while counting rows, with trim path "/r".
    Statement children(connection, kChildrenSql);
    children.setInt64("PARENTID", parent);
    children.setText("TRIMPATH", "/r");
    std::int64_t rows = 0;
    for (children.open(); !children.eof(); children.next()) {
        ++rows;
    }
    return rows;
}

// Every file in dir with its bytes: what browsing must leave exactly as it found.
// Hostile files: whatever FILELIST is, reading it is bounded before any statement runs.
TEST(Browse, OnlyATableOfStoredRowsIsOpened) {
    struct Case {
        std::string name;
        std::string sql;
        std::string says;
    };
    // Table T gives the view of huge names one real root row to build on.
    const std::string rows = "insert into T values (1, 0, '/r', 0, 0, 0, 0, 0);";
    const std::string t = "create table T (FILEID, PARENTID, FILENAME, DIRCOUNT, FILECOUNT, "
                          "FILESIZE, ERRORCOUNT, FILEDATETIME);" +
                          rows;
    // Each case makes FILELIST something whose reading could be unbounded: an endless recursive
    // view, a view of 200-million-character names, an fts5 virtual table, a generated column whose
    // cheap expression is swapped for a huge one through writable_schema, and a lower-case view,
    // since table names match regardless of case.
    const std::vector<Case> cases = {
        {"endless view",
         "create view FILELIST as with recursive c(x) as (select 1 union all select x + 1 "
         "from c) select x as FILEID, x - 1 as PARENTID, 'n' as FILENAME, 0 as DIRCOUNT, "
         "0 as FILECOUNT, 0 as FILESIZE, 0 as ERRORCOUNT, 0 as FILEDATETIME from c;",
         "(it is a view)"},
        {"view of huge names",
         t + "create view FILELIST as select FILEID, PARENTID, printf('%.*c', 200000000, 'x') "
             "as FILENAME, DIRCOUNT, FILECOUNT, FILESIZE, ERRORCOUNT, FILEDATETIME from T "
             "union all select 2, 1, printf('%.*c', 200000000, 'y'), 0, 1, 1, 0, 0;",
         "(it is a view)"},
        {"virtual table",
         "create virtual table FILELIST using fts5(FILEID, PARENTID, FILENAME, DIRCOUNT, "
         "FILECOUNT, FILESIZE, ERRORCOUNT, FILEDATETIME);",
         "(it is a virtual table)"},
        {"name computed when read",
         "create table FILELIST (FILEID INTEGER PRIMARY KEY, PARENTID, DIRCOUNT, FILECOUNT, "
         "FILESIZE, ERRORCOUNT, FILEDATETIME, FILENAME AS ('n'));"
         "insert into FILELIST (FILEID, PARENTID) values (1, 0), (2, 1);"
         // Made as a hostile file is: the cheap column of the inserts swapped afterwards.
         "pragma writable_schema = on; update sqlite_schema set sql = replace(sql, '''n''', "
         "'printf(''%.*c'', 200000000, ''x'')') where name = 'FILELIST';",
         "(its column FILENAME is computed when read)"},
        {"lower-case name", "create view filelist as select 1 as FILEID;", "(it is a view)"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir / (c.name + ".sqlite3");
        // runSql builds the file over a connection of its own before the browser's connection
        // opens it.
        runSql(path, c.sql);
        Connection connection;
        connection.setDatabase(path, Connection::Mode::ReadOnly);
        try {
            browseChildren(connection);
            ADD_FAILURE() << c.name << " was read";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      path + " is not a snapshot: its FILELIST is not a table of stored rows " +
                          c.says);
        }
        // The check refuses before any connection is kept open.
        EXPECT_FALSE(connection.connected()) << c.name;
    }
    // A column stored when written is read like any other.
    const std::string stored = dir / "stored.sqlite3";
    // A STORED generated column is accepted: only columns computed when read are refused, and the
    // one child /r/a is browsed.
    runSql(stored, "create table FILELIST (FILEID INTEGER PRIMARY KEY, PARENTID, "
                   "FILENAME, DIRCOUNT, FILECOUNT, FILESIZE, ERRORCOUNT, "
                   "FILEDATETIME, SHOWN AS (FILENAME || '!') STORED);"
                   "insert into FILELIST (FILEID, PARENTID, FILENAME) values "
                   "(1, 0, '/r'), (2, 1, '/r/a');");
    Connection connection;
    connection.setDatabase(stored, Connection::Mode::ReadOnly);
    EXPECT_EQ(browseChildren(connection), 1);
}

TEST(Browse, EveryStatementsWorkIsBounded) {
    TempDir dir;
    const std::string path = dir / "small.sqlite3";
    std::string sql = kTable;
    // A root and 1000 children named /r/f1 to /r/f1000.
    sql += "insert into FILELIST values (1, 0, '/r', 0, 0, 0, 0, 0);"
           "insert into FILELIST select x + 1, 1, '/r/f' || x, 0, 1, x, 0, 0 from "
           "(with recursive c(x) as (select 1 union all select x + 1 from c where x < 1000) "
           "select x from c);";
    runSql(path, sql);
    {
        // The default bound stops an endless statement, with a message that says why.
        Connection connection;
        connection.setDatabase(path, Connection::Mode::ReadOnly);
        Statement endless(connection, "with recursive c(x) as (select 1 union all select x + 1 "
                                      "from c) select count(*) from c");
        try {
            endless.open();
            ADD_FAILURE() << "an endless statement ended";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      path + ": a statement was stopped after more work than any snapshot of "
                             "this size needs; the file is damaged or was made to hang the "
                             "program");
        }
        // The connection goes on: the next statement has its own budget.
        EXPECT_EQ(browseChildren(connection), 1000);
    }
    // The bound is per run of a statement: about 20 steps a child, 1,000 children.
    {
        Connection tight;
        // About 20 steps for each of 1000 children is roughly 20,000, so a limit of 5000 stops the
        // browse, while 100,000 is enough.
        tight.setWorkLimit(5000);
        tight.setDatabase(path, Connection::Mode::ReadOnly);
        EXPECT_THROW(browseChildren(tight), Error);
        tight.close();
        tight.setWorkLimit(100000);
        Statement children(tight, kChildrenSql);
        children.setInt64("PARENTID", 1);
        children.setText("TRIMPATH", "/r");
        // Twenty runs of one statement each read 1000 rows, so the budget restarts on every open
        // instead of adding up.
        for (int run = 0; run < 20; ++run) {
            int rows = 0;
            for (children.open(); !children.eof(); children.next()) {
                ++rows;
            }
            ASSERT_EQ(rows, 1000) << run;
        }
    }
    // The scan's own writes are never cut.
    Connection writer;
    // A limit of 1000 is far below what inserting 20,000 rows takes, yet the write connection
    // finishes the insert.
    writer.setWorkLimit(1000);
    writer.setDatabase(path);
    Statement many(writer, "insert into FILELIST select x + 2000, 1, 'g', 0, 1, 0, 0, 0 from "
                           "(with recursive c(x) as (select 1 union all select x + 1 from c "
                           "where x < 20000) select x from c)");
    EXPECT_NO_THROW(many.execute());
}

// A snapshot of a million children in one folder is read whole within the default bound,
// even with the smallest rows a file can hold.
TEST(Browse, AFolderOfAMillionChildrenIsReadWhole) {
    TempDir dir;
    const std::string path = dir / "million.sqlite3";
    // The other columns stay NULL and FILEID is assigned by the primary key, which gives the
    // smallest rows; the index on PARENTID serves the children lookup.
    runSql(path, std::string(kTable) +
                     "create index P on FILELIST (PARENTID);"
                     "insert into FILELIST values (1, 0, '/r', 0, 0, 0, 0, 0);"
                     "insert into FILELIST (PARENTID) select 1 from (with recursive "
                     "c(x) as (select 1 union all select x + 1 from c where "
                     "x < 1000000) select x from c);");
    Connection connection;
    connection.setDatabase(path, Connection::Mode::ReadOnly);
    EXPECT_EQ(browseChildren(connection), 1000000);
}

// No value can outgrow the bound, however a statement makes it; memory stays small.
TEST(Browse, NoValueOutgrowsTheLengthBound) {
    TempDir dir;
    const std::string path = copyTemplate(dir);
    for (const Connection::Mode mode : {Connection::Mode::Write, Connection::Mode::ReadOnly}) {
        Connection connection;
        connection.setDatabase(path, mode);
        // The first expression asks for 200,000,000 bytes directly; in the second, hex turns
        // 5,000,000 bytes into 10,000,000 characters and replace doubles them to 20,000,000, above
        // 16 MiB (16,777,216).
        for (const char* sql : {"select length(zeroblob(200000000))",
                                "select length(replace(hex(zeroblob(5000000)), '0', '00'))"}) {
            Statement huge(connection, sql);
            try {
                huge.open();
                ADD_FAILURE() << sql << " made its value";
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()),
                          "string or blob too big (a snapshot holds no value over 16 MiB)");
            }
        }
        // Paths far past the system's own limits still fit.
        Statement longPath(connection, "select length(hex(zeroblob(2000000)))");
        longPath.open();
        EXPECT_EQ(longPath.asInt64(0), 4000000);
    }
}

// Browsing leaves a file made elsewhere exactly as it was: no checkpoint, no header change,
// nothing left beside it.
TEST(Browse, AWriteAheadLogSnapshotStaysAsItWas) {
    TempDir dir;
    const std::string path = dir / "wal.sqlite3";
    runSql(path, std::string("pragma journal_mode = wal;") + kTable +
                     "insert into FILELIST values (1, 0, '/r', 0, 2, 2, 0, 0);"
                     "insert into FILELIST values (2, 1, '/r/a', 0, 1, 1, 0, 0);"
                     "insert into FILELIST values (3, 1, 'b', 0, 1, 1, 0, 0);");
    // folderContent maps each file name to its bytes; a single file means runSql left no -wal or
    // -shm beside it.
    const auto before = folderContent(dir.path());
    ASSERT_EQ(before.size(), 1u);
    // Byte 18 of an SQLite header is the write version, and 2 marks write-ahead-log mode.
    ASSERT_EQ(before.at("wal.sqlite3")[18], 2) << "not in write-ahead-log mode";
    {
        Connection connection;
        connection.setDatabase(path, Connection::Mode::ReadOnly);
        EXPECT_EQ(browseChildren(connection), 2);
        EXPECT_EQ(folderContent(dir.path()), before); // also while it is open
        Statement write(connection, "insert into FILELIST values (9, 1, 'x', 0, 1, 1, 0, 0)");
        // A read-only connection refuses writes.
        EXPECT_THROW(write.execute(), Error);
    }
    EXPECT_EQ(folderContent(dir.path()), before);

    // Changes still in the log of a program that has the file open: said, nothing touched.
    sqlite3* other = nullptr;
    // A plain SQLite connection inserts and stays open, so its change sits in the -wal file
    // without a checkpoint.
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "insert into FILELIST values (4, 1, 'c', 0, 1, 1, 0, 0)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    const auto pending = folderContent(dir.path());
    ASSERT_GT(pending.at("wal.sqlite3-wal").size(), 0u);
    {
        Connection connection;
        connection.setDatabase(path, Connection::Mode::ReadOnly);
        try {
            // connect refuses the file and names its -wal; the folder, log included, must stay
            // byte for byte the same.
            connection.connect();
            ADD_FAILURE() << "opened with changes pending in its log";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(path + "-wal holds changes"), std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(folderContent(dir.path()), pending);
    // Closing the other connection lets SQLite checkpoint its log before the folder is removed.
    sqlite3_close(other);
}

// A snapshot on read-only storage opens, in either journal mode: as an unprivileged user
// with the file and its folder read-only, and on a read-only mount where one can be made.
TEST(Browse, ReadOnlySnapshotsOpen) {
    for (const bool wal : {false, true}) {
        for (const bool mount : {false, true}) {
            SCOPED_TRACE(std::string(wal ? "write-ahead log" : "rollback journal") +
                         (mount ? ", read-only mount" : ", read-only file and folder"));
            TempDir dir;
            const std::string path = dir / "snap.sqlite3";
            runSql(path, std::string(wal ? "pragma journal_mode = wal;" : "") + kTable +
                             "insert into FILELIST values (1, 0, '/r', 0, 1, 1, "
                             "0, 0), (2, 1, 'a', 0, 1, 1, 0, 0);");
            const auto before = folderContent(dir.path());
            // The folder is 0555 for the unprivileged case; for the mount case it stays 0755,
            // because the read-only mount alone must stop writes.
            ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
            ASSERT_EQ(::chmod(dir.path().c_str(), mount ? 0755 : 0555), 0);
            // inChild runs the lambda in a child process and returns its exit code; the child
            // makes a mount namespace, keeps its mounts private, binds the folder onto itself and
            // remounts it read-only, and returns 77 if any step fails.
            const int code = inChild([&] {
                if (mount) {
                    if (::unshare(CLONE_NEWNS) != 0 ||
                        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                        ::mount(dir.path().c_str(), dir.path().c_str(), nullptr, MS_BIND,
                                nullptr) != 0 ||
                        ::mount(nullptr, dir.path().c_str(), nullptr,
                                MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
                        return 77;
                    }
                } else {
                    // Without a mount the child drops to nobody, since root can write regardless
                    // of file modes.
                    dropToNobody();
                }
                Connection connection;
                connection.setDatabase(path, Connection::Mode::ReadOnly);
                // Exit code 0 only when the one child of /r is read.
                return browseChildren(connection) == 1 ? 0 : 1;
            });
            if (code == 77) {
                continue; // no mounting here
            }
            EXPECT_EQ(code, 0);
            ::chmod(dir.path().c_str(), 0755);
            // Neither journal mode left a file behind or changed a byte.
            EXPECT_EQ(folderContent(dir.path()), before);
        }
    }
}

// A program that stopped in the middle of writing a snapshot (as a scan that is killed
// does) leaves a journal: the last completed state is put back where the file can be
// written, and where it cannot, the message says what is wrong.
TEST(Browse, AnUnfinishedWriteIsUndoneOrNamed) {
    TempDir dir;
    const std::string path = copyTemplate(dir);
    {
        // Root and "kept" are committed in their own scope before the unfinished write starts.
        Snapshot snap(path);
        snap.insert(1, 0, "/r", 0);
        snap.insert(2, 1, "kept", 1);
    }
    // In a child, 3000 rows of 300-byte names go into an open transaction with a two-page cache,
    // so pages spill into the file before any commit; _exit runs no destructors, so no rollback
    // happens and the journal stays.
    const int code = inChild([&] {
        Snapshot snap(path);
        snap.connection.execute("PRAGMA cache_size = 2; BEGIN");
        for (int i = 0; i < 3000; ++i) {
            snap.insert(10 + i, 1, std::string(300, 'u'), 1);
        }
        ::_exit(0); // no commit, no rollback: the journal stays
        return 1;
    });
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(probePath(path + "-journal"));
    const std::string halfWritten = readFile(path);
    const std::string journal = readFile(path + "-journal");

    // Read-only here: nothing changes, and the message names the journal.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    // As nobody, with the file and folder read-only, the journal cannot be rolled back; exit code
    // 0 means the error names it, 2 means another message, 1 means no error.
    const int refused = inChild([&] {
        dropToNobody();
        Connection connection;
        connection.setDatabase(path, Connection::Mode::ReadOnly);
        try {
            connection.connect();
        } catch (const Error& e) {
            return std::string(e.what()).find("the unfinished write in " + path + "-journal") !=
                           std::string::npos
                       ? 0
                       : 2;
        }
        return 1;
    });
    EXPECT_EQ(refused, 0);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(path.c_str(), 0644);
    // The refused attempt left the half-written file and its journal byte for byte unchanged.
    EXPECT_EQ(readFile(path), halfWritten);
    EXPECT_EQ(readFile(path + "-journal"), journal);

    // Writable: undone, browsed, and no journal left.
    Connection connection;
    // Even a read-only connection rolls back the journal once the file is writable, so only "kept"
    // remains: 1 child.
    connection.setDatabase(path, Connection::Mode::ReadOnly);
    EXPECT_EQ(browseChildren(connection), 1);
    EXPECT_FALSE(probePath(path + "-journal"));
}

// File names reach SQLite as URIs: every byte of a name must still name that file.
TEST(Browse, OddFileNamesNameTheirOwnFile) {
    TempDir dir;
    // Names that carry URI query, fragment and percent signs, a "file:" prefix, percent-encoded
    // dots and raw non-text bytes.
    for (const std::string name : {"a?immutable=0&mode=rwc#x%41 b.sqlite3", "file:x.sqlite3",
                                   "%2e%2e.sqlite3", "\xff\x01 .sqlite3"}) {
        const std::string path = copyTemplate(dir, name);
        {
            Snapshot snap(path);
            snap.insert(1, 0, "/r", 0);
            // The name is also stored as a row, so each file holds a child of /r.
            snap.insert(2, 1, name, 0);
        }
        Connection connection;
        connection.setDatabase(path, Connection::Mode::ReadOnly);
        EXPECT_EQ(browseChildren(connection), 1) << name;
    }
    std::vector<std::string> files;
    // Exactly 4 files: each name wrote its own file and nothing else was created.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files.size(), 4u);
}

TEST(Browse, SpecialFilesAreNoSnapshots) {
    TempDir dir;
    const std::string fifo = dir / "fifo.sqlite3";
    // The FIFO and the folder are refused by kind, in both modes, each with its own message naming
    // the path.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    makeFolder(dir / "folder.sqlite3");
    for (const Connection::Mode mode : {Connection::Mode::Write, Connection::Mode::ReadOnly}) {
        for (const auto& [name, says] : std::vector<std::pair<std::string, std::string>>{
                 {"fifo.sqlite3", "is not a snapshot: it is not a regular file"},
                 {"folder.sqlite3", "is not a snapshot: it is a folder"}}) {
            Connection connection;
            connection.setDatabase(dir / name, mode);
            try {
                connection.connect();
                ADD_FAILURE() << name << " opened";
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()), dir / name + " " + says);
            }
        }
    }
}

// A batch that fails part-way keeps every row a write of each row alone would have kept.
TEST(SnapshotWriter, RowsThatFitSurviveAFullDatabase) {
    TempDir dir;
    std::string path = copyTemplate(dir);
    Connection connection;
    connection.setDatabase(path);
    Statement insert(connection, kInsertToFilelistSql);
    Statement update(connection, kUpdateFileSizeSql);
    // A cap of 40 pages makes the database fill up partway through 3000 rows with 300-byte names.
    connection.execute("PRAGMA max_page_count = 40");
    std::int64_t thrown = 0;
    std::int64_t failed = 0;
    const int rows = 3000;
    {
        SnapshotWriter writer(connection, insert, update);
        const std::string name(300, 'n');
        for (int i = 1; i <= rows; ++i) {
            try {
                writer.insertEntry(EntryRow{i, 0, name, 1, i, true, 1577836800});
            } catch (const Error&) {
                ++thrown;
            }
            // A checkpoint every 100 rows lets some groups commit before the file is full.
            if (i % 100 == 0) {
                writer.checkpoint();
            }
        }
        writer.finish();
        failed = writer.failedWrites();
        EXPECT_FALSE(writer.firstError().empty());
    }
    // Closed so that countRows can take the file's exclusive lock.
    connection.close();
    std::int64_t kept = countRows(path);
    EXPECT_GT(kept, 0);
    EXPECT_GT(failed, 0);
    // Rows go in by groups: a failure shows in the count, not as a throw of the row.
    EXPECT_EQ(thrown, 0);
    // Every row is either kept or counted as failed: kept + failed = 3000.
    EXPECT_EQ(kept + failed, rows);
}

TEST(SnapshotWriter, FinishWritesTheRowsStillWaitingForTheirGroup) {
    TempDir dir;
    std::string path = copyTemplate(dir);
    {
        Connection connection;
        connection.setDatabase(path);
        Statement insert(connection, kInsertToFilelistSql);
        Statement update(connection, kUpdateFileSizeSql);
        SnapshotWriter writer(connection, insert, update);
        // Five rows are too few to complete a group, so they are still waiting when finish runs,
        // and finish commits them and ends the transaction.
        for (int i = 1; i <= 5; ++i) {
            writer.insertEntry(EntryRow{i, 0, "row", 1, i, false, 0});
        }
        writer.finish();
        EXPECT_EQ(writer.failedWrites(), 0);
        EXPECT_FALSE(connection.inTransaction());
    }
    EXPECT_EQ(countRows(path), 5);
}

// Folder rows in a deep tree carry long paths: a batch commits by its bytes, not only by its
// count, so that it never holds thousands of them.
TEST(SnapshotWriter, BatchOfLongNamesCommitsByItsBytes) {
    TempDir dir;
    std::string path = copyTemplate(dir);
    Connection connection;
    connection.setDatabase(path);
    Statement insert(connection, kInsertToFilelistSql);
    Statement update(connection, kUpdateFileSizeSql);
    CommitPolicy policy;
    // Checkpoints are off and the count bound is 1,000,000, so only the 64 KiB byte bound can end
    // a batch.
    policy.atCheckpoints = false;
    policy.maxBatch = 1000000;
    policy.maxBatchBytes = 64 * 1024;
    SnapshotWriter writer(connection, insert, update, policy);
    const std::string shortName(10, 's');
    // 64 names of 10 bytes are 640 bytes, far below the bound, so the transaction stays open.
    for (std::int32_t i = 1; i <= 64; ++i) {
        writer.insertEntry(EntryRow{i, 0, shortName, 1, 0, false, 0});
    }
    EXPECT_TRUE(connection.inTransaction()) << "short names: the batch goes on";
    const std::string longName(4096, 'n');
    // 32 names of 4096 bytes add 131,072 bytes, twice the bound, and no transaction is open after
    // the last of them.
    for (std::int32_t i = 65; i <= 64 + 32; ++i) {
        writer.insertEntry(EntryRow{i, 0, longName, 1, 0, false, 0});
    }
    EXPECT_FALSE(connection.inTransaction()) << "128 KiB of names must have been committed";
    writer.finish();
    connection.close();
    // All 96 rows were written, across the byte-bound commits and finish.
    EXPECT_EQ(countRows(path), 96);
}

TEST(SnapshotWriter, CommitsAtCheckpointsSoAnotherReaderSeesTheRows) {
    TempDir dir;
    std::string path = copyTemplate(dir);
    Connection connection;
    connection.setDatabase(path);
    Statement insert(connection, kInsertToFilelistSql);
    Statement update(connection, kUpdateFileSizeSql);
    SnapshotWriter writer(connection, insert, update);
    writer.insertEntry(EntryRow{1, 0, "/r", 1, 0, false, 0});
    // The checkpoint commits the row, so no transaction stays open.
    writer.checkpoint();
    EXPECT_FALSE(connection.inTransaction());
    // The totals update that row; the asserts below read size 7, DIRCOUNT 1, FILECOUNT 2 and
    // ERRORCOUNT 3.
    writer.updateTotals(FolderTotalsRow{1, 7, 1, 2, 3});
    writer.finish();
    // Closed so the reader's connection can take the exclusive lock.
    connection.close();
    Connection reader;
    reader.setDatabase(path);
    Statement s(reader, kSelectByIdSql);
    s.setInt32("FILEID", 1);
    s.open();
    ASSERT_FALSE(s.eof());
    EXPECT_EQ(s.asInt64("FILESIZE"), 7);
    EXPECT_EQ(s.asInt64("DIRCOUNT"), 1);
    EXPECT_EQ(s.asInt64("FILECOUNT"), 2);
    EXPECT_EQ(s.asInt64("ERRORCOUNT"), 3);
    // The entry was written with false in its sixth field, and its FILEDATETIME reads back as
    // NULL.
    EXPECT_TRUE(s.isNull("FILEDATETIME"));
    EXPECT_EQ(writer.failedWrites(), 0);
}

} // namespace
