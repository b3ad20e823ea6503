// Snapshots are outside input: broken, hostile and strange files open to an error box or a
// sane view, never a crash or a hang.
#include "WindowFixture.h"

#include <QApplication>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sqlite3.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Pseudo-random bytes that depend only on seed, so a failing file is the same on every run;
// callers pass the size as the seed.
std::string bytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) {
        // Each byte keeps the low 8 bits of one 32-bit draw.
        c = static_cast<char>(random() & 0xFF);
    }
    return data;
}

// Counts how each browsed file ended, across calls, so a test can check that every file ended one
// way or the other.
class BadSnapshot : public WindowTest {
protected:
    // Opens the file through the catalogue, then the root's first child, then back.
    void browse(const std::string& name) {
        SCOPED_TRACE(name);
        // Errors are cleared so that each file is judged alone; callers read dialogs->errors right
        // after browse returns.
        dialogs->errors.clear();
        // A new window reads the program folder at start-up. Callers write one snapshot at a time
        // and browse deletes it at the end, so the catalogue shows just that file.
        TForm1 form(program.path() + "/", std::make_unique<FakeDialogs>(dialogs));
        form.show();
        // Lets the start-up error boxes arrive, since they come once the window stands.
        QApplication::processEvents();
        if (form.DataSource1->rowCount() > 0) {
            // Down into the first row and back, as a user would.
            QWidget* grid = form.cxGrid1->viewport();
            // The centre of row 0, column 2.
            const QPoint row =
                form.cxGrid1->visualRect(form.cxGrid1->model()->index(0, 2)).center();
            QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, row);
            QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, row);
            // Press and release come first so the double click lands on a selected row, which
            // opens that row's folder.
            QTest::mouseDClick(grid, Qt::LeftButton, Qt::NoModifier, row);
            QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, row);
            QApplication::processEvents();
            // A right click near the top-left corner of the grid, after the folder changed.
            QTest::mouseClick(grid, Qt::RightButton, Qt::NoModifier, QPoint(3, 3));
            // Grabbing paints the grid and chart offscreen, so their drawing code runs over
            // whatever values were read.
            form.cxGrid1->grab();
            form.DBChart1->grab();
        }
        // Whatever went wrong was said in words.
        for (const auto& [caption, text] : dialogs->errors) {
            EXPECT_FALSE(text.isEmpty());
        }
        // Each call adds to exactly one of the two counters.
        opened += dialogs->errors.empty() ? 1 : 0;
        refused += dialogs->errors.empty() ? 0 : 1;
        // Deleted so that the next window does not list it.
        std::filesystem::remove(program / name);
    }

    std::string goodSnapshot() {
        makeFolder(trees / "R/a/b");
        // 300 files of 0 to 6 bytes (i % 7) plus folder b make the snapshot span several pages;
        // the test asserts it is over 8192 bytes.
        for (int i = 0; i < 300; ++i) {
            writeFile(trees / ("R/a/f" + std::to_string(i)), std::string(i % 7, 'x'));
        }
        return makeSnapshot(program, "good.sqlite3", trees / "R");
    }

    int opened = 0;
    int refused = 0;
};

TEST_F(BadSnapshot, DamagedFilesOpenToAnErrorOrASaneView) {
    const std::string good = readFile(goodSnapshot());
    // The good file is kept only in memory and deleted from disk, so the windows never list it
    // next to the damaged copies.
    std::filesystem::remove(program / "good.sqlite3");
    ASSERT_GT(good.size(), 8192u);

    std::vector<std::pair<std::string, std::string>> files;
    // Four files of pure noise, each seeded with its own size.
    for (size_t size : {1u, 100u, 4096u, 70000u}) {
        files.emplace_back("random-" + std::to_string(size) + ".sqlite3", bytes(size, size));
    }
    // Prefixes of the good file: 16, 100 and 4096 bytes, half of it, and all but the last byte.
    for (size_t cut : {size_t{16}, size_t{100}, size_t{4096}, good.size() / 2, good.size() - 1}) {
        files.emplace_back("cut-" + std::to_string(cut) + ".sqlite3", good.substr(0, cut));
    }
    std::mt19937 random(7);
    // Round r flips 1 + r random bits, so from 1 to 12 flips per file.
    for (int round = 0; round < 12; ++round) {
        std::string flipped = good;
        for (int flip = 0; flip < 1 + round; ++flip) {
            // Picks a random byte, then XORs in one random bit of it.
            flipped[random() % flipped.size()] ^= static_cast<char>(1u << (random() % 8));
        }
        // The header and the first pages hold what matters most.
        flipped[random() % 200] ^= 0x10;
        files.emplace_back("flipped-" + std::to_string(round) + ".sqlite3", flipped);
    }
    for (const auto& [name, content] : files) {
        writeFile(program / name, content);
        browse(name);
    }
    // 4 random files, 5 cut files and 12 flipped files make 21, each counted once.
    EXPECT_EQ(opened + refused, static_cast<int>(files.size()));
    // At least 5 of the 21 files must be refused.
    EXPECT_GT(refused, 4);
}

TEST_F(BadSnapshot, HostileTablesOpenToAnErrorOrASaneView) {
    // 5 × 1024 × 1024 = 5,242,880 characters.
    const std::string bigName(5 * 1024 * 1024, 'N');
    struct Case {
        std::string name;
        std::string sql;
        bool opens; // shows its root without an error
    };
    // The columns have no declared types, so each stored value keeps the type it was inserted
    // with; the wrong-types case relies on this.
    const std::string table = "create table FILELIST (FILEID, PARENTID, FILENAME, DIRCOUNT, "
                              "FILECOUNT, FILESIZE, ERRORCOUNT, FILEDATETIME);";
    // In cycle, rows 2 and 3 are each other's parent and only row 4 hangs under root 1. In
    // own-parent, row 1 is its own parent. duplicate-ids repeats ids 1 and 2.
    const std::vector<Case> cases = {
        {"no-table", "create table OTHER (X);", false},
        {"few-columns", "create table FILELIST (FILEID); insert into FILELIST values (1);", false},
        {"wrong-types",
         table + "insert into FILELIST values ('1', 0, x'00ff', 'many', 'x', 'huge', -1, 'when');"
                 "insert into FILELIST values (2, '1', 12345, 1.5, null, -99, 'e', 1e300);",
         true},
        {"all-null",
         table + "insert into FILELIST values (null, null, null, null, null, null,"
                 " null, null); insert into FILELIST values (1, null, null, null,"
                 " null, null, null, null);",
         true},
        {"huge-name",
         table + "insert into FILELIST values (1, 0, '" + bigName +
             "', 1, 1, 1, 0, 0); insert into FILELIST values (2, 1, '" + bigName +
             "/x', 0, 1, 5, 0, 0);",
         true},
        {"cycle",
         table + "insert into FILELIST values (1, 0, '/r', 0, 0, 0, 0, 0);"
                 "insert into FILELIST values (2, 3, '/r/a', 0, 0, 0, 0, 0);"
                 "insert into FILELIST values (3, 2, '/r/a/b', 0, 0, 0, 0, 0);"
                 "insert into FILELIST values (4, 1, '/r/c', 0, 0, 0, 0, 0);",
         true},
        {"own-parent", table + "insert into FILELIST values (1, 1, '/r', 1, 1, 1, 0, 0);", true},
        {"duplicate-ids",
         table + "insert into FILELIST values (1, 0, '/r', 0, 2, 2, 0, 0);"
                 "insert into FILELIST values (1, 0, '/s', 0, 2, 2, 0, 0);"
                 "insert into FILELIST values (2, 1, 'x', 0, 1, 1, 0, 0);"
                 "insert into FILELIST values (2, 1, 'y', 0, 1, 1, 0, 0);",
         true},
        {"huge-values",
         table + "insert into FILELIST values (1, 0, '/r', 9e18, -5, 1e308, 0,"
                 " 253402300800);"
                 "insert into FILELIST values (2, 1, 'x', 0, 1, -1e308, 0, -1e18);",
         true},
        // Only a table of stored rows is read: a view could compute anything.
        {"schema-tricks",
         "create table T (FILEID, PARENTID, FILENAME, DIRCOUNT, FILECOUNT, FILESIZE, ERRORCOUNT,"
         " FILEDATETIME); create view FILELIST as select * from T;"
         "insert into T values (1, 0, '/v', 0, 0, 0, 0, 0);",
         false},
    };
    for (const Case& c : cases) {
        const std::string name = c.name + ".sqlite3";
        makeDatabase(program / name, c.sql);
        browse(name);
        // browse cleared the errors before opening, so this judges this case alone.
        EXPECT_EQ(dialogs->errors.empty(), c.opens) << c.name;
    }
}

// A view over an endless query, or one that makes names of 200,000,000 characters, was
// opened at start-up and froze the program or took gigabytes: now refused before any row.
TEST_F(BadSnapshot, HostileViewsAreRefusedAtStartUp) {
    // Constant columns shared by both views, so that only FILEID, PARENTID and FILENAME vary.
    const std::string columns = "0 as DIRCOUNT, 0 as FILECOUNT, 0 as FILESIZE, 0 as ERRORCOUNT,"
                                " 0 as FILEDATETIME";
    // endless is a recursive query with no stop. huge-names stops after 7 rows, but each name is
    // 200,000,000 'n' characters made by SQLite's printf.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"endless",
         "create view FILELIST as with recursive c(x) as (select 1 union all select x + 1 from c)"
         " select x as FILEID, x - 1 as PARENTID, '/r/' || x as FILENAME, " +
             columns + " from c;"},
        {"huge-names",
         "create view FILELIST as with recursive c(x) as (select 1 union all select x + 1 from c"
         " where x < 7) select x as FILEID, x - 1 as PARENTID,"
         " printf('%.*c', 200000000, 'n') as FILENAME, " +
             columns + " from c;"},
    };
    for (const auto& [name, sql] : cases) {
        const std::string path = program / (name + ".sqlite3");
        makeDatabase(path, sql);
        dialogs->errors.clear();
        // Built directly rather than through open(), so the error list cleared above holds only
        // this start-up.
        TForm1 form(program.path() + "/", std::make_unique<FakeDialogs>(dialogs));
        // The error box of the start-up comes once the window stands.
        form.show();
        QApplication::processEvents();
        // Exactly one error box, and no rows loaded, means the file was turned down before any row
        // was read.
        ASSERT_EQ(dialogs->errors.size(), 1u) << name;
        EXPECT_EQ(dialogs->errors[0].second,
                  QString::fromStdString(path) +
                      " is not a snapshot: its FILELIST is not a table of stored rows (it is a "
                      "view)");
        EXPECT_EQ(form.DataSource1->rowCount(), 0);
        std::filesystem::remove(path);
    }
}

// The catalogue lists regular files only (a link counts as what it points to): a FIFO gave an
// error box at start-up, and a link to a folder was listed and opened.
TEST_F(BadSnapshot, OnlyRegularFilesAreListed) {
    goodSnapshot();
    // The catalogue is given a folder, a FIFO, a relative link to the good snapshot, an absolute
    // link to a folder, and a link to a missing target, all with the snapshot extension.
    makeFolder(program / "folder.sqlite3");
    ASSERT_EQ(::mkfifo((program / "fifo.sqlite3").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("good.sqlite3", (program / "link.sqlite3").c_str()), 0);
    ASSERT_EQ(::symlink(trees.path().c_str(), (program / "to-folder.sqlite3").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (program / "broken.sqlite3").c_str()), 0);
    auto form = open();
    EXPECT_TRUE(dialogs->errors.empty());
    std::vector<QString> entries = listEntries(*form);
    // Sorted because only the set of names is checked, not the order in the list.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<QString>{"good.sqlite3", "link.sqlite3"}));
    // Both listed files hold the same scan of R, whose one child a gives one row.
    EXPECT_EQ(form->DataSource1->rowCount(), 1);
}

// Browsing a snapshot made by another program in write-ahead-log mode changes nothing: no
// checkpoint, no header rewritten, no file left beside it.
TEST_F(BadSnapshot, AWriteAheadLogSnapshotBrowsesUnchanged) {
    const std::string path = program / "wal.sqlite3";
    // The journal mode is switched before the table is made, so the whole database is built in
    // write-ahead-log mode.
    makeDatabase(path, "pragma journal_mode = wal;"
                       "create table FILELIST (FILEID INTEGER PRIMARY KEY, PARENTID, FILENAME,"
                       " DIRCOUNT, FILECOUNT, FILESIZE, ERRORCOUNT, FILEDATETIME);"
                       "insert into FILELIST values (1, 0, '/r', 1, 1, 5, 0, 0),"
                       " (2, 1, '/r/a', 0, 1, 5, 0, 0), (3, 2, 'f', 0, 1, 5, 0, 0);");
    // Bytes as they were before any window opened the file.
    const std::string before = readFile(path);
    {
        auto form = open();
        ASSERT_EQ(form->DataSource1->rowCount(), 1);
        form->ShowFolder(true, 2);
        EXPECT_EQ(form->DataSource1->rowCount(), 1);
    }
    EXPECT_TRUE(dialogs->errors.empty());
    EXPECT_EQ(readFile(path), before);
    // Every name in the program folder; a -wal or -shm file left beside the snapshot would appear
    // here.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(program.path())) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"wal.sqlite3"});
}

// A template that exists but cannot be read: the message names the template, not the
// snapshot that was to be made, and no snapshot is left.
TEST_F(BadSnapshot, AnUnreadableTemplateIsNamedWhenTheScanStops) {
    const std::string templatePath = program / "Tarnwick.empty.sqlite3";
    // The link exists and can be opened, but reading it from the start fails with an input/output
    // error, which the expected message carries.
    ASSERT_EQ(::symlink("/proc/self/mem", templatePath.c_str()), 0);
    makeFolder(trees / "R");
    auto form = open();
    // The answer is set before the click, so the folder picker returns R.
    dialogs->folder = QString::fromStdString(trees / "R");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].second,
              QString::fromStdString(templatePath) + "\r\nInput/output error");
    EXPECT_EQ(form->ListBox1->count(), 0);
    // Only the template link remains, so no snapshot file was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(BadSnapshot, NameTooLongToShowWholeStillNamesItsChildrenShort) {
    // 3 × 1024 × 1024 = 3,145,728 characters.
    const std::string bigName(3 * 1024 * 1024, 'N');
    makeDatabase(program / "long.sqlite3",
                 "create table FILELIST (FILEID, PARENTID, FILENAME, DIRCOUNT, FILECOUNT, "
                 "FILESIZE, ERRORCOUNT, FILEDATETIME);"
                 "insert into FILELIST values (1, 0, '" +
                     bigName +
                     "', 1, 1, 1, 0, 0);"
                     "insert into FILELIST values (2, 1, '" +
                     bigName + "/child', 0, 1, 1, 0, 0);");
    // Never shown: construction alone loads the snapshot.
    TForm1 form(program.path() + "/", std::make_unique<FakeDialogs>(dialogs));
    EXPECT_TRUE(dialogs->errors.empty());
    // The third status part holds the root name cut to at most 8192 characters.
    EXPECT_LE(form.statusText(2).size(), 8192);
    EXPECT_TRUE(form.statusText(2).startsWith("NNNN"));
    ASSERT_EQ(form.DataSource1->rowCount(), 1);
    // The child's shown name is its stored name with the root's name and the '/' removed.
    EXPECT_EQ(form.DataSource1->rows()[0].fixedName, "child");
    EXPECT_EQ(form.DBChart1->sliceLabel(0), "child");
}

} // namespace
