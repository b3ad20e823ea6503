#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

// Thrown when the one who asked for a comparison no longer wants it.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Asks long work to stop. A default one never does.
class Cancellation {
public:
    Cancellation() = default;
    explicit Cancellation(std::function<bool()> stop) : stop_(std::move(stop)) {}
    bool requested() const { return stop_ && stop_(); }
    void throwIfRequested() const {
        if (requested()) {
            throw Cancelled();
        }
    }

private:
    std::function<bool()> stop_;
};

// A snapshot file opened for reading only, never created, with the defensive settings
// (no schema code runs, the defensive flag on), its FILELIST checked to be an ordinary
// table. Owns the handle; use it from one thread at a time. Throws Error naming the file.
class SnapshotReader {
public:
    explicit SnapshotReader(std::string path);
    ~SnapshotReader();
    SnapshotReader(const SnapshotReader&) = delete;
    SnapshotReader& operator=(const SnapshotReader&) = delete;

    const std::string& path() const { return path_; }
    sqlite3* handle() const { return db_; }

    // Statements running while stop asks to stop end with Cancelled.
    void setCancellation(Cancellation stop);
    const Cancellation& cancellation() const { return stop_; }

    // Throws Error("<path>: <SQLite's message>"), or Cancelled when the stop token interrupted.
    [[noreturn]] void fail() const;

private:
    std::string path_;
    sqlite3* db_ = nullptr;
    Cancellation stop_;
};

// A prepared statement on a reader, finalized with the object. Errors throw as the
// reader's fail() does.
class Query {
public:
    Query(SnapshotReader& reader, const char* sql);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int index, std::int64_t value);
    // True on a row, false at the end.
    bool step();
    void reset();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    // Valid until the next step or reset; empty for NULL.
    std::string_view text(int column) const;

private:
    SnapshotReader& reader_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A read transaction for the life of the object: every query inside sees one state of the
// file, also while a scan is still writing it.
class ReadTransaction {
public:
    explicit ReadTransaction(SnapshotReader& reader);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    SnapshotReader& reader_;
};

} // namespace tarnwick
