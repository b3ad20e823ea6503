#include "browse/TreemapLayout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarnwick {

namespace {

// Edges rather than origin and size: a shared edge is one number, so neighbours meet
// exactly and round to the same pixel.
struct Edges {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

Edges edgesOf(const TreemapRect& r) {
    return {r.x, r.y, r.x + r.w, r.y + r.h};
}

TreemapRect rectOf(const Edges& e) {
    return {e.x0, e.y0, e.x1 - e.x0, e.y1 - e.y0};
}

Edges snapped(const Edges& e) {
    return {std::round(e.x0), std::round(e.y0), std::round(e.x1), std::round(e.y1)};
}

double positive(double size) {
    return size > 0 ? size : 0.0; // NaN too
}

// The paper's measure of a row: the worst aspect ratio of its rectangles when the row,
// holding areas summing to sum, lies along a side of the given length.
double worstRatio(double sum, double largest, double smallest, double side) {
    const double sum2 = sum * sum;
    const double side2 = side * side;
    return std::max(side2 * largest / sum2, sum2 / (side2 * smallest));
}

// Squarifies n items given largest first by sizeAt(k), whose sizes sum to total, into
// bounds. Items are placed row by row until the first whose area would be under minArea (or
// that has no size); emit(k, edges) gets each placed item. Returns how many were placed;
// rest is left holding the remaining area, where the others would go.
template <class SizeAt, class Emit>
std::size_t squarifyOrdered(std::size_t n, SizeAt sizeAt, double total, Edges bounds,
                            double minArea, Edges& rest, Emit emit) {
    rest = bounds;
    const double boundsArea = (bounds.x1 - bounds.x0) * (bounds.y1 - bounds.y0);
    if (n == 0 || !(total > 0) || !(boundsArea > 0)) {
        return 0;
    }
    const double scale = boundsArea / total;
    // Sorted largest first, so the items to place are a prefix.
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const double size = positive(sizeAt(mid));
        if (size > 0 && size * scale >= minArea) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    const std::size_t placeable = lo;
    double left = total; // the size not yet placed
    Edges r = bounds;
    std::size_t i = 0;
    while (i < placeable) {
        const double width = r.x1 - r.x0, height = r.y1 - r.y0;
        const double side = std::min(width, height);
        if (!(side > 0)) {
            break;
        }
        // Grow the row while that does not make its worst rectangle worse.
        double sum = positive(sizeAt(i)) * scale;
        const double largest = sum;
        double worst = worstRatio(sum, largest, sum, side);
        std::size_t j = i + 1;
        for (; j < placeable; ++j) {
            const double area = positive(sizeAt(j)) * scale;
            const double next = worstRatio(sum + area, largest, area, side);
            if (next > worst) {
                break;
            }
            sum += area;
            worst = next;
        }
        double rowSize = 0;
        for (std::size_t k = i; k < j; ++k) {
            rowSize += positive(sizeAt(k));
        }
        left -= rowSize;
        // The last row takes what is left, so rounding leaves no sliver behind.
        const bool last = j == placeable && left <= total * 1e-12;
        double cumulative = 0;
        if (width >= height) {
            // A column along the left edge, filled top to bottom.
            const double edge = last ? r.x1 : std::min(r.x1, r.x0 + sum / height);
            double y = r.y0;
            for (std::size_t k = i; k < j; ++k) {
                cumulative += positive(sizeAt(k)) * scale;
                const double y2 = k + 1 == j ? r.y1 : r.y0 + height * (cumulative / sum);
                emit(k, Edges{r.x0, y, edge, y2});
                y = y2;
            }
            r.x0 = edge;
        } else {
            // A row along the top edge, filled left to right.
            const double edge = last ? r.y1 : std::min(r.y1, r.y0 + sum / width);
            double x = r.x0;
            for (std::size_t k = i; k < j; ++k) {
                cumulative += positive(sizeAt(k)) * scale;
                const double x2 = k + 1 == j ? r.x1 : r.x0 + width * (cumulative / sum);
                emit(k, Edges{x, r.y0, x2, edge});
                x = x2;
            }
            r.y0 = edge;
        }
        i = j;
    }
    rest = r;
    return i;
}

} // namespace

std::vector<TreemapRect> squarify(const std::vector<double>& sizes, const TreemapRect& bounds) {
    std::vector<TreemapRect> rects(sizes.size(), TreemapRect{bounds.x, bounds.y, 0, 0});
    std::vector<std::size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return positive(sizes[a]) > positive(sizes[b]);
    });
    double total = 0;
    for (double size : sizes) {
        total += positive(size);
    }
    Edges rest;
    squarifyOrdered(
        order.size(), [&](std::size_t k) { return sizes[order[k]]; }, total, edgesOf(bounds), 0.0,
        rest, [&](std::size_t k, const Edges& e) { rects[order[k]] = rectOf(e); });
    return rects;
}

TreemapLayout layoutTreemap(const TreemapTree& tree, const TreemapRect& bounds,
                            const TreemapOptions& options, const std::function<bool()>& cancelled) {
    TreemapLayout layout;
    layout.bounds = rectOf(snapped(edgesOf(bounds)));
    if (tree.empty() || layout.bounds.isEmpty()) {
        return layout;
    }
    const double minArea = options.minTile * options.minTile;
    TreemapTile root;
    root.rect = layout.bounds;
    root.content = root.rect;
    root.node = 0;
    layout.tiles.push_back(root);

    for (std::size_t index = 0; index < layout.tiles.size(); ++index) {
        if (cancelled && index % 1024 == 1023 && cancelled()) {
            break;
        }
        const TreemapTree::Node& node = tree.node(layout.tiles[index].node);
        if (!node.isFolder() || node.childCount == 0) {
            continue;
        }
        const TreemapTile tile = layout.tiles[index];
        TreemapRect content = tile.rect;
        bool header = false;
        const bool onlyFolder = node.childCount == 1 &&
                                tree.node(tree.childrenOf(layout.tiles[index].node)[0]).isFolder();
        if (tile.depth > 0 && !onlyFolder) {
            // A folder holding just one folder gives it all its room: the one frame and
            // name strip drawn are the inner folder's.
            const int border =
                std::min(tile.rect.w, tile.rect.h) >= options.frameMinSide ? options.border : 0;
            header = options.header > 0 && tile.rect.w >= options.headerMinWidth &&
                     tile.rect.h >= options.headerMinHeight;
            const int strip = header ? options.header : 0;
            content = {tile.rect.x + border, tile.rect.y + border + strip, tile.rect.w - 2 * border,
                       tile.rect.h - 2 * border - strip};
        }
        const auto children = tree.childrenOf(layout.tiles[index].node);
        const std::uint32_t first = static_cast<std::uint32_t>(layout.tiles.size());
        std::uint32_t skipped = 0;
        double placedSize = 0;
        Edges rest = edgesOf(content);
        std::size_t placed = 0;
        if (!content.isEmpty() && node.size > 0) {
            placed = squarifyOrdered(
                children.size(), [&](std::size_t k) { return tree.node(children[k]).size; },
                node.size, edgesOf(content), minArea, rest,
                [&](std::size_t k, const Edges& e) {
                    const Edges pixels = snapped(e);
                    const double size = tree.node(children[k]).size;
                    if (pixels.x1 > pixels.x0 && pixels.y1 > pixels.y0) {
                        TreemapTile child;
                        child.rect = rectOf(pixels);
                        child.content = child.rect;
                        child.node = children[k];
                        child.parent = static_cast<std::uint32_t>(index);
                        child.depth = static_cast<std::uint16_t>(tile.depth + 1);
                        layout.tiles.push_back(child);
                        placedSize += size;
                    } else {
                        ++skipped; // rounded away: its bytes show as the folder's own area
                    }
                });
        }
        TreemapTile& done = layout.tiles[index];
        done.content = content;
        done.header = header;
        done.firstChild = first;
        done.childCount = static_cast<std::uint32_t>(layout.tiles.size()) - first;
        done.restCount = static_cast<std::uint32_t>(children.size() - placed) + skipped;
        done.restSize = std::max(0.0, node.size - placedSize);
        const TreemapRect restRect = rectOf(snapped(rest));
        if (done.restCount > 0 && !restRect.isEmpty()) {
            done.rest = restRect;
        }
    }
    return layout;
}

std::uint32_t TreemapLayout::tileAt(double x, double y) const {
    if (tiles.empty() || !tiles[0].rect.contains(x, y)) {
        return kNone;
    }
    std::uint32_t at = 0;
    for (;;) {
        const TreemapTile& tile = tiles[at];
        std::uint32_t inside = kNone;
        for (std::uint32_t c = tile.firstChild; c < tile.firstChild + tile.childCount; ++c) {
            if (tiles[c].rect.contains(x, y)) {
                inside = c;
                break;
            }
        }
        if (inside == kNone) {
            return at;
        }
        at = inside;
    }
}

std::uint32_t TreemapLayout::tileOfNode(std::uint32_t node) const {
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (tiles[i].node == node) {
            return static_cast<std::uint32_t>(i);
        }
    }
    return kNone;
}

} // namespace tarnwick
