/*
 * Reads and writes the SNAPSHOTINFO name/value table that describes one scan, and turns it into
 * text for a person. Reading runs one bounded query for known names and feeds each row to take,
 * which keeps a name's first usable value and parses counts, the completion flag and the other
 * file system ids. Any reading failure yields an empty SnapshotInfo. SnapshotInfoWriter checks
 * once whether the table exists; start then writes the opening values with complete set to 0, and
 * finish writes the end time, counts and final flag, inside the caller's transaction or its own.
 * The remaining functions convert times and durations and build the labelled text.
 */
#include "store/SnapshotInfo.h"

#include "platform/FileSystem.h"
#include "platform/LocalTime.h"
#include "platform/MachineName.h"
#include "store/Connection.h"
#include "store/SnapshotReader.h"
#include "store/Statement.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarnwick {

namespace {

// Known names only, each value cut to a length a person can read: the file may come from
// anywhere.
constexpr const char* kReadSql =
    "select NAME, substr(VALUE, 1, 4096) from SNAPSHOTINFO where NAME in ('root', 'host', "
    "'started', 'finished', 'version', 'options', 'entries', 'errors', 'lost', 'complete', "
    "'other_file_systems') limit 64";

constexpr const char* kPutSql =
    "insert or replace into SNAPSHOTINFO (NAME, VALUE) values (:NAME, :VALUE)";

// Accepts an optional minus and 1 to 18 digits, nothing else: "-42" gives -42, while "", "-",
// "+5", "1e3" or 19 digits give nothing. 18 digits stay below 10^18, so value * 10 cannot
// overflow.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t value = 0;
    std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    // Up to 18 digits: never past the range of the type.
    if (i == text.size() || text.size() - i > 18) {
        return std::nullopt;
    }
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -value : value;
}

// Takes one NAME, VALUE pair; the first of a name holds.
void take(SnapshotInfo& info, std::string_view name, const char* value) {
    // The caller skips NULL rows; a null pointer still ends here without effect.
    if (value == nullptr) {
        return;
    }
    const std::string_view text(value);
    auto set = [&](std::optional<std::string>& field) {
        if (!field) {
            field = std::string(text);
        }
    };
    // A string field keeps its first value. A numeric one is parsed only while still empty, so a
    // later duplicate fills it when the earlier value did not parse.
    if (name == "root") {
        set(info.root);
    } else if (name == "host") {
        set(info.host);
    } else if (name == "started") {
        set(info.started);
    } else if (name == "finished") {
        set(info.finished);
    } else if (name == "version") {
        set(info.version);
    } else if (name == "options") {
        set(info.options);
    } else if (name == "entries" && !info.entries) {
        info.entries = wholeNumber(text);
    } else if (name == "errors" && !info.errors) {
        info.errors = wholeNumber(text);
    } else if (name == "lost" && !info.lost) {
        info.lost = wholeNumber(text);
    } else if (name == "other_file_systems" && info.otherFileSystems.empty()) {
        // Space-separated ids, at most kMostOtherFileSystems kept: "12 x 0 7" gives 12 and 7,
        // since non-numbers and ids not above zero are dropped. find gives npos after the last id,
        // min turns it into the text's end, and from = end + 1 ends the loop.
        std::size_t from = 0;
        while (from < text.size() &&
               info.otherFileSystems.size() < SnapshotInfoWriter::kMostOtherFileSystems) {
            const std::size_t end = std::min(text.find(' ', from), text.size());
            if (auto id = wholeNumber(text.substr(from, end - from)); id && *id > 0) {
                info.otherFileSystems.push_back(*id);
            }
            from = end + 1;
        }
    } else if (name == "complete" && !info.complete) {
        // Any value but exactly "1" or "0" leaves complete unknown.
        if (text == "1" || text == "0") {
            info.complete = text == "1";
        }
    }
}

// The most work a look at the information may take: reading the few rows of a real table
// takes a few hundred steps.
constexpr std::uint64_t kInfoWork = 2'000'000;

} // namespace

bool SnapshotInfo::empty() const {
    return !root && !host && !started && !finished && !version && !options && !entries && !errors &&
           !complete && !lost && otherFileSystems.empty();
}

std::optional<std::int64_t> SnapshotInfo::duration() const {
    if (!started || !finished) {
        return std::nullopt;
    }
    const auto from = isoSeconds(*started);
    const auto to = isoSeconds(*finished);
    // A finish earlier than the start gives no duration instead of a negative one.
    if (!from || !to || *to < *from) {
        return std::nullopt;
    }
    return *to - *from;
}

SnapshotInfo readSnapshotInfo(const std::string& path) {
    try {
        // Any failure, opening the file included, gives an empty SnapshotInfo, so a missing file
        // and one without information look alike.
        SnapshotReader reader(path, kInfoWork);
        return readSnapshotInfo(reader.connection());
    } catch (const std::exception&) {
        return SnapshotInfo();
    }
}

SnapshotInfo readSnapshotInfo(Connection& connection) {
    SnapshotInfo info;
    // A closed connection would connect on demand when a statement runs; checking first leaves it
    // closed and returns nothing.
    if (!connection.connected()) {
        return info;
    }
    try {
        Statement query(connection, kReadSql);
        for (query.open(); !query.eof(); query.next()) {
            if (query.isNull(0) || query.isNull(1)) {
                continue;
            }
            // The value is copied into a std::string for a NUL-terminated pointer, which lives
            // until take returns.
            take(info, query.asTextView(0), std::string(query.asTextView(1)).c_str());
        }
    } catch (const std::exception&) {
        // A failed query drops rows already taken as well.
        return SnapshotInfo();
    }
    return info;
}

bool SnapshotInfoWriter::hasTable() {
    // The lookup runs once per writer; its answer, false on any failure, is cached in hasTable_.
    if (!checked_) {
        checked_ = true;
        try {
            Statement query(connection_, "select count(*) from sqlite_master where type = "
                                         "'table' and name = 'SNAPSHOTINFO'");
            query.open();
            hasTable_ = !query.eof() && query.asInt64(0) > 0;
        } catch (const std::exception&) {
            hasTable_ = false;
        }
    }
    return hasTable_;
}

void SnapshotInfoWriter::put(const char* sql, const std::string& name, const std::string& value) {
    Statement statement(connection_, sql);
    statement.setText("NAME", name);
    statement.setText("VALUE", value);
    statement.execute();
}

// Writes the opening values with complete = 0, so a scan that never reaches finish leaves its
// snapshot marked incomplete.
void SnapshotInfoWriter::start(const std::string& root, const std::string& options) {
    if (!hasTable()) {
        return;
    }
    try {
        // A transaction is begun and committed here only when the caller has none open; otherwise
        // the writes join the caller's.
        const bool own = !connection_.inTransaction();
        if (own) {
            connection_.execute("BEGIN");
        }
        put(kPutSql, "root", root);
        put(kPutSql, "host", machineName());
        put(kPutSql, "started", isoLocalTime(std::time(nullptr)));
        put(kPutSql, "version", TARNWICK_VERSION);
        put(kPutSql, "options", options);
        put(kPutSql, "complete", "0");
        if (own) {
            connection_.execute("COMMIT");
        }
    } catch (const std::exception&) {
        if (connection_.inTransaction()) {
            try {
                connection_.execute("ROLLBACK");
            } catch (const std::exception&) {
            }
        }
    }
}

void SnapshotInfoWriter::finish(std::int64_t errors, bool complete,
                                std::optional<std::int64_t> rows, std::int64_t lost) {
    if (!hasTable()) {
        return;
    }
    const bool own = !connection_.inTransaction();
    try {
        if (own) {
            connection_.execute("BEGIN");
        }
        put(kPutSql, "finished", isoLocalTime(std::time(nullptr)));
        // Without a count from the caller, entries is counted from FILELIST by the same statement
        // that stores it.
        if (rows) {
            put(kPutSql, "entries", std::to_string(*rows));
        } else {
            Statement entries(connection_, "insert or replace into SNAPSHOTINFO (NAME, VALUE) "
                                           "select 'entries', count(*) from FILELIST");
            entries.execute();
        }
        put(kPutSql, "errors", std::to_string(errors));
        put(kPutSql, "lost", std::to_string(lost));
        // Complete only when the caller says so and no row was lost: complete true with lost 2
        // writes "0".
        put(kPutSql, "complete", complete && lost == 0 ? "1" : "0");
        if (own) {
            connection_.execute("COMMIT");
        }
    } catch (const std::exception&) {
        // Only a transaction begun here is rolled back, and every failure is swallowed, so finish
        // never throws.
        if (own && connection_.inTransaction()) {
            try {
                connection_.execute("ROLLBACK");
            } catch (const std::exception&) {
            }
        }
    }
}

void SnapshotInfoWriter::otherFileSystems(const std::vector<std::int64_t>& ids) {
    if (ids.empty() || !hasTable()) {
        return;
    }
    std::string value;
    // Ids past kMostOtherFileSystems are dropped, the same cap the reader keeps; {3, 9} becomes "3
    // 9".
    for (std::size_t i = 0; i < ids.size() && i < kMostOtherFileSystems; ++i) {
        value += (value.empty() ? "" : " ") + std::to_string(ids[i]);
    }
    try {
        // Inside the caller's transaction where one is open, which commits it.
        put(kPutSql, "other_file_systems", value);
    } catch (const std::exception&) {
        // A reader then shows those folders as the empty folders they were written as.
    }
}

std::string isoLocalTime(std::time_t t) {
    std::tm tm{};
    // On failure the time is an empty string, which isoSeconds later rejects, so no duration is
    // shown for it.
    if (localtime_r(&t, &tm) == nullptr) {
        return std::string();
    }
    // tm_gmtoff is the offset east of UTC in seconds: -16200 gives minutes 270, written as
    // "-04:30".
    const long offset = tm.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return buffer;
}

std::optional<std::int64_t> isoSeconds(std::string_view text) {
    // YYYY-MM-DDThh:mm:ss followed by Z or +hh:mm / -hh:mm.
    auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
        if (at + count > text.size()) {
            return std::nullopt;
        }
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    // The date and time may be split by 'T' or a space; 20 characters is the shortest valid text,
    // one ending in Z.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    // The day is checked only against 31, not the month's length, and a second of 60 passes.
    if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 ||
        *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    std::int64_t offset = 0;
    // The zone is all text after the seconds: "Z" makes a 20-character text, "+hh:mm" a
    // 25-character one.
    const std::string_view zone = text.substr(19);
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const auto oh = digits(20, 2), om = digits(23, 2);
        if (!oh || !om || *oh > 23 || *om > 59) {
            return std::nullopt;
        }
        // The offset is subtracted below: "+02:00" gives 7200, so 12:00+02:00 and 10:00Z come out
        // equal.
        offset = (*oh * 3600 + *om * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    return civilSeconds({*year, *month, *day, *hour, *minute, *second}) - offset;
}

std::string durationText(std::int64_t seconds) {
    char buffer[64];
    // 45 gives "45 s", 125 gives "2 min 05 s", 3725 gives "1 h 02 min"; past an hour the seconds
    // are dropped.
    if (seconds < 1) {
        return "under 1 s";
    }
    if (seconds < 60) {
        std::snprintf(buffer, sizeof buffer, "%lld s", static_cast<long long>(seconds));
    } else if (seconds < 3600) {
        std::snprintf(buffer, sizeof buffer, "%lld min %02lld s",
                      static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld h %02lld min",
                      static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds % 3600 / 60));
    }
    return buffer;
}

std::string describeSnapshot(const SnapshotInfo& info) {
    if (info.empty()) {
        return std::string();
    }
    std::string text;
    auto line = [&](const char* label, const std::string& value) {
        text += label;
        text += ": ";
        text += value;
        text += '\n';
    };
    if (info.root) {
        line("Folder", *info.root);
    }
    if (info.host) {
        line("Host", *info.host);
    }
    if (info.started) {
        const std::string& when = *info.started;
        // Length 25 means a "+hh:mm" or "-hh:mm" zone; date, time and zone are cut at 0, 11 and
        // 19.
        if (isoSeconds(when) && when.size() == 25) {
            // Easier to read: "2026-12-13 02:45:10 +01:00".
            line("Scanned", when.substr(0, 10) + ' ' + when.substr(11, 8) + ' ' + when.substr(19));
        } else {
            line("Scanned", when);
        }
    }
    if (const auto seconds = info.duration()) {
        line("Took", durationText(*seconds));
    }
    if (info.entries) {
        line("Entries", std::to_string(*info.entries));
    }
    if (info.errors) {
        line("Errors", std::to_string(*info.errors));
    }
    // A lost count that is missing reads as 0.
    const std::int64_t lost = info.lost.value_or(0);
    if (lost > 0) {
        line("Rows not written", std::to_string(lost));
    }
    if (info.options && !info.options->empty()) {
        line("Options", *info.options);
    }
    // The completion line is added without a newline; without one, the last line's newline is
    // popped, so the text never ends in a newline.
    if (info.complete) {
        text += *info.complete ? "Complete"
                : lost > 0     ? "Incomplete: " + std::to_string(lost) +
                                 (lost == 1 ? " row" : " rows") + " could not be written"
                           : "Incomplete: the scan did not go to its end";
    } else if (!text.empty()) {
        text.pop_back();
    }
    return text;
}

std::string absoluteFolder(const std::string& folder) {
    // A path starting with '/' is returned as is, and when absolutePath fails the folder comes
    // back as given.
    if (!folder.empty() && folder.front() == '/') {
        return folder;
    }
    try {
        return absolutePath(folder);
    } catch (const std::exception&) {
        return folder;
    }
}

} // namespace tarnwick
