// Snapshot files: their names, their creation from the template, and which files of a
// folder count as files at all.
#include "TestSupport.h"

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "scan/SnapshotFile.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const LocalTime kTime{2017, 3, 3, 14, 5, 9};

// Number 1 and the default both give the bare name, and only numbers from 2 up add a space and the
// number in parentheses, so the first scan of a second carries no suffix.
TEST(SnapshotName, LaterScansOfTheSameSecondAreNumbered) {
    EXPECT_EQ(snapshotFileName(kTime), "2017-03-03 14-05-09.sqlite3");
    EXPECT_EQ(snapshotFileName(kTime, 1), "2017-03-03 14-05-09.sqlite3");
    EXPECT_EQ(snapshotFileName(kTime, 2), "2017-03-03 14-05-09 (2).sqlite3");
    EXPECT_EQ(snapshotFileName(kTime, 12), "2017-03-03 14-05-09 (12).sqlite3");
}

// Each case gives the name, whether it parses, and the number and recovered flag it must yield;
// the defaults of 1 and false cover the bare names. The accepted names show that the extension is
// matched in any case and that "(recovered)" may follow a number. The rejected names cover "(1)",
// because 1 is only ever written bare, as well as a leading zero, an empty or non-digit or
// overlong number, a missing space, extra text, out-of-range or unpadded fields, colons, the
// template's name and the empty string.
TEST(SnapshotName, TheScanTimeIsReadBackWithItsSuffix) {
    struct Case {
        const char* name;
        bool valid;
        int number = 1;
        bool recovered = false;
    };
    const std::vector<Case> cases = {
        {"2017-03-03 14-05-09.sqlite3", true},
        {"2017-03-03 14-05-09 (2).sqlite3", true, 2},
        {"2017-03-03 14-05-09 (137).SQLite3", true, 137},
        {"2017-03-03 14-05-09 (recovered).sqlite3", true, 1, true},
        {"2017-03-03 14-05-09 (3) (recovered).sqlite3", true, 3, true},
        {"2017-03-03 14-05-09 (1).sqlite3", false},
        {"2017-03-03 14-05-09 (0).sqlite3", false},
        {"2017-03-03 14-05-09 (02).sqlite3", false},
        {"2017-03-03 14-05-09 ().sqlite3", false},
        {"2017-03-03 14-05-09 (x).sqlite3", false},
        {"2017-03-03 14-05-09 (99999999999).sqlite3", false},
        {"2017-03-03 14-05-09(2).sqlite3", false},
        {"2017-03-03 14-05-09 copy.sqlite3", false},
        {"2017-03-03 14-05-09.sqlite3.bak", false},
        {"2017-13-03 14-05-09.sqlite3", false},
        {"2017-03-00 14-05-09.sqlite3", false},
        {"2017-03-03 24-05-09.sqlite3", false},
        {"2017-03-03 14:05:09.sqlite3", false},
        {"2017-3-3 14-05-09.sqlite3", false},
        {"Tarnwick.empty.sqlite3", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const auto parsed = parseSnapshotFileName(c.name);
        // ASSERT ends the test at the first wrong verdict, because the field checks below would
        // read an empty optional.
        ASSERT_EQ(parsed.has_value(), c.valid) << c.name;
        if (!parsed) {
            // snapshotScanTime must reject every name the parser rejects.
            EXPECT_FALSE(snapshotScanTime(c.name)) << c.name;
            continue;
        }
        EXPECT_EQ(parsed->time.year, 2017) << c.name;
        EXPECT_EQ(parsed->time.month, 3) << c.name;
        EXPECT_EQ(parsed->time.day, 3) << c.name;
        EXPECT_EQ(parsed->time.hour, 14) << c.name;
        EXPECT_EQ(parsed->time.minute, 5) << c.name;
        EXPECT_EQ(parsed->time.second, 9) << c.name;
        EXPECT_EQ(parsed->number, c.number) << c.name;
        EXPECT_EQ(parsed->recovered, c.recovered) << c.name;
    }
    // On the local clock: 14:05:09 in Berlin's winter is 13:05:09 UTC.
    ScopedTimeZone tz("Europe/Berlin");
    // The "(2)" suffix does not change the time read back, and the July name is read on the same
    // local clock as the March one.
    EXPECT_EQ(snapshotScanTime("2017-03-03 14-05-09 (2).sqlite3"), std::time_t{1488546309});
    EXPECT_EQ(snapshotScanTime("2017-07-03 14-05-09.sqlite3"), std::time_t{1499083509});
}

// Names are compared rather than fields, so a round trip through format, parse and format again
// must be exact for bare, one-digit and multi-digit numbers, and for a default-built LocalTime.
TEST(SnapshotName, ParsingGivesBackEveryNameMade) {
    for (const LocalTime& t : {kTime, LocalTime{1999, 12, 31, 23, 59, 59}, LocalTime{}}) {
        for (int number : {1, 2, 9, 10, 9999}) {
            const auto parsed = parseSnapshotFileName(snapshotFileName(t, number));
            ASSERT_TRUE(parsed) << snapshotFileName(t, number);
            EXPECT_EQ(snapshotFileName(parsed->time, parsed->number), snapshotFileName(t, number));
        }
    }
}

// Two scans in one second both get a snapshot; none ever overwrites another file.
TEST(SnapshotCreation, ATakenNameGivesTheNextFreeOne) {
    TempDir dir;
    // A file on "(2)" is taken, so the calls below get the bare name, then "(3)" because the bare
    // name is now taken, then "(4)".
    writeFile(dir / "2017-03-03 14-05-09 (2).sqlite3", "someone else's");
    EXPECT_EQ(createTimedSnapshot(TEMPLATE_DB, dir.path(), kTime), "2017-03-03 14-05-09.sqlite3");
    // A trailing slash on the folder does not change which name is chosen.
    EXPECT_EQ(createTimedSnapshot(TEMPLATE_DB, dir.path() + "/", kTime),
              "2017-03-03 14-05-09 (3).sqlite3");
    EXPECT_EQ(createTimedSnapshot(TEMPLATE_DB, dir.path(), kTime),
              "2017-03-03 14-05-09 (4).sqlite3");
    // The file that was already there keeps its content.
    EXPECT_EQ(readFile(dir / "2017-03-03 14-05-09 (2).sqlite3"), "someone else's");
    for (const char* made : {"2017-03-03 14-05-09.sqlite3", "2017-03-03 14-05-09 (3).sqlite3",
                             "2017-03-03 14-05-09 (4).sqlite3"}) {
        // Each created snapshot is a byte-for-byte copy of the template.
        EXPECT_EQ(readFile(dir / made), readFile(TEMPLATE_DB)) << made;
    }
    // A folder entry of that name is taken as well, and left alone.
    makeFolder(dir / "2017-03-03 14-05-09 (5).sqlite3");
    // The folder on "(5)" counts as taken, so the next call skips to "(6)".
    EXPECT_EQ(createTimedSnapshot(TEMPLATE_DB, dir.path(), kTime),
              "2017-03-03 14-05-09 (6).sqlite3");
}

// The message of a failed copy names the file that failed, and no half copy stays.
TEST(SnapshotCreation, AFailedCopyNamesTheFileThatFailed) {
    TempDir dir;
    // A template that opens but cannot be read, even by root.
    const std::string unreadable = dir / "Tarnwick.empty.sqlite3";
    // On Linux, reading /proc/self/mem at offset 0 fails with EIO. The link gives that failing
    // template an ordinary path, and that path is what the error must report.
    ASSERT_EQ(::symlink("/proc/self/mem", unreadable.c_str()), 0);
    const std::string folder = dir / "out";
    makeFolder(folder);
    struct Case {
        std::string templatePath;
        std::string folder;
        std::string failed; // the file the message must name
        int code;
    };
    // The three failures are a read error, a missing template and a missing destination folder. In
    // the last case the reported path is the snapshot file inside the missing folder, not the
    // folder itself.
    const std::vector<Case> cases = {
        {unreadable, folder, unreadable, EIO},
        {dir / "missing.sqlite3", folder, dir / "missing.sqlite3", ENOENT},
        {TEMPLATE_DB, dir / "no/such/folder", dir / "no/such/folder/" + snapshotFileName(kTime),
         ENOENT},
    };
    for (const Case& c : cases) {
        try {
            createTimedSnapshot(c.templatePath, c.folder, kTime);
            // This line is reached only if no SystemError was thrown.
            ADD_FAILURE() << c.failed << " did not fail";
        } catch (const SystemError& e) {
            EXPECT_EQ(e.path(), c.failed);
            EXPECT_EQ(e.code(), c.code) << c.failed;
            // The message must contain the failed path followed by ": ".
            EXPECT_NE(std::string(e.what()).find(c.failed + ": "), std::string::npos) << e.what();
        }
        // After every case, including the one that writes elsewhere, "out" must hold no leftover
        // partial copy.
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << c.failed;
    }
}

// Only regular files and links that lead to one are listed. Hidden names stay in the list, while
// folders, fifos, sockets, links to folders and broken links are left out.
TEST(FileSystem, OnlyRegularFilesAreListed) {
    TempDir dir;
    writeFile(dir / "plain.sqlite3", "x");
    writeFile(dir / ".hidden", "x");
    makeFolder(dir / "folder.sqlite3");
    ASSERT_EQ(::mkfifo((dir / "fifo.sqlite3").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("plain.sqlite3", (dir / "link-to-file.sqlite3").c_str()), 0);
    ASSERT_EQ(::symlink("folder.sqlite3", (dir / "link-to-folder.sqlite3").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (dir / "broken.sqlite3").c_str()), 0);
    // Binding the socket creates a socket entry in the folder, so listing must skip that kind of
    // entry too.
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir / "socket.sqlite3";
    // The address is zero-initialised, so once the length is checked the copied path ends with a
    // null byte.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::vector<std::string> names = listFileNames(dir.path());
    ::close(sock);
    // The test does not depend on listing order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{".hidden", "link-to-file.sqlite3", "plain.sqlite3"}));
}

// Relative paths are joined to the current folder, with ".", "..", repeated slashes and trailing
// slashes removed, and ".." never climbs above "/". The current folder is taken from $PWD only
// when it names that same folder with no "..", so a path entered through a link keeps the link's
// name.
TEST(FileSystem, AbsolutePathsAreCleanAndKeepLinks) {
    TempDir dir;
    makeFolder(dir / "real/sub");
    ASSERT_EQ(::symlink("real", (dir / "link").c_str()), 0);
    // chdir and setenv change the whole process, so the current folder and $PWD are saved here and
    // restored at the end for later tests.
    const std::string before = std::filesystem::current_path();
    const char* oldPwd = std::getenv("PWD");
    const std::string savedPwd = oldPwd != nullptr ? oldPwd : "";
    struct Case {
        std::string cwd;                // changed into, and named so in $PWD
        std::optional<std::string> pwd; // $PWD when it differs
        std::string path;
        std::string expected;
    };
    const std::string root = dir.path();
    const std::vector<Case> cases = {
        {root + "/real", {}, ".", root + "/real"},
        {root + "/real", {}, "sub", root + "/real/sub"},
        {root + "/real", {}, "./sub/", root + "/real/sub"},
        {root + "/real", {}, "sub/../sub/./", root + "/real/sub"},
        {root + "/real", {}, "..", root},
        {root + "/real", {}, "../real//sub", root + "/real/sub"},
        {root + "/real", {}, ".hidden", root + "/real/.hidden"},
        {root + "/real", {}, "../../../../../../../../../../..", "/"},
        // Entered through a link: the name the shell shows, not the link's target.
        {root + "/link", {}, "sub", root + "/link/sub"},
        // A $PWD that names another folder, or holds "..", is not trusted.
        {root + "/real", root + "/link/sub", "x", root + "/real/x"},
        {root + "/real", root + "/real/sub/..", "x", root + "/real/x"},
        // Absolute paths are only cleaned.
        {root + "/real", {}, "/usr//lib/./x/../", "/usr/lib"},
        {root + "/real", {}, "/", "/"},
        {root + "/real", {}, "//", "/"},
        {root + "/real", {}, "/..", "/"},
    };
    // Each case enters cwd and sets $PWD to the given pwd, or to cwd when none is given.
    for (const Case& c : cases) {
        ASSERT_EQ(::chdir(c.cwd.c_str()), 0) << c.cwd;
        ::setenv("PWD", c.pwd.value_or(c.cwd).c_str(), 1);
        EXPECT_EQ(absolutePath(c.path), c.expected) << c.cwd << " | " << c.path;
    }
    // The saved state is restored after all cases; if an ASSERT fails first, the test ends before
    // reaching this point.
    ASSERT_EQ(::chdir(before.c_str()), 0);
    if (oldPwd != nullptr) {
        ::setenv("PWD", savedPwd.c_str(), 1);
    } else {
        ::unsetenv("PWD");
    }
}

} // namespace
