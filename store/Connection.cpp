#include "store/Connection.h"

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "store/Statement.h"

#include <algorithm>

namespace tarnwick {

namespace {

constexpr const char* kPragmas = "PRAGMA cache_size = 10000;"
                                 "PRAGMA locking_mode = EXCLUSIVE;"
                                 "PRAGMA synchronous = OFF;"
                                 "PRAGMA journal_mode = DELETE;"
                                 "PRAGMA foreign_keys = ON;"
                                 // Snapshots come from elsewhere too: no schema code runs.
                                 "PRAGMA trusted_schema = OFF;";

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
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path_.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        rc = sqlite3_exec(db, kPragmas, nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        std::string message =
            path_ + ": " + (db != nullptr ? databaseMessage(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw Error(message);
    }
    db_ = db;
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
    return message;
}

void Connection::backupTo(const std::string& target) {
    sqlite3* source = handle();
    createNewFile(target);
    sqlite3* dest = nullptr;
    int rc = sqlite3_open_v2(target.c_str(), &dest, SQLITE_OPEN_READWRITE, nullptr);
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
