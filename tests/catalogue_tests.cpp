// The snapshot catalogue: what is listed, what opens at start and on a click, and erasing.
#include "WindowFixture.h"

#include "compare/ComparisonChoices.h"
#include "compare/SnapshotCatalogue.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/FolderReader.h"
#include "store/SnapshotInfo.h"

#include <QApplication>
#include <QStatusBar>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Fixture for the window tests of the snapshot list: it builds one source tree per snapshot under
// trees, and gives helpers that read the three chart titles and press Delete on the list.
// `program` is the folder the form lists snapshots from.
class Catalogue : public WindowTest {
protected:
    // A tree whose root path tells the snapshots apart.
    std::string snapshot(const std::string& name) {
        // Each snapshot gets its own tree, such as trees/tree-of-a.sqlite3, so the root shown in
        // status field 2 tells which snapshot is open. rootOf rebuilds the same path for the
        // expected value.
        std::string tree = trees / ("tree-of-" + name);
        makeFolder(tree + "/sub");
        writeFile(tree + "/file", "123");
        return makeSnapshot(program, name, tree);
    }
    QString rootOf(const std::string& name) const {
        return QString::fromStdString(trees / ("tree-of-" + name));
    }
    // Reads the titles of all three charts in one vector, so a single EXPECT_EQ against all()
    // checks that every chart names the same snapshot.
    std::vector<QString> titles(const TForm1& form) const {
        return {form.DBChart1->title(), form.DBChart2->title(), form.DBChart3->title()};
    }
    static std::vector<QString> all(const QString& title) { return {title, title, title}; }

    // Focus goes to the list first, so the key reaches the list's own key handling and not
    // whatever widget had focus.
    void pressDelete(TForm1& form, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        form.ListBox1->setFocus();
        QTest::keyClick(form.ListBox1, Qt::Key_Delete, modifiers);
    }
};

// Runs once with no file and once for each case spelling of the template name. The template is
// never listed in any spelling, so every case must show an empty list, the hint, no connection and
// an empty history.
TEST_F(Catalogue, NoSnapshotShowsTheHintAndOpensNothing) {
    for (const char* templateName :
         {"", "Tarnwick.empty.sqlite3", "TARNWICK.EMPTY.SQLITE3", "tarnwick.Empty.Sqlite3"}) {
        TempDir folder;
        // The empty name is the case with no file copied at all.
        if (*templateName != '\0') {
            copyFileNoOverwrite(TEMPLATE_DB, folder / templateName);
        }
        // The folder is given with a trailing slash, as the other tests pass it.
        TForm1 form(folder.path() + "/", std::make_unique<FakeDialogs>(dialogs));
        EXPECT_EQ(form.ListBox1->count(), 0) << templateName;
        EXPECT_EQ(form.statusText(2), TForm1::startupHint()) << templateName;
        EXPECT_EQ(form.statusText(2),
                  "Seems you did not add any DB yet, Please press \"Scan & Create DB\" Button");
        EXPECT_FALSE(form.TarnwickConnection.connected());
        // With nothing opened, the charts keep the title "TDBChart" and no snapshot name.
        EXPECT_EQ(titles(form), all("TDBChart"));
        EXPECT_TRUE(form.history().entries().empty());
        EXPECT_EQ(form.CurrentID(), 0);
    }
}

// Timed names come first, oldest first, then the other names by their bytes. "UPPER" comes before
// "v1.2" because 'U' (0x55) sorts below 'v' (0x76).
TEST_F(Catalogue, SnapshotsAreListedInTimeOrderAndTheFirstOpens) {
    installTemplate(program);
    // The extension runs from the last dot: v1.2.sqlite3 is one, x.sqlite3.bak is none.
    for (const char* name : {"2021-05-01 10-00-00.sqlite3", "2019-01-01 00-00-00.sqlite3",
                             "2020-07-07 07-07-07.sqlite3", "UPPER.SQLITE3", "v1.2.sqlite3"}) {
        snapshot(name);
    }
    // A folder whose name ends in .sqlite3 is not a snapshot, and neither are the files written
    // after it.
    makeFolder(program / "folder.sqlite3");
    writeFile(program / "2020-01-01 00-00-00.sqlite3.bak", "backup");
    writeFile(program / "v1.sqlite3.2", "not one either");
    writeFile(program / "notes.txt", "x");
    writeFile(program / "no-dot", "x");
    const std::vector<QString> expected = {
        "2019-01-01 00-00-00.sqlite3", "2020-07-07 07-07-07.sqlite3", "2021-05-01 10-00-00.sqlite3",
        "UPPER.SQLITE3", "v1.2.sqlite3"};
    auto form = open();
    EXPECT_EQ(listEntries(*form), expected);
    EXPECT_TRUE(form->ListBox1->item(0)->isSelected());
    EXPECT_EQ(form->statusText(2), rootOf(expected[0].toStdString()));
    EXPECT_EQ(titles(*form), all(expected[0]));
    // The first open pushes a single history entry, 0.
    EXPECT_EQ(form->history().entries(), (std::vector<std::int64_t>{0}));
}

// A click pushes the shown folder onto the history twice. Opening the same snapshot again keeps
// its history and appends two more entries, so {0, 1} grows to {0, 1, 1, 1}.
TEST_F(Catalogue, ClickingAnEntryOpensItsRootTwice) {
    snapshot("a.sqlite3");
    snapshot("b.sqlite3");
    auto form = open();
    // Picks the row that is not a.sqlite3, whichever order the list gives.
    const int other = form->ListBox1->item(0)->text() == "a.sqlite3" ? 1 : 0;
    const QString name = form->ListBox1->item(other)->text();
    const QRect rect = form->ListBox1->visualItemRect(form->ListBox1->item(other));
    // The click goes to the viewport at the centre of the row, as a real mouse click would.
    QTest::mouseClick(form->ListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    EXPECT_EQ(form->statusText(2), rootOf(name.toStdString()));
    EXPECT_EQ(titles(*form), all(name));
    // Another snapshot: its history starts afresh, then takes the two pushes of the click.
    EXPECT_EQ(form->history().entries(), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(form->CurrentID(), 1);
    // The same entry again: the same snapshot, reconnected and shown again.
    QTest::mouseClick(form->ListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    EXPECT_EQ(form->history().entries(), (std::vector<std::int64_t>{0, 1, 1, 1}));
    EXPECT_TRUE(form->TarnwickConnection.connected());
}

// Only a left click, Ctrl on an unselected entry or a Ctrl+arrow key may change the selection.
// Each change opens the entry at once, and the other presses must leave both the selection and the
// history untouched.
TEST_F(Catalogue, OnlyTheUsersSelectionsChangeTheListAndEachOneOpens) {
    for (const char* name : {"a.sqlite3", "b.sqlite3", "c.sqlite3"}) {
        snapshot(name);
    }
    auto form = open();
    SnapshotList* list = form->ListBox1;
    // Gives the centre point of a row in viewport coordinates.
    auto centre = [&](int row) { return list->visualItemRect(list->item(row)).center(); };
    auto press = [&](QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(list->viewport(), button, modifiers, at);
    };
    // The list shows what is open, and Delete names what is open.
    auto expectOpen = [&](int row, const char* step) {
        const QString name = list->item(row)->text();
        EXPECT_EQ(form->GetSelectedName(), name) << step;
        EXPECT_EQ(form->statusText(2), rootOf(name.toStdString())) << step;
    };
    expectOpen(0, "at start");
    // Kept so the presses that follow can be shown to have opened nothing.
    const auto history = form->history().entries();

    press(centre(1), Qt::RightButton, Qt::NoModifier);
    expectOpen(0, "a right press selects nothing");
    press(centre(2), Qt::MiddleButton, Qt::NoModifier);
    expectOpen(0, "a middle press selects nothing");
    press(centre(0), Qt::LeftButton, Qt::ControlModifier);
    expectOpen(0, "Ctrl on the selected entry would leave none selected");
    // Aims near the bottom left of the viewport, below the three rows, where no item is.
    press(QPoint(5, list->viewport()->height() - 3), Qt::LeftButton, Qt::NoModifier);
    expectOpen(0, "a press on no entry");
    EXPECT_EQ(form->history().entries(), history) << "nothing was opened";

    press(centre(1), Qt::LeftButton, Qt::ControlModifier);
    expectOpen(1, "Ctrl on another entry selects and opens it");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    expectOpen(1, "Ctrl+Space keeps the selection");
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    expectOpen(2, "Ctrl+Down selects and opens the next entry");

    // A drag opens the entry pressed and selects nothing on its way.
    QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre(0));
    QTest::mouseMove(list->viewport(), centre(1));
    QTest::mouseMove(list->viewport(), centre(2));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre(2));
    expectOpen(0, "after a drag");
}

// The bad file holds 3000 'z' bytes and no database header. Opening it reports one error, leaves
// the connection pointed at the bad file, and keeps the previous snapshot's titles.
TEST_F(Catalogue, FileThatIsNoDatabaseShowsTheErrorAndStaysPointedAt) {
    snapshot("good.sqlite3");
    writeFile(program / "bad.sqlite3", std::string(3000, 'z'));
    auto form = open();
    // Clears any error raised when the bad file was opened at start.
    dialogs->errors.clear();
    // "bad" sorts before "good" by bytes, but the test does not rely on that and handles either
    // order.
    const bool badFirst = form->ListBox1->item(0)->text() == "bad.sqlite3";
    const int bad = badFirst ? 0 : 1;
    if (badFirst) {
        // Opened at start already; open the good one so that the titles have a name.
        form->ListBox1->selectFromCode(1);
        form->ListBox1Click(form->ListBox1);
    }
    ASSERT_EQ(titles(*form), all("good.sqlite3"));
    dialogs->errors.clear();
    form->ListBox1->selectFromCode(bad);
    // Emits the list's user-click signal, which is the path a real click takes.
    emit form->ListBox1->userClicked();
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_TRUE(dialogs->errors[0].second.endsWith("file is not a database."));
    EXPECT_EQ(form->TarnwickConnection.database(), program / "bad.sqlite3");
    EXPECT_EQ(titles(*form), all("good.sqlite3"));
}

TEST_F(Catalogue, EntryWhoseFileVanishedShowsNothingOfAnotherSnapshot) {
    snapshot("a.sqlite3");
    snapshot("b.sqlite3");
    auto form = open();
    const QString shown = form->ListBox1->item(0)->text();
    const QString gone = form->ListBox1->item(1)->text();
    // A double click on row 0, column 2 of the grid shows a folder, so the grid holds rows that
    // must be cleared later.
    const QPoint row = form->cxGrid1->visualRect(form->cxGrid1->model()->index(0, 2)).center();
    QTest::mouseDClick(form->cxGrid1->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    // Released, as a hand does: a button left held would ride along on later tests' presses.
    QTest::mouseRelease(form->cxGrid1->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    ASSERT_GT(form->DataSource1->rowCount(), 0);
    // Removes the file of the other entry before it is opened, so the open must fail on a missing
    // file.
    std::filesystem::remove(program / gone.toStdString());
    form->ListBox1->selectFromCode(1);
    emit form->ListBox1->userClicked();
    EXPECT_EQ(titles(*form), all(gone));
    // Said where the erase says its errors; nothing of the other snapshot stays on screen.
    EXPECT_EQ(form->statusText(2),
              "!Error " + QString::fromStdString(program / gone.toStdString()) + " does not exist");
    EXPECT_EQ(form->statusText(0), "");
    EXPECT_EQ(form->statusText(1), "");
    EXPECT_EQ(form->DataSource1->rowCount(), 0);
    EXPECT_EQ(form->DBChart1->sliceCount(), 0);
    EXPECT_FALSE(form->TarnwickConnection.connected());
    EXPECT_TRUE(form->history().entries().empty());
    EXPECT_TRUE(dialogs->errors.empty());
    // Back reaches into no snapshot, and the vanished file is not made again.
    QTest::mouseClick(form->cxGrid1->viewport(), Qt::RightButton);
    EXPECT_FALSE(form->TarnwickConnection.connected());
    EXPECT_FALSE(std::filesystem::exists(program / gone.toStdString()));
    EXPECT_EQ(form->DataSource1->rowCount(), 0);
    // The entry still there opens as before.
    form->ListBox1->selectFromCode(0);
    emit form->ListBox1->userClicked();
    EXPECT_EQ(form->statusText(2), rootOf(shown.toStdString()));
    // The remaining entry opens as a new snapshot with a fresh history.
    EXPECT_EQ(form->history().entries(), (std::vector<std::int64_t>{0, 1}));
}

// Abort and a dialog closed with no answer both keep the file, the list entry and the open
// connection.
TEST_F(Catalogue, DeleteAsksAndAbortKeepsTheSnapshot) {
    snapshot("a.sqlite3");
    auto form = open();
    dialogs->answer = ConfirmAnswer::Abort;
    pressDelete(*form);
    ASSERT_EQ(dialogs->confirms.size(), 1u);
    // The question names the selected entry.
    EXPECT_EQ(dialogs->confirms[0], "Erase DB: a.sqlite3 ?");
    EXPECT_TRUE(fileExists(program / "a.sqlite3"));
    EXPECT_EQ(form->ListBox1->count(), 1);
    // Closed without an answer: kept as well.
    dialogs->answer = ConfirmAnswer::Closed;
    pressDelete(*form);
    EXPECT_TRUE(fileExists(program / "a.sqlite3"));
    EXPECT_TRUE(form->TarnwickConnection.connected());
}

// Each pass selects and erases the last entry (3 entries, then 2, then 1), first with Shift held
// and then with Ctrl. Afterwards the first entry is selected and opened.
TEST_F(Catalogue, DeleteWithAnyModifierErasesAndOpensTheFirstEntry) {
    for (const char* name : {"a.sqlite3", "b.sqlite3", "c.sqlite3"}) {
        snapshot(name);
    }
    auto form = open();
    for (Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        form->ListBox1->selectFromCode(form->ListBox1->count() - 1);
        const QString erased = form->ListBox1->item(form->ListBox1->count() - 1)->text();
        const int before = form->ListBox1->count();
        pressDelete(*form, modifiers);
        EXPECT_FALSE(fileExists(program / erased.toStdString()));
        EXPECT_EQ(form->ListBox1->count(), before - 1);
        EXPECT_TRUE(form->ListBox1->item(0)->isSelected());
        const QString first = form->ListBox1->item(0)->text();
        EXPECT_EQ(form->statusText(2), rootOf(first.toStdString()));
        EXPECT_EQ(titles(*form), all(first));
    }
}

// After the only snapshot is erased, the list, connection, grid and charts are empty and the hint
// is back. The charts still carry the erased name as their title.
TEST_F(Catalogue, ErasingTheLastSnapshotLeavesTheHint) {
    snapshot("only.sqlite3");
    auto form = open();
    ASSERT_GT(form->DataSource1->rowCount(), 0);
    pressDelete(*form);
    EXPECT_FALSE(fileExists(program / "only.sqlite3"));
    EXPECT_EQ(form->ListBox1->count(), 0);
    EXPECT_EQ(form->statusText(2), TForm1::startupHint());
    EXPECT_FALSE(form->TarnwickConnection.connected());
    EXPECT_EQ(form->DataSource1->rowCount(), 0);
    EXPECT_EQ(form->DBChart1->sliceCount(), 0);
    EXPECT_EQ(titles(*form), all("only.sqlite3"));

    // Back, by mouse and by key, runs nothing against the erased snapshot: no file comes back.
    QTest::mouseClick(form->cxGrid1->viewport(), Qt::RightButton);
    QTest::keyClick(form->cxGrid1, Qt::Key_Backspace);
    EXPECT_FALSE(std::filesystem::exists(program / "only.sqlite3"));
    EXPECT_FALSE(form->TarnwickConnection.connected());
    EXPECT_TRUE(dialogs->errors.empty());
    EXPECT_EQ(form->statusText(2), TForm1::startupHint());

    // Delete on the empty list: no name, and the program folder is no file.
    pressDelete(*form);
    ASSERT_EQ(dialogs->confirms.size(), 2u);
    EXPECT_EQ(dialogs->confirms[1], "Erase DB:  ?");
    EXPECT_EQ(form->statusText(2),
              "!Error " + QString::fromStdString(program.path()) + "/ does not exist for deletion");
}

// Typing "BR" matches "bravo" regardless of letter case. Backspace inside the interval shortens
// the prefix to "B" and finds the first entry starting with b, here beta.sqlite3.
TEST_F(Catalogue, TypeToFindSelectsAndOpensAndBackspaceGoesToTheFirst) {
    for (const char* name : {"alpha.sqlite3", "beta.sqlite3", "bravo.sqlite3"}) {
        snapshot(name);
    }
    auto form = open();
    const QString first = form->ListBox1->item(0)->text();
    QString firstB;
    // Finds the first listed name that starts with "b", which is the expected result of the
    // shortened prefix.
    for (const QString& entry : listEntries(*form)) {
        if (firstB.isEmpty() && entry.startsWith("b")) {
            firstB = entry;
        }
    }
    QTest::keyClicks(form->ListBox1, "BR");
    EXPECT_EQ(form->GetSelectedName(), "bravo.sqlite3");
    EXPECT_EQ(form->statusText(2), rootOf("bravo.sqlite3"));
    EXPECT_EQ(titles(*form), all("bravo.sqlite3"));
    // Backspace within the interval shortens the prefix and searches again.
    QTest::keyClick(form->ListBox1, Qt::Key_Backspace);
    EXPECT_EQ(form->GetSelectedName(), firstB);
    // After a pause the prefix starts empty: Backspace selects and opens the first entry and
    // does not go back.
    QTest::qWait(SnapshotList::kTypeToFindMs + 50);
    // The two targets must differ, or the second Backspace would prove nothing.
    ASSERT_NE(first, firstB);
    QTest::keyClick(form->ListBox1, Qt::Key_Backspace);
    EXPECT_EQ(form->GetSelectedName(), first);
    EXPECT_EQ(titles(*form), all(first));
    // Another snapshot: its history starts afresh and takes the click's two pushes.
    EXPECT_EQ(form->history().entries(), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(form->CurrentID(), 1);
}

// Runs as an unprivileged user: as root every erase succeeds. The test re-runs itself in a
// child process that has dropped its rights.
TEST_F(Catalogue, EraseThatFailsKeepsTheEntryAndSaysWhy) {
    // The variable is set only in the child process started below. When it is set, this run goes
    // straight to the unprivileged check on the parent's folder.
    const char* folderFromParent = std::getenv("TARNWICK_LOCKED_FOLDER");
    if (folderFromParent == nullptr) {
        snapshot("locked.sqlite3");
        // With the folder at 0555, its entries cannot be removed by anyone but root, so erasing
        // locked.sqlite3 must fail.
        ASSERT_EQ(::chmod(program.path().c_str(), 0555), 0);
        ASSERT_EQ(::chmod(trees.path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod((program / "locked.sqlite3").c_str(), 0644), 0);
        // As root, the test forks. The child sets the variable, drops its rights and execs this
        // same test through a gtest filter; exit code 91 marks a failed exec. A run that is not
        // root skips this and checks in-process.
        if (::getuid() == 0) {
            pid_t pid = ::fork();
            if (pid == 0) {
                ::setenv("TARNWICK_LOCKED_FOLDER", program.path().c_str(), 1);
                dropToNobody();
                const char* argv[] = {
                    "window_tests",
                    "--gtest_filter=Catalogue.EraseThatFailsKeepsTheEntryAndSaysWhy", nullptr};
                ::execv("/proc/self/exe", const_cast<char**>(argv));
                ::_exit(91);
            }
            // Waits for the child, then gives the folder write permission back so it can be
            // cleaned up, and requires exit code 0 and the file still present.
            int status = 0;
            ::waitpid(pid, &status, 0);
            ::chmod(program.path().c_str(), 0755);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged run failed";
            EXPECT_TRUE(fileExists(program / "locked.sqlite3"));
            return;
        }
    }
    // The folder is the parent's when run as the child, and this test's own otherwise.
    const std::string folder = folderFromParent != nullptr ? folderFromParent : program.path();
    TForm1 form(folder + "/", std::make_unique<FakeDialogs>(dialogs));
    ASSERT_EQ(form.ListBox1->count(), 1);
    // The size and file-count fields and the row count are kept, to show that a failed erase
    // leaves the open snapshot shown as it was.
    const QString size = form.statusText(0);
    const QString files = form.statusText(1);
    const int rows = form.DataSource1->rowCount();
    ASSERT_GT(rows, 0);
    pressDelete(form);
    EXPECT_TRUE(fileExists(folder + "/locked.sqlite3"));
    EXPECT_EQ(form.ListBox1->count(), 1);
    EXPECT_TRUE(form.ListBox1->item(0)->isSelected());
    EXPECT_EQ(form.statusText(2), QString::fromStdString("!Error " + folder +
                                                         "/locked.sqlite3 could not be erased: "
                                                         "Permission denied"));
    // The snapshot still exists and stays on screen: the grid and the charts agree with the
    // figures of fields 0 and 1.
    EXPECT_EQ(form.statusText(0), size);
    EXPECT_EQ(form.statusText(1), files);
    EXPECT_EQ(form.DataSource1->rowCount(), rows);
    // Each grid row has one chart slice.
    EXPECT_EQ(form.DBChart1->sliceCount(), rows);
    EXPECT_EQ(form.CurrentID(), 1);
    // The shown folder is still the root, id 1, of the snapshot that could not be erased.
    EXPECT_EQ(form.shownFolder().id(), 1);
    ::chmod(program.path().c_str(), 0755);
}

// The listing rule, without a window: which names count as snapshots.
TEST(SnapshotCatalogueRule, OnlySnapshotNamesOtherThanTheTemplateCount) {
    // Each case pairs a file name with whether the catalogue lists it.
    struct Case {
        const char* name;
        bool counts;
    };
    // The extension is matched without regard to case. ".sqlite3" with an empty stem counts. A
    // trailing space, a missing dot or a trailing ".bak" does not count, and the template is
    // excluded in any case spelling.
    const Case cases[] = {
        {"2024-05-01 10-00-00.sqlite3", true},
        {"any name.SQLITE3", true},
        {"x.SqLiTe3", true},
        {".sqlite3", true},
        {"Tarnwick.empty.sqlite3", false},
        {"TARNWICK.EMPTY.SQLITE3", false},
        {"backup.sqlite3.bak", false},
        {"x.sqlite", false},
        {"x.sqlite3 ", false},
        {"sqlite3", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnapshotCatalogue::isSnapshotFileName(c.name), c.counts) << c.name;
    }
}

// Timed names are ordered by time, then by the number in parentheses: no number first, then 9
// before 10, compared as numbers. Untimed names follow by bytes, so "B" (0x42) comes before "a"
// (0x61) before "b" (0x62). "z" (0x7A) comes before the name whose first byte is 0xC3.
TEST(SnapshotCatalogueRule, NamesListByScanTimeThenSuffixThenOtherNamesByBytes) {
    // Each case: the names as a folder might hand them out, and the catalogue's order.
    struct Case {
        std::vector<std::string> given;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {{"2024-05-01 10-00-14 (2).sqlite3", "2024-05-01 10-00-14.sqlite3"},
         {"2024-05-01 10-00-14.sqlite3", "2024-05-01 10-00-14 (2).sqlite3"}},
        // By the number, not its text: (10) after (9).
        {{"2024-05-01 10-00-14 (10).sqlite3", "2024-05-01 10-00-14 (9).sqlite3"},
         {"2024-05-01 10-00-14 (9).sqlite3", "2024-05-01 10-00-14 (10).sqlite3"}},
        {{"2025-01-01 00-00-00.sqlite3", "2024-12-31 23-59-59.SQLITE3"},
         {"2024-12-31 23-59-59.SQLITE3", "2025-01-01 00-00-00.sqlite3"}},
        // Names without a time come after every timed one, by their bytes.
        {{"b.sqlite3", "2030-01-01 00-00-00.sqlite3", "B.sqlite3", "a.sqlite3",
          "2020-01-01 00-00-00.sqlite3"},
         {"2020-01-01 00-00-00.sqlite3", "2030-01-01 00-00-00.sqlite3", "B.sqlite3", "a.sqlite3",
          "b.sqlite3"}},
        {{"2024-05-01 10-00-14 (recovered).sqlite3", "2024-05-01 10-00-14.sqlite3"},
         {"2024-05-01 10-00-14 (recovered).sqlite3", "2024-05-01 10-00-14.sqlite3"}},
        {{"\xc3\xa9.sqlite3", "z.sqlite3"}, {"z.sqlite3", "\xc3\xa9.sqlite3"}},
    };
    for (const Case& c : cases) {
        TempDir folder;
        for (const std::string& name : c.given) {
            writeFile(folder / name, "");
        }
        // Each case gets a fresh folder, so the files of one case do not show up in the next.
        SnapshotCatalogue catalogue(folder.path() + "/");
        catalogue.refresh();
        std::vector<std::string> names;
        for (std::size_t i = 0; i < catalogue.size(); ++i) {
            names.push_back(catalogue.name(i));
        }
        EXPECT_EQ(names, c.listed) << c.given.front();
        // A name that appears later goes to the same place.
        SnapshotCatalogue grown(folder.path() + "/");
        // Inserting the names one at a time, in reverse order, must give the same paths as a full
        // refresh. This shows that insert places each name by the same ordering.
        for (auto name = c.given.rbegin(); name != c.given.rend(); ++name) {
            grown.insert(*name);
        }
        EXPECT_EQ(grown.paths(), catalogue.paths()) << c.given.front();
    }
}

// Entries keep their positions: add appends at the end even when the name is timed, rename keeps
// the index, and remove shifts later entries down by one.
TEST(SnapshotCatalogueRule, EntriesKeepTheirPlacesThroughAddRemoveAndRename) {
    TempDir folder;
    writeFile(folder / "b.sqlite3", "");
    writeFile(folder / "Tarnwick.empty.sqlite3", "");
    writeFile(folder / "notes.txt", "");
    makeFolder(folder / "dir.sqlite3");
    writeFile(folder / "a.sqlite3", "");
    SnapshotCatalogue catalogue(folder.path() + "/");
    catalogue.refresh();
    // Folders and other files left out.
    const std::vector<std::string> listed = {"a.sqlite3", "b.sqlite3"};
    ASSERT_EQ(catalogue.size(), 2u);
    EXPECT_EQ(catalogue.name(0), listed[0]);
    EXPECT_EQ(catalogue.name(1), listed[1]);
    // A window scan's snapshot goes at the end.
    EXPECT_EQ(catalogue.add("2024-05-01 10-00-00 (2).sqlite3"), 2u);
    EXPECT_EQ(catalogue.path(2), folder.path() + "/2024-05-01 10-00-00 (2).sqlite3");
    ASSERT_TRUE(catalogue.stamp(2));
    // The stamp's sequence comes from the "(2)" in the name. "a.sqlite3" carries no time, so
    // stamp(0) is empty.
    EXPECT_EQ(catalogue.stamp(2)->sequence, 2);
    EXPECT_FALSE(catalogue.stamp(0));
    catalogue.rename(2, "2024-05-01 10-00-00 (recovered).sqlite3");
    EXPECT_EQ(catalogue.findPath(folder.path() + "/2024-05-01 10-00-00 (recovered).sqlite3"),
              std::optional<std::size_t>(2));
    catalogue.remove(0);
    EXPECT_EQ(catalogue.paths(), (std::vector<std::string>{
                                     folder.path() + "/" + listed[1],
                                     folder.path() + "/2024-05-01 10-00-00 (recovered).sqlite3"}));
    EXPECT_FALSE(catalogue.find(listed[0]));
    // findPath matches full paths only, so the same name in another folder is not found.
    EXPECT_FALSE(catalogue.findPath("/elsewhere/" + listed[1]));
}

// The open snapshot's root comes first, and entries whose root is unknown come last. Each label is
// the time with colons, or the file name when there is none, then the root and any marks, joined
// by a middle dot with two spaces on each side. The marks are "incomplete" when complete is false
// and "other options" when the options differ from the open snapshot's.
TEST(ComparisonChoicesRule, ByRootTheOpenOnesFirstThenNewestFirstWithMarks) {
    auto facts = [](const char* name, std::optional<std::string> root,
                    std::optional<bool> complete = true,
                    std::optional<std::string> options = std::string()) {
        // Every choice gets a path under /s/ and the stamp parsed from its name. complete defaults
        // to true and options to an empty string, the same as the open snapshot.
        return ChoiceFacts{std::string("/s/") + name, parseSnapshotName(name), std::move(root),
                           complete, std::move(options)};
    };
    const std::vector<ChoiceFacts> choices = {
        facts("2024-01-01 00-00-00.sqlite3", "/home"),
        facts("2024-03-01 00-00-00.sqlite3", "/srv"),
        facts("plain.sqlite3", "/home/"),
        facts("2024-02-01 00-00-00 (2).sqlite3", "/home", false),
        facts("2024-02-01 00-00-00.sqlite3", "/home", true, "--exclude media"),
        facts("2024-05-01 00-00-00.sqlite3", std::nullopt),
        facts("2024-04-01 00-00-00.sqlite3", "/data"),
    };
    const ChoiceFacts open = facts("2024-06-01 00-00-00.sqlite3", "/home");
    std::vector<std::string> lines;
    for (std::size_t i : choiceOrder(choices, open.root)) {
        lines.push_back(choiceLabel(choices[i], open));
    }
    const std::string dot = "  \u00b7  ";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "2024-02-01 00:00:00" + dot + "/home" + dot + "incomplete",
                         "2024-02-01 00:00:00" + dot + "/home" + dot + "other options",
                         "2024-01-01 00:00:00" + dot + "/home",
                         "plain.sqlite3" + dot + "/home/",
                         "2024-04-01 00:00:00" + dot + "/data",
                         "2024-03-01 00:00:00" + dot + "/srv",
                         "2024-05-01 00:00:00" + dot + "(folder unknown)",
                     }));
}

// A refresh that cannot list the folder throws SystemError and leaves the catalogue empty, even
// though an entry was added before.
TEST(SnapshotCatalogueRule, AFolderThatCannotBeListedLeavesItEmptyAndSaysWhy) {
    TempDir folder;
    SnapshotCatalogue catalogue(folder.path() + "/missing/");
    catalogue.add("x.sqlite3");
    EXPECT_THROW(catalogue.refresh(), SystemError);
    EXPECT_TRUE(catalogue.empty());
}

// A name with a time supplies the stamp itself. Otherwise the stamp comes from the snapshot's own
// record of when its scan started. A file that is not a database, or does not exist, gives no
// stamp and no exception.
TEST_F(Catalogue, TheScanTimeComesFromTheNameElseFromTheSnapshotsInformation) {
    installTemplate(program);
    makeFolder(trees / "R");
    writeFile(trees / "R/f", "x");
    // A plain name: the scan's own record of its start.
    const std::string plain = makeSnapshot(program, "plain.sqlite3", trees / "R");
    const std::optional<std::string> started = readSnapshotInfo(plain).started;
    ASSERT_TRUE(started);
    // Keeps the first 19 characters of the start time and puts a space at index 10, giving the
    // same form as text(), such as "2020-02-03 04:05:06".
    std::string expected = started->substr(0, 19);
    expected[10] = ' ';
    const std::optional<SnapshotStamp> fromInfo = snapshotScanStamp(plain);
    ASSERT_TRUE(fromInfo);
    EXPECT_EQ(fromInfo->text(), expected);
    // The name's time wins where it has one.
    const std::string named = makeSnapshot(program, "2020-02-03 04-05-06 (2).sqlite3", trees / "R");
    const std::optional<SnapshotStamp> fromName = snapshotScanStamp(named);
    ASSERT_TRUE(fromName);
    EXPECT_EQ(fromName->text(), "2020-02-03 04:05:06");
    // The "(2)" in the name becomes sequence 2.
    EXPECT_EQ(fromName->sequence, 2);
    // Neither: nothing, and no exception.
    writeFile(program / "text.sqlite3", "not a database");
    EXPECT_FALSE(snapshotScanStamp(program / "text.sqlite3"));
    EXPECT_FALSE(snapshotScanStamp(program / "missing.sqlite3"));
}

} // namespace
