// The treemap's tree, layout, hit testing and loader, without a window.
#include "TestSupport.h"

#include "browse/TreemapLayout.h"
#include "browse/TreemapTree.h"
#include "platform/Error.h"
#include "scan/ScanRun.h"
#include "store/SnapshotReader.h"
#include "store/SubtreeLoader.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// The parent index that marks a node added as the root.
constexpr std::uint32_t kNone = TreemapTree::kNone;

// ---- Trees from nested tables --------------------------------------------------------

struct Shape {
    // Folders built by folder() carry a full path here, and files a bare name. Snapshot::write
    // depends on this split.
    std::string name;
    // Folders keep 0, and the tree under test works out their size from their files.
    std::int64_t size = 0; // files only
    bool folder = false;
    std::vector<Shape> children;
};

Shape file(std::string name, std::int64_t size) {
    return Shape{std::move(name), size, false, {}};
}

Shape folder(std::string name, std::vector<Shape> children) {
    return Shape{std::move(name), 0, true, std::move(children)};
}

// Adds shape and its subtree in depth-first pre-order. Because id is incremented before each add,
// the first node gets id 1 and every node gets a distinct id.
void addShape(TreemapTreeBuilder& builder, std::uint32_t parent, const Shape& shape,
              std::int64_t& id) {
    // The returned index becomes the parent of this shape's children.
    const std::uint32_t index = builder.add(parent, ++id, shape.name, shape.folder, shape.size);
    for (const Shape& child : shape.children) {
        addShape(builder, index, child, id);
    }
}

TreemapTree treeOf(const Shape& root) {
    TreemapTreeBuilder builder;
    std::int64_t id = 0;
    // The counter starts at 0 so the root gets id 1, and kNone as the parent makes it the root.
    addShape(builder, kNone, root, id);
    return builder.build();
}

// A folder of files with these sizes.
TreemapTree flatTree(const std::vector<std::int64_t>& sizes) {
    TreemapTreeBuilder builder;
    // The root is the first node added. The files below pass 0 as their parent index, which
    // assumes the root gets index 0.
    builder.add(kNone, 1, "/r", true, 0);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // File i gets id i + 2 (for example f0 is id 2), so ids never clash with the root's id 1.
        builder.add(0, static_cast<std::int64_t>(i) + 2, "f" + std::to_string(i), false, sizes[i]);
    }
    return builder.build();
}

// A random tree: folders of files and folders, sizes spread over many orders of magnitude.
Shape randomShape(std::mt19937& rng, int depth, int& budget) {
    // budget is shared by reference across the whole recursion and drops by one per entry added,
    // so it caps the total entries of the tree, not just those of one folder. Its current value
    // also keeps names distinct.
    Shape shape = folder("d" + std::to_string(budget), {});
    // Wide and bushy near the top, mostly files further down.
    std::uniform_int_distribution<int> width(depth < 3 ? 8 : 0, depth < 3 ? 40 : 24);
    // Sizes are 10^u for u drawn from [0, 9), so they run from 1 up to just under a billion bytes.
    std::uniform_real_distribution<double> exponent(0, 9);
    // Near the top about one child in 3 is a folder, deeper down one in 9. The depth < 6 test
    // below stops nesting altogether.
    const unsigned folderOdds = depth < 3 ? 3 : 9;
    const int n = width(rng);
    for (int i = 0; i < n && budget > 0; ++i, --budget) {
        if (depth < 6 && rng() % folderOdds == 0) {
            shape.children.push_back(randomShape(rng, depth + 1, budget));
        } else {
            // The cast truncates, so the smallest size is 1. About one file in 17 is then given
            // size 0 so that empty entries occur.
            const auto size = static_cast<std::int64_t>(std::pow(10.0, exponent(rng)));
            // The i % 7 suffix cycles through seven extensions, so file types repeat across the
            // tree.
            shape.children.push_back(
                file("f" + std::to_string(budget) + ".x" + std::to_string(i % 7),
                     rng() % 17 == 0 ? 0 : size));
        }
    }
    return shape;
}

// ---- Checks ---------------------------------------------------------------------------

double overlap(const TreemapRect& a, const TreemapRect& b) {
    // Width and height of the intersection. Either is zero or negative when the rectangles only
    // touch or are apart, and then the overlap counts as 0.
    const double w = std::min(a.right(), b.right()) - std::max(a.x, b.x);
    const double h = std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0.0;
}

// eps lets floating-point edges that land a hair outside still count as inside.
bool inside(const TreemapRect& inner, const TreemapRect& outer, double eps = 1e-9) {
    return inner.x >= outer.x - eps && inner.y >= outer.y - eps &&
           inner.right() <= outer.right() + eps && inner.bottom() <= outer.bottom() + eps;
}

// Always at least 1: a 2 x 8 rectangle gives 4, as does an 8 x 2 one.
double aspect(const TreemapRect& r) {
    return std::max(r.w / r.h, r.h / r.w);
}

// The squarified procedure as the paper states it, recursion turned into a loop: children
// largest first; add the next to the current row while that does not worsen the row's worst
// aspect ratio, else lay the row along the shorter side of what is left and start a new one.
std::vector<TreemapRect> referenceSquarify(std::vector<double> sizes, TreemapRect r) {
    // Largest first, then scaled so the areas sum to r's area. Every size must be positive,
    // because worst divides by the smallest area in the row.
    std::sort(sizes.begin(), sizes.end(), std::greater<>());
    double total = 0;
    for (double s : sizes) {
        total += s;
    }
    std::vector<double> areas;
    for (double s : sizes) {
        areas.push_back(s / total * r.area());
    }
    // For a row of areas laid along a side of length w, the row is s / w thick. This returns the
    // worst aspect of its pieces. In the 6, 6, 4, ... example in 6 x 4 (w = 4), [6] gives 2.67 and
    // [6, 6] gives 1.5, so the second 6 joins the row. [6, 6, 4] gives 4, so the 4 starts a new
    // row.
    auto worst = [](const std::vector<double>& row, double w) {
        double s = 0, lo = row.front(), hi = row.front();
        for (double a : row) {
            s += a;
            lo = std::min(lo, a);
            hi = std::max(hi, a);
        }
        return std::max(w * w * hi / (s * s), s * s / (w * w * lo));
    };
    std::vector<TreemapRect> out;
    // Lays the row along the shorter side. When r is at least as wide as tall, the row becomes a
    // column of width s / r.h on the left; otherwise it becomes a strip of height s / r.w across
    // the top. r then shrinks by that strip. For [6, 6] in 6 x 4 this gives a column 3 wide of two
    // 3 x 2 tiles, leaving {3, 0, 3, 4}.
    auto layoutRow = [&](const std::vector<double>& row) {
        double s = 0;
        for (double a : row) {
            s += a;
        }
        if (r.w >= r.h) {
            const double t = s / r.h;
            double y = r.y;
            for (double a : row) {
                out.push_back({r.x, y, t, a / t});
                y += a / t;
            }
            r = {r.x + t, r.y, r.w - t, r.h};
        } else {
            const double t = s / r.w;
            double x = r.x;
            for (double a : row) {
                out.push_back({x, r.y, a / t, t});
                x += a / t;
            }
            r = {r.x, r.y + t, r.w, r.h - t};
        }
    };
    std::vector<double> row;
    // i only advances when an area is taken into the row. A rejected area is retried against the
    // smaller r after the row is laid out. The row.empty() test makes sure every new row takes at
    // least one area, so the loop ends. Ties keep growing the row.
    for (std::size_t i = 0; i < areas.size();) {
        const double w = std::min(r.w, r.h);
        std::vector<double> grown = row;
        grown.push_back(areas[i]);
        if (row.empty() || worst(row, w) >= worst(grown, w)) {
            row = std::move(grown);
            ++i;
        } else {
            layoutRow(row);
            row.clear();
        }
    }
    // The last row is never flushed inside the loop, so it is laid out here.
    if (!row.empty()) {
        layoutRow(row);
    }
    return out;
}

// Worst and mean aspect ratio over a set of rectangles.
struct Ratios {
    double worst = 0, mean = 0;
};

Ratios ratiosOf(const std::vector<TreemapRect>& rects) {
    Ratios r;
    int n = 0;
    for (const auto& rect : rects) {
        // Empty rectangles are skipped: their aspect would divide by zero, and a zero-size entry
        // has nothing to look at.
        if (!rect.isEmpty()) {
            r.worst = std::max(r.worst, aspect(rect));
            r.mean += aspect(rect);
            ++n;
        }
    }
    // max(1, n) keeps the mean at 0 instead of dividing by zero when every rectangle is empty.
    r.mean /= std::max(1, n);
    return r;
}

// Each pixel of the bounds painted by exactly one thing: a file, a folder's frame and name
// strip, or a merged area.
void expectPartition(const TreemapTree& tree, const TreemapLayout& layout) {
    // Truncating to int assumes whole-pixel rectangles, which expectSoundLayout checks before
    // calling this.
    const int w = static_cast<int>(layout.bounds.w), h = static_cast<int>(layout.bounds.h);
    const int x0 = static_cast<int>(layout.bounds.x), y0 = static_cast<int>(layout.bounds.y);
    // One counter per pixel of the bounds, at (y - y0) * w + (x - x0).
    std::vector<int> cover(static_cast<std::size_t>(w * h), 0);
    auto paint = [&](const TreemapRect& r, int sign) {
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.bottom()); ++y) {
            for (int x = static_cast<int>(r.x); x < static_cast<int>(r.right()); ++x) {
                // An ASSERT in this lambda ends only the lambda, not the test. The test still
                // fails, but it skips the write that would fall outside cover.
                ASSERT_TRUE(x >= x0 && x < x0 + w && y >= y0 && y < y0 + h);
                cover[static_cast<std::size_t>((y - y0) * w + (x - x0))] += sign;
            }
        }
    };
    for (const TreemapTile& tile : layout.tiles) {
        if (!tree.node(tile.node).isFolder()) {
            paint(tile.rect, 1);
            continue;
        }
        // Adding the rect and subtracting the content leaves +1 only on the frame and name strip.
        // Children and rest then fill the content.
        paint(tile.rect, 1); // the frame: the whole tile less its content
        paint(tile.content, -1);
        // A folder with nothing drawn inside paints its whole content itself. Otherwise only the
        // merged rest belongs to the folder, and its child tiles must cover the remainder.
        if (tile.childCount == 0 && tile.rest.isEmpty()) {
            paint(tile.content, 1);
        } else {
            paint(tile.rest, 1);
        }
    }
    int gaps = 0, doubles = 0;
    for (int c : cover) {
        gaps += c < 1;
        doubles += c > 1;
    }
    EXPECT_EQ(gaps, 0);
    EXPECT_EQ(doubles, 0);
}

// Every property the layout promises, on any tree.
void expectSoundLayout(const TreemapTree& tree, const TreemapLayout& layout,
                       const TreemapOptions& options) {
    // Tile 0 is the root. Each later tile names its parent tile by index, and a folder's drawn
    // children sit together at tiles[firstChild, firstChild + childCount).
    ASSERT_FALSE(layout.tiles.empty());
    const auto& tiles = layout.tiles;
    for (std::uint32_t i = 0; i < tiles.size(); ++i) {
        const TreemapTile& tile = tiles[i];
        SCOPED_TRACE("tile " + std::to_string(i) + " " + tree.relativePath(tile.node));
        // Whole pixels, inside the parent's content.
        for (double v : {tile.rect.x, tile.rect.y, tile.rect.w, tile.rect.h}) {
            // Edges must be whole pixels so that neighbouring tiles meet exactly, with no gap or
            // shared pixel.
            EXPECT_EQ(v, std::round(v));
        }
        EXPECT_TRUE(inside(tile.rect, layout.bounds));
        EXPECT_TRUE(inside(tile.content, tile.rect));
        EXPECT_TRUE(tile.rest.isEmpty() || inside(tile.rest, tile.content));
        if (i > 0) {
            const TreemapTile& parent = tiles[tile.parent];
            EXPECT_TRUE(inside(tile.rect, parent.content));
            EXPECT_EQ(tree.node(tile.node).parent, parent.node);
            // Zero-size entries must never get a tile. They can only go into a folder's rest.
            EXPECT_GT(tree.node(tile.node).size, 0.0) << "a tile of no size";
        }
        if (tile.childCount == 0 && tile.restCount == 0) {
            continue;
        }
        const TreemapTree::Node& node = tree.node(tile.node);
        // Each child of the folder is either drawn or counted in the rest, never both or neither.
        EXPECT_EQ(tile.childCount + tile.restCount, node.childCount);
        double drawnSize = 0;
        for (std::uint32_t c = tile.firstChild; c < tile.firstChild + tile.childCount; ++c) {
            const TreemapTile& child = tiles[c];
            EXPECT_EQ(child.parent, i);
            // Areas proportional to sizes, within what rounding edges to pixels moves.
            const double size = tree.node(child.node).size;
            const double expected = size / node.size * tile.content.area();
            // The tolerance w + h + 1 allows for each edge moving by up to half a pixel when
            // rounded. A 10 x 20 tile may differ by 31 square pixels from its exact share.
            EXPECT_NEAR(child.rect.area(), expected, child.rect.w + child.rect.h + 1)
                << tree.relativePath(child.node);
            // Every drawn child deserves at least minTile squared pixels, so with minTile 3
            // nothing under 9 square pixels is drawn.
            EXPECT_GE(expected, options.minTile * options.minTile);
            drawnSize += size;
            for (std::uint32_t d = c + 1; d < tile.firstChild + tile.childCount; ++d) {
                EXPECT_EQ(overlap(child.rect, tiles[d].rect), 0.0);
            }
            EXPECT_EQ(overlap(child.rect, tile.rest), 0.0);
        }
        // The rest carries exactly the size that isn't drawn, allowing a relative 1e-6 for summing
        // doubles.
        EXPECT_NEAR(tile.restSize, node.size - drawnSize, 1e-6 * node.size);
        if (!tile.rest.isEmpty()) {
            const double expected = tile.restSize / node.size * tile.content.area();
            EXPECT_NEAR(tile.rest.area(), expected, tile.rest.w + tile.rest.h + 1);
        }
    }
    // A root of no size draws nothing, so there is no partition to check.
    if (tree.node(0).size > 0) {
        expectPartition(tree, layout);
    }
}

// header 0 means no name strips. A folder needs a smaller side of at least frameMinSide pixels to
// get its 1-pixel border.
TreemapOptions plainOptions(double minTile = 3) {
    TreemapOptions o;
    o.minTile = minTile;
    o.border = 1;
    o.frameMinSide = 12;
    o.header = 0;
    return o;
}

TreemapOptions framedOptions() {
    TreemapOptions o = plainOptions();
    // Folders get a 14-pixel name strip, but only when their tile is at least 80 x 50.
    o.header = 14;
    o.headerMinWidth = 80;
    o.headerMinHeight = 50;
    return o;
}

// ---- Squarify on flat tables of sizes -------------------------------------------------

struct FlatCase {
    const char* what;
    std::vector<double> sizes;
    TreemapRect bounds;
};

// The fixed cases cover the worked 6 x 4 example, single and equal sizes, a billion-to-one spread,
// zero sizes mixed in, tall bounds, unsorted input and all zeros.
std::vector<FlatCase> flatCases() {
    std::vector<FlatCase> cases = {
        {"the paper's example", {6, 6, 4, 3, 2, 2, 1}, {0, 0, 6, 4}},
        {"one", {42}, {0, 0, 300, 200}},
        {"equal", {1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 300, 300}},
        {"one giant, two crumbs", {1e12, 1, 1}, {0, 0, 640, 480}},
        {"zeros among them", {0, 5, 0, 3, 0, 0, 2}, {10, 20, 200, 100}},
        {"tall bounds", {5, 4, 3, 2, 1}, {0, 0, 40, 900}},
        {"unsorted", {1, 9, 2, 8, 3, 7, 4, 6, 5}, {3, 7, 333, 111}},
        {"nothing", {0, 0}, {0, 0, 100, 100}},
    };
    // A fixed seed keeps the random cases the same on every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> exponent(0, 7);
    for (int n : {50, 400}) {
        std::vector<double> sizes;
        for (int i = 0; i < n; ++i) {
            // Flooring 10^u for u drawn from [0, 7) gives whole sizes from 1 to just under ten
            // million.
            sizes.push_back(std::floor(std::pow(10.0, exponent(rng))));
        }
        cases.push_back({n == 50 ? "50 random" : "400 random", sizes, {0, 0, 1024, 700}});
    }
    return cases;
}

// squarify returns one rectangle per size, in input order, so rects[i] is checked against
// sizes[i].
TEST(TreemapSquarify, TilesTheBoundsInAreasProportionalToSizes) {
    for (const FlatCase& c : flatCases()) {
        SCOPED_TRACE(c.what);
        const std::vector<TreemapRect> rects = squarify(c.sizes, c.bounds);
        ASSERT_EQ(rects.size(), c.sizes.size());
        double total = 0;
        for (double s : c.sizes) {
            // Negative sizes add nothing to the total, so they are weighed like zero.
            total += std::max(0.0, s);
        }
        double covered = 0;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            if (!(c.sizes[i] > 0)) {
                EXPECT_EQ(rects[i].area(), 0.0) << "zero size " << i;
                continue;
            }
            EXPECT_TRUE(inside(rects[i], c.bounds, 1e-6)) << i;
            EXPECT_NEAR(rects[i].area(), c.sizes[i] / total * c.bounds.area(),
                        1e-9 * c.bounds.area())
                << i;
            covered += rects[i].area();
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                EXPECT_LE(overlap(rects[i], rects[j]), 1e-9 * c.bounds.area()) << i << " " << j;
            }
        }
        // With every size zero there is no area to cover, as in the "nothing" case.
        if (total > 0) {
            EXPECT_NEAR(covered, c.bounds.area(), 1e-9 * c.bounds.area());
        }
    }
}

TEST(TreemapSquarify, AspectRatiosNoWorseThanTheReference) {
    for (const FlatCase& c : flatCases()) {
        // Zeros are dropped before the reference runs, because its worst-ratio step divides by the
        // smallest area.
        std::vector<double> positive;
        for (double s : c.sizes) {
            if (s > 0) {
                positive.push_back(s);
            }
        }
        if (positive.empty()) {
            continue;
        }
        SCOPED_TRACE(c.what);
        const Ratios ours = ratiosOf(squarify(c.sizes, c.bounds));
        const Ratios reference = ratiosOf(referenceSquarify(positive, c.bounds));
        // Within floating-point noise: crumbs beside a giant have ratios near 1e11.
        EXPECT_LE(ours.worst, reference.worst * (1 + 1e-6));
        EXPECT_LE(ours.mean, reference.mean * (1 + 1e-6));
        // And far better than slicing the bounds into strips would be.
        if (positive.size() >= 9) {
            EXPECT_LT(ours.mean, 3.0);
        }
    }
}

TEST(TreemapSquarify, ThePapersExampleGivesThePapersRows) {
    // 6, 6, 4, 3, 2, 2, 1 in 6 x 4: the two sixes stack on the left, 4 and 3 go across the
    // top of what is left.
    const auto r = squarify({6, 6, 4, 3, 2, 2, 1}, {0, 0, 6, 4});
    // These follow the reference trace: the row [6, 6] becomes a column 3 wide of two 3 x 2 tiles.
    // The 3 x 4 that remains is taller than wide, so 4 and 3 go across its top as a strip 7/3
    // high.
    EXPECT_NEAR(r[0].x, 0, 1e-12);
    EXPECT_NEAR(r[0].w, 3, 1e-12);
    EXPECT_NEAR(r[0].h, 2, 1e-12);
    EXPECT_NEAR(r[1].y, 2, 1e-12);
    EXPECT_NEAR(r[2].x, 3, 1e-12);
    EXPECT_NEAR(r[2].y, 0, 1e-12);
    EXPECT_NEAR(r[3].y, 0, 1e-12);
    EXPECT_NEAR(r[2].h, 7.0 / 3, 1e-12);
    EXPECT_NEAR(r[3].x, r[2].right(), 1e-12);
}

// ---- The nested layout ----------------------------------------------------------------

TEST(TreemapLayout, NestedTablesHoldEveryProperty) {
    // The fixed shape includes an empty folder and a zero-size file. Both must take no tile while
    // still counting in their parent's childCount.
    const Shape fixed = folder(
        "/r", {folder("/r/a", {file("x.so", 500000), file("y.so", 300000), file("z", 1000)}),
               folder("/r/b", {file("big.iso", 2000000),
                               folder("/r/b/c", {file("p.jpg", 150000), file("q.jpg", 150000)}),
                               folder("/r/b/empty", {})}),
               file("loose.txt", 700000), file("nothing", 0)});
    struct Case {
        const char* what;
        Shape shape;
        TreemapRect bounds;
        TreemapOptions options;
    };
    // One generator feeds both random trees, so the second tree differs from the first.
    std::mt19937 rng(2024);
    int budget = 6000;
    std::vector<Case> cases = {
        {"fixed, plain", fixed, {0, 0, 400, 300}, plainOptions()},
        {"fixed, framed", fixed, {0, 0, 400, 300}, framedOptions()},
        {"fixed, tiny bounds", fixed, {0, 0, 7, 5}, framedOptions()},
        {"fixed, offset", fixed, {13, 29, 301, 177}, framedOptions()},
        {"random, framed", randomShape(rng, 0, budget), {0, 0, 800, 520}, framedOptions()},
    };
    // budget was used up by the first random tree, so it is set again to allow a larger one.
    budget = 20000;
    cases.push_back({"random large, plain, no merging",
                     randomShape(rng, 0, budget),
                     {0, 0, 640, 400},
                     plainOptions(0)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TreemapTree tree = treeOf(c.shape);
        const TreemapLayout layout = layoutTreemap(tree, c.bounds, c.options);
        expectSoundLayout(tree, layout, c.options);
    }
}

// Total 1700 in 10000 pixels: 1000 gets about 5882, 500 about 2941, and each 1-byte file 10000 /
// 1700 ≈ 5.9, below 3 x 3 = 9. So all 200 merge into a rest of about 1176 pixels.
TEST(TreemapLayout, TilesUnderThreePixelsMergeIntoTheirFolder) {
    std::vector<std::int64_t> sizes = {1000, 500};
    sizes.insert(sizes.end(), 200, 1); // each about 5.9 square pixels in 100 x 100
    const TreemapTree tree = flatTree(sizes);
    const TreemapLayout layout = layoutTreemap(tree, {0, 0, 100, 100}, plainOptions());
    expectSoundLayout(tree, layout, plainOptions());
    const TreemapTile& root = layout.tiles[0];
    EXPECT_EQ(root.childCount, 2u);
    EXPECT_EQ(root.restCount, 200u);
    EXPECT_EQ(root.restSize, 200.0);
    EXPECT_NEAR(root.rest.area(), 200.0 / 1700 * 10000, root.rest.w + root.rest.h + 1);

    // A million files cost no more tiles than the pixels allow.
    const TreemapTree many = flatTree(std::vector<std::int64_t>(1000000, 1));
    const TreemapLayout few = layoutTreemap(many, {0, 0, 300, 200}, plainOptions());
    // 60000 pixels shared among a million files gives 0.06 each. Every file merges, and the root
    // is the only tile.
    EXPECT_EQ(few.tiles.size(), 1u) << "each file is 0.06 pixels";
    EXPECT_EQ(few.tiles[0].restCount, 1000000u);
}

TEST(TreemapLayout, ZeroSizesTakeNoArea) {
    // Only b has a size. a, the empty folder e, folder z (holding only a zero file) and d all
    // weigh 0.
    const TreemapTree tree = treeOf(folder("/r", {file("a", 0), file("b", 10), folder("/r/e", {}),
                                                  folder("/r/z", {file("c", 0)}), file("d", 0)}));
    const TreemapLayout layout = layoutTreemap(tree, {0, 0, 50, 40}, plainOptions());
    expectSoundLayout(tree, layout, plainOptions());
    ASSERT_EQ(layout.tiles.size(), 2u);
    EXPECT_EQ(tree.name(layout.tiles[1].node), "b");
    // b, the only entry with a size, takes all 50 x 40 = 2000 pixels.
    EXPECT_EQ(layout.tiles[1].rect.area(), 2000.0);
    EXPECT_EQ(layout.tiles[0].restCount, 4u);
    EXPECT_EQ(layout.tiles[0].restSize, 0.0);

    // Nothing at all: the root alone, drawing nothing.
    const TreemapTree none = flatTree({0, 0});
    const TreemapLayout empty = layoutTreemap(none, {0, 0, 50, 40}, plainOptions());
    ASSERT_EQ(empty.tiles.size(), 1u);
    EXPECT_EQ(empty.tiles[0].childCount, 0u);
}

TEST(TreemapLayout, FramesAndNameStripsOnlyWhereThereIsRoom) {
    // In pre-order the indices are /r 0, big 1, a 2, b 3, small 4, which is why tileOfNode is
    // given 1 and 4.
    const TreemapTree tree =
        treeOf(folder("/r", {folder("/r/big", {file("a", 900), file("b", 100)}),
                             folder("/r/small", {file("c", 9), file("d", 1)})}));
    const TreemapOptions options = framedOptions();
    const TreemapLayout layout = layoutTreemap(tree, {0, 0, 400, 300}, options);
    expectSoundLayout(tree, layout, options);
    const TreemapTile& root = layout.tiles[0];
    EXPECT_FALSE(root.header);
    EXPECT_EQ(root.content.area(), root.rect.area()) << "the shown folder has no frame";
    const TreemapTile& big = layout.tiles[layout.tileOfNode(1)];
    EXPECT_TRUE(big.header);
    // Content starts below the 1-pixel border and the 14-pixel name strip, and inside the left
    // border.
    EXPECT_EQ(big.content.y, big.rect.y + 1 + options.header);
    EXPECT_EQ(big.content.x, big.rect.x + 1);
    const TreemapTile& small = layout.tiles[layout.tileOfNode(4)];
    // small weighs 10 of 1010, roughly 1188 pixels of 120000. Its smaller side is asserted to be
    // under the 12 needed for a frame.
    ASSERT_LT(std::min(small.rect.w, small.rect.h), options.frameMinSide);
    EXPECT_FALSE(small.header);
    EXPECT_EQ(small.content.area(), small.rect.area()) << "too narrow for a frame";

    // A folder holding only one folder lends it all its room: one frame, not two.
    const TreemapTree chain = treeOf(folder(
        "/r", {folder("/r/a", {folder("/r/a/b", {file("x", 5), file("y", 3)})}), file("z", 8)}));
    const TreemapLayout chained = layoutTreemap(chain, {0, 0, 400, 300}, options);
    expectSoundLayout(chain, chained, options);
    // Here index 1 is /r/a and index 2 is /r/a/b. Since a holds only b, b gets a's whole tile and
    // the single name strip.
    const TreemapTile& outer = chained.tiles[chained.tileOfNode(1)];
    const TreemapTile& inner = chained.tiles[chained.tileOfNode(2)];
    EXPECT_FALSE(outer.header);
    EXPECT_EQ(outer.content.area(), outer.rect.area());
    EXPECT_EQ(inner.rect.area(), outer.rect.area());
    EXPECT_TRUE(inner.header);
}

TEST(TreemapLayout, StopsWhenCancelled) {
    std::mt19937 rng(5);
    int budget = 20000;
    const TreemapTree tree = treeOf(randomShape(rng, 0, budget));
    const TreemapLayout whole = layoutTreemap(tree, {0, 0, 2000, 2000}, plainOptions(0));
    // The whole layout has over 2048 tiles, leaving room for a cancelled run to stop short.
    ASSERT_GT(whole.tiles.size(), 2048u);
    int asked = 0;
    const TreemapLayout part =
        layoutTreemap(tree, {0, 0, 2000, 2000}, plainOptions(0), [&] { return ++asked > 0; });
    EXPECT_GT(asked, 0);
    EXPECT_LT(part.tiles.size(), whole.tiles.size());
}

// ---- Hit testing ----------------------------------------------------------------------

TEST(TreemapHitTest, PointsMapToTheTileDrawnThere) {
    std::mt19937 rng(11);
    int budget = 3000;
    const TreemapTree tree = treeOf(randomShape(rng, 0, budget));
    const TreemapOptions options = framedOptions();
    const TreemapLayout layout = layoutTreemap(tree, {0, 0, 700, 500}, options);
    int files = 0, headers = 0, rests = 0;
    for (std::uint32_t i = 0; i < layout.tiles.size(); ++i) {
        const TreemapTile& tile = layout.tiles[i];
        const TreemapRect& r = tile.rect;
        if (!tree.node(tile.node).isFolder()) {
            // Only tiles of files are checked at their corners. A folder tile's inside belongs to
            // its children.
            ++files;
            // Every pixel of a file's tile, corners included, is that file.
            EXPECT_EQ(layout.tileAt(r.x + r.w / 2, r.y + r.h / 2), i);
            EXPECT_EQ(layout.tileAt(r.x, r.y), i);
            // Right and bottom edges are exclusive, so the check goes just inside them.
            EXPECT_EQ(layout.tileAt(r.right() - 0.01, r.bottom() - 0.01), i);
            continue;
        }
        if (tile.header) {
            ++headers;
            // One pixel right of the content's left edge and two above its top lands in the name
            // strip, which belongs to the folder.
            EXPECT_EQ(layout.tileAt(tile.content.x + 1, tile.content.y - 2), i);
        }
        if (!tile.rest.isEmpty()) {
            ++rests;
            EXPECT_EQ(layout.tileAt(tile.rest.x + tile.rest.w / 2, tile.rest.y + tile.rest.h / 2),
                      i);
        }
    }
    EXPECT_GT(files, 20);
    EXPECT_GT(headers, 2);
    EXPECT_GT(rests, 2);
    // Points left of, at the right edge of, and at the bottom edge of the 700 x 500 bounds belong
    // to no tile.
    EXPECT_EQ(layout.tileAt(-1, 10), TreemapLayout::kNone);
    EXPECT_EQ(layout.tileAt(700, 10), TreemapLayout::kNone);
    EXPECT_EQ(layout.tileAt(10, 500), TreemapLayout::kNone);

    // A shared edge belongs to the tile on its right or below.
    const TreemapTree two = flatTree({1, 1});
    // Two equal files in 100 x 50 give a root and two 50 x 50 tiles meeting at x = 50.
    const TreemapLayout halves = layoutTreemap(two, {0, 0, 100, 50}, plainOptions());
    ASSERT_EQ(halves.tiles.size(), 3u);
    EXPECT_EQ(halves.tileAt(49.99, 10), halves.tileOfNode(1));
    EXPECT_EQ(halves.tileAt(50, 10), halves.tileOfNode(2));
}

// ---- The tree -------------------------------------------------------------------------

TEST(TreemapTree, SumsSortsAndRanksTypes) {
    const TreemapTree tree = treeOf(folder(
        "/data", {file("b.txt", 10), folder("/data/sub", {file("c.SO.1", 300), file("d.txt", 5)}),
                  file("e", -7), file("f.so", 100)}));
    ASSERT_EQ(tree.size(), 7u);
    // 10 + 300 + 5 + 0 + 100: the size -7 counts as 0, while e still counts among the 5 files.
    EXPECT_EQ(tree.node(0).size, 415.0);
    EXPECT_EQ(tree.node(0).files, 5u);
    const auto children = tree.childrenOf(0);
    // Children come largest first: sub 305, f.so 100, b.txt 10, e 0.
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(tree.name(children[0]), "sub");
    EXPECT_EQ(tree.name(children[1]), "f.so");
    EXPECT_EQ(tree.name(children[2]), "b.txt");
    EXPECT_EQ(tree.name(children[3]), "e");
    EXPECT_EQ(tree.node(children[3]).size, 0.0) << "a negative size counts as none";
    const std::uint32_t c = tree.childrenOf(children[0])[0];
    // Names hold only the last path component, so the folder added as "/data/sub" reads "sub". The
    // root's relative path is empty.
    EXPECT_EQ(tree.relativePath(c), "sub/c.SO.1");
    EXPECT_EQ(tree.relativePath(0), "");
    // topmost gives the root's child that contains a node. The root itself has none.
    EXPECT_EQ(tree.topmost(c), children[0]);
    EXPECT_EQ(tree.topmost(children[1]), children[1]);
    EXPECT_EQ(tree.topmost(0), kNone);
    ASSERT_EQ(tree.types().size(), 3u);
    // Types rank by bytes. c.SO.1 and f.so both count as "so" (300 + 100 = 400 over 2 files),
    // ahead of txt at 15 and no type at 0.
    EXPECT_EQ(tree.types()[0].extension, "so");
    EXPECT_EQ(tree.types()[0].bytes, 400.0);
    EXPECT_EQ(tree.types()[0].files, 2);
    EXPECT_EQ(tree.types()[1].extension, "txt");
    EXPECT_EQ(tree.types()[2].extension, "");
    // A node's type is an index into types().
    EXPECT_EQ(tree.node(c).type, 0);
    EXPECT_EQ(tree.node(children[2]).type, 1);
    EXPECT_TRUE(tree.node(children[0]).isFolder());
}

TEST(TreemapTree, FileTypes) {
    // The cases show that extensions are lowercased and a numeric version after ".so" is skipped.
    // A name that is only a leading-dot part has no type, and purely numeric, space-holding, empty
    // or very long last parts give no type.
    const std::pair<const char*, const char*> cases[] = {
        {"notes.txt", "txt"},
        {"libc.so.6", "so"},
        {"libz.so.1.2.13", "so"},
        {"archive.tar.GZ", "gz"},
        {".bashrc", ""},
        {".config.json", "json"},
        {"Makefile", ""},
        {"x.1", ""},
        {"vmlinuz-6.1.0-13-amd64", ""},
        {"a.b c", ""},
        {"trailing.", ""},
        {"a.verylongextension", ""},
        {"c++.h++", "h++"},
        {"movie.MP4", "mp4"},
    };
    for (const auto& [name, type] : cases) {
        EXPECT_EQ(fileTypeOf(name), type) << name;
    }
}

// ---- The loader -----------------------------------------------------------------------

// A snapshot written row by row, as a scan or another program would.
class Snapshot {
public:
    // The copy is opened and a transaction begun, so every row written stays uncommitted until
    // commit().
    explicit Snapshot(const TempDir& dir) : path_(copyTemplate(dir)) {
        EXPECT_EQ(sqlite3_open(path_.c_str(), &db_), SQLITE_OK);
        exec("begin");
    }
    ~Snapshot() { sqlite3_close(db_); }

    void add(std::int64_t id, std::int64_t parent, const std::string& name, std::int64_t dirs,
             std::int64_t files, std::int64_t size) {
        sqlite3_stmt* s = nullptr;
        // ERRORCOUNT is always 0. Folder and file rows differ only by name and counts.
        sqlite3_prepare_v2(db_,
                           "insert into FILELIST (FILEID, PARENTID, FILENAME, DIRCOUNT, "
                           "FILECOUNT, FILESIZE, ERRORCOUNT) values (?, ?, ?, ?, ?, ?, 0)",
                           -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, id);
        sqlite3_bind_int64(s, 2, parent);
        sqlite3_bind_text(s, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 4, dirs);
        sqlite3_bind_int64(s, 5, files);
        sqlite3_bind_int64(s, 6, size);
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
    }
    // Writes shape depth first, as the walk does: a folder, its subfolders with their
    // subtrees, then its files; folders with their totals. Returns the folder's id.
    std::int64_t write(const Shape& shape, std::int64_t parent, const std::string& path,
                       std::int64_t& nextId, std::int64_t* dirsOut = nullptr,
                       std::int64_t* filesOut = nullptr, std::int64_t* bytesOut = nullptr) {
        // The folder's row comes first, with the counts a folder has before its totals are
        // written. The damage cases reproduce these counts to stand for an unfinished scan.
        const std::int64_t id = ++nextId;
        add(id, parent, path, 0, 1, 4096);
        std::int64_t dirs = 0, files = 0, bytes = 0;
        for (const Shape& child : shape.children) {
            if (child.folder) {
                std::int64_t d = 0, f = 0, b = 0;
                // Subfolders are named by full path. dirs counts each subfolder plus everything
                // below it, and files and bytes sum the whole subtree.
                write(child, id, path + "/" + child.name, nextId, &d, &f, &b);
                dirs += d + 1;
                files += f;
                bytes += b;
            }
        }
        for (const Shape& child : shape.children) {
            if (!child.folder) {
                add(++nextId, id, child.name, 0, 1, child.size);
                ++files;
                bytes += child.size;
            }
        }
        // Totals are written only once the subtree below is in, so a folder's ids are followed by
        // all of its descendants' ids.
        update(id, dirs, files, bytes);
        // All three out-pointers are given together, so testing one is enough.
        if (dirsOut != nullptr) {
            *dirsOut = dirs;
            *filesOut = files;
            *bytesOut = bytes;
        }
        return id;
    }
    void update(std::int64_t id, std::int64_t dirs, std::int64_t files, std::int64_t bytes) {
        exec("update FILELIST set DIRCOUNT = " + std::to_string(dirs) +
             ", FILECOUNT = " + std::to_string(files) + ", FILESIZE = " + std::to_string(bytes) +
             " where FILEID = " + std::to_string(id));
    }
    void exec(const std::string& sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error != nullptr ? error : "");
        sqlite3_free(error);
    }
    void commit() { exec("commit"); }
    sqlite3* db() const { return db_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    sqlite3* db_ = nullptr;
};

// parent is the id of the folder whose PARENTID query reached this row first.
struct Row {
    std::int64_t parent = 0;
    std::int64_t size = 0;
    bool folder = false;
};

// The subtree of root as the plainest walk of PARENTID finds it: id to its row.
std::map<std::int64_t, Row> subtreeOf(sqlite3* db, std::int64_t root) {
    // A stack of folder ids still to expand. A row counts as a folder if its name holds a slash or
    // any row names it as parent.
    std::map<std::int64_t, Row> rows;
    std::vector<std::int64_t> todo = {root};
    while (!todo.empty()) {
        const std::int64_t id = todo.back();
        todo.pop_back();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "select FILEID, FILESIZE, FILENAME like '%/%' or exists (select 1 "
                           "from FILELIST g where g.PARENTID = c.FILEID) from FILELIST c "
                           "where PARENTID = ?",
                           -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, id);
        while (sqlite3_step(s) == SQLITE_ROW) {
            const std::int64_t child = sqlite3_column_int64(s, 0);
            // Skipping the root and ids already seen makes parent-link loops end and keeps each
            // entry once, under the first parent that reaches it.
            if (child == root || rows.count(child) > 0) {
                continue;
            }
            const bool isFolder = sqlite3_column_int(s, 2) != 0;
            rows[child] = Row{id, sqlite3_column_int64(s, 1), isFolder};
            if (isFolder) {
                todo.push_back(child);
            }
        }
        sqlite3_finalize(s);
    }
    return rows;
}

// The tree holds exactly the subtree, every entry under its own parent, with its size.
void expectSubtree(const TreemapTree& tree, sqlite3* db, std::int64_t root) {
    const std::map<std::int64_t, Row> expected = subtreeOf(db, root);
    ASSERT_FALSE(tree.empty());
    EXPECT_EQ(tree.node(0).id, root);
    // The tree's root plus exactly one node per reachable row.
    ASSERT_EQ(tree.size(), expected.size() + 1);
    double files = 0;
    for (std::uint32_t i = 1; i < tree.size(); ++i) {
        const TreemapTree::Node& node = tree.node(i);
        const auto it = expected.find(node.id);
        ASSERT_NE(it, expected.end()) << node.id;
        EXPECT_EQ(tree.node(node.parent).id, it->second.parent) << node.id;
        EXPECT_EQ(node.isFolder(), it->second.folder) << node.id;
        if (!node.isFolder()) {
            // Negative sizes in the table count as 0 in the tree.
            EXPECT_EQ(node.size, static_cast<double>(std::max<std::int64_t>(0, it->second.size)));
            files += node.size;
        }
    }
    // The root's size must equal the sum of its files' sizes. Folder rows' own FILESIZE totals
    // play no part.
    EXPECT_EQ(tree.node(0).size, files);
}

TreemapTree load(SubtreeLoader& loader, SnapshotReader& reader) {
    // With no deadline, a single step must read the whole subtree.
    EXPECT_EQ(loader.step(reader), SubtreeLoader::Status::Done);
    return treemapTreeOf(loader.take());
}

// A plain read-only handle, for the expected subtrees.
struct PlainHandle {
    explicit PlainHandle(const std::string& path) {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    }
    ~PlainHandle() { sqlite3_close(db); }
    sqlite3* db = nullptr;
};

// Ids as written: 1 the root, 2 a, 3 a/b, 4-33 b's files, 34-53 a's files, 54 c, 55-104
// c's files, 105 an empty folder, 106-145 the root's files.
Shape sampleShape() {
    // File i of each folder weighs 10 + i, and every third file is a .log.
    auto files = [](const std::string& stem, int n) {
        std::vector<Shape> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(file(stem + std::to_string(i) + (i % 3 == 0 ? ".log" : ".dat"), 10 + i));
        }
        return out;
    };
    Shape b = folder("b", files("b", 30));
    Shape a = folder("a", files("a", 20));
    a.children.insert(a.children.begin(), b);
    Shape root = folder("root", files("r", 40));
    // a, c and the empty folder precede the root's 40 files, matching the ids above.
    root.children.insert(root.children.begin(),
                         {a, folder("c", files("c", 50)), folder("emptyfolder", {})});
    return root;
}

// 40 folders of 100 files: 4,041 rows.
Shape bigShape() {
    // The 4000 files weigh i * 100 + j, so every size from 0 to 3999 occurs once.
    Shape big = folder("r", {});
    for (int i = 0; i < 40; ++i) {
        Shape sub = folder("s" + std::to_string(i), {});
        for (int j = 0; j < 100; ++j) {
            sub.children.push_back(file("f" + std::to_string(j) + ".dat", i * 100 + j));
        }
        big.children.push_back(sub);
    }
    return big;
}

TEST(SubtreeLoader, ReadsAScannedSubtreeByItsIdRange) {
    TempDir dir;
    makeFolder(dir / "tree/a/b");
    makeFolder(dir / "tree/c");
    makeFolder(dir / "tree/empty");
    writeFile(dir / "tree/a/b/deep.bin", std::string(5000, 'x'));
    writeFile(dir / "tree/a/one.txt", "1");
    writeFile(dir / "tree/c/two.txt", "22");
    writeFile(dir / "tree/top.so.1", std::string(300, 'y'));
    const std::string snapshot = copyTemplate(dir);
    ScanObserver quiet;
    ScanOutcome outcome;
    // scanTree writes the snapshot the way a real scan would, ending at outcome.lastId.
    scanTree(snapshot, dir / "tree", quiet, outcome);
    SnapshotReader reader(snapshot);
    PlainHandle plain(snapshot);
    sqlite3* db = plain.db;
    // Every id is tried as the shown root. An untouched scan must always be read by its id range.
    for (std::int64_t root = 1; root <= outcome.lastId; ++root) {
        SCOPED_TRACE("root " + std::to_string(root));
        SubtreeLoader loader(root);
        const TreemapTree tree = load(loader, reader);
        EXPECT_TRUE(loader.readByRange());
        if (tree.node(0).isFolder()) {
            expectSubtree(tree, db, root);
        } else {
            EXPECT_EQ(tree.size(), 1u) << "a file shows alone";
        }
    }
    SubtreeLoader whole(1);
    const TreemapTree tree = load(whole, reader);
    // The root, the four folders a, a/b, c and empty, and the four files: 9 entries. 5000 + 1 + 2
    // + 300 = 5303 bytes, and "bin" ranks first by bytes.
    EXPECT_EQ(tree.size(), 9u);
    EXPECT_EQ(tree.node(0).size, 5303.0);
    EXPECT_EQ(tree.types()[0].extension, "bin");
}

TEST(SubtreeLoader, FallsBackToParentLinksWhereTheRangeDoesNotHold) {
    struct Case {
        const char* what;
        std::function<void(Snapshot&)> damage;
        std::int64_t root;
        bool byRange;
    };
    // Ids follow sampleShape: 40 is one of a's files, 145 the last row, 54 folder c, 3 folder a/b.
    // The loop case moves only the root's own parent, so its range still holds.
    const Case cases[] = {
        {"intact", [](Snapshot&) {}, 1, true},
        {"a subfolder, intact", [](Snapshot&) {}, 2, true},
        {"a lost file row", [](Snapshot& s) { s.exec("delete from FILELIST where FILEID = 40"); },
         1, false},
        {"a lost last row", [](Snapshot& s) { s.exec("delete from FILELIST where FILEID = 145"); },
         1, false},
        {"counts as the walk's first write (a scan under way)",
         [](Snapshot& s) { s.update(1, 0, 1, 4096); }, 1, false},
        {"a subfolder's totals never written", [](Snapshot& s) { s.update(2, 0, 1, 4096); }, 1,
         false},
        {"counts too large", [](Snapshot& s) { s.update(1, 4, 145, 0); }, 1, false},
        {"more rows after the range", [](Snapshot& s) { s.add(100000, 1, "late.txt", 0, 1, 77); },
         1, false},
        {"negative counts", [](Snapshot& s) { s.update(1, -3, 10, 4096); }, 1, false},
        {"a parent link the counts do not match",
         [](Snapshot& s) { s.exec("update FILELIST set PARENTID = 54 where FILEID = 40"); }, 1,
         false},
        {"a loop of parent links back to the root",
         [](Snapshot& s) { s.exec("update FILELIST set PARENTID = 3 where FILEID = 1"); }, 1, true},
        {"a subfolder shown, its own range broken",
         [](Snapshot& s) { s.exec("delete from FILELIST where FILEID = 3"); }, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Snapshot snapshot(dir);
        std::int64_t next = 0;
        snapshot.write(sampleShape(), 0, "/root", next);
        // Damage is done inside the open transaction, before commit.
        c.damage(snapshot);
        snapshot.commit();
        SnapshotReader reader(snapshot.path());
        SubtreeLoader loader(c.root);
        const TreemapTree tree = load(loader, reader);
        EXPECT_EQ(loader.readByRange(), c.byRange);
        // Whichever way it read, the loader must give the same tree as a walk of parent links.
        expectSubtree(tree, snapshot.db(), c.root);
    }
}

TEST(SubtreeLoader, ParentLinkLoopsEndAndEachEntryComesOnce) {
    TempDir dir;
    Snapshot s(dir);
    // Counts that the parent links don't bear out, so the loader can't trust the range.
    s.add(1, 0, "/r", 2, 3, 0);
    s.add(2, 1, "/r/a", 1, 2, 0);
    s.add(3, 2, "/r/a/b", 0, 1, 0);
    s.add(4, 3, "f", 0, 1, 10);
    s.add(5, 5, "/r/self", 0, 0, 0); // its own parent
    s.add(6, 7, "/r/x", 1, 0, 0);    // a loop away from the root
    s.add(7, 6, "/r/x/y", 1, 0, 0);
    s.add(8, 1, "g", 0, 1, 5);
    // Moving a under file 4 cuts a and everything below it off from the root.
    s.exec("update FILELIST set PARENTID = 4 where FILEID = 2"); // a file as a parent
    s.add(9, 2, "/r/a/back", 0, 0, 0);
    s.exec("update FILELIST set PARENTID = 9 where FILEID = 1"); // the root inside its tree
    s.commit();
    SnapshotReader reader(s.path());
    SubtreeLoader loader(1);
    const TreemapTree tree = load(loader, reader);
    EXPECT_FALSE(loader.readByRange());
    // Reached from the root: g (8); the rest hangs in loops off the root.
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree.node(1).id, 8);
}

TEST(SubtreeLoader, InSlicesReadsTheSameAsInOnePass) {
    TempDir dir;
    Snapshot s(dir);
    std::int64_t next = 0;
    const Shape big = bigShape();
    s.write(big, 0, "/r", next);
    s.commit();
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "walking" : "by range");
        if (broken) {
            s.exec("delete from FILELIST where FILEID = 500");
        }
        SnapshotReader reader(s.path());
        SubtreeLoader sliced(1);
        int steps = 0;
        SubtreeLoader::Status status;
        do {
            // A deadline already passed: each step reads a few hundred rows at most.
            status = sliced.step(reader, SubtreeLoader::Clock::now());
            ++steps;
        } while (status == SubtreeLoader::Status::More && steps < 100000);
        ASSERT_EQ(status, SubtreeLoader::Status::Done);
        EXPECT_GT(steps, 10);
        const TreemapTree tree = treemapTreeOf(sliced.take());
        EXPECT_EQ(sliced.readByRange(), !broken);
        expectSubtree(tree, s.db(), 1);
    }
}

TEST(SubtreeLoader, SaysBusyWhileAnotherConnectionLocksTheFileAndResumesElsewhere) {
    TempDir dir;
    Snapshot s(dir);
    std::int64_t next = 0;
    s.write(bigShape(), 0, "/r", next);
    s.commit();
    Connection writer; // as a scan holds its snapshot
    writer.setDatabase(s.path(), Connection::Mode::Write);
    // Read the first slice before the lock is taken. A reader of its own on a plain handle's
    // terms: its lock must not outlive the slice, so the file is opened anew.
    auto other = std::make_unique<SnapshotReader>(s.path());
    SubtreeLoader loader(1);
    // After one slice, the loader keeps its place and continues with whatever reader the next step
    // gets.
    ASSERT_EQ(loader.step(*other, SubtreeLoader::Clock::now()), SubtreeLoader::Status::More);
    other.reset();
    writer.execute("begin exclusive");
    writer.execute("update FILELIST set ERRORCOUNT = 0 where FILEID = 1");
    EXPECT_THROW(SnapshotReader{s.path()}, SnapshotBusy) << "a reader of its own is locked out";
    // The connection that holds the lock reads on from where the other stopped.
    SnapshotReader borrowed(writer);
    const TreemapTree tree = load(loader, borrowed);
    writer.execute("commit");
    writer.close();
    expectSubtree(tree, s.db(), 1);
}

TEST(SubtreeLoader, ACancelledReaderStopsTheStatementUnderWay) {
    TempDir dir;
    Snapshot s(dir);
    std::int64_t next = 0;
    s.write(bigShape(), 0, "/r", next);
    s.commit();
    int asked = 0;
    SnapshotReader reader(s.path());
    // The callback answers "cancel" on its fourth call.
    reader.setCancellation(Cancellation([&] { return ++asked > 3; }));
    SubtreeLoader loader(1);
    EXPECT_THROW(loader.step(reader), Cancelled);
    // 4 calls means the statement stopped at the first call that answered yes.
    EXPECT_EQ(asked, 4) << "stopped at the first look after the cancel";
}

TEST(SubtreeLoader, MissingEntriesAndDamagedFiles) {
    TempDir dir;
    Snapshot s(dir);
    s.add(1, 0, "/r", 0, 1, 10);
    s.add(2, 1, "only.txt", 0, 1, 10);
    // Ids near the largest: no range past it, the walk finds the child.
    const std::int64_t top = std::numeric_limits<std::int64_t>::max() - 1;
    s.add(top, 0, "/far", 5, 5, 0);
    s.add(3, top, "near.txt", 0, 1, 8);
    s.commit();
    SnapshotReader reader(s.path());
    SubtreeLoader far(top);
    const TreemapTree farTree = load(far, reader);
    EXPECT_FALSE(far.readByRange());
    ASSERT_EQ(farTree.size(), 2u);
    EXPECT_EQ(farTree.node(1).id, 3);
    SubtreeLoader missing(77);
    // An id with no row gives an empty tree.
    EXPECT_TRUE(load(missing, reader).empty());
    SubtreeLoader single(2);
    const TreemapTree file = load(single, reader);
    ASSERT_EQ(file.size(), 1u);
    EXPECT_FALSE(file.node(0).isFolder());
    EXPECT_EQ(file.node(0).size, 10.0);

    const std::string other = dir / "other.sqlite3";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "create table NOTHING (A)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    SnapshotReader noTableReader(other);
    SubtreeLoader noTable(1);
    // A file without FILELIST opens, but reading from it throws. Opening a missing file or a
    // folder throws at once.
    EXPECT_THROW(noTable.step(noTableReader), Error);
    EXPECT_THROW(SnapshotReader{dir / "absent.sqlite3"}, Error);
    EXPECT_THROW(SnapshotReader{dir.path()}, Error) << "a folder";
}

} // namespace
