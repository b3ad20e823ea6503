/*
 * Wraps one SQLite prepared statement tied to a Connection, which it registers with while it
 * lives. The text is prepared on first use and kept until release() or a new text. set* stores
 * values by name, and bindAll() applies them afresh at each execute() or open(). bind* writes
 * straight into the prepared statement by index, for runBound(). open() steps to the first row,
 * next() moves on, and the as* readers read the current row until eof.
 */
#include "store/Statement.h"

#include "platform/Error.h"
#include "store/Connection.h"

#include <sqlite3.h>

#include <limits>

namespace tarnwick {

Statement::Statement(Connection& connection, std::string text)
    : connection_(connection), text_(std::move(text)) {
    connection_.attach(this);
}

Statement::~Statement() {
    release();
    connection_.detach(this);
}

void Statement::setText(std::string text) {
    release();
    text_ = std::move(text);
}

// Compares the name against each stored name past its ':'. An unknown name adds an entry stored as
// ':NAME', the form sqlite3_bind_parameter_index expects. Setting the same name twice overwrites
// one entry.
Statement::Param& Statement::param(std::string_view name) {
    for (Param& p : params_) {
        if (std::string_view(p.name).substr(1) == name) {
            return p;
        }
    }
    Param& p = params_.emplace_back();
    p.name.reserve(name.size() + 1);
    p.name.push_back(':');
    p.name.append(name);
    return p;
}

void Statement::setInt32(std::string_view name, std::int32_t value) {
    setInt64(name, value);
}

void Statement::setInt64(std::string_view name, std::int64_t value) {
    Param& p = param(name);
    p.kind = Param::Kind::Integer;
    p.integer = value;
}

void Statement::setText(std::string_view name, std::string_view value) {
    Param& p = param(name);
    p.kind = Param::Kind::Text;
    p.text.assign(value);
}

void Statement::setNull(std::string_view name) {
    param(name).kind = Param::Kind::Null;
}

// Does nothing once prepared. The length goes to SQLite as an int, hence the size check. A text
// holding no statement, only blanks or comments, prepares without error but leaves stmt_ null, and
// is refused.
void Statement::prepare() {
    if (stmt_ != nullptr) {
        return;
    }
    sqlite3* db = connection_.handle();
    if (text_.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        throw Error("Statement text is too long");
    }
    int rc = sqlite3_prepare_v3(db, text_.data(), static_cast<int>(text_.size()),
                                SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        connection_.throwFailure(rc, std::move(message));
    }
    if (stmt_ == nullptr) {
        throw Error("Statement holds no SQL");
    }
}

// Clears every earlier binding first, including any made by index, then binds each stored value. A
// stored name the SQL lacks throws rather than being ignored. Text is bound with SQLITE_STATIC,
// pointing into params_.
void Statement::bindAll() {
    sqlite3_clear_bindings(stmt_);
    for (const Param& p : params_) {
        int index = sqlite3_bind_parameter_index(stmt_, p.name.c_str());
        if (index == 0) {
            throw Error("The statement has no parameter " + p.name);
        }
        int rc = SQLITE_OK;
        switch (p.kind) {
        case Param::Kind::Null:
            rc = sqlite3_bind_null(stmt_, index);
            break;
        case Param::Kind::Integer:
            rc = sqlite3_bind_int64(stmt_, index, p.integer);
            break;
        case Param::Kind::Text:
            rc = sqlite3_bind_text(stmt_, index, p.text.data(), static_cast<int>(p.text.size()),
                                   SQLITE_STATIC);
            break;
        }
        if (rc != SQLITE_OK) {
            fail(rc);
        }
    }
}

// Closes and resets before raising, so the statement can run again, its bindings kept.
void Statement::fail(int rc) {
    sqlite3* db = sqlite3_db_handle(stmt_);
    std::string message = db != nullptr ? databaseMessage(db) : sqlite3_errstr(rc);
    close();
    sqlite3_reset(stmt_);
    connection_.throwFailure(rc, std::move(message));
}

// Runs the statement to its end, discarding any rows it returns, then resets it for the next run.
void Statement::execute() {
    close();
    prepare();
    bindAll();
    work_ = 0;
    int rc;
    while ((rc = connection_.step(stmt_, work_)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        fail(rc);
    }
    sqlite3_reset(stmt_);
}

// Returns SQLite's 1-based index for :name, preparing first. A name absent from the text throws.
int Statement::parameterIndex(std::string_view name) {
    prepare();
    std::string colon = ":" + std::string(name);
    int index = sqlite3_bind_parameter_index(stmt_, colon.c_str());
    if (index == 0) {
        throw Error("The statement has no parameter " + colon);
    }
    return index;
}

void Statement::bindInt64(int index, std::int64_t value) {
    prepare();
    if (int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) {
        fail(rc);
    }
}

// SQLITE_STATIC keeps only a pointer, so the caller's text must stay alive and unchanged until
// runBound() has run.
void Statement::bindText(int index, std::string_view value) {
    prepare();
    if (value.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        throw Error("A text is too long for the snapshot");
    }
    if (int rc = sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                                   SQLITE_STATIC);
        rc != SQLITE_OK) {
        fail(rc);
    }
}

void Statement::bindNull(int index) {
    prepare();
    if (int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) {
        fail(rc);
    }
}

// Like execute() but without bindAll(), so the values bound by index are used. sqlite3_reset keeps
// them, so a parameter not bound again runs with its earlier value.
void Statement::runBound() {
    close();
    prepare();
    work_ = 0;
    int rc;
    while ((rc = connection_.step(stmt_, work_)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        fail(rc);
    }
    sqlite3_reset(stmt_);
}

// Steps once at the start, so the first row, if any, can be read at once. An empty result leaves
// eof_ true.
void Statement::open() {
    close();
    prepare();
    bindAll();
    work_ = 0;
    open_ = true;
    eof_ = false;
    next();
}

void Statement::next() {
    if (!open_ || eof_) {
        return;
    }
    int rc = connection_.step(stmt_, work_);
    if (rc == SQLITE_ROW) {
        return;
    }
    if (rc != SQLITE_DONE) {
        fail(rc);
    }
    eof_ = true;
}

// Resets only when a query was open. onClose_ runs once per open, not on repeated closes.
void Statement::close() {
    bool wasOpen = open_;
    if (open_ && stmt_ != nullptr) {
        sqlite3_reset(stmt_);
    }
    open_ = false;
    eof_ = true;
    if (wasOpen && onClose_) {
        onClose_();
    }
}

void Statement::release() {
    close();
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
}

void Statement::requireRow() const {
    if (!open_ || eof_) {
        throw Error("No current row to read");
    }
}

int Statement::columnCount() const {
    return stmt_ != nullptr ? sqlite3_column_count(stmt_) : 0;
}

std::string Statement::columnName(int index) const {
    const char* name = stmt_ != nullptr ? sqlite3_column_name(stmt_, index) : nullptr;
    return name != nullptr ? name : "";
}

// Compares names without regard to case. A name not among the result's columns throws.
int Statement::columnIndex(std::string_view name) const {
    int count = columnCount();
    for (int i = 0; i < count; ++i) {
        const char* columnName = sqlite3_column_name(stmt_, i);
        if (columnName != nullptr && sqlite3_stricmp(std::string(name).c_str(), columnName) == 0) {
            return i;
        }
    }
    throw Error("Field '" + std::string(name) + "' not found");
}

bool Statement::isNull(int index) const {
    requireRow();
    return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

std::int64_t Statement::asInt64(int index) const {
    requireRow();
    return sqlite3_column_int64(stmt_, index);
}

double Statement::asFloat(int index) const {
    requireRow();
    return sqlite3_column_double(stmt_, index);
}

// The view points into SQLite's memory and holds only until the next step or reset, or until that
// column is read as another type. A NULL column gives an empty view.
std::string_view Statement::asTextView(int index) const {
    requireRow();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    int size = sqlite3_column_bytes(stmt_, index);
    return text != nullptr ? std::string_view(text, static_cast<size_t>(size)) : std::string_view();
}

} // namespace tarnwick
