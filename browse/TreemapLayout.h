#pragma once

#include "browse/TreemapTree.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tarnwick {

// An axis-aligned rectangle; a point on its left or top edge lies inside, one on its right
// or bottom edge does not.
struct TreemapRect {
    double x = 0, y = 0, w = 0, h = 0;

    double right() const { return x + w; }
    double bottom() const { return y + h; }
    double area() const { return w * h; }
    bool isEmpty() const { return !(w > 0 && h > 0); }
    bool contains(double px, double py) const {
        return px >= x && px < x + w && py >= y && py < y + h;
    }
};

// The squarified treemap (Bruls, Huizing and van Wijk, 2000) of sizes in bounds: one
// rectangle per size, in the order given. A size that is not positive gets an empty
// rectangle; the others tile bounds without gaps or overlaps, each with an area
// proportional to its size, in rows kept as close to square as the greedy rule allows.
std::vector<TreemapRect> squarify(const std::vector<double>& sizes, const TreemapRect& bounds);

struct TreemapOptions {
    // A tile smaller than minTile x minTile pixels is not drawn on its own: it and its
    // smaller siblings are merged into one area of their folder.
    double minTile = 3;
    // The frame around a folder's children, for folders at least frameMinSide on each side.
    int border = 1;
    int frameMinSide = 12;
    // The strip above a folder's children that holds its name; 0 for none.
    int header = 0;
    int headerMinWidth = 0;
    int headerMinHeight = 0;
};

// One drawn rectangle. Tiles are stored parents first; a folder's child tiles are
// contiguous and lie inside its content.
struct TreemapTile {
    TreemapRect rect;    // the whole tile, on whole pixels
    TreemapRect content; // a folder's children lie here: rect less frame and name strip
    TreemapRect rest;    // the merged area of the children too small to draw; may be empty
    std::uint32_t node = TreemapTree::kNone;   // index in the tree
    std::uint32_t parent = TreemapTree::kNone; // tile index; kNone for the root tile
    std::uint32_t firstChild = 0;
    std::uint32_t childCount = 0;
    std::uint32_t restCount = 0; // children merged into rest (or not drawn for want of room)
    double restSize = 0;         // their bytes
    std::uint16_t depth = 0;
    bool header = false; // content leaves room for the name strip above it
};

// The tiles of a tree laid out in a rectangle. tiles[0] is the root, the whole bounds.
class TreemapLayout {
public:
    static constexpr std::uint32_t kNone = TreemapTree::kNone;

    std::vector<TreemapTile> tiles;
    TreemapRect bounds;

    // The deepest tile that holds the point: a file's tile, or a folder's where the point is
    // on its frame, its name strip or its merged area. kNone outside the bounds.
    std::uint32_t tileAt(double x, double y) const;
    // The tile drawn for a tree node, kNone when it has none.
    std::uint32_t tileOfNode(std::uint32_t node) const;
};

// Lays the tree out in bounds (whole pixels): every tile's edges on whole pixels, each
// folder's children squarified in its content. A folder that holds nothing but one folder
// has no frame of its own: that folder fills it. Stops early, with the tiles made so far,
// when cancelled() returns true (it is asked now and then).
TreemapLayout layoutTreemap(const TreemapTree& tree, const TreemapRect& bounds,
                            const TreemapOptions& options,
                            const std::function<bool()>& cancelled = {});

} // namespace tarnwick
