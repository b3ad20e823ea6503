#include "store/Connection.h"

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"
#include "store/Statement.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace tarnwick {

namespace {

// Snapshots come from elsewhere too: no schema code runs. A scan appends, so a small cache
// (in KiB) does, and keeps the scan's memory small; browsing a large folder reads more.
constexpr const char* kWritePragmas = "PRAGMA cache_size = -2048;"
                                      "PRAGMA locking_mode = EXCLUSIVE;"
                                      "PRAGMA synchronous = OFF;"
                                      "PRAGMA journal_mode = DELETE;"
                                      "PRAGMA foreign_keys = ON;"
                                      "PRAGMA trusted_schema = OFF;";
// A browsed file keeps its own journal mode: changing it would rewrite the file.
constexpr const char* kBrowsePragmas = "PRAGMA cache_size = 10000;"
                                       "PRAGMA locking_mode = EXCLUSIVE;"
                                       "PRAGMA synchronous = OFF;"
                                       "PRAGMA foreign_keys = ON;"
                                       "PRAGMA trusted_schema = OFF;";

// Virtual machine steps between two looks at a statement's work.
constexpr int kProgressPeriod = 1000;
// Showing a folder costs about 20 steps per child, reading a table without an index about 3
// per row, and every row takes more than ten bytes of the file: these bounds are many times
// what any real statement needs, also for a folder of millions of children, yet stop a
// statement on a small hostile file within a second or so.
constexpr std::uint64_t kBaseWork = 20'000'000;
constexpr std::uint64_t kWorkPerFileByte = 32;

struct FileFacts {
    std::int64_t size = 0;
    bool wal = false; // in write-ahead-log mode
};

// What the file is, read without SQLite: opening it must not create or change anything.
FileFacts inspect(const std::string& path) {
    // Non-blocking, so that a FIFO in the file's place cannot stop the program.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        const int err = errno;
        // A socket cannot be opened at all: it is no snapshot either.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            throw Error(path + " is not a snapshot: it is not a regular file");
        }
        throwSystemError("Cannot open", path, err);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        throwSystemError("Cannot open", path, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw Error(path + " is not a snapshot: it is " +
                    (S_ISDIR(st.st_mode) ? "a folder" : "not a regular file"));
    }
    FileFacts facts;
    facts.size = st.st_size;
    unsigned char header[20];
    if (::pread(fd.get(), header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
        std::memcmp(header, "SQLite format 3", 16) == 0) {
        facts.wal = header[18] == 2 || header[19] == 2;
    }
    return facts;
}

std::int64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A URI naming path exactly, whatever bytes it holds.
std::string fileUri(const std::string& path, const char* query) {
    std::string uri = path.starts_with('/') ? "file://" : "file:";
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            static const char* hex = "0123456789ABCDEF";
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    if (query != nullptr) {
        uri += '?';
        uri += query;
    }
    return uri;
}

// Opens and configures; returns SQLITE_OK or the failure, with db set either way (or null).
int openAndSetUp(const std::string& uri, int flags, const char* pragmas, sqlite3*& db) {
    db = nullptr;
    int rc =
        sqlite3_open_v2(uri.c_str(), &db, flags | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
        if ((flags & SQLITE_OPEN_READONLY) != 0) {
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        }
        rc = sqlite3_exec(db, pragmas, nullptr, nullptr, nullptr);
    }
    return rc;
}

bool isBusy(int rc) {
    return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
}

[[noreturn]] void failOpen(const std::string& path, sqlite3* db, int rc) {
    if (isBusy(rc)) {
        sqlite3_close_v2(db);
        throw SnapshotBusy(busyMessage(path));
    }
    std::string message = path + ": " + (db != nullptr ? databaseMessage(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    throw Error(message);
}

// A write-ahead log that still holds changes: reading them needs files beside the snapshot
// that SQLite would create, and closing would write them into the snapshot.
void refusePendingLog(const std::string& path) {
    if (fileSize(path + "-wal") > 0) {
        throw Error(path + " cannot be opened without changing it: " + path +
                    "-wal holds changes that are not in the file yet (the program that writes "
                    "it is still running, or stopped before closing it). Close that program, "
                    "or open the file with it once, and try again");
    }
}

// A program stopped in the middle of writing the file: its journal holds the pages to put
// back, and no one may read the file until that is done (the last completed state comes
// back; SQLite does the same on any open that can write).
void undoUnfinishedWrite(const std::string& path) {
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(fileUri(path, nullptr).c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        std::string reason = db != nullptr ? databaseMessage(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw Error(path +
                    " was left half-written by a program that stopped while writing it, "
                    "and the unfinished write in " +
                    path + "-journal cannot be undone here (" + reason +
                    "). Open it once where the file and its folder can be written");
    }
    sqlite3_close_v2(db);
}

// The first column of the first row of sql as text; nothing when there is no row or it is
// NULL. Throws Error naming path.
std::optional<std::string> firstValue(const std::string& path, sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    std::optional<std::string> value;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            if (const unsigned char* text = sqlite3_column_text(stmt, 0)) {
                value = reinterpret_cast<const char*>(text);
            }
            rc = SQLITE_DONE;
        }
    }
    if (rc != SQLITE_DONE) {
        std::string message = path + ": " + databaseMessage(db);
        sqlite3_finalize(stmt);
        if (isBusy(rc)) {
            throw SnapshotBusy(busyMessage(path));
        }
        throw Error(message);
    }
    sqlite3_finalize(stmt);
    return value;
}

// Only a table of stored rows bounds what reading FILELIST costs: a view, a virtual table
// or a column computed when read can make any statement endless or any value huge. The
// type comes from SQLite's own parse of the schema, so no spelling of CREATE slips past.
void requireStoredTable(const std::string& path, sqlite3* db) {
    const std::optional<std::string> type = firstValue(
        path, db, "SELECT type FROM pragma_table_list('FILELIST') WHERE schema = 'main'");
    // No FILELIST at all: the first statement says so in SQLite's words.
    std::string problem;
    if (!type || *type == "table") {
        if (type) {
            if (auto computed = firstValue(path, db,
                                           "SELECT name FROM pragma_table_xinfo('FILELIST') "
                                           "WHERE hidden = 2")) {
                problem = "its column " + *computed + " is computed when read";
            }
        }
    } else {
        problem = *type == "view" ? "it is a view" : "it is a " + *type + " table";
    }
    if (!problem.empty()) {
        throw Error(path + " is not a snapshot: its FILELIST is not a table of stored rows (" +
                    problem + ")");
    }
}

} // namespace

Connection::~Connection() {
    close();
}

void Connection::connect() {
    if (db_ != nullptr) {
        return;
    }
    if (path_.empty()) {
        throw Error("No snapshot file is set for the database connection");
    }
    const FileFacts facts = inspect(path_);
    sqlite3* db = nullptr;
    if (mode_ == Mode::Write) {
        int rc = openAndSetUp(fileUri(path_, nullptr), SQLITE_OPEN_READWRITE, kWritePragmas, db);
        if (rc != SQLITE_OK) {
            failOpen(path_, db, rc);
        }
        db_ = db;
        progressLimit_ = 0;
        sizeAtConnect_ = facts.size;
        installProgress();
        return;
    }

    // With no log beside it, a write-ahead-log file is whole: read it as it stands, without
    // the lock and index files SQLite would otherwise create next to it.
    if (facts.wal) {
        refusePendingLog(path_);
    }
    const std::string uri = fileUri(path_, facts.wal ? "immutable=1" : nullptr);
    int rc = openAndSetUp(uri, SQLITE_OPEN_READONLY, kBrowsePragmas, db);
    if (rc == SQLITE_READONLY_ROLLBACK) {
        sqlite3_close_v2(db);
        undoUnfinishedWrite(path_);
        rc = openAndSetUp(uri, SQLITE_OPEN_READONLY, kBrowsePragmas, db);
    }
    if (rc != SQLITE_OK) {
        failOpen(path_, db, rc);
    }
    try {
        requireStoredTable(path_, db);
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    db_ = db;
    const std::uint64_t limit =
        workLimitOverride_ != 0
            ? workLimitOverride_
            : kBaseWork + kWorkPerFileByte * static_cast<std::uint64_t>(std::max<std::int64_t>(
                                                 facts.size, fileSize(path_)));
    progressLimit_ = std::max<std::uint64_t>(1, limit / kProgressPeriod);
    stopped_ = false;
    sizeAtConnect_ = facts.size;
    progressCalls_ = 0;
    installProgress();
}

void Connection::installProgress() {
    // A scan's own writes run unbounded and, unless someone may cancel, unwatched.
    if (db_ != nullptr && (progressLimit_ != 0 || hasCancel_)) {
        sqlite3_progress_handler(db_, kProgressPeriod, &Connection::onProgress, this);
    }
}

void Connection::setCancellation(Cancellation stop) {
    cancel_ = std::move(stop);
    hasCancel_ = true;
    installProgress();
}

std::uint64_t Connection::workDone() const {
    return progressCalls_ * kProgressPeriod;
}

std::size_t Connection::memoryBudget() const {
    const std::int64_t size = std::max<std::int64_t>(sizeAtConnect_, fileSize(path_));
    return (std::size_t{64} << 20) + 16 * static_cast<std::size_t>(std::max<std::int64_t>(0, size));
}

void Connection::close() {
    if (db_ == nullptr) {
        return;
    }
    for (Statement* statement : statements_) {
        statement->release();
    }
    if (!sqlite3_get_autocommit(db_)) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
    meter_ = nullptr;
}

sqlite3* Connection::handle() {
    connect();
    return db_;
}

void Connection::execute(const char* sql) {
    sqlite3* db = handle();
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw Error(databaseMessage(db));
    }
}

int Connection::step(sqlite3_stmt* stmt, std::uint64_t& work) {
    meter_ = &work;
    const int rc = sqlite3_step(stmt);
    meter_ = nullptr;
    return rc;
}

int Connection::onProgress(void* self) {
    auto* connection = static_cast<Connection*>(self);
    ++connection->progressCalls_;
    if (connection->cancel_.requested()) {
        connection->cancelled_ = true;
        return 1;
    }
    if (connection->progressLimit_ == 0 || connection->meter_ == nullptr ||
        ++*connection->meter_ <= connection->progressLimit_) {
        return 0;
    }
    connection->stopped_ = true;
    return 1;
}

void Connection::throwFailure(int rc, std::string message) {
    const bool cancelled = cancelled_;
    cancelled_ = false;
    if (cancelled && (rc & 0xFF) == SQLITE_INTERRUPT) {
        stopped_ = false;
        throw Cancelled();
    }
    std::string limit = takeLimitMessage();
    if (!limit.empty()) {
        throw Error(limit);
    }
    if (mode_ == Mode::ReadOnly && isBusy(rc)) {
        throw SnapshotBusy(busyMessage(path_));
    }
    throw Error(message);
}

std::string busyMessage(const std::string& path) {
    return path + ": it is being written (by a scan that is still running?); open it once "
                  "that has ended";
}

std::string Connection::takeLimitMessage() {
    if (!stopped_) {
        return std::string();
    }
    stopped_ = false;
    return path_ + ": a statement was stopped after more work than any snapshot of this size "
                   "needs; the file is damaged or was made to hang the program";
}

std::string databaseMessage(sqlite3* db) {
    std::string message = sqlite3_errmsg(db);
    // Where the system refused a read or a write, its own reason says what happened.
    const int code = sqlite3_errcode(db) & 0xFF;
    int err = sqlite3_system_errno(db);
    if (err == 0) {
        // Later calls may have overwritten errno; the file keeps its own last error.
        sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &err);
    }
    if (err != 0 && (code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_CANTOPEN ||
                     code == SQLITE_READONLY)) {
        message += " (" + systemReason(err) + ")";
    }
    if (code == SQLITE_TOOBIG) {
        message += " (a snapshot holds no value over " +
                   std::to_string(kMaxValueBytes / (1024 * 1024)) + " MiB)";
    }
    return message;
}

void Connection::backupTo(const std::string& target) {
    sqlite3* source = handle();
    createNewFile(target);
    sqlite3* dest = nullptr;
    int rc = sqlite3_open_v2(fileUri(target, nullptr).c_str(), &dest,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
    std::string message;
    if (rc == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(dest, "main", source, "main");
        if (backup == nullptr) {
            message = sqlite3_errmsg(dest);
        } else {
            sqlite3_backup_step(backup, -1);
            if (sqlite3_backup_finish(backup) != SQLITE_OK) {
                message = sqlite3_errmsg(dest);
            }
        }
    } else {
        message = dest != nullptr ? sqlite3_errmsg(dest) : sqlite3_errstr(rc);
    }
    sqlite3_close_v2(dest);
    if (!message.empty()) {
        throw Error(target + ": " + message);
    }
}

bool Connection::inTransaction() const {
    return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

void Connection::attach(Statement* statement) {
    statements_.push_back(statement);
}

void Connection::detach(Statement* statement) {
    statements_.erase(std::remove(statements_.begin(), statements_.end(), statement),
                      statements_.end());
}

} // namespace tarnwick
