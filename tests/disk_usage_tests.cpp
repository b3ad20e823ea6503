// Size on disk: what the walk records against du, hard links counted once, for both readers.
#include "RecordingSink.h"
#include "ScannerProcess.h"
#include "TestSupport.h"

#include "scan/ScanRun.h"
#include "scan/Scanner.h"
#include "store/Connection.h"
#include "store/SnapshotStatements.h"
#include "store/SnapshotWriter.h"
#include "store/Statement.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// disk and links are optional because the columns may hold NULL; links is NULL for folders and for
// files with a single link.
struct DiskRow {
    std::int64_t parent = 0;
    std::string name;
    std::int64_t size = 0;
    std::optional<std::int64_t> disk;
    std::optional<std::int64_t> links;
};

// readRows returns NULL columns as the text "NULL".
std::optional<std::int64_t> number(const std::string& text) {
    return text == "NULL" ? std::nullopt : std::optional<std::int64_t>(std::stoll(text));
}

// Rows are keyed by FILEID, so iterating the map goes in id order, which is the order the walk
// wrote them.
std::map<std::int64_t, DiskRow> diskRows(const std::string& snapshot) {
    std::map<std::int64_t, DiskRow> rows;
    for (const auto& r : readRows(snapshot, "select FILEID, PARENTID, FILENAME, FILESIZE, "
                                            "DISKSIZE, LINKS from FILELIST")) {
        rows[std::stoll(r[0])] =
            DiskRow{std::stoll(r[1]), r[2], std::stoll(r[3]), number(r[4]), number(r[5])};
    }
    return rows;
}

// Every row of a snapshot, in id order, as text.
std::vector<std::vector<std::string>> allRows(const std::string& snapshot) {
    return readRows(snapshot, "select * from FILELIST order by FILEID");
}

// Folder rows carry full paths; a file's path is its folder's plus its name.
bool isFolder(const DiskRow& row) {
    return !row.name.empty() && row.name[0] == '/';
}

// A file row stores only its name, so its full path is built from its parent folder's full path.
std::string pathOf(const std::map<std::int64_t, DiskRow>& rows, std::int64_t id) {
    const DiskRow& row = rows.at(id);
    return isFolder(row) ? row.name : rows.at(row.parent).name + "/" + row.name;
}

// FILEID 1 is the root. A NULL disk size becomes -1, so it can never equal what du reports.
std::int64_t rootDisk(const std::string& snapshot) {
    return diskRows(snapshot).at(1).disk.value_or(-1);
}

// What every snapshot's sizes on disk obey, whole or stopped: a file takes its allocation at
// the first of its inode's rows and none at the others, and carries its link count when it has
// more than one; a folder takes its own allocation plus its children's.
void expectSizesOnDiskHold(const std::string& snapshot) {
    // The first pass checks each file against lstat and sums each folder's children. The second
    // pass checks the folders, once every child has been added.
    const auto rows = diskRows(snapshot);
    // Each (device, inode) pair is entered when its first row is seen, so later rows for the same
    // file are the ones that must hold 0.
    std::set<std::pair<dev_t, ino_t>> counted;
    std::map<std::int64_t, std::int64_t> childrenDisk;
    for (const auto& [id, row] : rows) {
        // A missing DISKSIZE stops the check, because the sums below would mean nothing without
        // it.
        ASSERT_TRUE(row.disk.has_value()) << row.name;
        // Parent 0 marks the root, which has no parent to add to.
        if (row.parent != 0) {
            childrenDisk[row.parent] += *row.disk;
        }
        if (isFolder(row)) {
            EXPECT_EQ(row.links, std::nullopt) << row.name;
            continue;
        }
        // lstat measures the symbolic link itself, as the walk does, not the folder it points to.
        const std::string path = pathOf(rows, id);
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
        // A file with one link is always counted; with more links, only the first row in id order
        // is. Names at ids 10, 20 and 30 would give 10 the allocation and 20 and 30 zero.
        const bool first = st.st_nlink == 1 || counted.insert({st.st_dev, st.st_ino}).second;
        EXPECT_EQ(*row.disk, first ? allocatedBytes(path) : 0) << path;
        EXPECT_EQ(row.links,
                  st.st_nlink > 1 ? std::optional<std::int64_t>(st.st_nlink) : std::nullopt)
            << path;
    }
    for (const auto& [id, row] : rows) {
        if (isFolder(row)) {
            // A folder holds its own allocation plus the sum of its children's rows, so the zeros
            // of uncounted links add nothing.
            EXPECT_EQ(*row.disk, allocatedBytes(row.name) + childrenDisk[id]) << row.name;
        }
    }
}

struct Fixture {
    std::string root;
    // The three names of one file, in three folders.
    std::vector<std::string> linked;
};

// A sparse 1 GiB file, a file with three hard links in three folders, fifty files of 100
// bytes, an empty folder, a deep chain, a symbolic link.
Fixture makeFixture(const TempDir& dir) {
    // Besides the parts listed above, it adds a 9000-byte file beside the second link and a 12 KiB
    // top.txt.
    Fixture f;
    f.root = dir / "R";
    makeFolder(f.root + "/empty");
    makeFolder(f.root + "/small");
    // The sparse file is 1 GiB long, written with no data, so it takes only a few blocks.
    makeSparseFile(f.root + "/sparse.img", std::int64_t{1} << 30);
    for (int i = 0; i < 50; ++i) {
        writeFile(f.root + "/small/f" + std::to_string(i), std::string(100, 's'));
    }
    // A chain of 40 nested d folders with one 5000-byte leaf at the bottom.
    std::string chain = f.root + "/chain";
    for (int i = 0; i < 40; ++i) {
        chain += "/d";
    }
    makeFolder(chain);
    writeFile(chain + "/leaf", std::string(5000, 'l'));
    f.linked = {f.root + "/a/linked", f.root + "/b/linked", f.root + "/c/inner/linked"};
    makeFolder(f.root + "/a");
    makeFolder(f.root + "/b");
    makeFolder(f.root + "/c/inner");
    // The 100 KiB file is written under a/ first; the other two names are hard links to it, so all
    // three share one inode.
    writeFile(f.linked[0], std::string(100 * 1024, 'h'));
    for (std::size_t i = 1; i < f.linked.size(); ++i) {
        EXPECT_EQ(::link(f.linked[0].c_str(), f.linked[i].c_str()), 0);
    }
    writeFile(f.root + "/b/own", std::string(9000, 'o'));
    // A relative symbolic link to the small folder; the walk records it without following it.
    EXPECT_EQ(::symlink("small", (f.root + "/link").c_str()), 0);
    writeFile(f.root + "/top.txt", std::string(12 * 1024, 't'));
    return f;
}

// Scans the tree into a fresh copy of the template snapshot with the chosen reader. The inner
// block closes the connection before the rows are read back. It also checks that the root total
// the scan reports equals the stored root row.
std::string scanInto(const TempDir& dir, const std::string& name, const std::string& tree,
                     bool readAhead, const ScanControl& control = ScanControl(),
                     ScanObserver* observer = nullptr) {
    const std::string snapshot = copyTemplate(dir, name);
    ScanOutcome outcome;
    {
        Connection connection;
        connection.setDatabase(snapshot);
        Statement insert(connection, kInsertToFilelistSql);
        Statement update(connection, kUpdateFileSizeSql);
        // When no observer is given, a silent one is used.
        ScanObserver quiet;
        runScan(connection, insert, update, tree, observer != nullptr ? *observer : quiet, outcome,
                CommitPolicy(), readAhead, control);
    }
    EXPECT_EQ(outcome.root.diskBytes, diskRows(snapshot).at(1).disk.value_or(-1));
    return snapshot;
}

// Every folder no hard link crosses (it holds none of the names, or all of them) against du.
void expectFoldersMatchDu(const std::string& snapshot, const Fixture& f) {
    // Compares every folder with du, except those that hold some but not all of the linked file's
    // names. For those, which name carries the allocation depends on walking order, not on the
    // folder alone.
    const auto rows = diskRows(snapshot);
    int compared = 0;
    for (const auto& [id, row] : rows) {
        if (!isFolder(row)) {
            continue;
        }
        int inside = 0;
        for (const std::string& name : f.linked) {
            // rfind with position 0 checks for a prefix: whether the name lies below this folder.
            inside += name.rfind(row.name + "/", 0) == 0 ? 1 : 0;
        }
        if (inside != 0 && inside != static_cast<int>(f.linked.size())) {
            continue;
        }
        EXPECT_EQ(row.disk, duBytes(row.name)) << row.name;
        ++compared;
    }
    // More than 40 folders must have been compared; the chain alone holds 40, so skipping cannot
    // empty the check.
    EXPECT_GT(compared, 40);
}

TEST(SizeOnDisk, EveryFolderNoHardLinkCrossesIsWhatDuSaysForBothReaders) {
    TempDir dir;
    const Fixture f = makeFixture(dir);
    std::vector<std::vector<std::string>> first;
    // Both readers must give the same rows. The first reader's rows are kept, and the second is
    // compared against them.
    for (const bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead ? "read ahead" : "sequential");
        const std::string snapshot =
            scanInto(dir, readAhead ? "ahead.sqlite3" : "sequential.sqlite3", f.root, readAhead);
        EXPECT_EQ(rootDisk(snapshot), duBytes(f.root));
        expectFoldersMatchDu(snapshot, f);
        expectSizesOnDiskHold(snapshot);
        // The sparse file keeps its length as its size.
        const auto rows = diskRows(snapshot);
        for (const auto& [id, row] : rows) {
            if (row.name == "sparse.img") {
                // The length is the full 1 GiB, while the allocation stays under 1 MiB.
                EXPECT_EQ(row.size, std::int64_t{1} << 30);
                EXPECT_LT(*row.disk, std::int64_t{1} << 20);
            }
        }
        if (first.empty()) {
            first = allRows(snapshot);
        } else {
            EXPECT_EQ(allRows(snapshot), first);
        }
    }
}

// With the cache dropped, reads wait for the disk and the parallel reader's extra readers join.
TEST(SizeOnDisk, ReadAheadOnAColdCacheWritesWhatDuSays) {
    // Writing to drop_caches needs root; without it, the test is skipped.
    std::ofstream drop("/proc/sys/vm/drop_caches");
    if (!drop) {
        GTEST_SKIP() << "caches cannot be dropped here (needs root)";
    }
    TempDir dir;
    const Fixture f = makeFixture(dir);
    const std::string warm = scanInto(dir, "warm.sqlite3", f.root, false);
    ::sync();
    // Writing 3 drops both the page cache and the cached directory entries and inodes, so the next
    // scan reads from the disk.
    drop << "3\n";
    drop.flush();
    ASSERT_TRUE(drop.good());
    const std::string cold = scanInto(dir, "cold.sqlite3", f.root, true);
    // A cold cache must not change what is written: the rows equal those of the sequential scan
    // with a warm cache.
    EXPECT_EQ(allRows(cold), allRows(warm));
    EXPECT_EQ(rootDisk(cold), duBytes(f.root));
    expectFoldersMatchDu(cold, f);
}

// Asks for the stop once the walk has written n rows.
class StopAfterRows : public ScanObserver {
public:
    // The token is shared with the scan's control, and the stop is requested once, on exactly the
    // nth written row.
    StopAfterRows(StopToken& token, int rows) : token_(token), rows_(rows) {}
    void rowWritten(const ScanCounters&) override {
        if (++seen_ == rows_) {
            token_.requestStop();
        }
    }

private:
    StopToken& token_;
    int rows_;
    int seen_ = 0;
};

TEST(SizeOnDisk, AStoppedScanKeepsEveryFolderItsOwnPlusItsChildren) {
    TempDir dir;
    const Fixture f = makeFixture(dir);
    // Stops early, just after the second and third names of the linked file, and just
    // before the end.
    const auto full = diskRows(scanInto(dir, "full.sqlite3", f.root, false));
    // Stops after 3, 9 and 30 rows, and two rows before the end.
    std::vector<int> stops{3, 9, 30, static_cast<int>(full.size()) - 2};
    // Ids follow writing order, so stopping after id rows ends right at a name of the linked file.
    // The first name has the smallest id and is the one the fixed comment does not mention.
    for (const auto& [id, row] : full) {
        if (row.links.has_value()) {
            stops.push_back(static_cast<int>(id));
        }
    }
    // Four fixed stops plus the three names of the linked file make seven.
    ASSERT_EQ(stops.size(), 7u);
    for (const int rows : stops) {
        for (const bool readAhead : {false, true}) {
            SCOPED_TRACE(std::to_string(rows) + (readAhead ? " read ahead" : " sequential"));
            StopToken token;
            ScanControl control;
            control.stop = &token;
            StopAfterRows observer(token, rows);
            const std::string snapshot =
                scanInto(dir, "stopped-" + std::to_string(rows) + (readAhead ? "a" : "s"), f.root,
                         readAhead, control, &observer);
            // Each stopped snapshot holds exactly the rows written before the stop, and the
            // invariants still hold for them.
            EXPECT_EQ(static_cast<int>(diskRows(snapshot).size()), rows);
            expectSizesOnDiskHold(snapshot);
        }
    }
}

TEST(SizeOnDisk, ExcludedEntriesCountNothingAndTheNextNameTakesTheLinkedFile) {
    TempDir dir;
    const Fixture f = makeFixture(dir);
    writeFile(f.root + "/small/x.skip", std::string(50000, 'x'));
    writeFile(f.root + "/chain/y.skip", std::string(70000, 'y'));
    for (const bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead ? "read ahead" : "sequential");
        ScanControl control;
        // a/ holds the linked file's first name.
        control.rules.addExclude("a");
        control.rules.addExclude("*.skip");
        const std::string snapshot = scanInto(
            dir, readAhead ? "ahead.sqlite3" : "sequential.sqlite3", f.root, readAhead, control);
        // du is given the same excludes, so the root must equal du's total for what remains.
        EXPECT_EQ(rootDisk(snapshot), duBytes(f.root, {"--exclude=a", "--exclude=*.skip"}));
        expectSizesOnDiskHold(snapshot);
        const auto rows = diskRows(snapshot);
        for (const auto& [id, row] : rows) {
            if (row.name == f.root + "/b") {
                // b now holds the counted link and its own file, so it matches du on b alone.
                EXPECT_EQ(row.disk, duBytes(row.name));
            }
        }
    }
}

// -x: a folder on another file system is recorded with its own allocation, nothing below it.
TEST(SizeOnDisk, AFolderOnAnotherFileSystemCountsItsOwnAllocationOnly) {
    // Mounting needs a private mount namespace, which the environment may forbid; the variable
    // skips the test outright.
    if (std::getenv("TARNWICK_TEST_NO_MOUNT") != nullptr) {
        GTEST_SKIP() << "TARNWICK_TEST_NO_MOUNT is set: no file system can be mounted";
    }
    TempDir dir, work;
    const Fixture f = makeFixture(dir);
    const std::string mnt = f.root + "/mnt";
    makeFolder(mnt);
    const std::string mounted = work / "mounted-allocation";
    // The hook runs in the child before the scan. It makes a private mount namespace so the tmpfs
    // stays invisible outside, then mounts a 4 MiB tmpfs on mnt. Exit code 77 signals that one of
    // these steps failed.
    ProgramResult r =
        runProgram(SCAN_EXE, {"-x", "--output", work / "x.sqlite3", f.root}, work, [&] {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=4m") != 0) {
                ::_exit(77);
            }
            // The file inside gives the tmpfs content that -x must leave out of the count.
            writeFile(mnt + "/inside", std::string(512 * 1024, 'm'));
            // The mount root's allocation is measurable only inside the namespace, so it is
            // written to a file for the parent to read.
            writeFile(mounted, std::to_string(allocatedBytes(mnt)));
        });
    if (r.code == 77) {
        GTEST_SKIP() << "mounting a tmpfs is not allowed here (needs CAP_SYS_ADMIN)";
    }
    ASSERT_EQ(r.code, 0) << r.err;
    const std::int64_t mountRoot = std::stoll(readFile(mounted));
    const auto rows = diskRows(work / "x.sqlite3");
    bool seen = false;
    for (const auto& [id, row] : rows) {
        if (row.name == mnt) {
            seen = true;
            EXPECT_EQ(row.disk, mountRoot);
        }
    }
    EXPECT_TRUE(seen);
    // Here the mount point is the bare folder below it.
    EXPECT_EQ(rows.at(1).disk, duBytes(f.root) - allocatedBytes(mnt) + mountRoot);
}

TEST(SizeOnDisk, FillingASparseFileGrowsItsSizeOnDiskAndNotItsSize) {
    TempDir dir;
    const std::string root = dir / "R";
    const std::string file = root + "/disk.img";
    // 8 MiB long; the test writes it in 1 MiB blocks.
    constexpr std::int64_t kLength = 8 << 20;
    makeFolder(root);
    makeSparseFile(file, kLength);
    writeFile(root + "/other", "other");
    const std::string before = scanInto(dir, "before.sqlite3", root, false);
    {
        const int fd = ::open(file.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string block(1 << 20, 'z');
        // Writing every 1 MiB block over the whole length makes the file fully allocated without
        // changing its length.
        for (std::int64_t at = 0; at < kLength; at += static_cast<std::int64_t>(block.size())) {
            ASSERT_EQ(::pwrite(fd, block.data(), block.size(), at),
                      static_cast<ssize_t>(block.size()));
        }
        // fsync makes the new allocation settle before the second scan measures it.
        ASSERT_EQ(::fsync(fd), 0);
        ::close(fd);
    }
    const std::string after = scanInto(dir, "after.sqlite3", root, true);
    auto byName = [](const std::string& snapshot, const std::string& name) {
        for (const auto& [id, row] : diskRows(snapshot)) {
            if (row.name == name) {
                return row;
            }
        }
        return DiskRow{};
    };
    const DiskRow was = byName(before, "disk.img");
    const DiskRow is = byName(after, "disk.img");
    EXPECT_EQ(was.size, kLength);
    EXPECT_EQ(is.size, kLength);
    // Before filling, the file takes less than an eighth of its length; after filling, it takes at
    // least its full length.
    EXPECT_LT(was.disk.value_or(-1), kLength / 8);
    EXPECT_GE(is.disk.value_or(-1), kLength);
    EXPECT_EQ(byName(after, root).size, byName(before, root).size);
    // Only the file changed, so the root's size stays the same, and its disk size grows by exactly
    // the file's growth.
    EXPECT_EQ(*byName(after, root).disk - *byName(before, root).disk, *is.disk - *was.disk);
    EXPECT_EQ(rootDisk(after), duBytes(root));
}

// Walking order, not listing order: a folder's subfolders are written before its files, so a
// name below them takes the inode first.
TEST(SizeOnDisk, AnInodeCountsAtItsFirstRowInWalkingOrder) {
    // Block counts are in 512-byte units, capped at kManyBlocks. Each probe gives a length of 100.
    auto probe = [](std::int64_t disk) {
        ProbedEntry p;
        p.found = true;
        p.size = 100;
        p.blocks = static_cast<std::uint32_t>(
            std::min<std::int64_t>(disk / 512, ProbedEntry::kManyBlocks));
        return p;
    };
    // late, early and again share device 1 and the same other fields, so they count as one file.
    // elsewhere differs only by device, so it counts on its own.
    auto extra = [](std::int64_t disk, std::uint32_t links, std::uint64_t device) {
        return FileExtra{0, device, 7, links, disk};
    };
    // 3 TiB divided by 512 exceeds the cap, so the recorded kHuge must come from the extra field
    // and not from the block count.
    constexpr std::int64_t kHuge = std::int64_t{3} << 40; // more blocks than a probe holds
    FolderRecord root;
    root.path = "/R";
    root.probe = probe(4096);
    root.ownDiskSize = 4096;
    root.subfolderCount = 1;
    // Marks sub as a subfolder in the root's listing. The walk writes sub and its files before the
    // root's own files, so early takes the inode ahead of late.
    root.listing.add("sub", true);
    root.addFile("late", probe(8192), extra(8192, 3, 1));
    root.addFile("plain", probe(512));
    root.addFile("elsewhere", probe(1024), extra(1024, 2, 2));
    root.addFile("huge", probe(kHuge), extra(kHuge, 1, 1));
    FolderRecord sub;
    sub.path = "sub";
    sub.probe = probe(4096);
    sub.ownDiskSize = 4096;
    sub.addFile("early", probe(8192), extra(8192, 3, 1));
    sub.addFile("again", probe(8192), extra(8192, 3, 1));

    ListedSource source({root, sub});
    RecordingSink sink;
    ScanObserver quiet;
    Scanner scanner(sink, quiet);
    FolderTotals totals;
    scanner.ScanFolder(source, 0, totals);
    // The total counts root 4096, sub 4096, early 8192, plain 512, elsewhere 1024 and huge. again
    // and late add 0.
    const std::int64_t rootTotal = 4096 + 4096 + 8192 + 512 + 1024 + kHuge;
    struct Expected {
        const char* name;
        std::int64_t disk;
        std::uint32_t links;
    };
    // Files with a single link, and files with no extra, record 0 links rather than 1.
    for (const Expected& e : std::vector<Expected>{{"early", 8192, 3},
                                                   {"again", 0, 3},
                                                   {"late", 0, 3},
                                                   {"plain", 512, 0},
                                                   {"elsewhere", 1024, 2},
                                                   {"huge", kHuge, 0},
                                                   {"/R/sub", 4096 + 8192, 0},
                                                   {"/R", rootTotal, 0}}) {
        const RecordingSink::Row* row = sink.byName(e.name);
        ASSERT_NE(row, nullptr) << e.name;
        EXPECT_EQ(row->diskSize, e.disk) << e.name;
        EXPECT_EQ(row->links, e.links) << e.name;
    }
    EXPECT_EQ(totals.diskBytes, rootTotal);
    // Lengths count every name: six files of 100 bytes give 600, including both copies of the
    // shared inode.
    EXPECT_EQ(totals.bytes, 600);
}

// A folder whose totals cannot be written keeps its first row, its own allocation, and its
// parent still counts that much for it.
TEST(SizeOnDisk, AFolderWhoseTotalsFailKeepsItsOwnAllocationInItsParent) {
    auto probe = [](std::int64_t disk) {
        ProbedEntry p;
        p.found = true;
        p.size = 10;
        p.blocks = static_cast<std::uint32_t>(disk / 512);
        return p;
    };
    FolderRecord root;
    root.path = "/R";
    root.probe = probe(4096);
    root.ownDiskSize = 4096;
    root.subfolderCount = 1;
    root.addFile("f", probe(512));
    FolderRecord sub;
    sub.path = "sub";
    sub.probe = probe(2048);
    sub.ownDiskSize = 2048;
    sub.addFile("g", probe(16384));

    ListedSource source({root, sub});
    RecordingSink sink;
    // Fails the totals update for id 2, which is sub's row.
    sink.failUpdate = [](const FolderTotalsRow& t) { return t.id == 2; };
    ScanObserver quiet;
    Scanner scanner(sink, quiet);
    FolderTotals totals;
    scanner.ScanFolder(source, 0, totals);
    // sub keeps its first row, with only its own 2048 bytes. The root counts sub at that 2048, and
    // g's 16384 is left out.
    EXPECT_EQ(sink.byName("/R/sub")->diskSize, 2048);
    EXPECT_EQ(sink.byName("/R")->diskSize, 4096 + 2048 + 512);
    EXPECT_EQ(totals.diskBytes, 4096 + 2048 + 512);
}

// Every kind of write the writer makes carries DISKSIZE and LINKS: grouped files of one folder,
// grouped rows of several, ids that do not follow the table's last, rows one by one, totals
// merged into a waiting row and totals written later.
TEST(SizeOnDisk, TheWriterStoresSizeOnDiskAndLinksInEveryKindOfWrite) {
    TempDir dir;
    const std::string snapshot = copyTemplate(dir);
    std::map<std::int32_t, std::pair<std::int64_t, std::optional<std::int64_t>>> expected;
    {
        Connection connection;
        connection.setDatabase(snapshot);
        Statement insert(connection, kInsertToFilelistSql);
        Statement update(connection, kUpdateFileSizeSql);
        SnapshotWriter writer(connection, insert, update);
        auto row = [&](std::int32_t id, std::int32_t parent, std::int32_t fileCount) {
            // Each row gets its own disk size, for example 4103 for id 1, so a value stored in the
            // wrong row shows up.
            const std::int64_t disk = id * 4096 + 7;
            // Ids divisible by 3 get id % 5 + 1 links. Id 3 gets 4, while id 15 gets 1 and must be
            // stored as NULL, like rows with 0 links.
            const std::uint32_t links = id % 3 == 0 ? static_cast<std::uint32_t>(id % 5 + 1) : 0;
            writer.insertEntry(EntryRow{id, parent, "n" + std::to_string(id), fileCount, id, false,
                                        0, disk, links});
            expected[id] = {disk, links > 1 ? std::optional<std::int64_t>(links) : std::nullopt};
        };
        row(1, 0, 1);
        for (std::int32_t id = 2; id <= 70; ++id) {
            row(id, 1, 1); // files of one folder
        }
        row(71, 1, 1);
        // The last field is the disk size. Row 71 is still waiting to be written when its totals
        // arrive, so the totals are merged into it.
        writer.updateTotals(FolderTotalsRow{71, 5, 0, 1, 0, 999}); // merged while it waits
        expected[71].first = 999;
        writer.checkpoint();
        for (std::int32_t id = 72; id <= 140; ++id) {
            row(id, id % 2 == 0 ? 1 : 71, 1); // several folders
        }
        writer.checkpoint();
        // Ids 300 down to 282 in steps of 2, written below parent 71 and far from the table's last
        // id.
        for (std::int32_t id = 300; id > 280; id -= 2) {
            row(id, 71, 1); // ids out of order
        }
        writer.checkpoint();
        row(141, 1, 1);
        writer.finish(); // a group of one: the single statement
        // Totals for the root arrive after finish, so the second finish writes them as a separate
        // update.
        writer.updateTotals(FolderTotalsRow{1, 1, 1, 1, 0, 123456789});
        expected[1].first = 123456789;
        writer.finish();
        EXPECT_EQ(writer.failedWrites(), 0);
    }
    const auto rows = diskRows(snapshot);
    // Every id written appears exactly once, and no other rows exist.
    ASSERT_EQ(rows.size(), expected.size());
    for (const auto& [id, want] : expected) {
        EXPECT_EQ(rows.at(id).disk, want.first) << id;
        EXPECT_EQ(rows.at(id).links, want.second) << id;
    }
}

} // namespace
