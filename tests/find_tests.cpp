// tarnwick-find: its filters read from text, its lists against a model computed from the
// tree itself (names with tabs, line breaks and bytes that are not UTF-8), its exit codes,
// and the hostile files.
#include "HostileFiles.h"
#include "ScannerProcess.h"

#include "browse/TreemapTree.h"
#include "compare/FindFilters.h"
#include "platform/Error.h"
#include "platform/LocalTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

namespace fs = std::filesystem;

// Every run of the program goes through here with the same executable, so the cases below differ
// only by their arguments and the TempDir handed on.
ProgramResult find(const std::vector<std::string>& args, const TempDir& work) {
    return runProgram(FIND_EXE, args, work);
}

// ------------------------------------------------------------------ the model

struct ModelEntry {
    // The path with the root and its slash taken off, so root/docs/a.txt is kept as docs/a.txt,
    // with the bytes exactly as the file system gave them.
    std::string path; // below the root, raw bytes
    bool folder = false;
    std::int64_t size = 0;
    // A file's st_blocks times 512 the first time its device and inode are met, and 0 at any later
    // name for the same inode; modelOf then adds each entry's value to every folder above it.
    std::int64_t diskSize = 0; // below a folder: its own allocation and all below it
    std::int64_t modified = 0; // st_mtime
};

// Backslash is doubled before anything else is escaped, so the output can be read back: a real tab
// becomes backslash-t, while a name holding backslash and t becomes backslash, backslash, t. Bytes
// that are not UTF-8 pass through untouched, as the --tsv output is expected to carry them.
std::string escaped(const std::string& raw) {
    std::string out;
    for (const char c : raw) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Builds the MODIFIED column in the local time zone, as in 2020-01-01 13:00:00 where the zone is
// one hour ahead of UTC. The 32-byte buffer holds the 19 characters of the format and its
// terminator.
std::string localText(std::int64_t seconds) {
    const std::time_t t = seconds;
    std::tm parts{};
    ::localtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// Every entry below root as lstat sees it; a folder's size is its files' sizes together,
// its size on disk its own allocation and that of everything below it, an inode counted
// at its first entry only.
std::vector<ModelEntry> modelOf(const std::string& root) {
    std::vector<ModelEntry> entries;
    std::map<std::string, std::size_t> folders;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        struct stat st {};
        // An entry that lstat cannot read is left out rather than failing the model. Because lstat
        // does not follow links, the symlink "link" becomes a non-folder entry whose size is the
        // length of its target text, 10 bytes for docs/a.txt.
        if (::lstat(it->path().c_str(), &st) != 0) {
            continue;
        }
        ModelEntry e;
        // For root /t/R and the entry /t/R/docs/old/notes.md, dropping root.size()+1 characters
        // leaves docs/old/notes.md.
        e.path = it->path().string().substr(root.size() + 1);
        e.folder = S_ISDIR(st.st_mode);
        e.size = e.folder ? 0 : st.st_size;
        // insert reports second as true only for a pair not yet in the set, so a second hard link
        // to the same inode adds no disk space. st_blocks is counted in 512-byte units.
        e.diskSize = seen.insert({st.st_dev, st.st_ino}).second
                         ? static_cast<std::int64_t>(st.st_blocks) * 512
                         : 0;
        e.modified = st.st_mtime;
        entries.push_back(e);
    }
    // The index of each folder is recorded only after entries has stopped growing, so the indices
    // stay valid through the loop that follows.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].folder) {
            folders[entries[i].path] = i;
        }
    }
    // The loop walks a copy because it adds to folders inside entries. Each entry therefore passes
    // up only its own values: a folder passes its own allocation and size 0, never totals it has
    // already collected, and the result does not depend on the order of visits.
    for (const ModelEntry& e : std::vector<ModelEntry>(entries)) {
        // Each slash marks one ancestor. For docs/old/notes.md the slashes at 4 and 8 give docs
        // and docs/old, and each gains 5000 bytes. The root itself has no entry, so it collects
        // nothing.
        for (std::size_t slash = e.path.find('/'); slash != std::string::npos;
             slash = e.path.find('/', slash + 1)) {
            // at() throws if an ancestor has no folder entry; the iterator meets each folder
            // before anything inside it.
            ModelEntry& folder = entries[folders.at(e.path.substr(0, slash))];
            folder.size += e.size;
            folder.diskSize += e.diskSize;
        }
    }
    return entries;
}

// The lines --tsv should print for the entries that pass keep, ranked by size then path.
std::string expectedTsv(std::vector<ModelEntry> entries,
                        const std::function<bool(const ModelEntry&)>& keep,
                        std::size_t top = std::string::npos) {
    std::erase_if(entries, [&](const ModelEntry& e) { return !keep(e); });
    // Ties of size are ranked by the escaped path compared byte by byte. The three 3000-byte files
    // come out as docs/B.TXT, then docs/a.txt, then media/song.MP3, because 'B' (66) sorts before
    // 'a' (97).
    std::sort(entries.begin(), entries.end(), [](const ModelEntry& a, const ModelEntry& b) {
        return a.size != b.size ? a.size > b.size : escaped(a.path) < escaped(b.path);
    });
    std::string out = "SIZE\tDISKSIZE\tMODIFIED\tPATH\n";
    // A top of npos means no limit, and a top of 0 leaves only the heading line.
    for (std::size_t i = 0; i < entries.size() && i < top; ++i) {
        out += std::to_string(entries[i].size) + "\t" + std::to_string(entries[i].diskSize) + "\t" +
               localText(entries[i].modified) + "\t" + escaped(entries[i].path) + "\n";
    }
    return out;
}

// Returns the text after the last slash, or the whole path when it has none, as globs and file
// types read it.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A tree of awkward names and sizes that tie, with known times.
class FindCommand : public ::testing::Test {
protected:
    // The tree mixes names with a tab, a newline, a carriage return, a backslash and bytes that
    // are not UTF-8, three files of 3000 bytes that tie, a hidden file, an empty file, an empty
    // folder and a symlink.
    void SetUp() override {
        root = tree / "R";
        makeFolder(root);
        makeFolder(root + "/docs");
        makeFolder(root + "/docs/old");
        makeFolder(root + "/media");
        makeFolder(root + "/we\tird\nfolder");
        makeFolder(root + "/empty");
        writeFile(root + "/docs/a.txt", std::string(3000, 'a'));
        writeFile(root + "/docs/B.TXT", std::string(3000, 'b'));
        writeFile(root + "/docs/old/report.txt", std::string(200, 'r'));
        writeFile(root + "/docs/old/notes.md", std::string(5000, 'n'));
        writeFile(root + "/media/film.mkv", std::string(40000, 'f'));
        writeFile(root + "/media/song.MP3", std::string(3000, 's'));
        writeFile(root + "/we\tird\nfolder/tab\there", std::string(1024, 't'));
        writeFile(root + "/we\tird\nfolder/back\\slash\r", std::string(1024, 'b'));
        // The folder's three files total 1024+1024+1023 = 3071 bytes, and the human total is
        // expected to show this as 3.0 KiB.
        writeFile(root + "/we\tird\nfolder/bad\xff\xfe.bin", std::string(1023, 'x'));
        // The --types test expects this name to count under "so".
        writeFile(root + "/libz.so.1.2", std::string(700, 'z'));
        writeFile(root + "/.hidden", std::string(10, 'h'));
        writeFile(root + "/zero", "");
        ::symlink("docs/a.txt", (root + "/link").c_str());
        // The three files are 100 days apart: report.txt at Jan 1, notes.md near Apr 10 and
        // libz.so.1.2 near Jul 19, 2020. A cutoff of 2020-06-01 therefore keeps the first two and
        // drops the third, whatever the local time zone.
        std::int64_t t = 1577880000; // 2020-01-01 12:00 UTC
        for (const char* old : {"/docs/old/report.txt", "/docs/old/notes.md", "/libz.so.1.2"}) {
            setModified(root + old, t);
            t += 86400 * 100;
        }
        // The model reads the same tree as the snapshot, after every file and every time has been
        // set.
        snapshot = snapshotOf(snaps, "2026-12-01 10-00-00.sqlite3", root);
        model = modelOf(root);
    }

    TempDir tree;
    TempDir snaps;
    TempDir work;
    std::string root;
    std::string snapshot;
    std::vector<ModelEntry> model;
};

bool isFile(const ModelEntry& e) {
    return !e.folder;
}

} // namespace

// K, M, G, T and E, with or without iB, are powers of 1024; KB, MB and TB are powers of 1000.
// Fractions round, so 1.0001K is 1024. 7E is 7<<60 and fits in int64, while 8E would be 2^63 and
// fails like the 20-digit number. Signs, hex, exponents and spaces are refused.
TEST(FindFilters, SizesReadAsPeopleWriteThem) {
    const struct {
        const char* text;
        std::int64_t bytes;
    } cases[] = {
        {"0", 0},
        {"1048576", 1048576},
        {"512B", 512},
        {"10K", 10240},
        {"10k", 10240},
        {"10M", 10485760},
        {"10MiB", 10485760},
        {"10MB", 10000000},
        {"1.5GiB", 1610612736},
        {"1.5G", 1610612736},
        {"0.5K", 512},
        {"1.0001K", 1024},
        {"2TB", 2000000000000},
        {"7E", std::int64_t{7} << 60},
        {"9223372036854775807", 9223372036854775807},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseSize(c.text), c.bytes) << c.text;
    }
    for (const char* bad : {"", "K", "-1", "10X", "10 M", "1.2.3", "8E", "1e3", "10MiBs",
                            "99999999999999999999", "0x10"}) {
        EXPECT_THROW(parseSize(bad), Error) << bad;
    }
}

// A plain number counts whole days back from now: "30" from Dec 13 10:00 gives Nov 13 10:00. Dates
// must be real and written with two-digit months, so 2025-02-29 and 2026-1-31 are refused.
TEST(FindFilters, DatesAndDaysGiveTheFirstSecondThatIsNotOlder) {
    const std::int64_t now = civilSeconds(LocalTime{2026, 12, 13, 10, 0, 0});
    const struct {
        const char* text;
        LocalTime at;
    } cases[] = {
        {"2026-01-31", {2026, 1, 31, 0, 0, 0}},
        {"2024-02-29", {2024, 2, 29, 0, 0, 0}},
        {"2026-01-31 14:30", {2026, 1, 31, 14, 30, 0}},
        {"2026-01-31T14:30:05", {2026, 1, 31, 14, 30, 5}},
        {"0", {2026, 12, 13, 10, 0, 0}},
        {"30", {2026, 11, 13, 10, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseOlderThan(c.text, now), civilSeconds(c.at)) << c.text;
    }
    for (const char* bad : {"", "yesterday", "-3", "2026-02-30", "2025-02-29", "2026-13-01",
                            "2026-1-31", "2026-01-31 25:00", "2026-01-31x", "1.5", "31/01/2026"}) {
        EXPECT_THROW(parseOlderThan(bad, now), Error) << bad;
    }
}

// An empty set matches any name. The second argument to add makes that pattern ignore case, so
// SONG.mp3 matches while A.TXT fails *.txt. A glob must match the whole name, and * matches any
// bytes, including none, a tab or 0xff.
TEST(FindFilters, GlobsMatchTheBareNameAndAnyOneWillDo) {
    NameGlobs none;
    EXPECT_TRUE(none.matches("anything"));
    NameGlobs globs;
    globs.add("*.txt", false);
    globs.add("song.mp3", true);
    const struct {
        const char* name;
        bool matches;
    } cases[] = {{"a.txt", true},     {"A.TXT", false},    {".txt", true},
                 {"song.MP3", true},  {"SONG.mp3", true},  {"song.mp3x", false},
                 {"a.txt.gz", false}, {"tab\t.txt", true}, {"bad\xff.txt", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(globs.matches(c.name), c.matches) << c.name;
    }
}

// Every filter against the model: the same lines, byte for byte, in the same order.
TEST_F(FindCommand, TsvListsWhatTheTreeHolds) {
    // Both this cutoff and the keep test below go through local clock seconds, so the model and
    // the program compare times on the same clock.
    const std::int64_t cutoff = civilSeconds(LocalTime{2020, 6, 1, 0, 0, 0});
    const struct {
        std::vector<std::string> args;
        std::function<bool(const ModelEntry&)> keep;
        std::size_t top = std::string::npos;
    } cases[] = {
        {{}, isFile},
        {{"--top", "3"}, isFile, 3},
        {{"--top", "0"}, isFile, 0},
        {{"--folders"}, [](const ModelEntry& e) { return e.folder; }},
        {{"--name", "*.txt", "--name", "*.mkv"},
         [](const ModelEntry& e) {
             const std::string n = baseName(e.path);
             return isFile(e) && (n.ends_with(".txt") || n.ends_with(".mkv"));
         }},
        {{"--iname", "*.txt"},
         [](const ModelEntry& e) {
             const std::string n = baseName(e.path);
             return isFile(e) && (n.ends_with(".txt") || n.ends_with(".TXT"));
         }},
        {{"--iname", "*D*", "--folders"},
         [](const ModelEntry& e) {
             // On this tree the folders that match are docs, old, media and the weird folder.
             const std::string n = baseName(e.path);
             return e.folder &&
                    (n.find('d') != std::string::npos || n.find('D') != std::string::npos);
         }},
        {{"--min-size", "1K"}, [](const ModelEntry& e) { return isFile(e) && e.size >= 1024; }},
        {{"--min-size", "1.5KiB", "--folders"},
         [](const ModelEntry& e) { return e.folder && e.size >= 1536; }},
        {{"--older-than", "2020-06-01"},
         [cutoff](const ModelEntry& e) {
             return isFile(e) && *localClockSeconds(e.modified) < cutoff;
         }},
        {{"--older-than", "365"},
         [](const ModelEntry& e) {
             // The files are from 2020, so only the recent ones fall outside this filter, and a
             // run shortly before midnight cannot shift any of them across the line.
             return isFile(e) && *localClockSeconds(e.modified) <
                                     *localClockSeconds(std::time(nullptr)) - 365 * 86400;
         }},
        {{"--path", "docs"},
         [](const ModelEntry& e) { return isFile(e) && e.path.starts_with("docs/"); }},
        {{"--path", "./docs/old/"},
         [](const ModelEntry& e) { return isFile(e) && e.path.starts_with("docs/old/"); }},
        {{"--path", "we\tird\nfolder", "--folders"}, [](const ModelEntry&) { return false; }},
        {{"--path", "media/film.mkv"},
         [](const ModelEntry& e) { return e.path == "media/film.mkv"; }},
    };
    // The --path cases show that a folder path lists only what lies below it, never the folder
    // itself: the weird folder holds no folders, so its --folders list is just the heading. A path
    // naming a file lists that one file.
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) {
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        // --tsv comes first and the snapshot last in every case.
        std::vector<std::string> args = {"--tsv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(snapshot);
        const ProgramResult r = find(args, work);
        ASSERT_EQ(r.code, 0) << r.err;
        // The output must equal the model's lines byte for byte, including the order among ties.
        EXPECT_EQ(r.out, expectedTsv(model, c.keep, c.top));
    }
    // An absolute --path below the root is the same as the relative one.
    EXPECT_EQ(find({"--tsv", "--path", root + "/docs", snapshot}, work).out,
              find({"--tsv", "--path", "docs", snapshot}, work).out);
}

// The types table: one line per extension by the treemap's rule, largest first.
TEST_F(FindCommand, TypesGroupFilesByTheTreemapsRule) {
    struct Total {
        std::int64_t size = 0;
        std::int64_t diskSize = 0;
        std::int64_t count = 0;
    };
    std::map<std::string, Total> byType;
    for (const ModelEntry& e : model) {
        if (isFile(e)) {
            // Totals are kept per type as fileTypeOf names it, the same function the treemap uses.
            Total& t = byType[fileTypeOf(baseName(e.path))];
            t.size += e.size;
            t.diskSize += e.diskSize;
            ++t.count;
        }
    }
    // The map already holds types in alphabetical order, and stable_sort keeps that order among
    // equal totals, which is the order the program is expected to print.
    std::vector<std::pair<std::string, Total>> lines(byType.begin(), byType.end());
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.second.size > b.second.size; });
    std::string expected = "SIZE\tDISKSIZE\tCOUNT\tTYPE\n";
    for (const auto& [type, t] : lines) {
        expected += std::to_string(t.size) + "\t" + std::to_string(t.diskSize) + "\t" +
                    std::to_string(t.count) + "\t" + type + "\n";
    }
    const ProgramResult r = find({"--tsv", "--types", snapshot}, work);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_NE(r.out.find("\t1\tso\n"), std::string::npos) << "libz.so.1.2 is a .so";

    // In human output with --top 2 the largest type, mkv with film.mkv at 40000 bytes, is listed.
    // The closing count still names all types, not only the two that are shown.
    const ProgramResult human = find({"--types", "--top", "2", snapshot}, work);
    ASSERT_EQ(human.code, 0) << human.err;
    EXPECT_NE(human.out.find(" mkv\n"), std::string::npos) << human.out;
    EXPECT_NE(human.out.find(std::to_string(lines.size()) + " types, "), std::string::npos)
        << human.out;
}

// For people: aligned, binary units, names safe for a terminal, the closing count.
TEST_F(FindCommand, PeopleReadATableAndATotal) {
    // A --top of 4 is more than the folder's three files, so the list holds every file in it.
    const ProgramResult r = find({"--top", "4", "--path", "we\tird\nfolder", snapshot}, work);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("1.0 KiB"), std::string::npos) << r.out;
    // For a terminal a tab shows as \x09, a newline as \n and each byte that is not UTF-8 as \xNN.
    // The line ends right after the name.
    EXPECT_NE(r.out.find("we\\x09ird\\nfolder/bad\\xff\\xfe.bin\n"), std::string::npos) << r.out;
    // No raw tab may appear anywhere, so the columns are aligned with spaces.
    EXPECT_EQ(r.out.find('\t'), std::string::npos) << r.out;
    // The part in brackets is the size of everything below the --path folder, which here equals
    // the three listed files.
    EXPECT_TRUE(r.out.ends_with("3 files, 3.0 KiB in all (of 3.0 KiB below we\\x09ird\\nfolder)\n"))
        << r.out;
    std::size_t lines = 0;
    for (const char c : r.out) {
        lines += c == '\n';
    }
    EXPECT_EQ(lines, 5u) << "heading, three files, total";

    // Twenty lines by default, the count of all that match.
    const ProgramResult all = find({snapshot}, work);
    ASSERT_EQ(all.code, 0) << all.err;
    // The tree holds 13 non-folders, the symlink among them, so the count covers every match even
    // where the list is cut short.
    EXPECT_NE(all.out.find("13 files, "), std::string::npos) << all.out;
    // With no --path the total names the snapshot's root as an absolute path.
    EXPECT_NE(all.out.find("below " + root + ")\n"), std::string::npos) << all.out;
}

// Usage mistakes exit with 2. A snapshot that is missing or cannot be read exits with 1.
TEST_F(FindCommand, ExitCodesSayWhatWentWrong) {
    // A file with the right suffix but no snapshot inside it.
    writeFile(work / "not-a-snapshot.sqlite3", "hello");
    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{snapshot}, 0, ""},
        {{"--path", "docs/nothing", snapshot}, 2, "--path docs/nothing is not in the snapshot"},
        {{"--path", "../R", snapshot}, 2, ".."},
        {{"--path", "/elsewhere/docs", snapshot}, 2, "lies below neither"},
        {{"--min-size", "lots", snapshot}, 2, "not a size: \"lots\""},
        {{"--older-than", "2026-02-30", snapshot}, 2, "not a date or a number of days"},
        {{"--top", "-1", snapshot}, 2, "--top needs a whole number"},
        {{"--folders", "--types", snapshot}, 2, "--types"},
        {{"--bogus", snapshot}, 2, "unknown option --bogus"},
        {{}, 2, "a snapshot is needed"},
        {{snapshot, snapshot}, 2, "only one snapshot"},
        {{work / "missing.sqlite3"}, 1, "missing.sqlite3"},
        {{work / "not-a-snapshot.sqlite3"}, 1, "not-a-snapshot.sqlite3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const ProgramResult r = find(c.args, work);
        EXPECT_EQ(r.code, c.code) << r.err;
        // For the success case says is empty, and an empty string is found in any output, so only
        // the check below constrains that case.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // A run that succeeds must write nothing at all to standard error.
        if (c.code == 0) {
            EXPECT_EQ(r.err, "");
        }
    }
}

// A list that cannot be written (a full disk) is a failure, not a success.
TEST_F(FindCommand, AnUnwrittenListFails) {
    // --help is among the cases, so even the help text has to report a write that failed.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--tsv", snapshot}, std::vector<std::string>{snapshot},
          std::vector<std::string>{"--types", snapshot}, std::vector<std::string>{"--help"}}) {
        // Writes to /dev/full fail with ENOSPC, so descriptor 1 accepts nothing. Exit 126 marks a
        // setup that did not work, which would then fail the code check instead of passing by
        // chance.
        const ProgramResult r = runProgram(FIND_EXE, args, work, [] {
            const int full = ::open("/dev/full", O_WRONLY);
            if (full < 0 || ::dup2(full, 1) < 0) {
                ::_exit(126);
            }
        });
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("could not be written to standard output"), std::string::npos)
            << r.err;
    }
}

// Every hostile file: a list, or the reader's refusal with status 1; nothing beside it.
TEST(FindHostileFiles, TarnwickFindListsOrRefusesAndLeavesNothing) {
    for (const HostileFile& file : hostileFiles()) {
        SCOPED_TRACE(file.name);
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        const std::string full = file.make(dir.path());
        // Relative hostile files are named bare, and the run changes into their folder before it
        // starts.
        const std::string path = file.relative ? fs::path(full).filename().string() : full;
        // The folder's content from before the runs, used to prove that the runs left nothing
        // beside the file.
        const auto before = folderContent(dir.path());
        const std::string folder = dir.path();
        const bool relative = file.relative;
        const bool unprivileged = file.unprivileged;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--tsv", "--older-than", "1", path},
              std::vector<std::string>{"--folders", path},
              std::vector<std::string>{"--types", path}}) {
            TempDir out;
            ::chmod(out.path().c_str(), 0777);
            const ProgramResult r = runProgram(FIND_EXE, args, out, [&] {
                if (relative && ::chdir(folder.c_str()) != 0) {
                    ::_exit(126);
                }
                if (unprivileged) {
                    dropToNobody();
                }
            });
            // 89 means no unprivileged user exists here. The remaining argument sets for this file
            // are skipped, but the leftover check below still runs.
            if (r.code == 89) {
                break; // no unprivileged user here
            }
            // An empty refusal means the file must be listed successfully; otherwise the run must
            // exit with 1 and show the reader's refusal for that path.
            if (file.refusal.empty()) {
                EXPECT_EQ(r.code, 0) << r.err;
            } else {
                EXPECT_EQ(r.code, 1) << r.err;
                EXPECT_NE(r.err.find(expectedRefusal(file, path)), std::string::npos) << r.err;
            }
        }
        EXPECT_TRUE(nothingLeftBeside(file, before, folder));
        ::chmod(dir.path().c_str(), 0755);
    }
    // RUSAGE_CHILDREN reports the largest peak of any child this process has waited for, the
    // earlier tests' runs included. On Linux ru_maxrss is in KiB, so the bound is 400 MiB.
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, 400 * 1024) << "KiB at the peak of a child";
}

// --on-disk ranks, filters and shows by DISKSIZE; without the column it is refused (2).
TEST_F(FindCommand, OnDiskRanksBySizeOnDisk) {
    // A snapshot made before sizes on disk were recorded is refused.
    runSql(snapshot, "ALTER TABLE FILELIST DROP COLUMN DISKSIZE;"
                     "ALTER TABLE FILELIST DROP COLUMN LINKS;");
    // Without the DISKSIZE column --on-disk is a usage error with status 2, not a read failure.
    const ProgramResult without = find({"--on-disk", snapshot}, work);
    EXPECT_EQ(without.code, 2);
    EXPECT_NE(without.err.find("does not record sizes on disk"), std::string::npos) << without.err;
    // The columns come back empty, and the update below fills DISKSIZE.
    runSql(snapshot, "ALTER TABLE FILELIST ADD COLUMN DISKSIZE INTEGER;"
                     "ALTER TABLE FILELIST ADD COLUMN LINKS INTEGER;");
    // A size on disk that ranks the other way round from the files' own sizes.
    runSql(snapshot, "UPDATE FILELIST SET DISKSIZE = 100000 - FILESIZE");
    auto expected = [&](const std::function<bool(const ModelEntry&)>& keep) {
        std::vector<ModelEntry> entries = model;
        std::erase_if(entries, [&](const ModelEntry& e) { return !keep(e); });
        std::sort(entries.begin(), entries.end(), [](const ModelEntry& a, const ModelEntry& b) {
            // Ranking by DISKSIZE from largest down is the same as ranking by own size from
            // smallest up, and ties still fall to the escaped path.
            return a.size != b.size ? a.size < b.size : escaped(a.path) < escaped(b.path);
        });
        std::string out = "SIZE\tDISKSIZE\tMODIFIED\tPATH\n";
        for (const ModelEntry& e : entries) {
            out += std::to_string(e.size) + "\t" + std::to_string(100000 - e.size) + "\t" +
                   localText(e.modified) + "\t" + escaped(e.path) + "\n";
        }
        return out;
    };
    const ProgramResult r = find({"--tsv", "--on-disk", snapshot}, work);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, expected(isFile));
    // With --on-disk, --min-size reads DISKSIZE: 100000 - size >= 99000 holds only for size <=
    // 1000, that is .hidden, zero, link, report.txt and libz.so.1.2.
    const ProgramResult big = find({"--tsv", "--on-disk", "--min-size", "99000", snapshot}, work);
    EXPECT_EQ(big.out, expected([](const ModelEntry& e) { return isFile(e) && e.size <= 1000; }));
    // Without --on-disk the ranking stays by the files' own sizes, the column filled.
    const ProgramResult apparent = find({"--tsv", "--top", "1", snapshot}, work);
    ASSERT_EQ(apparent.code, 0) << apparent.err;
    // Without --on-disk, film.mkv still leads at 40000 bytes, and its DISKSIZE column shows the
    // 60000 written above.
    EXPECT_TRUE(apparent.out.starts_with("SIZE\tDISKSIZE\tMODIFIED\tPATH\n40000\t60000\t"))
        << apparent.out;
    EXPECT_TRUE(apparent.out.ends_with("\tmedia/film.mkv\n")) << apparent.out;
}

// A sparse file and a file with two links, as the scan records them: by size on disk the
// sparse file sinks and the linked file counts once; by the files' own sizes neither.
TEST(FindOnDisk, ASparseFileAndAHardLinkRankAsTheDiskHoldsThem) {
    TempDir tree;
    TempDir snaps;
    TempDir work;
    const std::string root = tree / "R";
    makeFolder(root + "/a");
    makeFolder(root + "/b");
    // A file of 1 GiB by length that holds little space on disk; below it asserts that less than
    // 100 KiB is allocated.
    makeSparseFile(root + "/image.img", std::int64_t{1} << 30);
    writeFile(root + "/dense.bin", std::string(300 * 1024, 'd'));
    writeFile(root + "/a/shared.dat", std::string(100 * 1024, 's'));
    // Two names for one inode, each of 100 KiB.
    ASSERT_EQ(::link((root + "/a/shared.dat").c_str(), (root + "/b/shared.dat").c_str()), 0);
    const std::string snapshot = snapshotOf(snaps, "2026-12-01 10-00-00.sqlite3", root);

    // Drops the heading and splits each row on tabs. The names in this tree hold no tabs, so the
    // fields line up.
    auto lines = [](const std::string& out) {
        std::vector<std::vector<std::string>> rows;
        std::istringstream in(out);
        std::string line;
        std::getline(in, line); // the header
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, '\t');) {
                fields.push_back(cell);
            }
            rows.push_back(fields);
        }
        return rows;
    };
    const ProgramResult onDisk = find({"--tsv", "--on-disk", snapshot}, work);
    ASSERT_EQ(onDisk.code, 0) << onDisk.err;
    const auto rows = lines(onDisk.out);
    // Four files: dense.bin, the two names of shared.dat and image.img.
    ASSERT_EQ(rows.size(), 4u) << onDisk.out;
    EXPECT_EQ(rows[0][3], "dense.bin");
    EXPECT_EQ(rows[0][1], std::to_string(allocatedBytes(root + "/dense.bin")));
    // The linked file's space once, at one of its names; 0 at the other.
    EXPECT_EQ(rows[1][3].substr(1), "/shared.dat");
    EXPECT_EQ(rows[1][1], std::to_string(allocatedBytes(root + "/a/shared.dat")));
    EXPECT_EQ(rows[2][3].substr(1), "/shared.dat");
    EXPECT_EQ(rows[2][1], "0");
    EXPECT_EQ(rows[3][3], "image.img");
    EXPECT_EQ(rows[3][1], std::to_string(allocatedBytes(root + "/image.img")));
    EXPECT_LT(allocatedBytes(root + "/image.img"), 100 * 1024);

    // By the files' own sizes the sparse file leads and both names count whole.
    const ProgramResult apparent = find({"--tsv", snapshot}, work);
    ASSERT_EQ(apparent.code, 0) << apparent.err;
    const auto byLength = lines(apparent.out);
    ASSERT_EQ(byLength.size(), 4u) << apparent.out;
    EXPECT_EQ(byLength[0][3], "image.img");
    EXPECT_EQ(byLength[0][0], std::to_string(std::int64_t{1} << 30));
    // By length both names of shared.dat count their full 102400 bytes, ranking third and fourth
    // after image.img and dense.bin.
    EXPECT_EQ(byLength[2][0], std::to_string(100 * 1024));
    EXPECT_EQ(byLength[3][0], std::to_string(100 * 1024));

    // The types table adds up the same way.
    const ProgramResult types = find({"--tsv", "--types", "--on-disk", snapshot}, work);
    ASSERT_EQ(types.code, 0) << types.err;
    const auto byType = lines(types.out);
    ASSERT_EQ(byType.size(), 3u) << types.out;
    EXPECT_EQ(byType[0][3], "bin");
    EXPECT_EQ(byType[1][3], "dat");
    EXPECT_EQ(byType[1][1], std::to_string(allocatedBytes(root + "/a/shared.dat")));
    // The dat row counts two files but holds the disk space of only one.
    EXPECT_EQ(byType[1][2], "2");
    EXPECT_EQ(byType[2][3], "img");
}
