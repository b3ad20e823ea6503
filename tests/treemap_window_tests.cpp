// The Treemap tab in the real window: it follows the shown folder, goes down on a
// double-click and back on a right press, and selects the grid's row on a click.
#include "WindowFixture.h"

#include "browse/TreemapWidget.h"
#include "ui/TreemapTab.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QTabWidget>
#include <QTimer>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

class TreemapWindow : public WindowTest {
protected:
    void SetUp() override {
        // Builds R with A/B/big.iso (3 MiB), A/small.txt (20000 bytes), C/c.bin (2 MiB), loose.dat
        // (1 MiB) and an empty E, then takes one snapshot of it; the size checks below expect the
        // sparse files' full apparent sizes, so apparent sizes are switched on before any test
        // reads a map.
        root = trees / "R";
        makeFolder(root + "/A/B");
        makeSparseFile(root + "/A/B/big.iso", 3 << 20);
        writeFile(root + "/A/small.txt", std::string(20000, 'a'));
        makeFolder(root + "/C");
        makeSparseFile(root + "/C/c.bin", 2 << 20);
        makeSparseFile(root + "/loose.dat", 1 << 20);
        makeFolder(root + "/E");
        makeSnapshot(program, "2020-01-01 00-00-00.sqlite3", root);
        form = open();
        showApparentSizes(*form);
        // Gives the window a fixed size and lets the events run, so the map has a canvas to lay
        // tiles out on before a test starts.
        form->resize(900, 700);
        QApplication::processEvents();
    }

    TreemapWidget* map() const { return form->Treemap; }
    void showTab() const { form->PageControl1->setCurrentWidget(form->TreemapSheet); }

    // Waits until the map of entry id is on screen.
    bool mapOf(std::int64_t id) const {
        // Succeeds only once loading has ended, a tree exists and its root node (index 0) is the
        // wanted entry, polling for up to 5000 ms; a result for another folder does not count.
        return QTest::qWaitFor(
            [&] { return !map()->isLoading() && map()->tree() && map()->tree()->node(0).id == id; },
            5000);
    }

    // The id of the entry at path below the map's folder.
    std::int64_t idAt(const std::string& path) const {
        // Starts at index 1 because node 0 is the shown folder itself; with no tree, or no node at
        // that relative path, the answer is -1.
        const TreemapTree* tree = map()->tree();
        for (std::uint32_t i = 1; tree != nullptr && i < tree->size(); ++i) {
            if (tree->relativePath(i) == path) {
                return tree->node(i).id;
            }
        }
        return -1;
    }

    static void doubleClick(QWidget* widget, QPoint point) {
        // Sends press, release, double-click and release in the same order a real double-click
        // produces, then runs the queued events so any navigation it starts has happened before
        // the caller checks.
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, point);
        QApplication::processEvents();
    }

    // The record index of the grid's selected row, or -1.
    int selectedRecord() const {
        const QModelIndexList rows = form->cxGrid1->selectionModel()->selectedRows();
        // The view may be sorted, so the selected row is mapped back to its source row; this keeps
        // the record index the same whatever column the grid is sorted by.
        return rows.isEmpty() ? -1 : form->cxGrid1DBTableView1->mapToSource(rows.first()).row();
    }

    std::string root;
    std::unique_ptr<TForm1> form;
};

TEST_F(TreemapWindow, TabComesRightAfterTheThreeCharts) {
    ASSERT_GE(form->PageControl1->count(), 4); // the Changes page comes after it
    EXPECT_EQ(form->PageControl1->tabText(0), "By Size");
    EXPECT_EQ(form->PageControl1->tabText(1), "By Files Count");
    EXPECT_EQ(form->PageControl1->tabText(2), "By Path Count");
    EXPECT_EQ(form->PageControl1->tabText(3), "Treemap");
    EXPECT_EQ(form->PageControl1->widget(3), form->TreemapSheet);
    // The Treemap page is added without becoming the current page.
    EXPECT_EQ(form->PageControl1->currentIndex(), 0) << "the first chart stays the start page";
}

TEST_F(TreemapWindow, FollowsTheShownFolderThroughShowBackAndTheList) {
    showTab();
    // Entry id 1 is the scanned root R.
    ASSERT_TRUE(mapOf(1));
    // The whole subtree: R, A, B, big.iso, small.txt, C, c.bin, loose.dat, E.
    EXPECT_EQ(map()->tree()->size(), 9u);
    // 3145728 + 20000 + 2097152 + 1048576 = 6311456 bytes: every file below R, with E adding
    // nothing.
    EXPECT_EQ(map()->tree()->node(0).size, double((3 << 20) + 20000 + (2 << 20) + (1 << 20)));
    const std::int64_t a = idOf(*form, "A");

    form->ShowFolder(true, a);
    ASSERT_TRUE(mapOf(a));
    // Below A: A, B, big.iso and small.txt.
    EXPECT_EQ(map()->tree()->size(), 4u);
    EXPECT_EQ(idAt("B/big.iso") > 0, true);

    form->GoBack();
    ASSERT_TRUE(mapOf(1));

    form->ShowFolder(true, a);
    ASSERT_TRUE(mapOf(a));
    // The list's first item is the snapshot; clicking it shows the snapshot's root again.
    const QRect item = form->ListBox1->visualItemRect(form->ListBox1->item(0));
    QTest::mouseClick(form->ListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    ASSERT_TRUE(mapOf(1));
    EXPECT_EQ(form->CurrentID(), 1);
}

TEST_F(TreemapWindow, ANewerFolderDropsTheOlderOnesMap) {
    showTab();
    ASSERT_TRUE(mapOf(1));
    std::vector<std::int64_t> shown;
    // Records the root of every map that is handed out, to show whether A's map was ever
    // delivered.
    QObject::connect(map(), &TreemapWidget::mapReady,
                     [&] { shown.push_back(map()->tree()->node(0).id); });
    const std::int64_t a = idOf(*form, "A");
    const std::int64_t c = idOf(*form, "C");
    form->ShowFolder(true, a);
    // C is asked for before A's map can be ready, so A's read has to be dropped.
    form->ShowFolder(true, c);
    ASSERT_TRUE(mapOf(c));
    // Gives a late result for A time to arrive before the list of delivered maps is checked.
    QTest::qWait(100);
    EXPECT_EQ(shown, std::vector<std::int64_t>{c}) << "A's map never reaches the screen";
}

TEST_F(TreemapWindow, ReadsOnlyWhileItsTabIsShown) {
    const std::int64_t a = idOf(*form, "A");
    // The tab is not shown, so the map takes the new folder id but must not read it.
    form->ShowFolder(true, a);
    EXPECT_EQ(map()->folderId(), a);
    QTest::qWait(150);
    EXPECT_TRUE(map()->isLoading());
    EXPECT_EQ(map()->tree(), nullptr) << "nothing read behind another page";
    showTab();
    ASSERT_TRUE(mapOf(a));
    // With nothing else holding the snapshot, the map reads it whole rather than in slices.
    EXPECT_FALSE(map()->readInSlices()) << "a snapshot only read is read on the map's thread";
}

TEST_F(TreemapWindow, DoubleClickGoesDownToTheTopmostFolder) {
    showTab();
    ASSERT_TRUE(mapOf(1));
    const std::int64_t a = idOf(*form, "A");
    // big.iso sits two folders down, in A/B.
    const std::int64_t big = idAt("A/B/big.iso");
    const QPoint bigPoint = map()->pointOf(big);
    ASSERT_NE(bigPoint, QPoint(-1, -1));
    EXPECT_EQ(map()->entryAt(bigPoint), big);

    doubleClick(map(), bigPoint);
    // A double-click goes to A, the folder directly below the shown one that holds the tile, not
    // to B; history then holds the two steps 0 and 1.
    EXPECT_EQ(form->CurrentID(), a);
    EXPECT_EQ(form->history().entries(), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(form->statusText(2), QString::fromStdString(root + "/A"));
    ASSERT_TRUE(mapOf(a));

    // A file right in the shown folder has no folder to go down into.
    form->GoBack();
    ASSERT_TRUE(mapOf(1));
    // loose.dat lies directly in R, so there is no folder below R to go into and the history stays
    // at one step.
    const QPoint loose = map()->pointOf(idAt("loose.dat"));
    ASSERT_NE(loose, QPoint(-1, -1));
    doubleClick(map(), loose);
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(form->history().entries(), (std::vector<std::int64_t>{0}));
}

TEST_F(TreemapWindow, RightPressGoesBackOneStep) {
    showTab();
    const std::int64_t a = idOf(*form, "A");
    form->ShowFolder(true, a);
    ASSERT_TRUE(mapOf(a));
    const QPoint middle = map()->canvasRect().center();

    // With a modifier held it is no plain right press: nothing happens.
    QTest::mousePress(map(), Qt::RightButton, Qt::ShiftModifier, middle);
    QTest::mouseRelease(map(), Qt::RightButton, Qt::ShiftModifier, middle);
    EXPECT_EQ(form->CurrentID(), a);

    // A plain right press goes back from A to R and drops A from the history.
    QTest::mousePress(map(), Qt::RightButton, Qt::NoModifier, middle);
    QTest::mouseRelease(map(), Qt::RightButton, Qt::NoModifier, middle);
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(form->history().entries(), (std::vector<std::int64_t>{0}));
    ASSERT_TRUE(mapOf(1));

    // At the bottom of the history a right press changes nothing.
    QTest::mousePress(map(), Qt::RightButton, Qt::NoModifier, middle);
    EXPECT_EQ(form->CurrentID(), 1);
}

TEST_F(TreemapWindow, BackspaceOnTheMapGoesBackOneStep) {
    showTab();
    const std::int64_t a = idOf(*form, "A");
    form->ShowFolder(true, a);
    ASSERT_TRUE(mapOf(a));
    // A click gives the map the focus (for its menu key); Backspace there still goes back.
    QTest::mouseClick(map(), Qt::LeftButton, Qt::NoModifier, map()->canvasRect().center());
    map()->setFocus();
    ASSERT_TRUE(map()->hasFocus() || QApplication::focusWidget() == map());
    QTest::keyClick(map(), Qt::Key_Backspace);
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(form->history().entries(), (std::vector<std::int64_t>{0}));
}

TEST_F(TreemapWindow, ClickSelectsTheTileAndTheGridRowOfItsTopmostEntry) {
    showTab();
    ASSERT_TRUE(mapOf(1));
    const std::int64_t big = idAt("A/B/big.iso");
    // The tile picked is big.iso, but the grid lists only R's children, so the row selected is
    // A's.
    QTest::mouseClick(map(), Qt::LeftButton, Qt::NoModifier, map()->pointOf(big));
    EXPECT_EQ(map()->selectedId(), big);
    EXPECT_EQ(selectedRecord(), recordOf(*form, "A"));
    // A single click selects but leaves the shown folder at R.
    EXPECT_EQ(form->CurrentID(), 1) << "a single click does not go down";

    // Sorted grid: the row is still the right child.
    form->cxGrid1->sortByColumn(TForm1::cxGrid1DBTableView1FILESIZE, Qt::AscendingOrder);
    const std::int64_t loose = idAt("loose.dat");
    QTest::mouseClick(map(), Qt::LeftButton, Qt::NoModifier, map()->pointOf(loose));
    EXPECT_EQ(map()->selectedId(), loose);
    EXPECT_EQ(selectedRecord(), recordOf(*form, "loose.dat"));
}

TEST_F(TreemapWindow, TooltipSaysThePathBelowTheShownFolderAndTheSize) {
    showTab();
    ASSERT_TRUE(mapOf(1));
    // The tooltip gives the path relative to the shown folder and the size in MiB to one decimal:
    // 3 << 20 bytes is 3.0 MiB.
    EXPECT_EQ(map()->toolTipAt(map()->pointOf(idAt("A/B/big.iso"))), "A/B/big.iso\n3.0 MiB");
    EXPECT_EQ(map()->toolTipAt(map()->pointOf(idAt("loose.dat"))), "loose.dat\n1.0 MiB");
    // A point outside the canvas has no entry, so there is no tooltip.
    EXPECT_EQ(map()->toolTipAt(QPoint(-5, -5)), "");
}

TEST_F(TreemapWindow, AnEmptyFolderSaysSoAndAFileFillsTheMap) {
    showTab();
    const std::int64_t empty = idOf(*form, "E");
    form->ShowFolder(true, empty);
    ASSERT_TRUE(mapOf(empty));
    EXPECT_EQ(map()->message(), "Nothing to draw: no bytes below this folder.");
    // With no bytes to draw, the whole canvas stands for the empty folder itself and gives no
    // tooltip.
    EXPECT_EQ(map()->entryAt(map()->canvasRect().center()), empty);
    EXPECT_EQ(map()->toolTipAt(map()->canvasRect().center()), "");

    form->GoBack();
    const std::int64_t loose = idOf(*form, "loose.dat");
    // A file can be shown as the map's folder; it becomes a one-node tree that fills the canvas.
    form->ShowFolder(true, loose);
    ASSERT_TRUE(mapOf(loose));
    EXPECT_TRUE(map()->message().isEmpty());
    EXPECT_EQ(map()->tree()->size(), 1u);
    EXPECT_EQ(map()->entryAt(map()->canvasRect().center()), loose);
    EXPECT_EQ(map()->toolTipAt(map()->canvasRect().center()), "loose.dat\n1.0 MiB");
}

TEST_F(TreemapWindow, ResizingLaysTheMapOutAgain) {
    showTab();
    ASSERT_TRUE(mapOf(1));
    const double before = map()->layout()->bounds.w;
    form->resize(1200, 760);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return map()->layout() != nullptr &&
                   map()->layout()->bounds.w == map()->canvasRect().width() &&
                   map()->layout()->bounds.h == map()->canvasRect().height();
        },
        5000));
    EXPECT_GT(map()->layout()->bounds.w, before);
    EXPECT_EQ(map()->tree()->node(0).id, 1);

    // The selection stays on its entry through a re-layout.
    const std::int64_t big = idAt("A/B/big.iso");
    QTest::mouseClick(map(), Qt::LeftButton, Qt::NoModifier, map()->pointOf(big));
    ASSERT_EQ(map()->selectedId(), big);
    // The second resize lays the map out again; the selected id must survive it.
    form->resize(1000, 700);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return map()->layout()->bounds.w == map()->canvasRect().width(); }, 5000));
    EXPECT_EQ(map()->selectedId(), big);
}

TEST_F(TreemapWindow, SnapshotLockedByTheWindowsScanIsReadThroughItsConnection) {
    installTemplate(program);
    // The scan dialog is answered with R, so the window scans the same tree again into a new
    // snapshot.
    dialogs->folder = QString::fromStdString(root);
    showTab();
    // During the scan the connection that writes the new snapshot holds it locked; the map
    // reads through it.
    bool ran = false;
    // The zero-length timer fires inside the event loop that runs while Button1's scan is going,
    // so the folder is shown while the scan's connection is open.
    QTimer::singleShot(0, form.get(), [&] {
        ran = true;
        ASSERT_TRUE(form->TarnwickConnection.connected());
        form->ShowFolder(true, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return map()->tree() != nullptr; }, 5000));
        // While the scan holds the snapshot, the map reads it in slices through that connection.
        EXPECT_TRUE(map()->readInSlices());
    });
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    ASSERT_TRUE(ran);
    // The list then holds the first snapshot and the one just written.
    ASSERT_EQ(form->ListBox1->count(), 2);
    // After it the file is let go, and the map of the folder opened during the scan reads the
    // whole snapshot on its own.
    EXPECT_EQ(form->TarnwickConnection.mode(), Connection::Mode::ReadOnly);
    sqlite3* db = nullptr;
    const std::string snapshot = form->ListBox1->pathAt(1);
    // Another program reads it alongside, and nothing is left beside it.
    ASSERT_EQ(sqlite3_open_v2(snapshot.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "select count(*) from FILELIST", nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    EXPECT_FALSE(fileExists(snapshot + "-journal"));
    ASSERT_TRUE(mapOf(1));
    // With the scan over, the map reads the whole snapshot itself again, and finds the same nine
    // nodes as the first snapshot.
    EXPECT_FALSE(map()->readInSlices());
    EXPECT_EQ(map()->tree()->size(), 9u);
    EXPECT_TRUE(map()->message().isEmpty());
}

TEST_F(TreemapWindow, ErasingTheSnapshotClearsTheMap) {
    showTab();
    ASSERT_TRUE(mapOf(1));
    form->ListBox1->setFocus();
    // Selects the only snapshot so that Delete erases it.
    form->ListBox1->selectFromCode(0);
    QTest::keyClick(form->ListBox1, Qt::Key_Delete);
    ASSERT_EQ(form->ListBox1->count(), 0);
    // With no snapshot left, the map has no folder (id 0) and no tree, and is not waiting for one.
    EXPECT_EQ(map()->folderId(), 0);
    EXPECT_EQ(map()->tree(), nullptr);
    EXPECT_FALSE(map()->isLoading());
}

} // namespace
