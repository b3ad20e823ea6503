/*
 * Opens a snapshot file read-only through SQLite and wraps its statements. The constructor checks
 * that the path is an existing file, opens it with defensive settings, and refuses a file whose
 * FILELIST is not an ordinary table. Query prepares, binds, steps and reads columns, and
 * ReadTransaction brackets reads between BEGIN and COMMIT. Every failure goes through fail, which
 * turns an interrupt into Cancelled and anything else into Error with the file's path.
 * setCancellation installs a progress handler through which a stop request interrupts a running
 * statement.
 */
#include "compare/SnapshotReader.h"

#include "platform/Error.h"
#include "platform/FileSystem.h"

#include <cctype>
#include <optional>

namespace tarnwick {

namespace {

// SQLite's words for the last failure, with the system's reason where it has one.
std::string readerMessage(sqlite3* db) {
    // Extended result codes are switched on at open, so masking with 0xFF reduces a code to its
    // primary code before it is compared.
    const int code = sqlite3_errcode(db) & 0xFF;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
        return "it is being written (by a scan that is still running?); compare it once "
               "that has ended";
    }
    std::string message = sqlite3_errmsg(db);
    const int err = sqlite3_system_errno(db);
    // The system's errno is added only for I/O and open failures, where it gives the underlying
    // reason.
    if (err != 0 && (code == SQLITE_IOERR || code == SQLITE_CANTOPEN)) {
        message += " (" + systemReason(err) + ")";
    }
    return message;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        // tolower is applied to unsigned bytes, so "create virtual" or "Create Virtual" also
        // matches.
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

int onProgress(void* context) {
    // A nonzero return makes SQLite interrupt the statement with SQLITE_INTERRUPT, which fail
    // turns into Cancelled.
    return static_cast<const SnapshotReader*>(context)->cancellation().requested() ? 1 : 0;
}

} // namespace

SnapshotReader::SnapshotReader(std::string path) : path_(std::move(path)) {
    // Opening for reading must never leave an empty database where no file was.
    std::optional<EntryInfo> entry = probePath(path_);
    if (!entry) {
        throw Error(path_ + ": no such file");
    }
    if (entry->isFolder) {
        throw Error(path_ + ": is a folder, not a snapshot");
    }
    int rc =
        sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db_, 1);
        // Defensive mode and an untrusted schema limit what the file's own schema can make SQLite
        // do. Both are set before any query reads the schema.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        rc = sqlite3_exec(db_, "PRAGMA trusted_schema = OFF;", nullptr, nullptr, nullptr);
    }
    // A failed open may still return a handle that holds the message; without a handle, only the
    // result code's text is available. The handle is closed either way.
    if (rc != SQLITE_OK) {
        std::string message =
            path_ + ": " + (db_ != nullptr ? readerMessage(db_) : sqlite3_errstr(rc));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw Error(message);
    }
    try {
        // A view or a virtual table named FILELIST would run code of the file's choosing.
        Query table(*this, "SELECT type, sql FROM main.sqlite_schema "
                           "WHERE name = 'FILELIST' COLLATE NOCASE");
        if (!table.step()) {
            throw Error(path_ + ": is not a snapshot (it has no table FILELIST)");
        }
        // A virtual table also reports the type "table", so its CREATE statement is checked as
        // well.
        if (table.text(0) != "table" || startsWithNoCase(table.text(1), "CREATE VIRTUAL")) {
            throw Error(path_ + ": is not a snapshot (its FILELIST is not an ordinary table)");
        }
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

SnapshotReader::~SnapshotReader() {
    sqlite3_close_v2(db_);
}

void SnapshotReader::setCancellation(Cancellation stop) {
    stop_ = std::move(stop);
    // The handler runs every 4000 virtual machine instructions and is passed this reader, so the
    // reader must stay at its address while the handler is installed.
    sqlite3_progress_handler(db_, 4000, &onProgress, this);
}

void SnapshotReader::fail() const {
    if ((sqlite3_errcode(db_) & 0xFF) == SQLITE_INTERRUPT) {
        throw Cancelled();
    }
    throw Error(path_ + ": " + readerMessage(db_));
}

Query::Query(SnapshotReader& reader, const char* sql) : reader_(reader) {
    // Passing -1 makes SQLite read sql up to its terminating NUL.
    if (sqlite3_prepare_v2(reader_.handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        reader_.fail();
    }
}

Query::~Query() {
    sqlite3_finalize(stmt_);
}

Query& Query::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
        reader_.fail();
    }
    return *this;
}

bool Query::step() {
    // Any result other than a row or done goes to fail, which throws.
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    reader_.fail();
}

void Query::reset() {
    // A reset keeps the bindings, so a query can run again after rebinding only what changed.
    sqlite3_reset(stmt_);
}

bool Query::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Query::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string_view Query::text(int column) const {
    // A NULL column gives an empty view. The view points into the statement and lasts only until
    // the next step, reset or finalize.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (data == nullptr) {
        return {};
    }
    return {data, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

ReadTransaction::ReadTransaction(SnapshotReader& reader) : reader_(reader) {
    // The queries that follow read one consistent state of the file until the COMMIT.
    if (sqlite3_exec(reader_.handle(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        reader_.fail();
    }
}

ReadTransaction::~ReadTransaction() {
    // COMMIT's result is ignored, since a destructor has no way to report a failure.
    sqlite3_exec(reader_.handle(), "COMMIT", nullptr, nullptr, nullptr);
}

} // namespace tarnwick
