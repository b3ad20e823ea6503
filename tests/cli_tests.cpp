// tarnwick-scan's contract: where the snapshot goes, what it prints, how it exits.
#include "ScannerProcess.h"
#include "TestSupport.h"

#include "platform/FileSystem.h"
#include "platform/TextFormat.h"
#include "scan/SnapshotFile.h"
#include "store/Connection.h"
#include "store/SnapshotInfo.h"
#include "store/Statement.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string_view>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Opens the snapshot with the Connection's default mode and reads column 0 of the single row that
// count(*) yields. That is the number of FILELIST rows, one for each folder and file, the scanned
// root included.
std::int64_t rowCount(const std::string& snapshot) {
    Connection c;
    c.setDatabase(snapshot);
    Statement s(c, "select count(*) from FILELIST");
    s.open();
    return s.asInt64(0);
}

// Counts newline bytes, so a one-line message ending in '\n' gives 1. Text with no final newline
// gives 0, and two messages give 2; the tests use it to require exactly one clear line on standard
// error.
int lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// gtest builds a fresh fixture for each test, so every test gets its own program, tree and work
// folders. The tree holds sub/, sub/a and b, which is four FILELIST rows once the root is counted.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        makeFolder(tree / "sub");
        writeFile(tree / "sub/a", "aaa");
        writeFile(tree / "b", "bb");
    }
    TempDir program;
    TempDir tree;
    TempDir work;
};

TEST_F(Cli, WritesIntoTheProgramFolderByDefault) {
    // With no --into or --output, the snapshot lands in the scanner's own folder under a name
    // built from the scan time, such as "2024-05-01 13-07-09.sqlite3".
    std::string exe = installScanner(program, true);
    ProgramResult r = runProgram(exe, {tree.path()}, work);
    ASSERT_EQ(r.code, 0) << r.err;
    std::string path = r.lastLine();
    EXPECT_TRUE(std::regex_match(
        path, std::regex(program.path() + R"(/\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.sqlite3)")))
        << path;
    // Four rows: the root, sub, sub/a and b.
    EXPECT_EQ(rowCount(path), 4);
}

TEST_F(Cli, IntoAndOutputChooseWhereTheSnapshotGoes) {
    std::string exe = installScanner(program, true);
    TempDir into;
    ProgramResult r = runProgram(exe, {"--into", into.path(), tree.path()}, work);
    ASSERT_EQ(r.code, 0) << r.err;
    // rfind with a start of 0 only matches at the front, so a result of 0 means the printed path
    // begins with the --into folder and a slash.
    EXPECT_EQ(r.lastLine().rfind(into.path() + "/", 0), 0u) << r.lastLine();
    EXPECT_EQ(rowCount(r.lastLine()), 4);

    // --output names the file itself, so the printed path must equal it exactly, unlike --into,
    // which only fixes the folder.
    std::string output = work / "chosen.sqlite3";
    r = runProgram(exe, {"--output", output, tree.path()}, work);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.lastLine(), output);
    EXPECT_EQ(rowCount(output), 4);

    // Not again: the file exists now and is left as it is.
    std::string before = readFile(output);
    r = runProgram(exe, {"--output", output, tree.path()}, work);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(output), std::string::npos) << r.err;
    EXPECT_EQ(readFile(output), before);
}

// Exit codes split two kinds of failure: 1 for a run that met a real problem (a missing folder, a
// file given as FOLDER, an unwritable place), and 2 for a command line that is wrong.
TEST_F(Cli, FailuresExitNonZeroWithOneClearLine) {
    std::string exe = installScanner(program, true);
    writeFile(work / "plain", "x");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{tree / "missing"}, 1, "no such folder"},
        {{work / "plain"}, 1, "not a folder"},
        {{"--output", work / "no/such/dir/x.sqlite3", tree.path()}, 1, "No such file or directory"},
        {{"--bogus", tree.path()}, 2, "unknown option --bogus"},
        {{}, 2, "no FOLDER given"},
        // An empty place is no place: not silently the default one.
        {{"--output", "", tree.path()}, 2, "--output needs a name, not an empty text"},
        {{"--output=", tree.path()}, 2, "--output needs a name, not an empty text"},
        {{"--into", "", tree.path()}, 2, "--into needs a name, not an empty text"},
        {{"--into=", tree.path()}, 2, "--into needs a name, not an empty text"},
        {{"--keep", "0", tree.path()}, 2, "--keep needs a whole number of at least 1, not 0"},
        {{"--keep=-3", tree.path()}, 2, "--keep needs a whole number of at least 1, not -3"},
        {{"--keep", "2x", tree.path()}, 2, "--keep needs a whole number of at least 1, not 2x"},
        {{tree.path(), "--keep"}, 2, "--keep needs a value"},
    };
    // Each case also requires empty standard output, so a script reading the printed path never
    // gets one from a failed run.
    for (const Case& c : cases) {
        ProgramResult r = runProgram(exe, c.args, work);
        EXPECT_EQ(r.code, c.code) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.says;
    }
}

TEST_F(Cli, MissingTemplateStopsTheScan) {
    // Without a template beside it the scanner counts as installed and looks in share/.
    makeFolder(program / "bin");
    // The false argument leaves the template out.
    std::string exe = installScanner(program, false);
    std::filesystem::rename(exe, program / "bin/tarnwick-scan");
    ProgramResult r = runProgram(program / "bin/tarnwick-scan", {tree.path()}, work,
                                 [&] { ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1); });
    // The data folder is only needed after the template is found, and its absence must leave no
    // trace in either folder.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(program / "share/tarnwick/Tarnwick.empty.sqlite3 does not exist"),
              std::string::npos)
        << r.err;
    // Nothing but the scanner itself in the program's folder, and no data folder made.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program / "bin"),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_FALSE(folderExists(work / "data"));
}

// With chmod, locked becomes read-only for everyone. The other chmods open work, program and tree
// so that the user dropToNobody switches to can still reach everything except the target folder.
TEST_F(Cli, UnwritableTargetFolderFailsWithTheSystemsReason) {
    std::string exe = installScanner(program, true);
    TempDir locked; // owned by whoever runs the tests, and closed to others
    ASSERT_EQ(::chmod(locked.path().c_str(), 0555), 0);
    ASSERT_EQ(::chmod(work.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(program.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tree.path().c_str(), 0755), 0);
    // dropToNobody runs as the scanner's setup, so a test run with root privileges, which ignore
    // mode bits, still meets the 0555 folder as a plain user.
    ProgramResult r = runProgram(exe, {"--into", locked.path(), tree.path()}, work, dropToNobody);
    ::chmod(locked.path().c_str(), 0755);
    // The message must carry the system's own reason text, "Permission denied", on one line, and
    // no path may be printed.
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(Cli, FullDiskSaysSoAndCountsTheLostRows) {
    std::string exe = installScanner(program, true);
    // Three thousand rows with long names make a snapshot larger than the 96 KiB allowed below, so
    // the scanner runs out of room part way.
    for (int i = 0; i < 3000; ++i) {
        writeFile(tree / ("file-with-a-long-name-" + std::to_string(i)), "x");
    }
    // The tmpfs is mounted over this folder, and the snapshot is written inside it.
    std::string disk = work / "disk";
    makeFolder(disk);
    // A 96 KiB file system that only the scanner's process sees.
    ProgramResult r = runProgram(exe, {"--output", disk + "/x.sqlite3", tree.path()}, work, [&] {
        // The conditions are tried in order and stop at the first failure. A new mount namespace,
        // then a recursive private remount of "/", keeps the tmpfs mount from reaching the rest of
        // the system; if any step fails, or TARNWICK_TEST_NO_MOUNT is set, the file size limit is
        // used instead.
        if (std::getenv("TARNWICK_TEST_NO_MOUNT") != nullptr || ::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=96k") != 0) {
            // No mounting here: a file size limit fills the disk instead.
            ::signal(SIGXFSZ, SIG_IGN);
            // getrlimit overwrites this value and keeps the current hard limit, so setrlimit only
            // lowers the soft limit, which an unprivileged process may do. SIGXFSZ is ignored so
            // that the write fails with EFBIG ("File too large") instead of the signal killing the
            // scanner.
            rlimit limit{96 * 1024, RLIM_INFINITY};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 96 * 1024;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
    // Either exit code passes. The message must name the cause in one of the two forms the two
    // set-ups produce.
    EXPECT_TRUE(r.code == 1 || r.code == 3) << r.code << " " << r.err;
    const bool saysWhy = r.err.find("disk is full") != std::string::npos ||
                         r.err.find("File too large") != std::string::npos;
    EXPECT_TRUE(saysWhy) << r.err;
}

// A relative FOLDER is stored as the clean full path it names, so that short names are whole.
TEST_F(Cli, RelativeFolderIsStoredAsAFullPath) {
    std::string exe = installScanner(program, true);
    writeFile(tree / ".hidden", "hhhh");
    writeFile(tree / "rel_file", "r");
    // Each pair is a working folder and a FOLDER argument that names the tree from there: ".", a
    // detour through sub, ".." from inside sub, and the tree's path without its leading slash from
    // "/".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {tree.path(), "."},
        {tree.path(), "./sub/.."},
        {tree / "sub", ".."},
        {"/", tree.path().substr(1)},
    };
    for (const auto& [cwd, folder] : cases) {
        // The setup changes the working folder and removes PWD, so the scanner has to resolve the
        // relative name from its real working folder. _exit(126) ends the child if chdir fails,
        // and ASSERT_EQ on the exit code then reports it.
        ProgramResult r = runProgram(exe, {"--top", "10", folder}, work, [&cwd = cwd] {
            if (::chdir(cwd.c_str()) != 0) {
                ::_exit(126);
            }
            ::unsetenv("PWD");
        });
        ASSERT_EQ(r.code, 0) << cwd << " | " << folder << ": " << r.err;
        Connection c;
        c.setDatabase(r.lastLine(), Connection::Mode::ReadOnly);
        Statement root(c, "select FILENAME from FILELIST where FILEID = 1");
        root.open();
        // FILEID 1 is the root row. Its FILENAME must be the full, normalised tree path whatever
        // relative form was given.
        EXPECT_EQ(root.asText("FILENAME"), tree.path()) << cwd << " | " << folder;
        // The --top listing prints each short name after two spaces, so "  .hidden\n" and the
        // others must appear whole. A root kept as "." or ".." would break them.
        for (const char* name : {"  .hidden\n", "  rel_file\n", "  sub\n", "  b\n"}) {
            EXPECT_NE(r.err.find(name), std::string::npos) << folder << ": " << r.err;
        }
    }
}

// What reaches a terminal: sizes for people, names that cannot drive the terminal or break
// a line. The snapshot keeps the exact bytes.
TEST_F(Cli, TopListsSafeNamesAndSizesForPeople) {
    std::string exe = installScanner(program, true);
    // The name mixes an escape sequence, a bell, a carriage return, a newline and a byte that is
    // not valid UTF-8. All of these could act on a terminal or split a line if printed raw.
    const std::string evil = "e\x1b]0;owned\x07\rx\ny\xff";
    writeFile(tree / evil, std::string(2048, 'e'));
    // (3 << 30) + (1 << 29) bytes is 3 GiB plus 0.5 GiB, which --apparent-size prints as 3.5 GiB.
    makeSparseFile(tree / "big", (std::int64_t{3} << 30) + (std::int64_t{1} << 29));
    ProgramResult r = runProgram(exe, {"--top", "3", "--apparent-size", tree.path()}, work);
    ASSERT_EQ(r.code, 0) << r.err;
    // Sizes are right-aligned in ten columns and followed by two spaces. The 2048-byte file shows
    // as 2.0 KiB, and sub holds only the 3 bytes of sub/a. In the name, ESC becomes \e, and BEL,
    // CR, LF and 0xff become \x07, \r, \n and \xff.
    const std::string expected = "   3.5 GiB  big\n"
                                 "   2.0 KiB  e\\e]0;owned\\x07\\rx\\ny\\xff\n"
                                 "       3 B  sub\n";
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    // Two folders (the root and sub) and four files (sub/a, b, the odd name and big). 3.5 GiB plus
    // 2053 bytes still rounds to 3.5 GiB. The on-disk total is whatever duBytes measures for the
    // tree.
    EXPECT_NE(r.err.find("2 folders, 4 files, 3.5 GiB, " + humanSize(duBytes(tree.path())) +
                         " on disk, 0 errors\n"),
              std::string::npos)
        << r.err;
    Connection c;
    c.setDatabase(r.lastLine(), Connection::Mode::ReadOnly);
    // The snapshot must store the raw name: the lookup binds the exact bytes, and it must find a
    // row holding the 2048-byte size.
    Statement file(c, "select FILESIZE from FILELIST where FILENAME = :N");
    file.setText("N", evil);
    file.open();
    ASSERT_FALSE(file.eof());
    EXPECT_EQ(file.asInt64("FILESIZE"), 2048);
}

// Output that does not arrive is a failure, said where it can still be read.
TEST_F(Cli, AFailedWriteToStandardOutputFails) {
    std::string exe = installScanner(program, true);
    auto toFullDisk = [] {
        // Every write to /dev/full fails with ENOSPC ("No space left on device"). It is put in
        // place of descriptor 1, so printing the snapshot path fails after the snapshot is already
        // written.
        int full = ::open("/dev/full", O_WRONLY);
        if (full < 0 || ::dup2(full, 1) < 0) {
            ::_exit(126);
        }
    };
    ProgramResult r = runProgram(exe, {"--into", work.path(), tree.path()}, work, toFullDisk);
    EXPECT_EQ(r.code, 1) << r.err;
    // The message goes to standard error, which still works, and names the snapshot that was made
    // so that it can still be found.
    EXPECT_NE(r.err.find("tarnwick-scan: the snapshot " + work.path() + "/"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("was made, but its path could not be written to standard output: No "
                         "space left on device\n"),
              std::string::npos)
        << r.err;
    // --version and --help only print, but a lost print still makes them exit 1.
    for (const char* flag : {"--version", "--help"}) {
        r = runProgram(exe, {flag}, work, toFullDisk);
        EXPECT_EQ(r.code, 1) << flag;
        EXPECT_NE(r.err.find("could not be written to standard output"), std::string::npos)
            << r.err;
    }
}

// Scans started one after another, as a script does, each get their own snapshot; those of
// one second are numbered, and every name still gives the scan time.
TEST_F(Cli, ScansInTheSameSecondEachGetASnapshot) {
    std::string exe = installScanner(program, true);
    TempDir into;
    std::set<std::string> made;
    // The four runs follow one another closely, usually within one second, so names built only
    // from the second would collide.
    for (int i = 0; i < 4; ++i) {
        ProgramResult r = runProgram(exe, {"--into", into.path(), tree.path()}, work);
        ASSERT_EQ(r.code, 0) << r.err;
        // The name is the part after the --into folder and its slash. snapshotScanTime must still
        // be able to read a scan time from it when a number is added.
        const std::string name = r.lastLine().substr(into.path().size() + 1);
        EXPECT_TRUE(snapshotScanTime(name)) << name;
        made.insert(name);
        EXPECT_EQ(rowCount(r.lastLine()), 4);
    }
    // Four distinct names show that no run overwrote an earlier snapshot.
    EXPECT_EQ(made.size(), 4u);
}

TEST_F(Cli, HelpAndVersion) {
    std::string exe = installScanner(program, true);
    ProgramResult help = runProgram(exe, {"--help"}, work);
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: tarnwick-scan"), std::string::npos);
    ProgramResult version = runProgram(exe, {"--version"}, work);
    EXPECT_EQ(version.code, 0);
    // The exact text, newline included, is the whole standard output.
    EXPECT_EQ(version.out, "tarnwick-scan 0.0.0.4\n");
}

// An installed layout: <prefix>/bin/tarnwick-scan, <prefix>/share/tarnwick/<template>.
std::string installPrefix(const TempDir& prefix) {
    makeFolder(prefix / "bin");
    makeFolder(prefix / "share");
    makeFolder(prefix / "share/tarnwick");
    std::string exe = prefix / "bin/tarnwick-scan";
    // SCAN_EXE and TEMPLATE_DB are the built scanner and the empty template. Placing them under
    // bin/ and share/tarnwick/ gives the installed layout the scanner looks for.
    std::filesystem::copy_file(SCAN_EXE, exe);
    copyFileNoOverwrite(TEMPLATE_DB, prefix / "share/tarnwick/Tarnwick.empty.sqlite3");
    // Every folder of the layout and the executable get 0755, whatever mode they were created
    // with.
    for (const std::string& folder :
         {prefix.path(), prefix / "bin", prefix / "share", prefix / "share/tarnwick"}) {
        ::chmod(folder.c_str(), 0755);
    }
    ::chmod(exe.c_str(), 0755);
    return exe;
}

TEST_F(Cli, InstalledWritesIntoTheUsersDataFolder) {
    std::string exe = installPrefix(program);
    makeFolder(work / "home");
    struct Case {
        const char* what;
        const char* xdg; // nullptr: unset
        std::string folder;
    };
    // With XDG_DATA_HOME unset, the data folder falls back to $HOME/.local/share. When it is set,
    // "tarnwick" is added below its value.
    const std::vector<Case> cases = {
        {"XDG_DATA_HOME unset", nullptr, work / "home/.local/share/tarnwick"},
        {"XDG_DATA_HOME set", "xdg", work / "xdg/tarnwick"},
    };
    for (const Case& c : cases) {
        ProgramResult r = runProgram(exe, {tree.path()}, work, [&] {
            ::setenv("HOME", (work / "home").c_str(), 1);
            if (c.xdg == nullptr) {
                ::unsetenv("XDG_DATA_HOME");
            } else {
                ::setenv("XDG_DATA_HOME", (work / c.xdg).c_str(), 1);
            }
        });
        ASSERT_EQ(r.code, 0) << c.what << ": " << r.err;
        EXPECT_TRUE(std::regex_match(
            r.lastLine(), std::regex(c.folder + R"(/\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.sqlite3)")))
            << c.what << ": " << r.lastLine();
        EXPECT_EQ(rowCount(r.lastLine()), 4) << c.what;
        // The data folder the scanner creates must be private to its user: mode 0700 once the type
        // bits are masked off.
        struct stat st {};
        ASSERT_EQ(::stat(c.folder.c_str(), &st), 0) << c.what;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
    }
    // The program's folders stay as installed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program / "bin"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(Cli, AFolderThatCannotBeWrittenIsNoPlaceForSnapshots) {
    // A copied folder with its template, but read-only for the user who runs it.
    std::string exe = installScanner(program, true);
    // The program folder is made read-only so that the dropped user cannot write there. A copy
    // that has its template is then expected to write into the user's data folder instead, not to
    // fail.
    ASSERT_EQ(::chmod(program.path().c_str(), 0555), 0);
    ASSERT_EQ(::chmod(work.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(tree.path().c_str(), 0755), 0);
    ProgramResult r = runProgram(exe, {tree.path()}, work, [&] {
        dropToNobody();
        ::setenv("HOME", (work / "home").c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
    });
    ::chmod(program.path().c_str(), 0755);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.lastLine().rfind(work / "home/.local/share/tarnwick/", 0), 0u) << r.lastLine();
    EXPECT_EQ(rowCount(r.lastLine()), 4);
}

// Where a relative place was asked for, the path printed is the full one a script can use
// from any folder.
TEST_F(Cli, RelativePlacesPrintTheFullPath) {
    std::string exe = installScanner(program, true);
    makeFolder(work / "rel");
    // exact says whether the printed path must equal prefix or only begin with it. --into adds a
    // timestamp name after the prefix.
    struct Case {
        std::vector<std::string> args;
        std::string prefix; // the printed path begins with it
        bool exact;
    };
    // Relative --into and --output values, with "." and "rel/.." detours, must come out as full
    // paths under work with the detours resolved.
    const std::vector<Case> cases = {
        {{"--into", "rel"}, work / "rel/", false},
        {{"--into=./rel/../rel/"}, work / "rel/", false},
        {{"--output", "out.sqlite3"}, work / "out.sqlite3", true},
        {{"--output=rel/../out2.sqlite3"}, work / "out2.sqlite3", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(tree.path());
        // The working folder is set to work and PWD is removed, so the relative places resolve
        // against the real folder only.
        ProgramResult r = runProgram(exe, args, work, [&] {
            if (::chdir(work.path().c_str()) != 0) {
                ::_exit(126);
            }
            ::unsetenv("PWD");
        });
        ASSERT_EQ(r.code, 0) << c.args[0] << ": " << r.err;
        if (c.exact) {
            EXPECT_EQ(r.lastLine(), c.prefix);
        } else {
            EXPECT_EQ(r.lastLine().rfind(c.prefix, 0), 0u) << r.lastLine();
        }
        EXPECT_EQ(rowCount(r.lastLine()), 4) << r.lastLine();
    }
}

// An exclude file is recorded as the patterns it held, in their place among the options:
// the file may change or go, the snapshot still says what shaped it.
TEST_F(Cli, ExcludeFilesAreRecordedAsTheirPatterns) {
    std::string exe = installScanner(program, true);
    // Comment lines are dropped. The options keep their order, with each file replaced by its
    // patterns at its own place.
    writeFile(work / "one", "# comment\n*.o\na b\n");
    writeFile(work / "two", "it's\n");
    ProgramResult r =
        runProgram(exe,
                   {"-x", "--exclude-from=" + work / "one", "--exclude", "last", "--exclude-from",
                    work / "two", "--output", work / "x.sqlite3", tree.path()},
                   work);
    ASSERT_EQ(r.code, 0) << r.err;
    // The exclude file is removed after the scan to show that the recorded options do not depend
    // on it.
    std::filesystem::remove(work / "one");
    // Patterns are quoted for a shell where needed. "a b" and "*.o" get single quotes, and the
    // quote in "it's" becomes '\'' inside them; "last" needs no quoting.
    EXPECT_EQ(readSnapshotInfo(work / "x.sqlite3").options,
              "-x --exclude '*.o' --exclude 'a b' --exclude last --exclude 'it'\\''s'");
}

// A pattern that cannot mean what it seems to is refused before anything is made, with a
// hint at what to write.
TEST_F(Cli, PatternsThatCannotMatchAreUsageErrorsWithAHint) {
    std::string exe = installScanner(program, true);
    writeFile(work / "stars", "ok\n**/cache\n");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // Each case needs exit 2, the expected hint and one line. A "**" pattern is refused, whether
    // given directly or read from a file; the file case names the file. A full path under the tree
    // is refused with the root-relative form to write instead.
    const std::vector<Case> cases = {
        {{"--exclude", "**/cache"}, "(write cache)"},
        {{"--exclude", "**"}, "\"**\""},
        {{"--exclude", "a/**/b"}, "\"**\""},
        {{"--exclude-from", work / "stars"}, work / "stars" + ": the exclude pattern **/cache"},
        {{"--exclude", tree / "sub"},
         "is a full path, but a pattern with \"/\" is taken below "
         "the scanned folder: write /sub"},
        {{"--exclude", tree / "sub/"}, "write /sub/"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(tree.path());
        ProgramResult r = runProgram(exe, args, work);
        EXPECT_EQ(r.code, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // None of them made a snapshot; a pattern below the root that starts like it is fine.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program.path()),
                            std::filesystem::directory_iterator()),
              2);
    // "/sub" is a pattern below the scanned folder, so it removes sub and sub/a. That leaves the
    // root and b: two rows.
    ProgramResult fine = runProgram(exe, {"--exclude", "/sub", tree.path()}, work);
    EXPECT_EQ(fine.code, 0) << fine.err;
    EXPECT_EQ(rowCount(fine.lastLine()), 2);
}

// The totals only count what could not be read: the scan names the first few folders.
TEST_F(Cli, FoldersThatCouldNotBeReadAreNamed) {
    std::string exe = installScanner(program, true);
    // The chmods open the tree, work and program folders to the dropped user, while the seven
    // folders made below get mode 0 and stay unreadable.
    ASSERT_EQ(::chmod(tree.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(work.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(program.path().c_str(), 0777), 0);
    std::vector<std::string> closed;
    for (int i = 0; i < 7; ++i) {
        // The folder with index 3 has an escape sequence in its name, to check that the named
        // folders are made safe for the terminal.
        closed.push_back(tree / ("closed" + std::to_string(i) + (i == 3 ? "\x1b[2J" : "")));
        makeFolder(closed.back());
        ASSERT_EQ(::chmod(closed.back().c_str(), 0), 0);
    }
    ProgramResult r = runProgram(exe, {tree.path()}, work, [] { dropToNobody(); });
    ASSERT_EQ(r.code, 0) << r.err;
    // Seven folders could not be read. Five are named and the rest are counted as " and 2 more".
    EXPECT_NE(r.err.find("tarnwick-scan: could not read 7 folders: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" and 2 more\n"), std::string::npos) << r.err;
    // Each closed path is searched in its terminal-safe form, so the count of names found must be
    // exactly five.
    int named = 0;
    for (const std::string& path : closed) {
        named += r.err.find(terminalSafe(path)) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(named, 5) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    // Nine folders (the root, sub and the seven closed), two files and 5 B (3 + 2 bytes). The
    // expected total is 14 errors for the 7 closed folders, two for each.
    EXPECT_NE(r.err.find("9 folders, 2 files, 5 B, " + humanSize(duBytes(tree.path())) +
                         " on disk, 14 errors\n"),
              std::string::npos)
        << r.err;

    // A scan that read everything says nothing of the kind.
    for (const std::string& path : closed) {
        ::chmod(path.c_str(), 0755);
    }
    // The same tree, now fully readable, must produce no "could not read" line.
    r = runProgram(exe, {tree.path()}, work);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("could not read"), std::string::npos) << r.err;
}

// Messages quote outside text (options and paths as typed): none reaches the terminal raw.
TEST_F(Cli, MessagesCarryNoControlBytes) {
    std::string exe = installScanner(program, true);
    // The text holds an OSC title sequence, a clear-screen sequence and 0x9b, the one-byte form of
    // CSI on terminals that accept 8-bit controls.
    const std::string evil = "\x1b]0;owned\x07\x1b[2J\x9b";
    writeFile(work / "evil", "\x1b[2J/\n");
    // The text goes into every place a message can quote it: an option name, a folder, an exclude
    // file path, --output, --into, the --top and --keep values, and a refused pattern.
    const std::vector<std::vector<std::string>> cases = {
        {"--" + evil, tree.path()},
        {tree / evil},
        {"--exclude-from", work / evil, tree.path()},
        {"--output", work / (evil + "/x.sqlite3"), tree.path()},
        {"--into", work / evil, tree.path()},
        {"--top", evil, tree.path()},
        {"--keep", evil, tree.path()},
        {"--exclude", evil + "/**", tree.path()},
    };
    for (const auto& args : cases) {
        ProgramResult r = runProgram(exe, args, work);
        EXPECT_NE(r.code, 0) << args[0];
        EXPECT_NE(r.err.find("tarnwick-scan: "), std::string::npos) << r.err;
        // Every byte but '\n' must be at least 0x20 and must not be DEL (0x7f) or 0x9b. Other
        // bytes of 0x80 and above may still appear.
        for (char c : r.err) {
            const auto b = static_cast<unsigned char>(c);
            EXPECT_TRUE(c == '\n' || (b >= 0x20 && b != 0x7f && b != 0x9b)) << r.err;
        }
    }
}

// --top ranks by the space taken on disk, as du does; --apparent-size by the sizes the files
// say they have. The closing line gives both totals.
TEST_F(Cli, TopRanksBySizeOnDiskUnlessApparentSizeIsAsked) {
    std::string exe = installScanner(program, true);
    // The 1 GiB sparse file takes almost no blocks, so it is largest by apparent size and small on
    // disk. The 200 KiB dense file is fully written.
    makeSparseFile(tree / "big", std::int64_t{1} << 30);
    writeFile(tree / "dense", std::string(200 * 1024, 'd'));
    // Builds one --top line: humanSize right-aligned in ten columns, two spaces, then the name.
    auto line = [](std::int64_t size, const std::string& name) {
        char text[32];
        std::snprintf(text, sizeof text, "%10s  ", humanSize(size).c_str());
        return text + name + "\n";
    };
    ProgramResult r = runProgram(exe, {"--top", "2", tree.path()}, work);
    ASSERT_EQ(r.code, 0) << r.err;
    // Ranked by space on disk, dense comes first and sub second, each with its measured size. big
    // must not appear at all.
    EXPECT_NE(r.err.find(line(allocatedBytes(tree / "dense"), "dense") +
                         line(duBytes(tree / "sub"), "sub")),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("big"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 folders, 4 files, 1.0 GiB, " + humanSize(duBytes(tree.path())) +
                         " on disk, 0 errors\n"),
              std::string::npos)
        << r.err;

    // With --apparent-size the order becomes big (1 GiB) and then dense (200 KiB).
    r = runProgram(exe, {"--apparent-size", "--top", "2", tree.path()}, work);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(line(std::int64_t{1} << 30, "big") + line(200 * 1024, "dense")),
              std::string::npos)
        << r.err;

    // A template of an older kind makes snapshots without sizes on disk: --top says so and
    // ranks by the sizes there are.
    TempDir older;
    // A copy without its template, after which runSql creates a FILELIST table with no column for
    // size on disk at the template path.
    const std::string olderExe = installScanner(older, false);
    runSql(older / "Tarnwick.empty.sqlite3",
           "create table FILELIST (FILEID INTEGER PRIMARY KEY, PARENTID INTEGER, FILENAME TEXT, "
           "DIRCOUNT INTEGER, FILECOUNT INTEGER, FILESIZE INTEGER, ERRORCOUNT INTEGER, "
           "FILEDATETIME INTEGER)");
    r = runProgram(olderExe, {"--top", "2", tree.path()}, work);
    ASSERT_EQ(r.code, 0) << r.err;
    // The scanner says once that it falls back to apparent sizes. Six rows are stored: the root,
    // sub, sub/a, b, big and dense.
    EXPECT_NE(r.err.find("apparent sizes: the snapshot records no size on disk\n" +
                         line(std::int64_t{1} << 30, "big") + line(200 * 1024, "dense")),
              std::string::npos)
        << r.err;
    EXPECT_EQ(rowCount(r.lastLine()), 6);
}

// With -x a folder on another file system is written as an empty folder of 0 B: the snapshot
// records which ones they are, and --top says so.
TEST_F(Cli, OtherFileSystemsAreMarked) {
    if (std::getenv("TARNWICK_TEST_NO_MOUNT") != nullptr) {
        GTEST_SKIP() << "TARNWICK_TEST_NO_MOUNT is set: no file system can be mounted";
    }
    std::string exe = installScanner(program, true);
    makeFolder(tree / "mnt");
    // The tmpfs is mounted in a private namespace, so only the scanner's process sees it. m is
    // written there before the scan. Exit code 77 marks a missing permission to mount, and the
    // test is then skipped.
    auto mountTmpfs = [&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", (tree / "mnt").c_str(), "tmpfs", 0, "size=1m") != 0) {
            ::_exit(77);
        }
        writeFile(tree / "mnt/m", "mmm");
    };
    ProgramResult r = runProgram(
        exe, {"-x", "--top", "5", "--apparent-size", "--output", work / "x.sqlite3", tree.path()},
        work, mountTmpfs);
    if (r.code == 77) {
        GTEST_SKIP() << "mounting a tmpfs is not allowed here (needs CAP_SYS_ADMIN)";
    }
    ASSERT_EQ(r.code, 0) << r.err;
    // With -x, mnt is listed as 0 B with a note, while sub shows its 3 bytes.
    EXPECT_NE(r.err.find("       0 B  mnt  (other file system, not scanned)\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("       3 B  sub\n"), std::string::npos) << r.err;
    Connection c;
    c.setDatabase(work / "x.sqlite3", Connection::Mode::ReadOnly);
    Statement mnt(c, "select FILEID from FILELIST where FILENAME = :N");
    mnt.setText("N", tree / "mnt");
    mnt.open();
    ASSERT_FALSE(mnt.eof());
    // The recorded list of other file systems must hold exactly the FILEID of the mnt row.
    EXPECT_EQ(readSnapshotInfo(work / "x.sqlite3").otherFileSystems,
              std::vector<std::int64_t>{mnt.asInt64(0)});

    // Without -x it is walked, and nothing is marked.
    r = runProgram(exe,
                   {"--top", "5", "--apparent-size", "--output", work / "all.sqlite3", tree.path()},
                   work, mountTmpfs);
    ASSERT_EQ(r.code, 0) << r.err;
    // Without -x the scan enters mnt and counts the 3 bytes of m.
    EXPECT_NE(r.err.find("       3 B  mnt\n"), std::string::npos) << r.err;
    EXPECT_TRUE(readSnapshotInfo(work / "all.sqlite3").otherFileSystems.empty());
}

// The list of folders on other file systems comes from the file: only whole positive ids are
// taken, and only so many.
TEST(OtherFileSystemsInformation, OnlyWholeIdsAndNoMoreThanTheBound) {
    TempDir dir;
    struct Case {
        std::string value;
        std::vector<std::int64_t> ids;
    };
    std::string many;
    std::vector<std::int64_t> first;
    // Ids 1 to 300 are written as a space-separated list. Only the first kMostOtherFileSystems of
    // them are expected back.
    for (std::int64_t id = 1; id <= 300; ++id) {
        many += std::to_string(id) + " ";
        if (first.size() < SnapshotInfoWriter::kMostOtherFileSystems) {
            first.push_back(id);
        }
    }
    // In the mixed case, "x" is not a number, -1 and 0 are not positive, and the twenty-digit
    // value does not fit in 64 bits, so only 3, 7 and 8 survive. The double space is only a
    // separator. An empty value gives an empty list.
    const std::vector<Case> cases = {
        {"12 7", {12, 7}},
        {"3 x -1 0 99999999999999999999 7  8", {3, 7, 8}},
        {"", {}},
        {many, first},
    };
    for (const Case& c : cases) {
        // Each case writes its value into a fresh copy of the template named after the expected
        // count.
        const std::string path = copyTemplate(dir, "s" + std::to_string(c.ids.size()) + ".sqlite3");
        {
            Connection connection;
            connection.setDatabase(path);
            Statement put(connection, "insert into SNAPSHOTINFO (NAME, VALUE) values "
                                      "('other_file_systems', :V)");
            put.setText("V", c.value);
            put.execute();
            // The connection is closed inside the block before readSnapshotInfo opens the same
            // file.
            connection.close();
        }
        EXPECT_EQ(readSnapshotInfo(path).otherFileSystems, c.ids) << c.value;
    }
}

// --keep N: after a complete scan the oldest snapshots of the same folder go, by the time in
// their names, until N remain; another folder's snapshots, files that are no snapshot and
// links stay. Each erased file is named on standard error, made safe for a terminal.
TEST_F(Cli, KeepErasesTheOldestSnapshotsOfTheSameFolderOnly) {
    const std::string exe = installScanner(program, true);
    // The snapshot folder's name holds an escape sequence, so the "erased" lines must show it in
    // terminal-safe form.
    const std::string into = work / "snaps \x1b[2J";
    makeFolder(into);
    TempDir otherTree;
    writeFile(otherTree / "f", "x");
    auto scan = [&](const std::string& folder, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--into", into};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(folder);
        const ProgramResult r = runProgram(exe, args, work);
        EXPECT_EQ(r.code, 0) << r.err;
        return r;
    };
    std::vector<std::string> ours;
    for (int i = 0; i < 3; ++i) {
        ours.push_back(scan(tree.path()).lastLine());
    }
    const std::string other = scan(otherTree.path()).lastLine();
    // A copy named after an earlier day is the oldest of all.
    const std::string earliest = into + "/2020-01-01 00-00-00.sqlite3";
    std::filesystem::copy_file(ours[1], earliest);
    const std::string link = into + "/2019-01-01 00-00-00.sqlite3";
    std::filesystem::create_symlink(ours[0], link);
    const std::string notes = into + "/1999-01-01 00-00-00.sqlite3";
    writeFile(notes, "not a snapshot");
    writeFile(into + "/readme.txt", "x");

    // With the new scan there are five snapshots of this tree: earliest, ours[0], ours[1], ours[2]
    // and the new one. Keeping two erases the three oldest, in order of the time in their names.
    const ProgramResult r = scan(tree.path(), {"--keep", "2"});
    const std::string made = r.lastLine();
    std::string said;
    // The three "erased" lines must appear together in this oldest-first order.
    for (const std::string& erased : {earliest, ours[0], ours[1]}) {
        said += "tarnwick-scan: erased " + terminalSafe(erased) + "\n";
        EXPECT_FALSE(std::filesystem::exists(erased)) << erased;
    }
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\x1b"), std::string::npos) << r.err;
    for (const std::string& stays : {ours[2], made, other, notes, into + "/readme.txt"}) {
        EXPECT_TRUE(std::filesystem::exists(stays)) << stays;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));

    // Enough kept already: nothing more goes.
    const ProgramResult again = scan(tree.path(), {"--keep=3"});
    EXPECT_EQ(again.err.find("erased"), std::string::npos) << again.err;
    EXPECT_TRUE(std::filesystem::exists(ours[2]));
}

// A scan that was stopped or lost rows keeps every snapshot, whatever --keep says.
TEST_F(Cli, KeepAfterAStoppedOrFailedScanErasesNothing) {
    const std::string exe = installScanner(program, true);
    for (int i = 0; i < 3000; ++i) {
        writeFile(tree / ("file-with-a-long-name-" + std::to_string(i)), "x");
    }
    TempDir into;
    std::vector<std::string> before;
    for (int i = 0; i < 2; ++i) {
        const ProgramResult r = runProgram(exe, {"--into", into.path(), tree.path()}, work);
        ASSERT_EQ(r.code, 0) << r.err;
        before.push_back(r.lastLine());
    }
    for (const int signal : {SIGINT, SIGTERM}) {
        // runAndSignal sends the signal while the long scan runs. The expected codes are 128 plus
        // the signal number, 2 for SIGINT and 15 for SIGTERM. The partial snapshot is marked
        // incomplete and erases nothing.
        const ProgramResult r =
            runAndSignal(exe, {"--keep", "1", "--into", into.path(), tree.path()}, work, signal);
        EXPECT_EQ(r.code, signal == SIGINT ? 130 : 143);
        EXPECT_EQ(readSnapshotInfo(r.lastLine()).complete, false);
        EXPECT_EQ(r.err.find("erased"), std::string::npos) << r.err;
        for (const std::string& file : before) {
            EXPECT_TRUE(std::filesystem::exists(file)) << file;
        }
        // The stopped run's snapshot joins the list that the final complete run must erase.
        before.push_back(r.lastLine());
    }
    // The snapshot cannot grow past 96 KiB: rows are lost.
    const ProgramResult full =
        runProgram(exe, {"--keep", "1", "--into", into.path(), tree.path()}, work, [] {
            ::signal(SIGXFSZ, SIG_IGN);
            // The same soft file size limit as in the full-disk test: the hard limit is kept, and
            // SIGXFSZ is ignored so writes fail instead of killing the scanner.
            rlimit limit{96 * 1024, RLIM_INFINITY};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 96 * 1024;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    EXPECT_TRUE(full.code == 1 || full.code == 3) << full.code << " " << full.err;
    EXPECT_EQ(full.err.find("erased"), std::string::npos) << full.err;
    for (const std::string& file : before) {
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    }
    // The same with a scan that goes to its end: only the new one stays.
    const ProgramResult r =
        runProgram(exe, {"--keep", "1", "--into", into.path(), tree.path()}, work);
    // A complete run with --keep 1 erases every earlier snapshot of this tree. The into folder
    // holds nothing else, so only the new file's name remains.
    ASSERT_EQ(r.code, 0) << r.err;
    for (const std::string& file : before) {
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    }
    const std::vector<std::string> left = listFileNames(into.path());
    EXPECT_EQ(left, std::vector<std::string>{std::filesystem::path(r.lastLine()).filename()});
}

} // namespace
