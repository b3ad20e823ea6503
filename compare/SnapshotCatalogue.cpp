#include "compare/SnapshotCatalogue.h"

#include "platform/FileSystem.h"
#include "scan/SnapshotFile.h"

namespace tarnwick {

namespace {

// Turns A to Z into a to z and nothing else.
std::string lowerAsciiLetters(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

} // namespace

SnapshotCatalogue::SnapshotCatalogue(std::string folder) : folder_(std::move(folder)) {}

bool SnapshotCatalogue::isSnapshotFileName(std::string_view name) {
    const std::string_view::size_type dot = name.rfind('.');
    if (dot == std::string_view::npos ||
        lowerAsciiLetters(name.substr(dot)) != kSnapshotExtension) {
        return false;
    }
    return lowerAsciiLetters(name) != lowerAsciiLetters(kTemplateFileName);
}

void SnapshotCatalogue::refresh() {
    names_.clear();
    for (std::string& name : listFileNames(folder_)) {
        if (isSnapshotFileName(name)) {
            names_.push_back(std::move(name));
        }
    }
}

std::vector<std::string> SnapshotCatalogue::paths() const {
    std::vector<std::string> all;
    all.reserve(names_.size());
    for (const std::string& name : names_) {
        all.push_back(folder_ + name);
    }
    return all;
}

std::optional<SnapshotStamp> SnapshotCatalogue::stamp(std::size_t i) const {
    return parseSnapshotName(names_.at(i));
}

std::optional<std::size_t> SnapshotCatalogue::find(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> SnapshotCatalogue::findPath(std::string_view path) const {
    if (!path.starts_with(folder_)) {
        return std::nullopt;
    }
    return find(path.substr(folder_.size()));
}

std::size_t SnapshotCatalogue::add(std::string name) {
    names_.push_back(std::move(name));
    return names_.size() - 1;
}

void SnapshotCatalogue::remove(std::size_t i) {
    names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(i));
}

void SnapshotCatalogue::rename(std::size_t i, std::string name) {
    names_.at(i) = std::move(name);
}

} // namespace tarnwick
