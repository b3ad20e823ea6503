/*
 * Shared test helpers: temporary folders that are deleted with their contents, small file makers,
 * and scans of a tree into a copy of the template snapshot. They also give raw SQLite access
 * outside the program's own database layer, disk usage measured both by du and by lstat, child
 * processes reported by exit status, and a scoped TZ. Most helpers throw std::runtime_error naming
 * the path when a system call fails, while the child-process helpers report through exit codes.
 * scanTree prepares the insert and update statements on one connection and passes all three to
 * runScan; snapshotOf pairs it with copyTemplate.
 */
#include "TestSupport.h"

#include "platform/FileSystem.h"
#include "store/SnapshotStatements.h"

#include <fcntl.h>
#include <grp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tarnwick::test {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tarnwick-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, so pattern holds the created path
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Folders a test made unreadable must be opened again before they can go.
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinks are skipped because chmod follows links and would change a folder outside the
        // tree. Each folder is reopened before increment() tries to descend into it, so the
        // iterator can then enter folders that were unreadable.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            ::chmod(it->path().c_str(), 0755);
        }
    }
    ::chmod(path_.c_str(), 0755);
    // Errors go to ec, so the destructor never throws; anything still unremovable is left behind.
    fs::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

void makeSparseFile(const std::string& path, std::int64_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // ftruncate grows the file without writing data, so the file is mostly a hole and takes almost
    // no space on disk.
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
        throw std::runtime_error("cannot make " + path);
    }
    ::close(fd);
}

void makeFolder(const std::string& path) {
    fs::create_directories(path);
}

void setModified(const std::string& path, std::int64_t secondsSinceEpoch) {
    // Both the access time and the modification time are set to the same whole second.
    timespec times[2] = {{static_cast<time_t>(secondsSinceEpoch), 0},
                         {static_cast<time_t>(secondsSinceEpoch), 0}};
    // AT_SYMLINK_NOFOLLOW makes this set the time of a link itself, not of its target.
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("cannot set the time of " + path);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened yields an empty string, with no exception.
    s << in.rdbuf();
    return s.str();
}

std::string copyTemplate(const TempDir& dir, const std::string& name) {
    std::string target = dir / name;
    copyFileNoOverwrite(TEMPLATE_DB, target);
    return target;
}

void scanTree(const std::string& snapshot, const std::string& tree, ScanObserver& observer,
              ScanOutcome& outcome, bool readAhead) {
    Connection connection;
    connection.setDatabase(snapshot);
    Statement insert(connection, kInsertToFilelistSql);
    Statement update(connection, kUpdateFileSizeSql);
    // Uses a default CommitPolicy, and outcome is filled by runScan however the walk ends.
    runScan(connection, insert, update, tree, observer, outcome, CommitPolicy(), readAhead);
}

std::string snapshotOf(const TempDir& dir, const std::string& name, const std::string& tree) {
    const std::string path = copyTemplate(dir, name);
    ScanObserver quiet;
    ScanOutcome outcome;
    // readAhead false selects the sequential reader; the outcome is thrown away.
    scanTree(path, tree, quiet, outcome, false);
    return path;
}

HugeFileFolder::HugeFileFolder(const std::string& preferred) {
    // 2^62 bytes, which is 4,611,686,018,427,387,904.
    constexpr std::int64_t k62 = std::int64_t{1} << 62;
    try {
        // The probe only creates and removes a sparse file, so a folder that refuses the size
        // throws and falls through to /dev/shm.
        makeSparseFile(preferred + "/probe", k62);
        std::filesystem::remove(preferred + "/probe");
        path_ = preferred;
        return;
    } catch (const std::exception&) {
    }
    std::string shm = "/dev/shm/tarnwick-test-XXXXXX";
    if (::mkdtemp(shm.data()) == nullptr) {
        return;
    }
    // made_ is recorded before probing, so the destructor removes the /dev/shm folder even when
    // the probe fails and path_ stays empty.
    made_ = shm;
    try {
        makeSparseFile(shm + "/probe", k62);
        std::filesystem::remove(shm + "/probe");
        path_ = shm;
    } catch (const std::exception&) {
    }
}

HugeFileFolder::~HugeFileFolder() {
    if (!made_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(made_, ignored);
    }
}

void runSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open(path.c_str(), &db);
    char* error = nullptr;
    if (rc == SQLITE_OK) {
        // On failure, error holds a message allocated by SQLite; otherwise the text comes from
        // sqlite3_errmsg.
        rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    }
    std::string message = error != nullptr ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        throw std::runtime_error(path + ": " + message);
    }
}

std::vector<std::vector<std::string>> readRows(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    std::vector<std::vector<std::string>> rows;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    }
    // If open or prepare failed, rc is already an error, so the loop never runs and the throw
    // below reports it. Otherwise stepping continues until SQLITE_DONE or an error.
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            auto& row = rows.emplace_back();
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                // A NULL column becomes the text NULL, which cannot be told apart from a stored
                // string NULL.
                row.emplace_back(text != nullptr ? text : "NULL");
            }
        }
    }
    std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (rc != SQLITE_DONE) {
        throw std::runtime_error(path + ": " + message);
    }
    return rows;
}

std::map<std::string, std::string> folderContent(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files[entry.path().filename().string()] =
            entry.is_regular_file() ? readFile(entry.path().string()) : std::string("(special)");
    }
    return files;
}

std::int64_t duBytes(const std::string& path, const std::vector<std::string>& options) {
    int out[2];
    if (::pipe(out) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> args{"du", "-sB1"};
    args.insert(args.end(), options.begin(), options.end());
    // The "--" ensures a path starting with '-' is not read as an option.
    args.push_back("--");
    args.push_back(path);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execvp("du", argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
        throw std::runtime_error("du failed on " + path);
    }
    // du prints the size, a tab, then the path; stoll stops at the tab, so "4096\t/x\n" gives
    // 4096.
    return std::stoll(text);
}

std::int64_t allocatedBytes(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        throw std::runtime_error("cannot stat " + path);
    }
    // st_blocks counts 512-byte units, so 8 blocks give 4096 bytes.
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

int inChild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // A body that throws exits with 90.
        int rc = 90;
        try {
            rc = body();
        } catch (...) {
        }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by signal 9 returns 109.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

void dropToNobody() {
    if (::getuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(89);
    }
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) {
        old_ = old;
        had_ = true;
    }
    ::setenv("TZ", tz, 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (had_) {
        ::setenv("TZ", old_.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

} // namespace tarnwick::test
