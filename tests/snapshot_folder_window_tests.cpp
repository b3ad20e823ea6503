// The snapshot list following its folder while the window runs, and opening a snapshot from
// anywhere (at start and with Ctrl+O).
#include "WindowFixture.h"

#include "ui/SnapshotFolderWatch.h"

#include <QProcess>
#include <QStatusBar>

#include <filesystem>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Fixture with two folders: program, which the window lists and follows, and elsewhere, a separate
// temporary folder whose snapshots reach the list only when another process copies them in.
class FolderFollowing : public WindowTest {
protected:
    // snapshotOf builds the tree under trees/root at most once, a folder sub and a file holding 3
    // bytes, so every snapshot of the same root has the same content; it returns the path that
    // makeSnapshot gives back.
    std::string snapshotOf(const TempDir& where, const std::string& name, const std::string& root) {
        const std::string tree = trees / root;
        // On the second call for a root, the tree is already there and is reused as it is, so two
        // snapshots of R show the same two children.
        if (!std::filesystem::exists(tree)) {
            makeFolder(tree + "/sub");
            writeFile(tree + "/file", "123");
        }
        return makeSnapshot(where, name, tree);
    }
    // Runs a command as another program would, to its end.
    static void run(const QString& program, const QStringList& arguments) {
        // QProcess starts the program without a shell, so a file name with spaces stays one
        // argument; the fatal asserts end only this helper, not the calling test.
        QProcess process;
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForFinished(10000));
        ASSERT_EQ(process.exitCode(), 0);
    }
    // Lets the window's events run until done holds; the bound only keeps a broken build
    // from hanging.
    static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }
    // The three chart titles are gathered so that one comparison checks that all of them follow
    // the opened file.
    static std::vector<QString> titles(const TForm1& form) {
        return {form.DBChart1->title(), form.DBChart2->title(), form.DBChart3->title()};
    }
    // Returns -1 when no row or more than one row is selected; the tests use -1 to mean that the
    // open file has no entry in the list.
    static int selectedRow(const TForm1& form) {
        const auto selected = form.ListBox1->selectedItems();
        return selected.size() == 1 ? form.ListBox1->row(selected[0]) : -1;
    }
    // Snapshots made here stay outside the followed folder until they are copied into it.
    TempDir elsewhere;
};

TEST_F(FolderFollowing, SnapshotsWrittenAndErasedByOthersComeAndGoWithoutChangingTheSelection) {
    installTemplate(program);
    // The window starts with two entries, 2020 at row 0 and 2022 at row 1; the 2021 and 2023 files
    // wait elsewhere and are copied in later.
    snapshotOf(program, "2020-01-01 00-00-00.sqlite3", "R");
    snapshotOf(program, "2022-01-01 00-00-00.sqlite3", "R");
    const std::string later = snapshotOf(elsewhere, "2021-01-01 00-00-00.sqlite3", "R");
    snapshotOf(elsewhere, "2023-01-01 00-00-00.sqlite3", "R");
    auto form = open();
    int clicks = 0;
    // Counts only user clicks; every change the folder causes must select from code, so the count
    // has to stay 0 throughout.
    QObject::connect(form->ListBox1, &SnapshotList::userClicked, [&] { ++clicks; });
    // Selects row 1 (2022) from code, then calls the click handler directly so that 2022 is
    // opened; the state recorded on the next lines is then compared after each change.
    form->ListBox1->selectFromCode(1);
    form->ListBox1Click(form->ListBox1);
    const std::string open = form->TarnwickConnection.database();
    const QString status = form->statusText(2);
    const auto history = form->history().entries();

    // Another program's scan lands in the middle of the order, and one at its end.
    run("cp", {QString::fromStdString(later), QString::fromStdString(program.path())});
    run("cp", {QString::fromStdString(elsewhere / "2023-01-01 00-00-00.sqlite3"),
               QString::fromStdString(program.path())});
    // Entries arrive asynchronously after the watch settles, so the test waits on the count rather
    // than checking straight away.
    ASSERT_TRUE(waitFor([&] { return form->ListBox1->count() == 4; }));
    EXPECT_EQ(listEntries(*form),
              (std::vector<QString>{"2020-01-01 00-00-00.sqlite3", "2021-01-01 00-00-00.sqlite3",
                                    "2022-01-01 00-00-00.sqlite3", "2023-01-01 00-00-00.sqlite3"}));
    // 2021 sorts before 2022, so the selection moves from row 1 to row 2: the list keeps the same
    // file selected, not the same row.
    EXPECT_EQ(selectedRow(*form), 2);
    EXPECT_EQ(form->ListBox1->selectedFileName(), "2022-01-01 00-00-00.sqlite3");
    EXPECT_EQ(form->TarnwickConnection.database(), open);
    EXPECT_EQ(form->statusText(2), status);
    EXPECT_EQ(form->history().entries(), history);
    EXPECT_EQ(clicks, 0);

    // A file manager erases one.
    run("rm", {QString::fromStdString(program / "2020-01-01 00-00-00.sqlite3")});
    // With 2020 gone, 2022 moves back to row 1, and neither the connection nor the click count
    // changes.
    ASSERT_TRUE(waitFor([&] { return form->ListBox1->count() == 3; }));
    EXPECT_EQ(listEntries(*form),
              (std::vector<QString>{"2021-01-01 00-00-00.sqlite3", "2022-01-01 00-00-00.sqlite3",
                                    "2023-01-01 00-00-00.sqlite3"}));
    EXPECT_EQ(form->ListBox1->selectedFileName(), "2022-01-01 00-00-00.sqlite3");
    EXPECT_EQ(form->TarnwickConnection.database(), open);
    EXPECT_EQ(clicks, 0);

    // The open one goes with another: its entry stays, and a click on it says it is missing.
    run("rm", {QString::fromStdString(program / "2022-01-01 00-00-00.sqlite3"),
               QString::fromStdString(program / "2023-01-01 00-00-00.sqlite3")});
    // Only 2021 is left on disk, yet the count is 2, because the open 2022 keeps its entry while
    // 2023 goes.
    ASSERT_TRUE(waitFor([&] { return form->ListBox1->count() == 2; }));
    EXPECT_EQ(listEntries(*form),
              (std::vector<QString>{"2021-01-01 00-00-00.sqlite3", "2022-01-01 00-00-00.sqlite3"}));
    EXPECT_EQ(form->ListBox1->selectedFileName(), "2022-01-01 00-00-00.sqlite3");
    // Emitting the signal stands for a user click on the entry whose file is gone.
    emit form->ListBox1->userClicked();
    EXPECT_EQ(form->statusText(2), "!Error " + QString::fromStdString(program.path()) +
                                       "/2022-01-01 00-00-00.sqlite3 does not exist");
    // The missing file is reported only in status slot 2; no error dialog is raised.
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(FolderFollowing, ASnapshotBeingWrittenAppearsOnce) {
    installTemplate(program);
    snapshotOf(program, "2020-01-01 00-00-00.sqlite3", "R");
    auto form = open();
    // As a scan makes it: the template copied, then written in many steps.
    const std::string path = program / "2024-01-01 00-00-00.sqlite3";
    // The template is copied by another process, then scanTree fills it in this process, so the
    // watch sees the new file change many times while it grows.
    run("cp", {QString::fromStdString(TEMPLATE_DB), QString::fromStdString(path)});
    ScanObserver quiet;
    ScanOutcome outcome;
    makeFolder(trees / "T");
    // Fifty files give the scan enough rows to write in several steps.
    for (int i = 0; i < 50; ++i) {
        writeFile(trees / ("T/f" + std::to_string(i)), "x");
    }
    scanTree(path, trees / "T", quiet, outcome);
    // The wait accepts two or more entries, so a duplicate cannot make it time out; the exact list
    // is checked below.
    ASSERT_TRUE(waitFor([&] { return form->ListBox1->count() >= 2; }));
    // Whatever else the folder reports, no second entry comes.
    run("touch", {QString::fromStdString(program / "other.txt")});
    // Waiting two settle periods lets any pending update run before the final check.
    QTest::qWait(2 * SnapshotFolderWatch::kSettleMs);
    EXPECT_EQ(listEntries(*form),
              (std::vector<QString>{"2020-01-01 00-00-00.sqlite3", "2024-01-01 00-00-00.sqlite3"}));
}

TEST_F(FolderFollowing, AFileGivenAtStartOpensInPlaceOfTheFirstEntry) {
    installTemplate(program);
    snapshotOf(program, "2020-01-01 00-00-00.sqlite3", "R");
    const std::string listed = snapshotOf(program, "2021-01-01 00-00-00.sqlite3", "R");
    const std::string outside = snapshotOf(elsewhere, "copied.sqlite3", "R");
    writeFile(elsewhere / "notes.sqlite3", "not a database");
    struct Case {
        std::string given;
        std::string opened; // the connection's file
        int selected;       // the list's selected row
        QString title;      // the charts' title
        bool error;
    };
    const QString listedName = "2021-01-01 00-00-00.sqlite3";
    // Four start-up files: one listed (row 1 selected), one outside (no row selected, the title is
    // its full path), one that is no database, and one that does not exist; the last two fall back
    // to the list's first entry.
    const Case cases[] = {
        {listed, listed, 1, listedName, false},
        {outside, outside, -1, QString::fromStdString(outside), false},
        // A file that is no snapshot: the error box, then the list's first entry.
        {elsewhere / "notes.sqlite3", program / "2020-01-01 00-00-00.sqlite3", 0,
         "2020-01-01 00-00-00.sqlite3", true},
        {elsewhere / "missing.sqlite3", program / "2020-01-01 00-00-00.sqlite3", 0,
         "2020-01-01 00-00-00.sqlite3", true},
    };
    for (const Case& c : cases) {
        // The fake dialogs object is shared across iterations, so its errors are cleared for each
        // case to count only that case's errors.
        dialogs->errors.clear();
        // The window is built directly instead of with open() so that the file given at start can
        // be passed as the last argument; the folder path ends with a slash.
        TForm1 form(program.path() + "/", program / "Tarnwick.empty.sqlite3",
                    std::make_unique<FakeDialogs>(dialogs), c.given);
        form.show();
        // Lets the start-up work the window queued run before the checks.
        QCoreApplication::processEvents();
        EXPECT_EQ(form.TarnwickConnection.database(), c.opened) << c.given;
        EXPECT_EQ(selectedRow(form), c.selected) << c.given;
        EXPECT_EQ(titles(form), (std::vector<QString>{c.title, c.title, c.title})) << c.given;
        // Every snapshot here was made from root R, so even the fallback cases show trees/R in
        // status slot 2.
        EXPECT_EQ(form.statusText(2), QString::fromStdString(trees / "R")) << c.given;
        EXPECT_EQ(dialogs->errors.size(), c.error ? 1u : 0u) << c.given;
        // An outside snapshot is not added to the list.
        EXPECT_EQ(form.ListBox1->count(), 2) << c.given;
    }
}

TEST_F(FolderFollowing, CtrlOOpensASnapshotFromAnywhereAndNoSnapshotKeepsTheWindow) {
    installTemplate(program);
    snapshotOf(program, "2020-01-01 00-00-00.sqlite3", "R");
    snapshotOf(program, "2021-01-01 00-00-00.sqlite3", "R");
    const std::string outside = snapshotOf(elsewhere, "2022-01-01 00-00-00.sqlite3", "R");
    writeFile(elsewhere / "text.sqlite3", "not a database");
    auto form = open();
    // The window is activated and focused so that the Ctrl+O key click reaches its shortcut.
    form->activateWindow();
    form->setFocus();

    // The fake picker will return this text file, which the window must refuse.
    dialogs->snapshot = QString::fromStdString(elsewhere / "text.sqlite3");
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
    // The picker was offered once, starting in the program folder with a trailing slash.
    ASSERT_EQ(dialogs->snapshotPickerFolders.size(), 1u);
    EXPECT_EQ(dialogs->snapshotPickerFolders[0], QString::fromStdString(program.path() + "/"));
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_TRUE(dialogs->errors[0].second.contains("is not a snapshot"));
    // Still the first entry, still usable.
    EXPECT_EQ(form->TarnwickConnection.database(), program / "2020-01-01 00-00-00.sqlite3");
    EXPECT_TRUE(form->TarnwickConnection.connected());
    EXPECT_EQ(form->ListBox1->selectedFileName(), "2020-01-01 00-00-00.sqlite3");
    // Tree R has two children, sub and file, so the data source still shows 2 rows from the first
    // snapshot.
    EXPECT_EQ(form->DataSource1->rowCount(), 2);

    dialogs->snapshot = QString::fromStdString(outside);
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(form->TarnwickConnection.database(), outside);
    EXPECT_EQ(titles(*form), (std::vector<QString>(3, QString::fromStdString(outside))));
    // The outside file opens with no entry selected, and the list keeps its 2 entries.
    EXPECT_EQ(selectedRow(*form), -1);
    EXPECT_EQ(form->ListBox1->count(), 2);
    // The outside snapshot was also made from R, so it too shows 2 rows.
    EXPECT_EQ(form->DataSource1->rowCount(), 2);
    // Delete erases only what the list holds: with no entry selected, nothing.
    form->ListBox1->setFocus();
    // With no entry selected, Delete has nothing to erase, and the outside file and its connection
    // stay.
    QTest::keyClick(form->ListBox1, Qt::Key_Delete);
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_EQ(form->TarnwickConnection.database(), outside);

    // Cancelled: nothing changes.
    dialogs->snapshot.reset();
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(form->TarnwickConnection.database(), outside);
    // Three Ctrl+O presses so far, so three picker calls: the picker is offered even when it is
    // then cancelled.
    EXPECT_EQ(dialogs->snapshotPickerFolders.size(), 3u);
}

} // namespace

namespace {

// A scan whose rows were saved again under another name: the folder may show that file
// before the scan renames its entry; the list holds it once.
TEST(SnapshotListFollowing, ARecoveredFileListedBeforeTheRenameIsListedOnce) {
    TempDir folder;
    // An empty file is enough for an entry; the list looks only at names here.
    writeFile(folder / "2024-01-01 00-00-00.sqlite3", "");
    SnapshotList list;
    list.showFolder(folder.path() + "/");
    // The scan's entry is added by code before its file exists, and that row is then selected.
    const int row = list.appendSnapshot("2024-05-01 10-00-00.sqlite3");
    list.selectFromCode(row);
    writeFile(folder / "2024-05-01 10-00-00 (recovered).sqlite3", "");
    // After the rescan the count is 3: the 2024-01-01 file, the scan's entry, and the recovered
    // file seen on disk.
    list.followFolder();
    ASSERT_EQ(list.count(), 3);
    // Renaming the scan's entry to the recovered name must merge it with the entry already listed
    // under that name, leaving 2.
    list.renameSnapshot(list.currentRow(), "2024-05-01 10-00-00 (recovered).sqlite3");
    std::vector<std::string> names;
    // The catalogue and the visible item texts are checked in the same order, so the two cannot
    // drift apart.
    for (std::size_t i = 0; i < list.catalogue().size(); ++i) {
        names.push_back(list.catalogue().name(i));
        EXPECT_EQ(list.item(static_cast<int>(i))->text().toStdString(), names.back());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"2024-01-01 00-00-00.sqlite3",
                                               "2024-05-01 10-00-00 (recovered).sqlite3"}));
    EXPECT_EQ(list.selectedFileName(), "2024-05-01 10-00-00 (recovered).sqlite3");
}

} // namespace
