/*
 * Builds the compact tree the treemap lays out and draws. The builder appends nodes with parent
 * indexes, keeps names in one shared string by offset and length, and gives each lowercased file
 * extension a type id. build() then sums sizes and file counts upward, gathers each folder's
 * children into one shared array sorted largest first, and renumbers types by their total bytes.
 * Nodes must come after their parents, because build() relies on that order. treemapTreeOf fills
 * the nodes straight from a LoadedTree and takes over its name buffer.
 */
#include "browse/TreemapTree.h"

#include "store/LoadedTree.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace tarnwick {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isTypeChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '+';
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

} // namespace

// Writes the lowercased extension into out, which needs room for 12 characters, and returns its
// length. Trailing all-digit parts are dropped first: "libz.so.1.2.13" gives "so". It returns 0
// when there is no dot, when the only dot leads (".bashrc"), or when the extension is longer than
// 12 or holds other characters.
std::size_t fileTypeOf(std::string_view name, char* out) {
    // Version numbers after the type ("libz.so.1.2.13") say nothing about the kind of file.
    for (;;) {
        std::size_t dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0 || !allDigits(name.substr(dot + 1))) {
            break;
        }
        name = name.substr(0, dot);
    }
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return 0;
    }
    std::string_view extension = name.substr(dot + 1);
    if (extension.empty() || extension.size() > 12 ||
        !std::all_of(extension.begin(), extension.end(), isTypeChar)) {
        return 0;
    }
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const char c = extension[i];
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return extension.size();
}

std::string fileTypeOf(std::string_view name) {
    // Twelve is the longest extension fileTypeOf accepts.
    char type[12];
    return std::string(type, fileTypeOf(name, type));
}

// Climbs parent links until the root, index 0, and joins the names with '/'. The root itself gives
// an empty path.
std::string TreemapTree::relativePath(std::uint32_t index) const {
    std::vector<std::uint32_t> chain;
    for (std::uint32_t i = index; i != 0 && i != kNone; i = nodes_[i].parent) {
        chain.push_back(i);
    }
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty()) {
            path += '/';
        }
        path += name(*it);
    }
    return path;
}

// Returns the ancestor that is a direct child of the root, or kNone for the root or an index out
// of range.
std::uint32_t TreemapTree::topmost(std::uint32_t index) const {
    if (index == 0 || index >= nodes_.size()) {
        return kNone;
    }
    while (nodes_[index].parent != 0 && nodes_[index].parent != kNone) {
        index = nodes_[index].parent;
    }
    return index;
}

// All files without a usable extension share the empty type. Ids are positions in types_ until
// build() reorders them.
std::int32_t TreemapTreeBuilder::typeOf(std::string_view fileName) {
    char buffer[12];
    const std::string_view type(buffer, fileTypeOf(fileName, buffer));
    auto it = typeIndex_.find(type);
    if (it == typeIndex_.end()) {
        it = typeIndex_.emplace(std::string(type), static_cast<std::int32_t>(tree_.types_.size()))
                 .first;
        tree_.types_.push_back(TreemapTree::Type{it->first, 0, 0});
    }
    return it->second;
}

void TreemapTreeBuilder::reserve(std::size_t entries) {
    tree_.nodes_.reserve(entries);
    // Reserves about 16 name bytes per entry.
    tree_.names_.reserve(entries * 16);
}

std::uint32_t TreemapTreeBuilder::add(std::uint32_t parent, std::int64_t id, std::string_view name,
                                      bool folder, std::int64_t size) {
    TreemapTree::Node node;
    node.id = id;
    // The first node added becomes the root whatever parent is passed.
    node.parent = tree_.nodes_.empty() ? TreemapTree::kNone : parent;
    if (folder) {
        // A folder's row holds its full path; its last part is its name.
        std::size_t slash = name.rfind('/');
        // A name ending in '/' is kept whole; "/home/x" becomes "x".
        if (slash != std::string_view::npos && slash + 1 < name.size()) {
            name = name.substr(slash + 1);
        }
        node.type = -1;
    } else {
        // Negative sizes count as 0. Folders start at 0 and receive their sums in build().
        node.size = size > 0 ? static_cast<double>(size) : 0.0;
        node.files = 1;
        node.type = typeOf(name);
    }
    name = name.substr(0, std::min(name.size(), kMaxName));
    // When offsets would pass the 32-bit range, the name is stored empty so offset and length
    // still fit.
    if (tree_.names_.size() + name.size() > std::numeric_limits<std::uint32_t>::max()) {
        name = {};
    }
    node.nameOffset = static_cast<std::uint32_t>(tree_.names_.size());
    node.nameLength = static_cast<std::uint32_t>(name.size());
    tree_.names_.append(name);
    tree_.nodes_.push_back(node);
    return static_cast<std::uint32_t>(tree_.nodes_.size() - 1);
}

TreemapTree TreemapTreeBuilder::build() {
    TreemapTree tree = std::move(tree_);
    // Leaves the builder empty and ready for another tree.
    tree_ = TreemapTree();
    typeIndex_.clear();
    auto& nodes = tree.nodes_;
    const std::size_t n = nodes.size();

    // Parents come before their children: one backward pass sums every subtree.
    for (std::size_t i = n; i-- > 1;) {
        TreemapTree::Node& parent = nodes[nodes[i].parent];
        parent.size += nodes[i].size;
        parent.files += nodes[i].files;
    }

    // Children grouped by parent (a counting sort), then largest first within each group.
    for (std::size_t i = 1; i < n; ++i) {
        ++nodes[nodes[i].parent].childCount;
    }
    // Prefix sums: child counts 2, 0 and 1 give firstChild 0, 2 and 2. Each count is then reset so
    // the next loop can fill the slots.
    std::uint32_t offset = 0;
    for (auto& node : nodes) {
        node.firstChild = offset;
        offset += node.childCount;
        node.childCount = 0;
    }
    tree.children_.assign(offset, 0);
    for (std::size_t i = 1; i < n; ++i) {
        TreemapTree::Node& parent = nodes[nodes[i].parent];
        tree.children_[parent.firstChild + parent.childCount++] = static_cast<std::uint32_t>(i);
    }
    for (const auto& node : nodes) {
        if (node.childCount > 1) {
            auto first = tree.children_.begin() + node.firstChild;
            // Equal sizes keep index order, so the result does not depend on the sort.
            std::sort(first, first + node.childCount, [&](std::uint32_t a, std::uint32_t b) {
                return nodes[a].size != nodes[b].size ? nodes[a].size > nodes[b].size : a < b;
            });
        }
    }

    // Types ranked by their bytes below the root.
    auto& types = tree.types_;
    // Folders carry type -1 and are skipped.
    for (const auto& node : nodes) {
        if (node.type >= 0) {
            types[static_cast<std::size_t>(node.type)].bytes += node.size;
            ++types[static_cast<std::size_t>(node.type)].files;
        }
    }
    std::vector<std::int32_t> order(types.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        const auto& ta = types[static_cast<std::size_t>(a)];
        const auto& tb = types[static_cast<std::size_t>(b)];
        // Equal byte totals are ordered by extension text.
        return ta.bytes != tb.bytes ? ta.bytes > tb.bytes : ta.extension < tb.extension;
    });
    // rank maps each old type id to its new position, so type 0 is the one with the most bytes.
    std::vector<std::int32_t> rank(types.size());
    std::vector<TreemapTree::Type> sorted;
    sorted.reserve(types.size());
    for (std::size_t r = 0; r < order.size(); ++r) {
        rank[static_cast<std::size_t>(order[r])] = static_cast<std::int32_t>(r);
        sorted.push_back(std::move(types[static_cast<std::size_t>(order[r])]));
    }
    types = std::move(sorted);
    for (auto& node : nodes) {
        if (node.type >= 0) {
            node.type = rank[static_cast<std::size_t>(node.type)];
        }
    }
    return tree;
}

// The layout walks these: the link count rides in the padding.
static_assert(sizeof(TreemapTree::Node) == 48);

TreemapTree treemapTreeOf(LoadedTree&& loaded, bool onDisk) {
    // Disk sizes are used only when the loaded tree has them.
    onDisk = onDisk && loaded.hasDiskSize();
    TreemapTreeBuilder builder;
    auto& nodes = builder.tree_.nodes_;
    nodes.resize(loaded.size());
    for (std::uint32_t i = 0; i < loaded.size(); ++i) {
        const LoadedTree::Node& from = loaded.node(i);
        TreemapTree::Node& node = nodes[i];
        node.id = from.id;
        node.parent = i == 0 ? TreemapTree::kNone : loaded.parent(i);
        // The names stay where they are; a long one is only cut where it is shown.
        node.nameOffset = from.nameOffset;
        // Offsets point into the name buffer taken below; only the length is clipped.
        node.nameLength = static_cast<std::uint32_t>(
            std::min<std::size_t>(from.nameLength, TreemapTreeBuilder::kMaxName));
        if (from.kind == EntryKind::Folder) {
            node.type = -1;
        } else {
            const std::int64_t size = onDisk ? from.diskSize : from.size;
            node.size = size > 0 ? static_cast<double>(size) : 0.0;
            node.files = 1;
            node.links = from.links;
            node.type = builder.typeOf(loaded.name(i));
        }
    }
    // Taken only after every typeOf call above has read loaded.name(i).
    builder.tree_.names_ = loaded.takeNames();
    TreemapTree tree = builder.build();
    tree.onDisk_ = onDisk;
    return tree;
}

} // namespace tarnwick
