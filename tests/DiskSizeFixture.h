#pragma once

// Trees whose size on disk differs from what their files say (a sparse file, a file with
// hard links in two folders, a small file), and snapshots of them that record DISKSIZE and
// LINKS as du counts them: each inode once, at its first row in walking order.
#include "TestSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::test {

constexpr std::int64_t kSparseBytes = 1 << 20;
constexpr std::int64_t kLinkedBytes = 5000;

// R/sparse.img (1 MiB, no block), R/small 100 bytes, R/a/linked and R/b/linked: one file of
// 5000 bytes with two links.
inline void makeDiskTree(const std::string& r) {
    makeFolder(r + "/a");
    makeFolder(r + "/b");
    makeSparseFile(r + "/sparse.img", kSparseBytes);
    writeFile(r + "/small", std::string(100, 's'));
    writeFile(r + "/a/linked", std::string(kLinkedBytes, 'l'));
    std::filesystem::create_hard_link(r + "/a/linked", r + "/b/linked");
}

// The sparse file's blocks written: the same length, every byte on disk.
inline void fillSparseFile(const std::string& r) {
    writeFile(r + "/sparse.img", std::string(kSparseBytes, 'f'));
}

inline std::int64_t spaceOnDisk(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        throw std::runtime_error("cannot stat " + path);
    }
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

// Gives a scanned snapshot of tree the columns DISKSIZE and LINKS (where it has not got
// them) and fills them from the files as they are now: a file's allocation, 0 for an inode
// met before in FILEID order, a folder's own allocation plus its children's.
inline void recordDiskSizes(const std::string& snapshot) {
    const auto columns = readRows(snapshot, "select name from pragma_table_info('FILELIST')");
    auto has = [&](const char* name) {
        return std::any_of(columns.begin(), columns.end(),
                           [&](const auto& row) { return row.at(0) == name; });
    };
    if (!has("DISKSIZE")) {
        runSql(snapshot, "alter table FILELIST add column DISKSIZE INTEGER");
    }
    if (!has("LINKS")) {
        runSql(snapshot, "alter table FILELIST add column LINKS INTEGER");
    }
    struct Row {
        std::int64_t parent;
        std::string name;
        std::int64_t disk = 0;
        std::int64_t links = 1;
    };
    std::map<std::int64_t, Row> rows;
    for (const auto& r : readRows(snapshot, "select FILEID, PARENTID, FILENAME from FILELIST "
                                            "order by FILEID")) {
        rows[std::stoll(r.at(0))] = Row{std::stoll(r.at(1)), r.at(2)};
    }
    std::set<std::pair<dev_t, ino_t>> seen;
    for (auto& [id, row] : rows) {
        const bool folder = row.name.find('/') != std::string::npos;
        const std::string path = folder ? row.name : rows.at(row.parent).name + "/" + row.name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            throw std::runtime_error("cannot stat " + path);
        }
        row.links = folder ? 1 : static_cast<std::int64_t>(st.st_nlink);
        const bool first = seen.insert({st.st_dev, st.st_ino}).second;
        row.disk = first ? static_cast<std::int64_t>(st.st_blocks) * 512 : 0;
    }
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        auto parent = rows.find(it->second.parent);
        if (parent != rows.end() && parent->first != it->first) {
            parent->second.disk += it->second.disk;
        }
    }
    std::string sql = "begin;";
    for (const auto& [id, row] : rows) {
        sql += "update FILELIST set DISKSIZE = " + std::to_string(row.disk) +
               ", LINKS = " + (row.links > 1 ? std::to_string(row.links) : "NULL") +
               " where FILEID = " + std::to_string(id) + ";";
    }
    runSql(snapshot, sql + "commit;");
}

// The snapshot as one made before sizes on disk were recorded: without their columns.
inline void forgetDiskSizes(const std::string& snapshot) {
    for (const auto& row : readRows(snapshot, "select name from pragma_table_info('FILELIST') "
                                              "where name in ('DISKSIZE', 'LINKS')")) {
        runSql(snapshot, "alter table FILELIST drop column " + row.at(0));
    }
}

// A snapshot of tree named name in dir that records sizes on disk.
inline std::string diskSnapshotOf(const TempDir& dir, const std::string& name,
                                  const std::string& tree) {
    const std::string snapshot = snapshotOf(dir, name, tree);
    recordDiskSizes(snapshot);
    return snapshot;
}

} // namespace tarnwick::test
