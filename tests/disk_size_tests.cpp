// Sizes on disk where comparing reads sizes: tarnwick-diff --on-disk, the Changes view's
// session and the size history. A sparse file counts its blocks, not its length; a file
// with two links counts at its first link only; a snapshot made before sizes on disk were
// recorded is refused by --on-disk and makes the window's comparison fall back.
#include "DiskSizeFixture.h"
#include "ScannerProcess.h"

#include "compare/Catalogue.h"
#include "compare/ChangesSession.h"
#include "compare/ComparisonCaveats.h"
#include "compare/FolderChanges.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// The byte columns of tarnwick-diff --tsv by PATH.
std::map<std::string, std::pair<std::string, std::string>> bytesByPath(const std::string& tsv) {
    // Splits each line after the header on tabs and keys rows by PATH (field 5), keeping OLD_BYTES
    // and NEW_BYTES (fields 2 and 3). A line that does not split into exactly six fields is
    // skipped, and a later row with the same path replaces an earlier one.
    std::map<std::string, std::pair<std::string, std::string>> rows;
    std::istringstream in(tsv);
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) {
            fields.push_back(cell);
        }
        if (fields.size() == 6) {
            rows[fields[5]] = {fields[2], fields[3]};
        }
    }
    return rows;
}

// Reads DISKSIZE from the row with the lowest FILEID, which these tests treat as the scanned root,
// the "." row in diff output. at(0) throws if the snapshot has no rows.
std::int64_t rootDiskSize(const std::string& snapshot) {
    return std::stoll(
        readRows(snapshot, "select DISKSIZE from FILELIST order by FILEID limit 1").at(0).at(0));
}

// The old snapshot is taken while sparse.img still has holes and the new one after it is filled,
// so the file's length stays the same while its space on disk grows.
class DiskSizes : public ::testing::Test {
protected:
    void SetUp() override {
        makeDiskTree(tree / "R");
        // Sizes are measured right before each snapshot, so the expectations match what the
        // scanner saw at that moment. The linked file is measured once, because both links share
        // its blocks.
        sparseBefore = spaceOnDisk(tree / "R/sparse.img");
        linked = spaceOnDisk(tree / "R/a/linked");
        oldSnap = diskSnapshotOf(snaps, "2024-03-01 10-00-00.sqlite3", tree / "R");
        fillSparseFile(tree / "R");
        sparseAfter = spaceOnDisk(tree / "R/sparse.img");
        newSnap = diskSnapshotOf(snaps, "2024-04-01 10-00-00.sqlite3", tree / "R");
        // If the file system stores no holes, filling the file changes nothing on disk and the
        // tests below could not tell the two measures apart, so the test stops here.
        ASSERT_GT(sparseAfter, sparseBefore) << "the file system keeps no sparse files";
        ASSERT_GT(linked, 0);
    }

    ProgramResult diff(const std::vector<std::string>& args) {
        return runProgram(DIFF_EXE, args, work);
    }

    // A copy of snapshot as one made before sizes on disk were recorded.
    std::string oldStyle(const std::string& snapshot, const std::string& name) {
        const std::string copy = snaps / name;
        std::filesystem::copy_file(snapshot, copy);
        forgetDiskSizes(copy);
        return copy;
    }

    TempDir tree;
    TempDir snaps;
    TempDir work;
    std::string oldSnap;
    std::string newSnap;
    std::int64_t sparseBefore = 0;
    std::int64_t sparseAfter = 0;
    std::int64_t linked = 0;
};

} // namespace

TEST_F(DiskSizes, AFilledSparseFileGrowsOnDiskAndNotInItsLength) {
    const ProgramResult apparent = diff({"--tsv", oldSnap, newSnap});
    ASSERT_EQ(apparent.code, 0) << apparent.err;
    // By length nothing changed, so the TSV output is the header alone.
    EXPECT_EQ(apparent.out, "STATUS\tKIND\tOLD_BYTES\tNEW_BYTES\tDELTA\tPATH\n");

    const ProgramResult onDisk = diff({"--tsv", "--on-disk", oldSnap, newSnap});
    ASSERT_EQ(onDisk.code, 0) << onDisk.err;
    const std::int64_t rootOld = rootDiskSize(oldSnap);
    const std::int64_t rootNew = rootDiskSize(newSnap);
    // On disk only sparse.img and the root "." grow. DELTA is new minus old with a leading "+".
    // Neither linked path appears, since their blocks did not change.
    EXPECT_EQ(onDisk.out, "STATUS\tKIND\tOLD_BYTES\tNEW_BYTES\tDELTA\tPATH\n"
                          "grown\tfolder\t" +
                              std::to_string(rootOld) + "\t" + std::to_string(rootNew) + "\t+" +
                              std::to_string(rootNew - rootOld) +
                              "\t.\n"
                              "grown\tfile\t" +
                              std::to_string(sparseBefore) + "\t" + std::to_string(sparseAfter) +
                              "\t+" + std::to_string(sparseAfter - sparseBefore) +
                              "\tsparse.img\n");

    // The report for people says which sizes it compares.
    const ProgramResult human = diff({"--on-disk", oldSnap, newSnap});
    ASSERT_EQ(human.code, 0) << human.err;
    EXPECT_NE(human.out.find("\nSizes: on disk"), std::string::npos) << human.out;
    EXPECT_NE(human.out.find("sparse.img"), std::string::npos) << human.out;
    const ProgramResult plain = diff({oldSnap, newSnap});
    EXPECT_EQ(plain.out.find("on disk"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find("sparse.img"), std::string::npos) << plain.out;
}

TEST_F(DiskSizes, AFileWithTwoLinksCountsOnceOnDiskAndTwiceInLength) {
    struct Case {
        bool onDisk;
        std::int64_t sparse;
        std::int64_t links; // both links together
    };
    // Compares oldSnap with itself using --all, so unchanged rows are listed too. By length, each
    // link reports kLinkedBytes, 2 * kLinkedBytes together; on disk, the shared blocks go to one
    // link.
    for (const Case& c :
         {Case{false, kSparseBytes, 2 * kLinkedBytes}, Case{true, sparseBefore, linked}}) {
        SCOPED_TRACE(c.onDisk);
        std::vector<std::string> args{"--tsv", "--all", oldSnap, oldSnap};
        if (c.onDisk) {
            args.insert(args.begin(), "--on-disk");
        }
        const ProgramResult r = diff(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const auto rows = bytesByPath(r.out);
        ASSERT_TRUE(rows.count("a/linked") && rows.count("b/linked") && rows.count("sparse.img"))
            << r.out;
        EXPECT_EQ(rows.at("sparse.img").first, std::to_string(c.sparse));
        const std::int64_t a = std::stoll(rows.at("a/linked").first);
        const std::int64_t b = std::stoll(rows.at("b/linked").first);
        EXPECT_EQ(a + b, c.links);
        if (c.onDisk) {
            // Only that one link reads 0 is checked, not which one.
            EXPECT_TRUE(a == 0 || b == 0) << a << " and " << b;
        }
    }
}

TEST_F(DiskSizes, OnDiskRefusesASnapshotWithoutSizesOnDiskWithExitTwo) {
    const std::string before = oldStyle(oldSnap, "2024-02-01 10-00-00.sqlite3");
    // Both orders are run, since the refusal must name the old-style file on whichever side it
    // stands.
    for (const auto& [from, to] : {std::pair(before, newSnap), std::pair(newSnap, before)}) {
        const ProgramResult r = diff({"--on-disk", from, to});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tarnwick-diff: " + before +
                             ": the snapshot does not record sizes on disk (it was made before "
                             "they were recorded); compare without --on-disk\n");
        const ProgramResult tsv = diff({"--tsv", "--on-disk", from, to});
        EXPECT_EQ(tsv.code, 2);
        EXPECT_EQ(tsv.out, "");
        // Without the option the two compare as ever.
        EXPECT_EQ(diff({"--tsv", from, to}).code, 0);
    }
}

TEST_F(DiskSizes, TheChangesViewComparesOnDiskWhereBothSidesRecordIt) {
    const std::string before = oldStyle(oldSnap, "2024-02-01 10-00-00.sqlite3");
    struct Case {
        const char* what;
        std::string compare;
        bool onDisk;
        bool measuredOnDisk;
        ChangeStatus sparse;
    };
    // By length; on disk with both sides recording it; and on disk against the stripped copy,
    // where the view falls back to length. In that last case view.onDisk is false and sparse.img
    // is Same at kSparseBytes.
    for (const Case& c : {Case{"by length", oldSnap, false, false, ChangeStatus::Same},
                          Case{"on disk", oldSnap, true, true, ChangeStatus::Grown},
                          Case{"falls back", before, true, false, ChangeStatus::Same}}) {
        // In the subtree view an unchanged sparse.img is not listed at all, which is why the Same
        // cases expect 0 rows there.
        for (const bool subtree : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (subtree ? ", subtree" : ""));
            ChangesSession session;
            ChangesSession::Request request;
            request.openFile = newSnap;
            // Entry 1 is the scanned root, the same row rootDiskSize reads.
            request.entryId = 1;
            request.catalogue = {before, oldSnap, newSnap};
            request.compareFile = c.compare;
            request.subtree = subtree;
            request.onDisk = c.onDisk;
            const ChangesSession::View view = session.view(request);
            EXPECT_EQ(view.onDisk, c.measuredOnDisk);
            EXPECT_TRUE(view.openHasDiskSize);
            // Only oldSnap records sizes on disk among the compared files; the copy named before
            // had its sizes removed.
            EXPECT_EQ(view.compareHasDiskSize, c.compare == oldSnap);
            std::map<std::string, const ChildChange*> rows;
            for (const ChildChange& row : view.rows) {
                rows[row.name] = &row;
            }
            if (c.sparse == ChangeStatus::Same) {
                EXPECT_EQ(rows.count("sparse.img"), subtree ? 0u : 1u);
                if (!subtree) {
                    EXPECT_EQ(rows.at("sparse.img")->status, ChangeStatus::Same);
                    EXPECT_EQ(rows.at("sparse.img")->newSize, kSparseBytes);
                }
            } else {
                ASSERT_EQ(rows.count("sparse.img"), 1u);
                EXPECT_EQ(rows.at("sparse.img")->status, c.sparse);
                EXPECT_EQ(rows.at("sparse.img")->oldSize, sparseBefore);
                EXPECT_EQ(rows.at("sparse.img")->newSize, sparseAfter);
            }
            // The shown folder's own totals measure as its rows do.
            EXPECT_EQ(view.sizeOf(view.newEntry),
                      c.measuredOnDisk ? rootDiskSize(newSnap) : view.newEntry->size);
        }
    }

    // The hard links, one level down: one counts, the other is 0, on disk.
    ChangesSession session;
    ChangesSession::Request request;
    request.openFile = newSnap;
    request.catalogue = {oldSnap, newSnap};
    request.compareFile = oldSnap;
    request.onDisk = true;
    std::int64_t both = 0;
    for (const char* folder : {"a", "b"}) {
        // FILENAME holds the full path, so each folder's id is looked up by tree / "R/" plus its
        // name.
        request.entryId =
            std::stoll(readRows(newSnap, "select FILEID from FILELIST where FILENAME = '" +
                                             tree / "R/" + folder + "'")
                           .at(0)
                           .at(0));
        const ChangesSession::View view = session.view(request);
        ASSERT_EQ(view.rows.size(), 1u);
        // Each folder holds only its own link, so adding the two on-disk sizes gives one copy of
        // the file's space.
        both += view.rows[0].newSize;
        EXPECT_EQ(view.rows[0].status, ChangeStatus::Same);
    }
    EXPECT_EQ(both, linked);
}

TEST_F(DiskSizes, TheSizeHistoryMeasuresOnDiskOnlyWhereEverySnapshotRecordsIt) {
    const std::string before = oldStyle(oldSnap, "2024-02-01 10-00-00.sqlite3");
    struct Case {
        std::vector<std::string> files;
        bool onDisk;
        std::vector<std::int64_t> sizes;
        bool measuredOnDisk;
    };
    // Adding the stripped copy to the history makes all three points fall back to length, because
    // on disk is used only when every snapshot records it.
    for (const Case& c : {Case{{oldSnap, newSnap}, false, {kSparseBytes, kSparseBytes}, false},
                          Case{{oldSnap, newSnap}, true, {sparseBefore, sparseAfter}, true},
                          Case{{before, oldSnap, newSnap},
                               true,
                               {kSparseBytes, kSparseBytes, kSparseBytes},
                               false}}) {
        SCOPED_TRACE(c.files.size());
        std::vector<CatalogueEntry> catalogue;
        for (const std::string& file : c.files) {
            catalogue.push_back(readCatalogueEntry(file));
        }
        std::vector<std::int64_t> sizes;
        for (const SizePoint& p :
             sizeHistoryOf(catalogue, tree / "R", {"sparse.img"}, EntryKind::File, {}, c.onDisk)) {
            sizes.push_back(p.size);
            EXPECT_EQ(p.onDisk, c.measuredOnDisk);
        }
        EXPECT_EQ(sizes, c.sizes);
    }

    // The two links of one file: on disk one holds the space in every snapshot, the other 0.
    std::vector<CatalogueEntry> catalogue{readCatalogueEntry(oldSnap), readCatalogueEntry(newSnap)};
    for (const bool onDisk : {false, true}) {
        SCOPED_TRACE(onDisk);
        // both[i] adds up the two links' sizes at snapshot i.
        std::vector<std::int64_t> both(2, 0);
        for (const char* folder : {"a", "b"}) {
            const auto points = sizeHistoryOf(catalogue, tree / "R", {folder, "linked"},
                                              EntryKind::File, {}, onDisk);
            ASSERT_EQ(points.size(), 2u);
            for (std::size_t i = 0; i < 2; ++i) {
                both[i] += points[i].size;
            }
        }
        // By length the file counts twice, once per link; on disk it counts once.
        const std::int64_t expected = onDisk ? linked : 2 * kLinkedBytes;
        EXPECT_EQ(both, (std::vector<std::int64_t>{expected, expected}));
    }
}

TEST(DiskSizeCaveat, SaysWhichSideLacksSizesOnDisk) {
    struct Case {
        bool first;
        bool second;
        const char* line;
    };
    // Uses the window's wording by default: the first flag is this snapshot and the second the
    // other. When both record sizes on disk, the result is an empty string.
    for (const Case& c :
         {Case{true, true, ""},
          Case{true, false,
               "The other snapshot does not record sizes on disk: the sizes compared are those "
               "the files give."},
          Case{false, true,
               "This snapshot does not record sizes on disk: the sizes compared are those the "
               "files give."},
          Case{false, false,
               "Neither snapshot records sizes on disk: the sizes compared are those the files "
               "give."}}) {
        EXPECT_EQ(diskSizeCaveat(c.first, c.second), c.line);
    }
    // With CaveatSides::oldAndNew the second side is called the new snapshot.
    EXPECT_EQ(diskSizeCaveat(true, false, CaveatSides::oldAndNew()),
              "The new snapshot does not record sizes on disk: the sizes compared are those the "
              "files give.");
}
