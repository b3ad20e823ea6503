// The snapshot database: connection, statements and the batched writer.
#include "TestSupport.h"

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "store/Connection.h"
#include "store/SnapshotStatements.h"
#include "store/SnapshotWriter.h"
#include "store/Statement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

struct Snapshot {
    explicit Snapshot(const std::string& path) { connection.setDatabase(path); }

    // date: seconds on the local clock; 1488549909 is 2017-03-03 14:05:09.
    void insert(std::int32_t id, std::int32_t parent, const std::string& name, std::int64_t size,
                const std::optional<std::int64_t>& date = 1488549909) {
        insertStmt.setInt32("FILEID", id);
        insertStmt.setInt32("PARENTID", parent);
        insertStmt.setText("FILENAME", name);
        insertStmt.setInt32("FILECOUNT", 1);
        insertStmt.setInt32("DIRCOUNT", 0);
        insertStmt.setInt32("ERRORCOUNT", 0);
        insertStmt.setInt64("FILESIZE", size);
        if (date) {
            insertStmt.setInt64("FILEDATETIME", *date);
        } else {
            insertStmt.setNull("FILEDATETIME");
        }
        insertStmt.execute();
    }

    // Opens the children statement as the browser does.
    void children(std::int64_t parent, const std::string& trimPath) {
        query.close();
        query.setInt32("PARENTID", static_cast<std::int32_t>(parent));
        query.setText("TRIMPATH", trimPath);
        query.open();
    }

    Connection connection;
    Statement insertStmt{connection, kInsertToFilelistSql};
    Statement update{connection, kUpdateFileSizeSql};
    Statement byId{connection, kSelectByIdSql};
    Statement query{connection, kChildrenSql};
};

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
    for (std::int32_t id : {0, 4, -1}) {
        snap.byId.setInt32("FILEID", id);
        snap.byId.open();
        EXPECT_TRUE(snap.byId.eof()) << id;
    }
    for (std::int32_t id : {2, 3, 99}) {
        snap.children(id, "x");
        EXPECT_TRUE(snap.query.eof()) << id;
    }
    snap.children(1, "/r");
    EXPECT_FALSE(snap.query.eof());
}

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
    snap.insert(1, 0, "/", 0);
    int id = 2;
    for (const Case& c : cases) {
        snap.insert(id, 1, c.fileName, 0);
        snap.children(1, c.trimPath);
        std::string fixed;
        for (; !snap.query.eof(); snap.query.next()) {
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
    const std::int64_t big = (std::int64_t{5} << 32) + 123;
    snap.insert(1, 0, "/r", 0);
    snap.insert(2, 1, "big.iso", big);
    snap.children(1, "/r");
    ASSERT_FALSE(snap.query.eof());
    EXPECT_EQ(snap.query.asInt64("FILESIZE"), big);
    EXPECT_EQ(snap.query.asFloat("FILESIZE"), static_cast<double>(big));
}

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
            {"cache_size", "10000"},    {"locking_mode", "exclusive"}, {"synchronous", "0"},
            {"journal_mode", "delete"}, {"foreign_keys", "1"},         {"trusted_schema", "0"}};
        for (const auto& [pragma, value] : expected) {
            Statement s(snap.connection, "PRAGMA " + pragma);
            s.open();
            ASSERT_FALSE(s.eof());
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
    const std::vector<Case> cases = {
        {"text.sqlite3", std::string(4096, 'x'), "file is not a database"},
        {"zero.sqlite3", std::string(), "no such table: FILELIST"},
        {"missing.sqlite3", std::nullopt, "no such table: FILELIST"},
    };
    for (const Case& c : cases) {
        std::string path = dir / c.name;
        if (c.content) {
            writeFile(path, *c.content);
        }
        Snapshot snap(path);
        try {
            snap.byId.setInt32("FILEID", 1);
            snap.byId.open();
            ADD_FAILURE() << c.name << " opened";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
    // A database without the table: connecting works, the statement fails.
    std::string other = dir / "other.sqlite3";
    {
        Connection c;
        c.setDatabase(other);
        c.execute("create table SOMETHING (X)");
    }
    Snapshot snap(other);
    snap.connection.connect();
    EXPECT_THROW(snap.insert(1, 0, "/r", 0), Error);
    EXPECT_TRUE(fileExists(dir / "missing.sqlite3"));
}

TEST(Store, NoDatabaseSetIsAnError) {
    Connection c;
    Statement s(c, kSelectByIdSql);
    EXPECT_THROW(s.open(), Error);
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
    s.setInt32("NOSUCH", 1);
    EXPECT_THROW(s.open(), Error);
}

// A batch that fails part-way keeps every row a write of each row alone would have kept.
TEST(SnapshotWriter, RowsThatFitSurviveAFullDatabase) {
    TempDir dir;
    std::string path = copyTemplate(dir);
    Connection connection;
    connection.setDatabase(path);
    Statement insert(connection, kInsertToFilelistSql);
    Statement update(connection, kUpdateFileSizeSql);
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
            if (i % 100 == 0) {
                writer.checkpoint();
            }
        }
        writer.finish();
        failed = writer.failedWrites();
        EXPECT_FALSE(writer.firstError().empty());
    }
    connection.close();
    std::int64_t kept = countRows(path);
    EXPECT_GT(kept, 0);
    EXPECT_GT(failed, 0);
    // Rows go in by groups: a failure shows in the count, not as a throw of the row.
    EXPECT_EQ(thrown, 0);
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
    policy.atCheckpoints = false;
    policy.maxBatch = 1000000;
    policy.maxBatchBytes = 64 * 1024;
    SnapshotWriter writer(connection, insert, update, policy);
    const std::string shortName(10, 's');
    for (std::int32_t i = 1; i <= 64; ++i) {
        writer.insertEntry(EntryRow{i, 0, shortName, 1, 0, false, 0});
    }
    EXPECT_TRUE(connection.inTransaction()) << "short names: the batch goes on";
    const std::string longName(4096, 'n');
    for (std::int32_t i = 65; i <= 64 + 32; ++i) {
        writer.insertEntry(EntryRow{i, 0, longName, 1, 0, false, 0});
    }
    EXPECT_FALSE(connection.inTransaction()) << "128 KiB of names must have been committed";
    writer.finish();
    connection.close();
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
    writer.checkpoint();
    EXPECT_FALSE(connection.inTransaction());
    writer.updateTotals(FolderTotalsRow{1, 7, 1, 2, 3});
    writer.finish();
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
    EXPECT_TRUE(s.isNull("FILEDATETIME"));
    EXPECT_EQ(writer.failedWrites(), 0);
}

} // namespace
