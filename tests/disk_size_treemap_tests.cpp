// The treemap's tree by size on disk: a sparse file takes the room of its blocks, a file
// with two links the room of one, and a snapshot without sizes on disk keeps the lengths.
#include "DiskSizeFixture.h"

#include "browse/TreemapTree.h"
#include "store/SnapshotReader.h"
#include "store/SubtreeLoader.h"

#include <gtest/gtest.h>

#include <map>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

struct Tile {
    double size;
    int links;
};

// The tree's files and folders by their path below the root, and whether it measured on disk.
std::map<std::string, Tile> tilesOf(const std::string& snapshot, bool onDisk, bool& measured) {
    SnapshotReader reader(snapshot);
    const TreemapTree tree = treemapTreeOf(loadSubtree(reader, reader.root()), onDisk);
    measured = tree.onDisk();
    std::map<std::string, Tile> tiles;
    for (std::uint32_t i = 0; i < tree.size(); ++i) {
        tiles[tree.relativePath(i)] = Tile{tree.node(i).size, tree.node(i).links};
    }
    return tiles;
}

} // namespace

TEST(DiskSizeTreemap, TilesMeasureTheSpaceOnDiskWhereTheSnapshotRecordsIt) {
    TempDir tree;
    TempDir snaps;
    makeDiskTree(tree / "R");
    const std::string snapshot = diskSnapshotOf(snaps, "disk.sqlite3", tree / "R");
    const std::string old = snaps / "old.sqlite3";
    std::filesystem::copy_file(snapshot, old);
    forgetDiskSizes(old);
    const auto small = static_cast<double>(spaceOnDisk(tree / "R/small"));
    const auto sparse = static_cast<double>(spaceOnDisk(tree / "R/sparse.img"));
    const auto linked = static_cast<double>(spaceOnDisk(tree / "R/a/linked"));
    struct Case {
        std::string file;
        bool onDisk;
        bool measured;
        double sparse, small, links; // links: both links together
    };
    for (const Case& c : {Case{snapshot, false, false, kSparseBytes, 100, 2.0 * kLinkedBytes},
                          Case{snapshot, true, true, sparse, small, linked},
                          Case{old, true, false, kSparseBytes, 100, 2.0 * kLinkedBytes}}) {
        SCOPED_TRACE(c.file + (c.onDisk ? " on disk" : ""));
        bool measured = false;
        const auto tiles = tilesOf(c.file, c.onDisk, measured);
        EXPECT_EQ(measured, c.measured);
        EXPECT_EQ(tiles.at("sparse.img").size, c.sparse);
        EXPECT_EQ(tiles.at("small").size, c.small);
        EXPECT_EQ(tiles.at("a/linked").size + tiles.at("b/linked").size, c.links);
        EXPECT_EQ(tiles.at("a").size + tiles.at("b").size, c.links) << "folders sum their files";
        EXPECT_EQ(tiles.at("").size, c.sparse + c.small + c.links);
        // The link count comes with the tile wherever the snapshot records it.
        const int links = c.file == old ? 1 : 2;
        EXPECT_EQ(tiles.at("a/linked").links, links);
        EXPECT_EQ(tiles.at("b/linked").links, links);
        EXPECT_EQ(tiles.at("small").links, 1);
    }
}
