/*
 * Builds the table of hostile snapshot files that the tests open, plus the helpers that judge the
 * outcome. Each entry's maker creates one awkward file in a folder of its own. Some are copies of
 * a real scanned snapshot, altered by SQL or by a child writer that exits mid-work. Others are
 * non-regular files, or hand-written FILELIST tables with computed columns, views, virtual tables,
 * or huge or endless values. hostileFiles builds the list on its first call and returns the same
 * static vector afterwards; expectedRefusal turns an entry's message pattern into text for one
 * path, and nothingLeftBeside compares a folder's content before and after opening.
 */
#include "HostileFiles.h"

#include "scan/ScanRun.h"
#include "store/Connection.h"
#include "store/SnapshotStatements.h"
#include "store/Statement.h"

#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace tarnwick::test {

namespace {

// A plain FILELIST with the eight columns snapshots use and no PARENTID index; kRows gives it a
// root '/r' holding one 5-byte file 'a', and entries concatenate both with further SQL.
const std::string kTable = "create table FILELIST (FILEID INTEGER PRIMARY KEY, PARENTID, "
                           "FILENAME, DIRCOUNT, FILECOUNT, FILESIZE, ERRORCOUNT, FILEDATETIME);";
const std::string kRows = "insert into FILELIST values (1, 0, '/r', 0, 1, 5, 0, 0);"
                          "insert into FILELIST values (2, 1, 'a', 0, 1, 5, 0, 0);";

// The name is used exactly as given, so the "file:" entry gets a file literally named
// file:x.sqlite3.
std::string copyOf(const std::string& folder, const std::string& name) {
    return scannedSnapshot(folder, name);
}

// Every SQL-built entry writes to the same file name, hostile.sqlite3, so each relies on make
// being given its own folder.
std::string withSql(const std::string& folder, const std::string& sql) {
    const std::string path = folder + "/hostile.sqlite3";
    runSql(path, sql);
    return path;
}

// The journal mode is stored in the database file, so a later opener finds the copy in
// write-ahead-log mode.
std::string walSnapshot(const std::string& folder) {
    const std::string path = copyOf(folder, "wal.sqlite3");
    runSql(path, "pragma journal_mode = wal");
    return path;
}

} // namespace

// The tree holds three files (500, 1 and 2 bytes, the deepest two folders down) under a hidden
// folder whose name includes the snapshot's name, so two snapshots in one folder never share a
// tree; the tree is removed after the scan, leaving only the snapshot.
std::string scannedSnapshot(const std::string& folder, const std::string& name) {
    const std::string tree = folder + "/.tree-" + name;
    makeFolder(tree + "/a/b");
    writeFile(tree + "/a/b/deep.bin", std::string(500, 'x'));
    writeFile(tree + "/a/one.txt", "1");
    writeFile(tree + "/top.txt", "22");
    const std::string path = folder + "/" + name;
    copyFileNoOverwrite(TEMPLATE_DB, path);
    ScanObserver quiet;
    ScanOutcome outcome;
    scanTree(path, tree, quiet, outcome);
    std::filesystem::remove_all(tree);
    return path;
}

const std::vector<HostileFile>& hostileFiles() {
    // The lambda runs once, when the static is first initialized; later calls reuse its vector.
    static const std::vector<HostileFile> files = [] {
        std::vector<HostileFile> v;
        v.push_back(
            {"regular", [](const std::string& f) { return copyOf(f, "regular.sqlite3"); }, ""});
        v.push_back({"write-ahead log, no pending changes", walSnapshot, ""});
        v.push_back({"write-ahead log with pending changes",
                     [](const std::string& f) {
                         // The child opens the database, commits an update and calls _exit without
                         // closing, so the committed change stays in the -wal file; the trailing
                         // return 0 is never reached and only gives the lambda a return value.
                         const std::string path = walSnapshot(f);
                         // A writer that ends without closing leaves its log behind.
                         inChild([&] {
                             sqlite3* db = nullptr;
                             sqlite3_open(path.c_str(), &db);
                             sqlite3_exec(db, "update FILELIST set FILESIZE = FILESIZE + 1",
                                          nullptr, nullptr, nullptr);
                             ::_exit(0);
                             return 0;
                         });
                         return path;
                     },
                     "{}-wal holds changes"});
        // cache_size = 2 pages makes the writer spill changed pages into the database file before
        // commit; 2000 rows of over 300 bytes each fill far more than two pages, so the file holds
        // new pages while the journal keeps the old ones. The flags after the empty refusal read
        // listed true, relative false, unprivileged false, manyFolders false, undone true: opening
        // may roll the write back.
        v.push_back({"hot journal",
                     [](const std::string& f) {
                         const std::string path = copyOf(f, "journal.sqlite3");
                         // A writer stopped in the middle of a transaction: its pages are in
                         // the file, the old ones in the journal.
                         inChild([&] {
                             sqlite3* db = nullptr;
                             sqlite3_open(path.c_str(), &db);
                             sqlite3_exec(db, "pragma cache_size = 2; begin;", nullptr, nullptr,
                                          nullptr);
                             for (int i = 0; i < 2000; ++i) {
                                 const std::string sql =
                                     "insert into FILELIST (FILEID, PARENTID, FILENAME, "
                                     "DIRCOUNT, FILECOUNT, FILESIZE, ERRORCOUNT, FILEDATETIME) "
                                     "values (" +
                                     std::to_string(100 + i) + ", 1, '" + std::string(300, 'u') +
                                     "', 0, 1, 1, 0, 0)";
                                 sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
                             }
                             ::_exit(0);
                             return 0;
                         });
                         return path;
                     },
                     "", true, false, false, false, true});
        // Not a regular file, so listed is false and browsing refuses it.
        v.push_back({"FIFO",
                     [](const std::string& f) {
                         const std::string path = f + "/fifo.sqlite3";
                         ::mkfifo(path.c_str(), 0644);
                         return path;
                     },
                     "{} is not a snapshot: it is not a regular file", false});
        v.push_back({"socket",
                     [](const std::string& f) {
                         const std::string path = f + "/socket.sqlite3";
                         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                         sockaddr_un address{};
                         address.sun_family = AF_UNIX;
                         // At most sizeof sun_path minus one bytes are copied, so the zero left by
                         // value-initializing address still ends the path; bind creates the socket
                         // file, which stays after the descriptor is closed.
                         std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
                         ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
                         ::close(fd);
                         return path;
                     },
                     "{} is not a snapshot: it is not a regular file", false});
        v.push_back({"folder",
                     [](const std::string& f) {
                         makeFolder(f + "/folder.sqlite3");
                         return f + "/folder.sqlite3";
                     },
                     "{} is not a snapshot: it is a folder", false});
        // Nothing is created, so opening fails with the system's error text.
        v.push_back({"missing", [](const std::string& f) { return f + "/missing.sqlite3"; },
                     "Cannot open {}: No such file or directory", false});
        // FILESIZE is a generated column derived from FILEID, so the inserts leave it out: a
        // generated column cannot be written.
        v.push_back({"a size computed when read",
                     [](const std::string& f) {
                         return withSql(f, "create table FILELIST (FILEID INTEGER PRIMARY KEY, "
                                           "PARENTID, FILENAME, DIRCOUNT, FILECOUNT, ERRORCOUNT, "
                                           "FILEDATETIME, FILESIZE AS (16056320 + FILEID));" +
                                               std::string("insert into FILELIST (FILEID, "
                                                           "PARENTID, FILENAME, DIRCOUNT, "
                                                           "FILECOUNT) values (1, 0, '/r', 0, 1),"
                                                           " (2, 1, 'a', 0, 1);"));
                     },
                     "(its column FILESIZE is computed when read)"});
        v.push_back({"a size on disk computed when read",
                     [](const std::string& f) {
                         return withSql(f, "create table FILELIST (FILEID INTEGER PRIMARY KEY, "
                                           "PARENTID, FILENAME, DIRCOUNT, FILECOUNT, FILESIZE, "
                                           "ERRORCOUNT, FILEDATETIME, LINKS, "
                                           "DISKSIZE AS (16056320 + FILEID));"
                                           "insert into FILELIST (FILEID, PARENTID, FILENAME, "
                                           "DIRCOUNT, FILECOUNT, FILESIZE) values "
                                           "(1, 0, '/r', 0, 1, 5), (2, 1, 'a', 0, 1, 5);");
                     },
                     "(its column DISKSIZE is computed when read)"});
        // DISKSIZE and LINKS hold text, a blob, a negative number, the 64-bit extremes and reals;
        // the root also claims 3 files and 1 folder. The empty refusal means browsing must still
        // open it.
        v.push_back({"sizes on disk and link counts that make no sense",
                     [](const std::string& f) {
                         return withSql(f, "create table FILELIST (FILEID INTEGER PRIMARY KEY, "
                                           "PARENTID, FILENAME, DIRCOUNT, FILECOUNT, FILESIZE, "
                                           "ERRORCOUNT, FILEDATETIME, DISKSIZE, LINKS);"
                                           "create index FILELIST_PARENTID on FILELIST (PARENTID);"
                                           "insert into FILELIST values (1, 0, '/r', 1, 3, 5, 0, "
                                           "0, 'x', -7);"
                                           "insert into FILELIST values (2, 1, '/r/d', 0, 2, 5, 0, "
                                           "0, -9223372036854775808, 9223372036854775807);"
                                           "insert into FILELIST values (3, 2, 'a', 0, 1, 5, 0, "
                                           "0, 9223372036854775807, x'00ff');"
                                           "insert into FILELIST values (4, 2, 'b', 0, 1, 0, 0, "
                                           "0, 9223372036854775807, 0);"
                                           "insert into FILELIST values (5, 1, 'c', 0, 1, 0, 0, "
                                           "0, 1.5e300, 2.5);");
                     },
                     ""});
        // The 500 rows form one chain, row i under row i - 1. They are inserted while FILENAME is
        // the cheap constant 'n'; rewriting the stored schema then makes each name read build a
        // 15,000,000-byte string.
        v.push_back({"names computed when read",
                     [](const std::string& f) {
                         std::string sql =
                             "create table FILELIST (FILEID INTEGER PRIMARY KEY, PARENTID, "
                             "DIRCOUNT, FILECOUNT, FILESIZE, ERRORCOUNT, FILEDATETIME, "
                             "FILENAME AS ('n'));"
                             "create index FILELIST_PARENTID on FILELIST (PARENTID);"
                             "with recursive n(i) as (select 1 union all select i + 1 from n "
                             "where i < 500) insert into FILELIST (FILEID, PARENTID) "
                             "select i, i - 1 from n;"
                             // The cheap column of the inserts swapped afterwards.
                             "pragma writable_schema = on; update sqlite_schema set sql = "
                             "replace(sql, '''n''', 'printf(''%.*c'', 15000000, ''x'')') "
                             "where name = 'FILELIST';";
                         return withSql(f, sql);
                     },
                     "(its column FILENAME is computed when read)"});
        // A FILELIST that is a view over table T is refused as a view.
        v.push_back({"view",
                     [](const std::string& f) {
                         return withSql(f, "create table T (FILEID, PARENTID, FILENAME, DIRCOUNT, "
                                           "FILECOUNT, FILESIZE, ERRORCOUNT, FILEDATETIME);"
                                           "insert into T values (1, 0, '/r', 0, 0, 0, 0, 0);"
                                           "create view FILELIST as select * from T;");
                     },
                     "(it is a view)"});
        v.push_back({"virtual table",
                     [](const std::string& f) {
                         return withSql(f, "create virtual table FILELIST using fts5(FILEID, "
                                           "PARENTID, FILENAME, DIRCOUNT, FILECOUNT, FILESIZE, "
                                           "ERRORCOUNT, FILEDATETIME);");
                     },
                     "(it is a virtual table)"});
        // Uppercase keywords and doubled spaces: the virtual-table refusal must not depend on the
        // exact spelling of the stored create statement.
        v.push_back({"virtual table, two spaces",
                     [](const std::string& f) {
                         return withSql(f, "CREATE  VIRTUAL  TABLE FILELIST USING fts5(FILEID, "
                                           "PARENTID, FILENAME, DIRCOUNT, FILECOUNT, FILESIZE, "
                                           "ERRORCOUNT, FILEDATETIME);");
                     },
                     "(it is a virtual table)"});
        // Opened by a relative name, so a path starting with "file:" looks like an SQLite URI
        // filename; flags listed true, relative true.
        v.push_back({"a name beginning file:",
                     [](const std::string& f) { return copyOf(f, "file:x.sqlite3"); }, "", true,
                     true});
        // File 0444 and folder 0555 leave no room for the files a write-ahead-log reader makes
        // beside the database; the third flag after the refusal marks it unprivileged.
        v.push_back({"read-only folder, unprivileged user",
                     [](const std::string& f) {
                         // In write-ahead-log mode: a reader that needs files beside it fails.
                         const std::string path = walSnapshot(f);
                         ::chmod(path.c_str(), 0444);
                         ::chmod(f.c_str(), 0555);
                         return path;
                     },
                     "", true, false, true});
        v.push_back({"a huge value",
                     [](const std::string& f) {
                         // The name of 17,000,000 bytes exceeds 16 MiB (16,777,216 bytes), the
                         // limit the refusal names.
                         const std::string path = copyOf(f, "huge.sqlite3");
                         runSql(path, "insert into FILELIST (FILEID, PARENTID, FILENAME, "
                                      "DIRCOUNT, FILECOUNT, FILESIZE, ERRORCOUNT, FILEDATETIME) "
                                      "values (900, 1, printf('%.*c', 17000000, 'h'), 0, 1, 1, "
                                      "0, 0)");
                         return path;
                     },
                     "(a snapshot holds no value over 16 MiB)"});
        // The recursive view has no end, so it is refused as a view rather than read.
        v.push_back({"an endless recursive view",
                     [](const std::string& f) {
                         return withSql(f, "create view FILELIST as with recursive c(x) as "
                                           "(select 1 union all select x + 1 from c) select x as "
                                           "FILEID, x - 1 as PARENTID, 'n' as FILENAME, 0 as "
                                           "DIRCOUNT, 0 as FILECOUNT, 0 as FILESIZE, 0 as "
                                           "ERRORCOUNT, 0 as FILEDATETIME from c;");
                     },
                     "(it is a view)"});
        // FILELIST is the plain table, but SNAPSHOTINFO is a recursive view whose filter x < 0
        // never matches, so a query on it yields no row and never finishes; the empty refusal
        // means browsing still opens the file.
        v.push_back({"endless information",
                     [](const std::string& f) {
                         return withSql(f, kTable + kRows +
                                               "create view SNAPSHOTINFO as with recursive c(x) "
                                               "as (select 1 union all select x + 1 from c) "
                                               "select 'root' as NAME, x as VALUE from c where "
                                               "x < 0;");
                     },
                     ""});
        // The recursion runs i from 2 to 60001: 60,000 folders '/r/dN', each directly under the
        // root with FILESIZE 1, while the root claims zero of everything. The last flag,
        // manyFolders, is set.
        v.push_back({"60,000 folders without the PARENTID index",
                     [](const std::string& f) {
                         // The root's counts do not hold, so its subtree is read by parent.
                         return withSql(f, kTable +
                                               "insert into FILELIST values (1, 0, '/r', 0, 0, "
                                               "0, 0, 0);"
                                               "with recursive n(i) as (select 2 union all "
                                               "select i + 1 from n where i < 60001) insert "
                                               "into FILELIST select i, 1, '/r/d' || i, 0, 0, "
                                               "1, 0, 0 from n;");
                     },
                     "", true, false, false, true});
        return v;
    }();
    return files;
}

// Only the first {} is replaced, and a message without one comes back unchanged. For example,
// "{}-wal holds changes" with path /t/wal.sqlite3 gives "/t/wal.sqlite3-wal holds changes".
std::string expectedRefusal(const HostileFile& file, const std::string& path) {
    std::string text = file.refusal;
    const std::size_t at = text.find("{}");
    if (at != std::string::npos) {
        text.replace(at, 2, path);
    }
    return text;
}

bool nothingLeftBeside(const HostileFile& file, const std::map<std::string, std::string>& before,
                       const std::string& folder) {
    const auto after = folderContent(folder);
    // Without undone, the maps of names to contents must match exactly.
    if (!file.undone) {
        return after == before;
    }
    // Only the journal may go, and the file change back.
    for (const auto& [name, content] : after) {
        if (before.count(name) == 0) {
            return false;
        }
    }
    // Exactly one entry must be gone. Before {journal.sqlite3, journal.sqlite3-journal} and after
    // {journal.sqlite3} gives 1 + 1 == 2, true.
    return after.size() + 1 == before.size();
}

} // namespace tarnwick::test
