#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace tarnwick {

class Statement;

// The one connection to a snapshot file. Connects on demand: a statement run while the
// connection is closed connects it to the file set at that moment. Closing it closes every
// statement open on it.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Takes effect at the next connect; an open connection stays on its file.
    void setDatabase(std::string path) { path_ = std::move(path); }
    const std::string& database() const { return path_; }

    // Opens the file for reading and writing (creating an empty database where none
    // exists) and sets the connection's pragmas. Throws Error; stays closed then.
    void connect();
    void close();
    bool connected() const { return db_ != nullptr; }

    // The open handle, connecting first when closed.
    sqlite3* handle();

    // Runs SQL without parameters or results (transaction control). Throws Error.
    void execute(const char* sql);
    // Copies the open database, as this connection sees it, into a new file at target
    // (which must not exist yet). Throws Error.
    void backupTo(const std::string& target);

    // True while a transaction is open on the connection.
    bool inTransaction() const;

private:
    friend class Statement;
    void attach(Statement* statement);
    void detach(Statement* statement);

    std::string path_;
    sqlite3* db_ = nullptr;
    std::vector<Statement*> statements_;
};

// SQLite's message for the last failure on db, with the system's reason where it has one.
std::string databaseMessage(sqlite3* db);

} // namespace tarnwick
