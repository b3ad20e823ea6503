#pragma once

#include "platform/Error.h"
#include "store/Cancellation.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarnwick {

class Statement;

// The longest value (text, blob or row) a snapshot may hold: far above any real path, low
// enough that no file can make one value exhaust memory.
inline constexpr int kMaxValueBytes = 16 * 1024 * 1024;

// Another connection holds the snapshot locked (a scan still writing it).
class SnapshotBusy : public Error {
public:
    using Error::Error;
};

// The one connection to a snapshot file. Connects on demand: a statement run while the
// connection is closed connects it to the file set at that moment. Closing it closes every
// statement open on it. It never creates a file: connecting to a missing one fails.
class Connection {
public:
    // How the next connect opens the file.
    enum class Mode {
        // Read and write: the scan's own fresh copy of the template.
        Write,
        // Read only, leaving the file exactly as it is (no journal, checkpoint or header
        // change; a read-only folder or mount is fine): a snapshot that already exists, made
        // here or elsewhere. Its FILELIST must be a table of stored rows, and each statement's
        // work is bounded by the file's size, so that no file can hang the program.
        ReadOnly,
    };

    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Takes effect at the next connect; an open connection stays on its file.
    void setDatabase(std::string path, Mode mode = Mode::Write) {
        path_ = std::move(path);
        mode_ = mode;
    }
    const std::string& database() const { return path_; }
    Mode mode() const { return mode_; }

    // Opens the existing file as the mode says and sets the connection's pragmas. Throws
    // Error naming the file (missing, not a snapshot, unfinished writes of another program);
    // stays closed then.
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

    // The most work (virtual machine steps) one statement may do on a browsed file; by
    // default it follows from the file's size at connect. Takes effect at the next connect.
    void setWorkLimit(std::uint64_t steps) { workLimitOverride_ = steps; }

    // Statements running while stop asks to stop end with Cancelled, within about a
    // thousand steps of SQLite's work; stop is asked on the thread running them.
    void setCancellation(Cancellation stop);

    // The most memory a reader should build from this file: far above what any real
    // snapshot of its size needs, so that no crafted file can take the program further.
    std::size_t memoryBudget() const;

    // The work (virtual machine steps, to a thousand) its statements did since it connected.
    std::uint64_t workDone() const;

private:
    friend class Statement;
    void attach(Statement* statement);
    void detach(Statement* statement);
    // Runs one step of a statement, counting its work against the limit.
    int step(sqlite3_stmt* stmt, std::uint64_t& work);
    // The message for a statement stopped at the work limit, once; empty otherwise.
    std::string takeLimitMessage();
    // Throws the failure of the last call on the handle: Cancelled when the stop token
    // interrupted it, SnapshotBusy when another connection holds the file, else Error.
    [[noreturn]] void throwFailure(int rc, std::string message);
    void installProgress();
    static int onProgress(void* self);

    std::string path_;
    Mode mode_ = Mode::Write;
    sqlite3* db_ = nullptr;
    std::vector<Statement*> statements_;
    std::uint64_t workLimitOverride_ = 0;
    std::uint64_t progressLimit_ = 0; // in progress calls; 0: unbounded
    std::uint64_t* meter_ = nullptr;  // progress calls of the statement running now
    bool stopped_ = false;
    Cancellation cancel_;
    bool hasCancel_ = false;
    bool cancelled_ = false; // the last interrupt came from cancel_
    std::int64_t sizeAtConnect_ = 0;
    std::uint64_t progressCalls_ = 0;
};

// SQLite's message for the last failure on db, with the system's reason where it has one.
std::string databaseMessage(sqlite3* db);

// What a reader says when another connection holds the file locked.
std::string busyMessage(const std::string& path);

} // namespace tarnwick
