/*
 * Lists the snapshot files of one folder and orders them by the scan time their names carry. Names
 * are read into SnapshotStamp through parseSnapshotFileName, and listsBefore orders the catalogue
 * by those stamps. names_ holds bare names relative to folder_: refresh, insert and find work on
 * those names, while paths and findPath add or strip the folder. snapshotScanStamp falls back to
 * the start time recorded inside the file when the name carries no time.
 */
#include "compare/SnapshotCatalogue.h"

#include "platform/FileSystem.h"
#include "scan/SnapshotFile.h"
#include "store/SnapshotInfo.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace tarnwick {

namespace {

// The local date and time at the start of an ISO 8601 text ("2024-05-01T10:20:30+02:00").
std::optional<LocalTime> isoLocalTime(const std::string& text) {
    LocalTime t;
    char separator = 0;
    int used = 0;
    // %n records how many characters were read, so used must be 19, the length of
    // "YYYY-MM-DDThh:mm:ss". A one-digit month leaves used short and is refused. Anything after
    // the seconds, such as "+02:00", is ignored. Days are checked only against 31, and a second of
    // 60 is allowed.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &t.year, &t.month, &t.day,
                    &separator, &t.hour, &t.minute, &t.second, &used) != 7 ||
        used != 19 || (separator != 'T' && separator != ' ') || t.month < 1 || t.month > 12 ||
        t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 60) {
        return std::nullopt;
    }
    return t;
}

// Turns A to Z into a to z and nothing else.
std::string lowerAsciiLetters(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // Only ASCII letters change; bytes above 127 keep their values.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

} // namespace

std::int64_t SnapshotStamp::localSeconds() const {
    return civilSeconds(time);
}

std::string SnapshotStamp::text() const {
    return dateText(time);
}

std::optional<SnapshotStamp> parseSnapshotName(std::string_view name) {
    // Only the part after the last slash is parsed, so a full path and its bare name give the same
    // stamp.
    if (std::size_t slash = name.rfind('/'); slash != std::string_view::npos) {
        name = name.substr(slash + 1);
    }
    const std::optional<SnapshotName> parsed = parseSnapshotFileName(name);
    if (!parsed) {
        return std::nullopt;
    }
    return SnapshotStamp{parsed->time, parsed->number, parsed->recovered};
}

std::optional<SnapshotStamp> snapshotScanStamp(const std::string& path) {
    // The time in the name wins. The file is opened only when the name carries no time.
    if (std::optional<SnapshotStamp> stamp = parseSnapshotName(path)) {
        return stamp;
    }
    try {
        const SnapshotInfo info = readSnapshotInfo(path);
        if (info.started) {
            if (std::optional<LocalTime> t = isoLocalTime(*info.started)) {
                // A time read from the file's own information always gets sequence 1 and is never
                // marked recovered.
                return SnapshotStamp{*t, 1, false};
            }
        }
    } catch (const std::exception&) {
        // Nothing can be read of it: it has no scan time.
    }
    return std::nullopt;
}

bool madeBefore(const SnapshotStamp& a, const SnapshotStamp& b) {
    // A tie on the second is broken by the (N) number. When both the seconds and the number are
    // equal, neither stamp counts as made before the other.
    return std::tuple(a.localSeconds(), a.sequence) < std::tuple(b.localSeconds(), b.sequence);
}

SnapshotCatalogue::SnapshotCatalogue(std::string folder) : folder_(std::move(folder)) {}

bool SnapshotCatalogue::isSnapshotFileName(std::string_view name) {
    const std::string_view::size_type dot = name.rfind('.');
    // The extension is taken from the last dot, so a name such as "x.sqlite3.bak" is judged by
    // ".bak".
    if (dot == std::string_view::npos ||
        lowerAsciiLetters(name.substr(dot)) != kSnapshotExtension) {
        return false;
    }
    // The template has the snapshot extension too. It is left out by comparing the whole name with
    // both sides case-folded.
    return lowerAsciiLetters(name) != lowerAsciiLetters(kTemplateFileName);
}

bool SnapshotCatalogue::listsBefore(std::string_view a, std::string_view b) {
    const std::optional<SnapshotStamp> sa = parseSnapshotName(a);
    const std::optional<SnapshotStamp> sb = parseSnapshotName(b);
    // A name with a stamp comes before a name without one. Between two names of the same kind, the
    // stamps decide first and then the bytes.
    if (sa.has_value() != sb.has_value()) {
        return sa.has_value();
    }
    if (sa) {
        if (madeBefore(*sa, *sb)) {
            return true;
        }
        if (madeBefore(*sb, *sa)) {
            return false;
        }
    }
    // Byte order settles names with equal stamps, such as a name and its " (recovered)" twin, as
    // well as names without stamps. Only identical names end up equal.
    return a < b;
}

void SnapshotCatalogue::refresh() {
    // The list is cleared first, so a folder listing that throws leaves the catalogue empty.
    names_.clear();
    for (std::string& name : listFileNames(folder_)) {
        if (isSnapshotFileName(name)) {
            names_.push_back(std::move(name));
        }
    }
    // stable_sort keeps the listing order among names that listsBefore finds equal; after the byte
    // tiebreak, these are only identical names.
    std::stable_sort(names_.begin(), names_.end(),
                     [](const std::string& a, const std::string& b) { return listsBefore(a, b); });
}

std::vector<std::string> SnapshotCatalogue::paths() const {
    std::vector<std::string> all;
    all.reserve(names_.size());
    for (const std::string& name : names_) {
        // The folder is joined without a separator, so it must end in "/" or be empty.
        all.push_back(folder_ + name);
    }
    return all;
}

std::optional<SnapshotStamp> SnapshotCatalogue::stamp(std::size_t i) const {
    return parseSnapshotName(names_.at(i));
}

std::optional<std::size_t> SnapshotCatalogue::find(std::string_view name) const {
    // This is a linear scan. The first match wins when add or insert has listed a name twice.
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> SnapshotCatalogue::findPath(std::string_view path) const {
    // A path outside the folder never matches. A path inside it is looked up by the rest of the
    // path after the folder.
    if (!path.starts_with(folder_)) {
        return std::nullopt;
    }
    return find(path.substr(folder_.size()));
}

std::size_t SnapshotCatalogue::add(std::string name) {
    names_.push_back(std::move(name));
    // The entry is appended last whatever its name, so the catalogue's order is not kept.
    return names_.size() - 1;
}

std::size_t SnapshotCatalogue::insert(std::string name) {
    // The new name goes before the first entry it lists before, or at the end. Because the test is
    // strict, a name equal to listed ones goes after them, and an ordered catalogue stays ordered.
    auto at = std::find_if(names_.begin(), names_.end(),
                           [&](const std::string& listed) { return listsBefore(name, listed); });
    const auto index = at - names_.begin();
    names_.insert(at, std::move(name));
    return static_cast<std::size_t>(index);
}

void SnapshotCatalogue::remove(std::size_t i) {
    // i must be below size(); erase is given the index unchecked.
    names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(i));
}

void SnapshotCatalogue::rename(std::size_t i, std::string name) {
    // The entry keeps its index whatever the new name, even if the new name would list elsewhere.
    names_.at(i) = std::move(name);
}

} // namespace tarnwick
