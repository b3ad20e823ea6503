#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace tarnwick {

class Connection;

// A named statement on a connection. Parameters are set by name and kept until changed;
// they are bound when the statement runs. Running it while the connection is closed
// connects the connection first. Errors are thrown as Error with SQLite's message. On a
// browsed file each run (from open() through its rows, or one execute()) may do a bounded
// amount of work; past it the statement fails with an Error that says so. A statement
// stopped by the connection's cancellation throws Cancelled; one refused because another
// connection holds the file, SnapshotBusy.
class Statement {
public:
    Statement(Connection& connection, std::string text);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    const std::string& text() const { return text_; }
    // Closes the statement; the new text is prepared at the next run.
    void setText(std::string text);

    void setInt32(std::string_view name, std::int32_t value);
    void setInt64(std::string_view name, std::int64_t value);
    void setText(std::string_view name, std::string_view value);
    void setNull(std::string_view name);

    // Runs to its end, discarding any rows.
    void execute();

    // The fast way for a statement run many times: the parameter's position (preparing the
    // statement, and so connecting, when needed), values bound by position, then run with
    // exactly those values. Text must stay valid until runBound() returns.
    int parameterIndex(std::string_view name);
    void bindInt64(int index, std::int64_t value);
    void bindText(int index, std::string_view value);
    void bindNull(int index);
    void runBound();

    // Runs and stays on the first row; eof() is true right away when there is none.
    void open();
    void close();
    bool isOpen() const { return open_; }
    // Called whenever an open statement closes, also when its connection closes.
    void setCloseHandler(std::function<void()> handler) { onClose_ = std::move(handler); }
    bool eof() const { return eof_; }
    void next();

    // Columns of the current row. A missing column name throws Error.
    int columnIndex(std::string_view name) const;
    int columnCount() const;
    std::string columnName(int index) const;
    bool isNull(int index) const;
    std::int64_t asInt64(int index) const;
    double asFloat(int index) const;
    std::string_view asTextView(int index) const;

    bool isNull(std::string_view name) const { return isNull(columnIndex(name)); }
    double asFloat(std::string_view name) const { return asFloat(columnIndex(name)); }
    std::int64_t asInt64(std::string_view name) const { return asInt64(columnIndex(name)); }
    std::string asText(std::string_view name) const {
        return std::string(asTextView(columnIndex(name)));
    }

private:
    friend class Connection;

    struct Param {
        std::string name; // with the leading ':'
        enum class Kind { Null, Integer, Text } kind = Kind::Null;
        std::int64_t integer = 0;
        std::string text;
    };

    Param& param(std::string_view name);
    void prepare();
    void bindAll();
    void requireRow() const;
    [[noreturn]] void fail(int rc);
    // The connection closes: drop rows and the prepared form.
    void release();

    Connection& connection_;
    std::string text_;
    sqlite3_stmt* stmt_ = nullptr;
    std::vector<Param> params_;
    bool open_ = false;
    bool eof_ = true;
    // Work done since the statement last started, counted against the connection's limit.
    std::uint64_t work_ = 0;
    std::function<void()> onClose_;
};

} // namespace tarnwick
