#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

class LoadedTree;

// One entry's whole subtree, flat: node 0 is the entry itself, and each node's children are
// contiguous in children(), largest first. Built once and only read afterwards, so threads
// may share it. Uses no Qt.
class TreemapTree {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    struct Node {
        std::int64_t id = 0;
        double size = 0; // bytes; a folder's is the sum of its children's
        std::uint32_t parent = kNone;
        std::uint32_t firstChild = 0; // index into children()
        std::uint32_t childCount = 0;
        std::uint32_t files = 0; // files at all depths below a folder; 1 for a file
        std::uint32_t nameOffset = 0;
        std::uint32_t nameLength = 0;
        std::int32_t type = -1;  // a file's rank in types(); -1 for a folder
        std::uint16_t links = 1; // a hard-linked file's link count (in the padding)
        bool isFolder() const { return type < 0; }
    };

    // Files of one kind: their extension (lower case, no dot; empty for none) and totals.
    struct Type {
        std::string extension;
        double bytes = 0;
        std::int64_t files = 0;
    };

    bool empty() const { return nodes_.empty(); }
    std::size_t size() const { return nodes_.size(); }
    const Node& node(std::uint32_t index) const { return nodes_[index]; }
    const std::vector<Node>& nodes() const { return nodes_; }
    std::span<const std::uint32_t> childrenOf(std::uint32_t index) const {
        const Node& n = nodes_[index];
        return {children_.data() + n.firstChild, n.childCount};
    }
    // A file's name, or a folder's last path component.
    std::string_view name(std::uint32_t index) const {
        const Node& n = nodes_[index];
        return {names_.data() + n.nameOffset, n.nameLength};
    }
    // The path below node 0, parts joined by "/"; empty for node 0.
    std::string relativePath(std::uint32_t index) const;
    // The ancestor of index (or index itself) that is a child of node 0; kNone for node 0.
    std::uint32_t topmost(std::uint32_t index) const;
    // Types by total size, largest first; Node::type indexes this list.
    const std::vector<Type>& types() const { return types_; }
    // The sizes are sizes on disk.
    bool onDisk() const { return onDisk_; }

private:
    friend class TreemapTreeBuilder;
    friend TreemapTree treemapTreeOf(LoadedTree&& loaded, bool onDisk);
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> children_;
    std::string names_;
    std::vector<Type> types_;
    bool onDisk_ = false;
};

// Collects entries, parents before children, then builds the tree.
class TreemapTreeBuilder {
public:
    // Longer names are cut: they are only shown, and a hostile snapshot can hold megabytes.
    static constexpr std::size_t kMaxName = 1024;

    // Adds an entry below parent, an index that add() returned before (kNone for the first
    // entry, the tree's root). A negative size counts as 0. Returns the entry's index.
    std::uint32_t add(std::uint32_t parent, std::int64_t id, std::string_view name, bool folder,
                      std::int64_t size);
    std::size_t size() const { return tree_.nodes_.size(); }
    // Room for entries and their names, where their number is known ahead.
    void reserve(std::size_t entries);
    // Sums the sizes up the tree, sorts each folder's children largest first (ties in the
    // order added) and ranks the types. The builder is empty afterwards.
    TreemapTree build();

private:
    friend TreemapTree treemapTreeOf(LoadedTree&& loaded, bool onDisk);
    std::int32_t typeOf(std::string_view fileName);

    // Looked up by the extension's text, without making a string of it per file.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>()(text);
        }
    };
    TreemapTree tree_;
    std::unordered_map<std::string, std::int32_t, TextHash, std::equal_to<>> typeIndex_;
};

// The map's tree of a subtree read from a snapshot (its kinds, names and sizes); takes over
// its names. With onDisk, where the snapshot records them, the sizes are sizes on disk.
TreemapTree treemapTreeOf(LoadedTree&& loaded, bool onDisk = false);

// The extension that names a file's type: lower case, without the dot; empty for none.
// Trailing all-digit parts are skipped ("libc.so.6" is "so"); a leading dot alone makes no
// extension (".bashrc"); an extension holds letters, digits, '_' and '+' only, at most 12.
std::string fileTypeOf(std::string_view fileName);

// The same, written into out (room for 12 characters); returns its length.
std::size_t fileTypeOf(std::string_view fileName, char* out);

} // namespace tarnwick
