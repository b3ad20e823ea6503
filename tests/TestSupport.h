#pragma once

#include "scan/ScanRun.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarnwick::test {

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& content);
void makeSparseFile(const std::string& path, std::int64_t size);
void makeFolder(const std::string& path);
void setModified(const std::string& path, std::int64_t secondsSinceEpoch);
std::string readFile(const std::string& path);

// A new snapshot file made from the built template.
std::string copyTemplate(const TempDir& dir, const std::string& name = "snap.sqlite3");

// Scans tree into the snapshot file as a scan does (read ahead or not). Throws what the walk
// throws; outcome is filled however it ends.
void scanTree(const std::string& snapshot, const std::string& tree, ScanObserver& observer,
              ScanOutcome& outcome, bool readAhead = true);
// A new snapshot name in dir holding a scan of tree by the sequential reader; its path.
std::string snapshotOf(const TempDir& dir, const std::string& name, const std::string& tree);

// A folder whose file system takes sparse files of 2^62 bytes: preferred where its own does
// (most disk file systems stop far below), else a new one in /dev/shm (tmpfs does), removed
// with the object. path() is empty where neither does.
class HugeFileFolder {
public:
    explicit HugeFileFolder(const std::string& preferred);
    ~HugeFileFolder();
    HugeFileFolder(const HugeFileFolder&) = delete;
    HugeFileFolder& operator=(const HugeFileFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string made_;
};

// What `du -sB1 [options] -- path` says the path takes, in bytes; throws when du fails.
std::int64_t duBytes(const std::string& path, const std::vector<std::string>& options = {});
// The space allocated to the entry itself (st_blocks x 512), links not followed.
std::int64_t allocatedBytes(const std::string& path);

// Runs SQL on a database file (made when missing) without our layer, as another program
// would. Throws std::runtime_error naming the file.
void runSql(const std::string& path, const std::string& sql);

// The rows sql gives on path, read without our layer, each column as text ("NULL" for NULL).
std::vector<std::vector<std::string>> readRows(const std::string& path, const std::string& sql);

// The files of a folder, name to content.
std::map<std::string, std::string> folderContent(const std::string& folder);

// Runs body in a child process and returns its exit status (100 + signal when killed).
int inChild(const std::function<int()>& body);

// In a child process run as root: becomes the unprivileged user "nobody", so that
// permissions apply (exits with 89 when it cannot).
void dropToNobody();

// Sets TZ for the life of the object and restores it after.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz);
    ~ScopedTimeZone();

private:
    std::string old_;
    bool had_ = false;
};

} // namespace tarnwick::test
