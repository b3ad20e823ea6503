// Browsing a snapshot: history, status fields, grid, slices and the input that drives them.
#include "WindowFixture.h"

#include "browse/ColumnShares.h"
#include "browse/TextRoles.h"
#include "browse/TreemapWidget.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <map>
#include <regex>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Fixture that builds a small tree under trees/"R", snapshots it and opens the window on it. Every
// test starts at the root with history {0} and drives the window through real mouse and key
// events. The root holds four folders (alpha, beta, zero, many) and two files (longName, f.txt):
// six grid rows. It holds twenty files in all.
class Browse : public WindowTest {
protected:
    void SetUp() override {
        root = trees / "R";
        makeFolder(root + "/alpha/deep/deeper");
        // Three bytes less than 1,234,567, so that with d1's three bytes alpha sums to exactly
        // 1,234,567, a figure whose grouping the status and grid tests check.
        makeSparseFile(root + "/alpha/a1", 1234567 - 3);
        writeFile(root + "/alpha/a2", "");
        writeFile(root + "/alpha/deep/d1", "ddd");
        makeFolder(root + "/beta");
        writeFile(root + "/beta/b1", std::string(10, 'b'));
        makeFolder(root + "/zero");
        writeFile(root + "/" + longName, "long");
        writeFile(root + "/f.txt", "12345");
        makeFolder(root + "/many");
        // m0..m13 hold 1..14 bytes, so every slice of "many" has its own nonzero value and the
        // folder's total is 1+...+14 = 105.
        for (int i = 0; i < 14; ++i) {
            writeFile(root + "/many/m" + std::to_string(i),
                      std::string(static_cast<size_t>(i + 1), 'm'));
        }
        // The "2020" prefix of this name is what the snapshot-list test uses to tell this snapshot
        // from a later one.
        makeSnapshot(program, "2020-01-01 00-00-00.sqlite3", root);
        form = open();
        // Runs queued layout and paint events so that row rectangles and slice points are valid
        // before any test reads them.
        QApplication::processEvents();
    }

    // Looks up a child's id by name through the shared helper, so the id is read from the snapshot
    // and not hard-coded.
    std::int64_t id(const std::string& child) const { return idOf(*form, child); }
    // Copies the back stack. Each forward show pushes the id that was current before it, so the
    // root's own start leaves {0} and opening alpha from the root gives {0, 1}.
    std::vector<std::int64_t> history() const { return form->history().entries(); }

    // The centre of record's row in the grid as displayed now.
    QPoint rowCenter(int record) const {
        // Records are source-model rows; the grid may show them sorted, so the index is mapped
        // through the view's proxy first.
        QModelIndex source = form->DataSource1->index(record, ChildrenModel::FILENAME);
        QModelIndex shown = form->cxGrid1DBTableView1->mapFromSource(source);
        // Scrolling comes first because visualRect of a row outside the viewport lies outside it,
        // and a click there would miss.
        form->cxGrid1->scrollTo(shown);
        return form->cxGrid1->visualRect(shown).center();
    }

    void doubleClickRow(const std::string& child) {
        // An ASSERT inside a void helper only leaves the helper; the calling test goes on and
        // reports its own failures.
        int record = recordOf(*form, child);
        ASSERT_GE(record, 0) << child;
        doubleClick(form->cxGrid1->viewport(), Qt::LeftButton, rowCenter(record));
    }

    // A double-click that ends with the button released, as a hand makes it.
    static void doubleClick(QWidget* widget, Qt::MouseButton button, QPoint point) {
        // The first press and release make a single click. The double-click event then stands for
        // the second press and is followed by its release. Handlers that act on press and handlers
        // that act on double-click both see the whole gesture, which several tests rely on to show
        // that a double-click is not taken as two steps.
        QTest::mousePress(widget, button, Qt::NoModifier, point);
        QTest::mouseRelease(widget, button, Qt::NoModifier, point);
        QTest::mouseDClick(widget, button, Qt::NoModifier, point);
        QTest::mouseRelease(widget, button, Qt::NoModifier, point);
        QApplication::processEvents();
    }

    void pressSlice(PieChart* chart, int index, Qt::MouseButton button,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Slice points are only valid for the chart on the current page, so its page is brought to
        // the front and laid out first.
        form->PageControl1->setCurrentWidget(chart->parentWidget());
        QApplication::processEvents();
        QPoint point = chart->slicePoint(index);
        // (-1, -1) is the chart's answer for a slice with no area, such as one whose value is 0.
        ASSERT_NE(point, QPoint(-1, -1)) << "slice " << index << " has no area";
        QTest::mouseClick(chart, button, modifiers, point);
        QApplication::processEvents();
    }

    // (5, 5) lies in the first row when the grid has rows and on empty viewport otherwise. A plain
    // right press in the grid goes back one step either way.
    void rightClickGrid() {
        QTest::mouseClick(form->cxGrid1->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    }

    std::string root;
    // 44 characters, longer than the 30 that a slice label keeps.
    const std::string longName = std::string(40, 'L') + ".dat";
    // Owned by the fixture; some tests replace it by calling open() again after writing another
    // snapshot.
    std::unique_ptr<TForm1> form;
};

TEST_F(Browse, StartShowsTheRootWithOneHistoryEntry) {
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(history(), (std::vector<std::int64_t>{0}));
    EXPECT_EQ(form->statusText(2), QString::fromStdString(root));
    // Twenty files: a1, a2, d1, b1, longName, f.txt and the fourteen files in "many".
    EXPECT_EQ(form->statusText(1), "20");
    EXPECT_EQ(form->statusText(0), "1,234,691"); // 1234567 + 10 + 4 + 5 + (1+...+14)
    EXPECT_EQ(form->DataSource1->rowCount(), 6);
    // A right press at the root finds only the start entry 0. It leaves both the history and the
    // current id as they were; the 0 is never popped to show an id with no row.
    rightClickGrid();
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(history(), (std::vector<std::int64_t>{0}));
}

TEST_F(Browse, DownAndBackThroughTheHistory) {
    const std::int64_t alpha = id("alpha");
    // Opening a child pushes the root's id 1 onto the history.
    doubleClickRow("alpha");
    EXPECT_EQ(form->CurrentID(), alpha);
    EXPECT_EQ(history(), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(form->statusText(0), "1,234,567");
    EXPECT_EQ(form->statusText(2), QString::fromStdString(root + "/alpha"));
    // Children of alpha are named by their short names.
    EXPECT_GE(recordOf(*form, "deep"), 0);
    EXPECT_GE(recordOf(*form, "a1"), 0);

    // The first right press pops 1 and returns to the root. The second finds only 0 and changes
    // nothing.
    rightClickGrid();
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(history(), (std::vector<std::int64_t>{0}));
    rightClickGrid();
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(history(), (std::vector<std::int64_t>{0}));
}

TEST_F(Browse, FileEntryShowsItsFiguresAndNoChildren) {
    // A file can be opened like a folder. The path field then shows the file's stored name, and it
    // shows no children and no slices.
    doubleClickRow("f.txt");
    EXPECT_EQ(form->statusText(2), "f.txt");
    EXPECT_EQ(form->statusText(1), "1");
    EXPECT_EQ(form->statusText(0), "5");
    EXPECT_EQ(form->DataSource1->rowCount(), 0);
    EXPECT_EQ(form->DBChart1->sliceCount(), 0);
    EXPECT_EQ(form->DBChart3->sliceCount(), 0);
    // A double-click on the empty grid opens nothing.
    const auto before = history();
    doubleClick(form->cxGrid1->viewport(), Qt::LeftButton, QPoint(10, 10));
    EXPECT_EQ(history(), before);
    // Backspace from the file returns to the root as a right press would.
    QTest::keyClick(form->cxGrid1, Qt::Key_Backspace);
    EXPECT_EQ(form->CurrentID(), 1);
}

TEST_F(Browse, SizesAreGroupedAndZeroIsBlankInTheStatusOnly) {
    // The empty folder: its count field shows 0, but its size field is blank, because a status
    // size that rounds to zero is shown as nothing.
    doubleClickRow("zero");
    EXPECT_EQ(form->statusText(0), "");
    EXPECT_EQ(form->statusText(1), "0");
    rightClickGrid();
    int zero = recordOf(*form, "zero");
    int alpha = recordOf(*form, "alpha");
    auto sizeCell = [&](int record) {
        return form->DataSource1
            ->data(form->DataSource1->index(record, ChildrenModel::FILESIZE), Qt::DisplayRole)
            .toString();
    };
    // The grid keeps "0" for the same size that the status bar blanks.
    EXPECT_EQ(sizeCell(zero), "0");
    EXPECT_EQ(sizeCell(alpha), "1,234,567");
    // Negative grid sizes are shown in parentheses with grouping.
    EXPECT_EQ(formatGridSize(-1234567), "(1,234,567)");
    // formatStatusSize rounds before formatting: 0.4 rounds to 0 and gives "", and 1234567.6
    // rounds up to 1,234,568.
    EXPECT_EQ(formatStatusSize(0.4), "");
    EXPECT_EQ(formatStatusSize(1234567.6), "1,234,568");
}

TEST_F(Browse, RightAloneGoesBackRightWithShiftOpensTheSlice) {
    // Slice indexes are record numbers, so a record found by name addresses the same item's slice.
    const int alpha = recordOf(*form, "alpha");
    const std::int64_t alphaId = id("alpha");
    // On a slice, a right press with Shift opens the slice's folder.
    pressSlice(form->DBChart1, alpha, Qt::RightButton, Qt::ShiftModifier);
    EXPECT_EQ(form->CurrentID(), alphaId) << "right+Shift opens the slice";
    // A plain right press on a slice goes back instead. Since alpha was opened from the root,
    // history returns to {0}.
    pressSlice(form->DBChart1, 0, Qt::RightButton);
    EXPECT_EQ(form->CurrentID(), 1) << "right alone goes back";
    EXPECT_EQ(history(), (std::vector<std::int64_t>{0}));
    pressSlice(form->DBChart1, alpha, Qt::MiddleButton);
    EXPECT_EQ(form->CurrentID(), alphaId) << "the middle button opens too";
}

TEST_F(Browse, SecondPressOfARightDoubleClickDoesNotGoBackAgain) {
    const std::int64_t alpha = id("alpha");
    doubleClickRow("alpha");
    doubleClickRow("deep");
    ASSERT_EQ(history().size(), 3u);
    // The first press goes back from deep to alpha. The double-click event that follows must not
    // pop a second entry, so two entries remain.
    doubleClick(form->cxGrid1->viewport(), Qt::RightButton, QPoint(5, 5));
    EXPECT_EQ(form->CurrentID(), alpha);
    EXPECT_EQ(history().size(), 2u);

    // On a slice the second press carries the double-click mark and opens the slice then
    // under the pointer: the first press went back to the root, the second opens alpha.
    rightClickGrid();
    ASSERT_EQ(form->CurrentID(), 1);
    form->PageControl1->setCurrentWidget(form->DBChart1->parentWidget());
    QApplication::processEvents();
    // The point is taken while the first chart shows the root's children, so it lies on alpha's
    // slice there.
    const QPoint point = form->DBChart1->slicePoint(recordOf(*form, "alpha"));
    doubleClickRow("alpha");
    // After opening alpha, the chart shows alpha's children, and the same point must fall on one
    // of their slices too. Otherwise the back-then-open sequence below could not be told from a
    // miss.
    ASSERT_GE(form->DBChart1->sliceAt(point), 0);
    ASSERT_EQ(history(), (std::vector<std::int64_t>{0, 1}));
    // The first right press goes back to the root, whose chart redraws with alpha under the
    // pointer. The double-click press then opens that slice, so history ends as {0, 1} again.
    doubleClick(form->DBChart1, Qt::RightButton, point);
    EXPECT_EQ(form->CurrentID(), alpha);
    EXPECT_EQ(history(), (std::vector<std::int64_t>{0, 1}));
}

TEST_F(Browse, SliceOpensItsRecordWhateverTheGridSortOrder) {
    // Sorts the proxy only. The source records, and so the slice indexes, keep their order.
    form->cxGrid1->sortByColumn(ChildrenModel::FILECOUNT, Qt::DescendingOrder);
    form->PageControl1->setCurrentWidget(form->DBChart2->parentWidget());
    QApplication::processEvents();
    const auto& rows = form->DataSource1->rows();
    // A record with a slice that the sort displays at another position.
    int record = -1;
    // Searches for a record that has a visible slice and whose displayed row differs from its
    // record number. That is the case in which opening by displayed row would pick the wrong item.
    for (int r = 0; r < static_cast<int>(rows.size()) && record < 0; ++r) {
        QModelIndex shown =
            form->cxGrid1DBTableView1->mapFromSource(form->DataSource1->index(r, 0));
        if (form->DBChart2->slicePoint(r) != QPoint(-1, -1) && shown.row() != r) {
            record = r;
        }
    }
    ASSERT_GE(record, 0);
    // Read from the source rows, so the expectation does not depend on the grid's order.
    const std::int64_t expected = rows[static_cast<size_t>(record)].id;
    pressSlice(form->DBChart2, record, Qt::LeftButton);
    EXPECT_EQ(form->CurrentID(), expected);
}

TEST_F(Browse, ZeroValueSliceKeepsTheNextSlicesPosition) {
    // Files follow folders in record order; the empty folder counts 0 files.
    const int zero = recordOf(*form, "zero");
    const int file = recordOf(*form, "f.txt");
    ASSERT_LT(zero, file);
    // The zero folder counts no files, so its slice on the file-count chart has value 0 and no
    // area.
    EXPECT_EQ(form->DBChart2->sliceValue(zero), 0.0);
    EXPECT_EQ(form->DBChart2->slicePoint(zero), QPoint(-1, -1));
    // The file after it still gets its own slice point, so the zero slice does not shift the
    // slices that follow it.
    pressSlice(form->DBChart2, file, Qt::LeftButton);
    EXPECT_EQ(form->statusText(2), "f.txt");
}

TEST_F(Browse, ManySlicesCycleThePaletteAndLabelsAreCut) {
    // At the root the long name's slice label is cut to its first 30 characters.
    EXPECT_EQ(form->DBChart1->sliceLabel(recordOf(*form, longName.substr(0, 30))),
              QString::fromStdString(longName.substr(0, 30)));
    doubleClickRow("many");
    ASSERT_EQ(form->DBChart1->sliceCount(), 14);
    // Slice 12 repeats slice 0's colour while slice 11 differs, so the palette has twelve colours
    // and then starts again.
    EXPECT_EQ(form->DBChart1->sliceColor(12), form->DBChart1->sliceColor(0));
    EXPECT_EQ(form->DBChart1->sliceColor(12), QColor("#4466A3"));
    EXPECT_NE(form->DBChart1->sliceColor(11), form->DBChart1->sliceColor(0));
    EXPECT_EQ(form->DBChart2->sliceCount(), 14);
    EXPECT_EQ(form->DBChart3->sliceCount(), 14);
    // The first chart's slice values are the records' sizes.
    EXPECT_EQ(form->DBChart1->sliceValue(13), form->DataSource1->rows()[13].size);
}

TEST_F(Browse, BackFromTheWindowTheTabsAndTheThirdChartIsOneStep) {
    doubleClickRow("alpha");
    doubleClickRow("deep");
    ASSERT_EQ(history().size(), 3u);
    // The tab strip of the page control.
    QTabBar* tabs = form->PageControl1->tabBar();
    // A right press on a tab goes back one step, from deep to alpha.
    QTest::mouseClick(tabs, Qt::RightButton, Qt::NoModifier, tabs->tabRect(1).center());
    EXPECT_EQ(history().size(), 2u);
    // A right press on a slice of the third chart: one step, not two.
    doubleClickRow("deep");
    ASSERT_EQ(history().size(), 3u);
    rightClickGrid();
    ASSERT_EQ(history().size(), 2u);
    const int deep = recordOf(*form, "deep");
    ASSERT_GE(deep, 0);
    // The third chart reacts to a right press both as a chart and through the slice under the
    // pointer. The history must still shrink by one, from 2 to 1.
    pressSlice(form->DBChart3, deep, Qt::RightButton);
    EXPECT_EQ(history().size(), 1u);
    EXPECT_EQ(form->CurrentID(), 1);
    // The first chart has no press handler of its own: beside the pie nothing happens.
    doubleClickRow("alpha");
    form->PageControl1->setCurrentIndex(0);
    QApplication::processEvents();
    // (2, 2) lies beside the pie, where the first chart has no handler, so the history keeps its
    // two entries.
    QTest::mouseClick(form->DBChart1, Qt::RightButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_EQ(history().size(), 2u);
}

TEST_F(Browse, BackspaceGoesBackOneStepWhereTheWindowGetsIt) {
    doubleClickRow("alpha");
    doubleClickRow("deep");
    ASSERT_EQ(history().size(), 3u);
    // Backspace reaches the grid as a key event and goes back one step.
    QTest::keyClick(form->cxGrid1, Qt::Key_Backspace);
    EXPECT_EQ(history().size(), 2u);
    // The window itself holding the focus: key-down and key-press, still one step.
    if (QWidget* focus = QApplication::focusWidget()) {
        // With no child focused, the next key goes to the window itself.
        focus->clearFocus();
    }
    QTest::keyClick(form.get(), Qt::Key_Backspace);
    EXPECT_EQ(history().size(), 1u);
    EXPECT_EQ(form->CurrentID(), 1);
}

TEST_F(Browse, AnotherSnapshotFromTheListStartsTheHistoryAfresh) {
    // A second snapshot whose ids reach as far as those of the first.
    makeFolder(trees / "small");
    for (int i = 0; i < 30; ++i) {
        writeFile(trees / ("small/s" + std::to_string(i)), "s");
    }
    makeSnapshot(program, "2021-01-01 00-00-00.sqlite3", trees / "small");
    form = open();
    int large = -1;
    int small = -1;
    for (int i = 0; i < form->ListBox1->count(); ++i) {
        (form->ListBox1->item(i)->text().startsWith("2020") ? large : small) = i;
    }
    form->ListBox1->selectFromCode(large);
    // Selecting from code is followed by a direct call of the click handler, which loads the
    // selected snapshot.
    form->ListBox1Click(form->ListBox1);
    doubleClickRow("alpha");
    doubleClickRow("deep");
    // Confirms the history holds entries of the first snapshot before switching.
    ASSERT_GT(form->CurrentID(), 1);
    form->ListBox1->selectFromCode(small);
    form->ListBox1Click(form->ListBox1);
    // The click's two shows happen within the new snapshot: nothing shown in it before.
    EXPECT_EQ(history(), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(form->CurrentID(), 1);
    const QString smallRoot = QString::fromStdString(trees / "small");
    EXPECT_EQ(form->statusText(2), smallRoot);
    rightClickGrid(); // the root again
    rightClickGrid(); // and no further: no id of the other snapshot is looked up here
    EXPECT_EQ(history(), (std::vector<std::int64_t>{0}));
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(form->statusText(2), smallRoot);
}

TEST_F(Browse, AWindowScanStartsTheHistoryAfresh) {
    // Puts the scan template in place so that the scan button can run.
    installTemplate(program);
    doubleClickRow("alpha");
    doubleClickRow("deep");
    ASSERT_EQ(history().size(), 3u);
    // The fake folder dialog answers with the tree's root, so the button scans it without asking.
    dialogs->folder = QString::fromStdString(root);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    // The scan adds a second snapshot to the list.
    ASSERT_EQ(form->ListBox1->count(), 2);
    // The new snapshot holds the same ids, but Back finds nothing of the old one to show.
    EXPECT_TRUE(history().empty());
    // Keeps the path field's text after the scan, to show that the back presses below leave it
    // untouched.
    const QString counters = form->statusText(2);
    rightClickGrid();
    // Neither a right press nor Backspace finds an entry, so nothing is shown: current id 0 and no
    // rows.
    QTest::keyClick(form->cxGrid1, Qt::Key_Backspace);
    EXPECT_EQ(form->CurrentID(), 0);
    EXPECT_EQ(form->DataSource1->rowCount(), 0);
    EXPECT_EQ(form->statusText(2), counters);
}

TEST_F(Browse, OneRightPressOnTheThirdChartIsOneStepWhateverTheHistoryHolds) {
    const std::int64_t alpha = id("alpha");
    const std::int64_t many = id("many");
    // Two forward shows push 1 and then many, so history reads {0, 1, many}.
    form->ShowFolder(true, many);
    form->ShowFolder(true, alpha);
    ASSERT_EQ(history(), (std::vector<std::int64_t>{0, 1, many}));
    // Another program changes the file so that the entry on top of the history has no row;
    // the window connects to it again (as after a scan that found no template) and shows
    // the folder it was showing.
    form->TarnwickConnection.close();
    makeDatabase(program / "2020-01-01 00-00-00.sqlite3",
                 "delete from FILELIST where FILEID = " + std::to_string(many));
    // Passing false reshows alpha without pushing, so the history keeps the now-stale entry for
    // many on top.
    form->ShowFolder(false, alpha);
    ASSERT_EQ(history(), (std::vector<std::int64_t>{0, 1, many}));
    const QString shown = form->statusText(2);
    // The press pops many, which has no row any more. The entry is dropped, and the window stays
    // where it was rather than stepping back once more.
    pressSlice(form->DBChart3, recordOf(*form, "deep"), Qt::RightButton);
    // The entry is dropped and nothing else changes; the slice does not go back again.
    EXPECT_EQ(history(), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(form->CurrentID(), alpha);
    EXPECT_EQ(form->statusText(2), shown);
}

TEST_F(Browse, DoubleClickOpensTheSelectedRowWhereverThePointerIs) {
    doubleClickRow("alpha"); // three rows, and room below them
    const std::int64_t alpha = form->CurrentID();
    const std::int64_t deep = id("deep");
    // A single click selects deep's row without opening it.
    QTest::mouseClick(form->cxGrid1->viewport(), Qt::LeftButton, Qt::NoModifier,
                      rowCenter(recordOf(*form, "deep")));
    const QPoint below(10, form->cxGrid1->viewport()->height() - 5);
    // The double-click must land below the last row, on no index.
    ASSERT_FALSE(form->cxGrid1->indexAt(below).isValid());
    doubleClick(form->cxGrid1->viewport(), Qt::LeftButton, below);
    EXPECT_EQ(form->CurrentID(), deep);
    EXPECT_EQ(form->statusText(2), QString::fromStdString(root + "/alpha/deep"));
    // Opening deep from alpha pushes alpha's id after 0 and 1.
    EXPECT_EQ(history(), (std::vector<std::int64_t>{0, 1, alpha}));
}

// The record of the grid's selected row, -1 when none is.
int selectedRecord(const TForm1& form) {
    // selectedRows gives proxy indexes; the first one is mapped back to its source record. With
    // nothing selected the result is -1.
    const QModelIndexList rows = form.cxGrid1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : form.cxGrid1DBTableView1->mapToSource(rows.first()).row();
}

TEST_F(Browse, EveryLoadSelectsTheFirstRecordAndTheKeysMoveFromIt) {
    // At start, after going down, after going back, after a sort: record 0 each time.
    EXPECT_EQ(selectedRecord(*form), 0);
    doubleClickRow("alpha");
    EXPECT_EQ(selectedRecord(*form), 0);
    rightClickGrid();
    EXPECT_EQ(selectedRecord(*form), 0);
    form->cxGrid1->setFocus();
    // The record displayed second, read through the proxy so that the check holds whatever the
    // sort order.
    const int second =
        form->cxGrid1DBTableView1->mapToSource(form->cxGrid1DBTableView1->index(1, 0)).row();
    QTest::keyClick(form->cxGrid1, Qt::Key_Down);
    EXPECT_EQ(selectedRecord(*form), second) << "Down goes to the row below the first";
    QTest::keyClick(form->cxGrid1, Qt::Key_Up);
    EXPECT_EQ(selectedRecord(*form), 0);
    // An empty folder selects nothing.
    doubleClickRow("zero");
    ASSERT_EQ(form->DataSource1->rowCount(), 0);
    // A folder with no rows has nothing to select.
    EXPECT_EQ(selectedRecord(*form), -1);
}

TEST_F(Browse, EnterAndRightOpenTheSelectedRowAsADoubleClickDoes) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    };
    // Return, and Enter with the keypad modifier, open the selected row. So does Right without
    // modifiers. Right with Shift and Left do not.
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, true}, {Qt::Key_Enter, Qt::KeypadModifier, true},
        {Qt::Key_Right, Qt::NoModifier, true},  {Qt::Key_Right, Qt::ShiftModifier, false},
        {Qt::Key_Left, Qt::NoModifier, false},
    };
    for (const Case& c : cases) {
        // Each case starts at the root with a forward show. The history therefore grows across
        // cases, and only its last entry is checked below.
        form->ShowFolder(true, 1);
        const std::int64_t alpha = id("alpha");
        QTest::mouseClick(form->cxGrid1->viewport(), Qt::LeftButton, Qt::NoModifier,
                          rowCenter(recordOf(*form, "alpha")));
        form->cxGrid1->setFocus();
        QTest::keyClick(form->cxGrid1, c.key, c.modifiers);
        QApplication::processEvents();
        EXPECT_EQ(form->CurrentID() == alpha, c.opens) << "key " << c.key;
        if (c.opens) {
            EXPECT_EQ(form->statusText(2), QString::fromStdString(root + "/alpha"));
            // Opening alpha from the root pushes the root's id 1.
            EXPECT_EQ(history().back(), 1);
        }
    }
}

TEST_F(Browse, NoSingleCellOfTheGridDrawsAFocusFrame) {
    // The grid's style draws every other element as the window's style does, but no frame
    // around the current cell.
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QStyleOptionFocusRect option;
    option.initFrom(form->cxGrid1);
    option.rect = QRect(2, 2, 30, 14);
    // KeyboardFocusChange is set as well as HasFocus, because some styles draw the frame only
    // after keyboard navigation.
    option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    option.backgroundColor = Qt::white;
    {
        QPainter painter(&image);
        form->cxGrid1->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter,
                                              form->cxGrid1);
    }
    QImage blank(40, 20, QImage::Format_ARGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(image, blank);
    // The same frame drawn by the window's own style does show: the test can see one.
    {
        QPainter painter(&image);
        form->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, form.get());
    }
    EXPECT_NE(image, blank);
}

TEST_F(Browse, GridColumnsStandInTheirOrderWithTheirCaptionsAndWidths) {
    struct Column {
        int index;
        const char* caption;
        bool shown;
    };
    // Listed in model order; index gives each column's position in the model.
    const std::vector<Column> columns = {
        {TForm1::cxGrid1DBTableView1FILEID, "ID", false},
        {TForm1::cxGrid1DBTableView1PARENTID, "PARENTID", false},
        {TForm1::cxGrid1DBTableView1FILENAME, "FILENAME", true},
        {TForm1::cxGrid1DBTableView1DIRCOUNT, "DirsCount", true},
        {TForm1::cxGrid1DBTableView1FILECOUNT, "Count", true},
        {TForm1::cxGrid1DBTableView1ERRORCOUNT, "ERRORCOUNT", true},
        {TForm1::cxGrid1DBTableView1FILESIZE, "Size", true},
        {TForm1::cxGrid1DBTableView1FILEDATETIME, "FILEDATE", true},
        {TForm1::cxGrid1DBTableView1DISKSIZE, "On disk", true},
    };
    QAbstractItemModel* grid = form->cxGrid1->model();
    ASSERT_EQ(grid->columnCount(), static_cast<int>(columns.size()));
    const int alpha = recordOf(*form, "alpha");
    const QModelIndex alphaRow =
        form->cxGrid1DBTableView1->mapFromSource(form->DataSource1->index(alpha, 0));
    // alpha's expected cells by column index. Its parent is the root (1), and its name is stored
    // as a full path. Two folders lie under it (deep and deeper) and three files (a1, a2, d1). The
    // last two cells are not compared.
    const std::vector<QString> alphaCells = {QString::number(id("alpha")),
                                             "1",
                                             QString::fromStdString(root + "/alpha"),
                                             "2",
                                             "3",
                                             "0",
                                             "1,234,567",
                                             "",
                                             ""};
    for (const Column& c : columns) {
        EXPECT_EQ(grid->headerData(c.index, Qt::Horizontal).toString(), c.caption) << c.caption;
        EXPECT_EQ(form->cxGrid1->isColumnHidden(c.index), !c.shown) << c.caption;
        // The date and the size on disk depend on the machine.
        if (c.index != TForm1::cxGrid1DBTableView1FILEDATETIME &&
            c.index != TForm1::cxGrid1DBTableView1DISKSIZE) {
            EXPECT_EQ(grid->index(alphaRow.row(), c.index).data().toString(),
                      alphaCells[static_cast<size_t>(c.index)])
                << c.caption;
        }
    }
    // The column bound to FILEDATE shows the date text, not the stored seconds.
    EXPECT_TRUE(
        std::regex_match(grid->index(alphaRow.row(), TForm1::cxGrid1DBTableView1FILEDATETIME)
                             .data()
                             .toString()
                             .toStdString(),
                         std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));

    // Showing a root sets the two widths, over those the user gave; at a width where every
    // column has room they act as shares.
    form->columnShares->setWidth(TForm1::cxGrid1DBTableView1FILENAME, 30);
    form->columnShares->setWidth(TForm1::cxGrid1DBTableView1FILEDATETIME, 400);
    form->Button2Click(form.get());
    // Showing the root sets the name column to 250 and the date column to 100.
    EXPECT_EQ(form->columnShares->width(TForm1::cxGrid1DBTableView1FILENAME), 250);
    EXPECT_EQ(form->columnShares->width(TForm1::cxGrid1DBTableView1FILEDATETIME), 100);
    form->resize(1800, 700);
    QApplication::processEvents();
    QHeaderView* header = form->cxGrid1->horizontalHeader();
    // With room for every column, the sections keep the 250:100 ratio, that is 2.5, within 0.05.
    EXPECT_NEAR(static_cast<double>(header->sectionSize(TForm1::cxGrid1DBTableView1FILENAME)) /
                    header->sectionSize(TForm1::cxGrid1DBTableView1FILEDATETIME),
                2.5, 0.05);
}

TEST_F(Browse, TabWalksTheControlsInTheirOrderAlsoWithRowsInTheGrid) {
    ASSERT_GT(form->DataSource1->rowCount(), 0);
    form->activateWindow();
    // Focus changes by key only take effect in the active window, so the test waits for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QWidget* tabs = form->PageControl1->tabBar();
    auto walk = [&](Qt::Key key, const std::vector<QWidget*>& order, const char* page) {
        // Each walk restarts from the grid with its first row selected. A grid with a selected row
        // must still pass focus on with Tab.
        form->cxGrid1->setFocus();
        form->cxGrid1->selectRow(0);
        for (QWidget* expected : order) {
            // Every step sends the key to whichever widget has focus now, as a user's keyboard
            // would.
            QTest::keyClick(QApplication::focusWidget(), key,
                            key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            EXPECT_EQ(QApplication::focusWidget(), expected)
                << page << ": " << expected->objectName().toStdString();
        }
    };
    // The size on disk switch sits at the end of the tab strip and rules every page: it comes
    // after the strip, before the page's own controls.
    QWidget* onDisk = form->sizeOnDisk;
    // After the tab strip comes the switch, then the current page's chart, the scan button, the
    // list, and back to the grid.
    walk(Qt::Key_Tab, {tabs, onDisk, form->DBChart1, form->Button1, form->ListBox1, form->cxGrid1},
         "first page");
    walk(Qt::Key_Backtab,
         {form->ListBox1, form->Button1, form->DBChart1, onDisk, tabs, form->cxGrid1},
         "first page, backwards");
    form->PageControl1->setCurrentIndex(2);
    // Only the page's own control changes between pages; the strip and the switch keep their
    // places.
    walk(Qt::Key_Tab, {tabs, onDisk, form->DBChart3, form->Button1, form->ListBox1, form->cxGrid1},
         "third page");
    form->PageControl1->setCurrentIndex(3);
    walk(Qt::Key_Tab, {tabs, onDisk, form->Treemap, form->Button1, form->ListBox1, form->cxGrid1},
         "treemap page");
}

TEST_F(Browse, AClickOnTheTabStripTakesTheFocusSoBackspaceThereGoesNowhere) {
    doubleClickRow("alpha");
    ASSERT_EQ(history().size(), 2u);
    const std::int64_t alpha = form->CurrentID();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTabBar* tabs = form->PageControl1->tabBar();
    // A left click selects the second tab and must move focus to the tab bar.
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
    EXPECT_EQ(QApplication::focusWidget(), tabs);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    // Backspace on the tab bar goes nowhere, so alpha stays current with its two entries.
    EXPECT_EQ(history().size(), 2u);
    EXPECT_EQ(form->CurrentID(), alpha);
}

// Where a press lands and whether it goes back, as the window's wiring lays it out: the
// window's own surface, the grid view anywhere, the page control's own surface and the third
// chart go back on a right press; the first two charts on a slice only; the panel, the
// button, the list, the status bar and the splitters never.
TEST_F(Browse, PressesGoBackWhereTheWiringSays) {
    // In "many" the grid scrolls, so its scroll bar and header are present.
    const std::int64_t many = id("many");   // fourteen files: the grid scrolls
    const std::int64_t alpha = id("alpha"); // three rows and room below; a folder on page 3
    QTableView* grid = form->cxGrid1;
    // Each case's point is computed only after its folder and page are shown, since slice
    // positions and row rectangles depend on both.
    const auto slice = [](PieChart* chart, const char* name) {
        return [chart, name](TForm1& f) {
            const QPoint p = chart->slicePoint(recordOf(f, name));
            return std::make_pair(static_cast<QWidget*>(chart), p);
        };
    };
    // A fixed point in widget coordinates, for margins and corners.
    const auto at = [](QWidget* widget, QPoint point) {
        return [widget, point](TForm1&) { return std::make_pair(widget, point); };
    };
    // The centre of a widget, for controls that react the same anywhere on them.
    const auto centreOf = [](QWidget* widget) {
        return [widget](TForm1&) { return std::make_pair(widget, widget->rect().center()); };
    };
    struct Case {
        const char* where;
        std::int64_t folder;
        int page;
        std::function<std::pair<QWidget*, QPoint>(TForm1&)> point;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool back;
    };
    // The grid's parent; its margin beside the grid is window surface.
    QWidget* gridBox = grid->parentWidget();
    QWidget* pagesBox = form->PageControl1->parentWidget();
    const auto R = Qt::RightButton;
    const auto L = Qt::LeftButton;
    const auto none = Qt::NoModifier;
    // Each case names the folder to show, the page to bring up, where to press, the button and
    // modifiers, and whether one back step is expected.
    const std::vector<Case> cases = {
        {"panel", many, 0, at(form->Panel2, QPoint(1, 1)), R, none, false},
        {"Scan button", many, 0, centreOf(form->Button1), R, none, false},
        {"list entry", many, 0,
         [](TForm1& f) {
             return std::make_pair(f.ListBox1->viewport(),
                                   f.ListBox1->visualItemRect(f.ListBox1->item(0)).center());
         },
         R, none, false},
        {"list, below the entries", many, 0,
         [](TForm1& f) {
             QWidget* v = f.ListBox1->viewport();
             return std::make_pair(v, QPoint(5, v->height() - 5));
         },
         R, none, false},
        {"status field", many, 0, at(form->StatusBar1, QPoint(50, 8)), R, none, false},
        {"size grip", many, 0, centreOf(form->StatusBar1->findChild<QSizeGrip*>()), R, none, false},
        {"left splitter", many, 0, centreOf(form->Splitter1->handle(1)), R, none, false},
        {"lower splitter", many, 0, centreOf(form->Splitter2->handle(1)), R, none, false},
        {"grid row", many, 0,
         [](TForm1& f) {
             return std::make_pair(f.cxGrid1->viewport(),
                                   f.cxGrid1->visualRect(f.cxGrid1->model()->index(0, 2)).center());
         },
         R, none, true},
        {"grid row, right with Shift", many, 0,
         [](TForm1& f) { return std::make_pair(f.cxGrid1->viewport(), QPoint(20, 5)); }, R,
         Qt::ShiftModifier, false},
        {"grid row, left", many, 0,
         [](TForm1& f) { return std::make_pair(f.cxGrid1->viewport(), QPoint(20, 5)); }, L, none,
         false},
        {"grid, below the rows", alpha, 0,
         [](TForm1& f) {
             QWidget* v = f.cxGrid1->viewport();
             return std::make_pair(v, QPoint(20, v->height() - 5));
         },
         R, none, true},
        {"grid header", many, 0, centreOf(grid->horizontalHeader()->viewport()), R, none, true},
        {"grid scroll bar", many, 0, centreOf(grid->verticalScrollBar()), R, none, true},
        {"window margin beside the grid", many, 0, at(gridBox, QPoint(1, 20)), R, none, true},
        {"window margin above the pages", many, 0, at(pagesBox, QPoint(40, 1)), R, none, true},
        {"window margin, left", many, 0, at(gridBox, QPoint(1, 20)), L, none, false},
        {"tab", many, 0,
         [](TForm1& f) {
             QTabBar* t = f.PageControl1->tabBar();
             return std::make_pair(static_cast<QWidget*>(t), t->tabRect(1).center());
         },
         R, none, true},
        {"first page's margin", many, 0, at(form->TabSheet1, QPoint(1, 30)), R, none, true},
        {"first chart, beside the pie", many, 0, at(form->DBChart1, QPoint(3, 3)), R, none, false},
        {"first chart, slice", many, 0, slice(form->DBChart1, "m5"), R, none, true},
        {"second chart, beside the pie", many, 1, at(form->DBChart2, QPoint(3, 3)), R, none, false},
        {"second chart, slice", many, 1, slice(form->DBChart2, "m5"), R, none, true},
        {"third chart, beside the pie", many, 2, at(form->DBChart3, QPoint(3, 3)), R, none, true},
        {"third chart, beside the pie, left", many, 2, at(form->DBChart3, QPoint(3, 3)), L, none,
         false},
        {"third chart, slice", alpha, 2, slice(form->DBChart3, "deep"), R, none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // A case that goes back leaves another folder current, so the next case shows its folder
        // again. That push makes the history long enough for the following back step.
        if (form->CurrentID() != c.folder) {
            form->ShowFolder(true, c.folder);
        }
        form->PageControl1->setCurrentIndex(c.page);
        QApplication::processEvents();
        const auto [widget, point] = c.point(*form);
        // A scroll bar shows once the view's deferred layout has run.
        ASSERT_TRUE(QTest::qWaitFor([widget = widget] { return widget->isVisible(); }, 2000));
        // The point must lie inside the widget it names, so the case tests that widget and not a
        // neighbour.
        ASSERT_TRUE(widget->rect().contains(point));
        // The press reaches the window where a user's would, and lands on that widget.
        const QPoint inWindow = widget->mapTo(form.get(), point);
        // childAt finds the topmost widget at the point. If another widget covers it, the press
        // would reach that one instead, and the ASSERT reports its class.
        QWidget* hit = form->childAt(inWindow);
        ASSERT_TRUE(hit == widget || widget->isAncestorOf(hit))
            << (hit != nullptr ? hit->metaObject()->className() : "nothing");
        const size_t before = history().size();
        // A context menu opening on the press would block or take the press, so a timer closes any
        // popup every 5 ms and counts it. No case may open one.
        int menus = 0;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                ++menus;
                popup->close();
            }
        });
        closer.start(5);
        // The click is sent to the window handle at window coordinates, so Qt routes it as it
        // would a real pointer.
        QTest::mouseClick(form->windowHandle(), c.button, c.modifiers, inWindow);
        QApplication::processEvents();
        closer.stop();
        // A back case must remove exactly one entry, and any other case none.
        EXPECT_EQ(before - history().size(), c.back ? 1u : 0u);
        EXPECT_EQ(menus, 0);
    }
}

} // namespace

// At the size the window opens with, every column of the grid is on screen and no figure is
// cut: the names give way, cut in the middle, and show whole in their tooltip.
TEST_F(WindowTest, AtTheDesignSizeEveryColumnShowsAndNoFigureIsCut) {
    // Builds its own tree in the usual test folder and opens the window at its starting size.
    const std::string tree = trees / "R";
    const std::string longFolder = "a-folder-whose-name-is-far-too-long-for-the-grid";
    makeFolder(tree + "/" + longFolder);
    // A twelve-digit size makes the widest size figure the columns must hold.
    makeSparseFile(tree + "/" + longFolder + "/big", 999999999999);
    for (int i = 0; i < 12; ++i) {
        // Twelve subfolders give the long folder a two-digit folder count.
        makeFolder(tree + "/" + longFolder + "/sub" + std::to_string(i));
    }
    for (int i = 0; i < 20; ++i) {
        // Files of 0 to 1,900 bytes. Together with the long folder they make 21 root rows.
        writeFile(tree + "/file-" + std::to_string(i) + ".txt", std::string(i * 100, 'x'));
    }
    makeSnapshot(program, "2020-01-01 00-00-00.sqlite3", tree);
    auto form = open();
    QApplication::processEvents();
    // The size the window opens with, at which the column checks below are made.
    ASSERT_EQ(form->size(), QSize(582, 517));
    QTableView* grid = form->cxGrid1;
    QAbstractItemModel* model = grid->model();
    ASSERT_EQ(model->rowCount(), 21);

    QHeaderView* header = grid->horizontalHeader();
    int total = 0;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (!grid->isColumnHidden(c)) {
            total += header->sectionSize(c);
            // Every visible header has a tooltip equal to its caption.
            EXPECT_EQ(model->headerData(c, Qt::Horizontal, Qt::ToolTipRole),
                      model->headerData(c, Qt::Horizontal));
        }
    }
    // The visible sections together fit the viewport, so no horizontal scroll bar appears.
    EXPECT_LE(total, grid->viewport()->width());
    EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());

    // A cell's text has the section less its margins and the grid line.
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    const QFontMetrics metrics = grid->fontMetrics();
    bool nameCut = false;
    for (int r = 0; r < model->rowCount(); ++r) {
        for (int c = TForm1::cxGrid1DBTableView1FILENAME; c < model->columnCount(); ++c) {
            // A figure column narrowed to its short forms shows them.
            const bool short_ = form->columnShares->showsShortForm(c);
            const QString text =
                model->index(r, c).data(short_ ? ShortTextRole : Qt::DisplayRole).toString();
            const bool fits =
                metrics.horizontalAdvance(text) <= header->sectionSize(c) - 2 * margin - 1;
            if (c == TForm1::cxGrid1DBTableView1FILENAME) {
                // Names may be cut, but each name's tooltip holds its whole text.
                nameCut = nameCut || !fits;
                EXPECT_EQ(model->index(r, c).data(Qt::ToolTipRole).toString(), text);
            } else {
                // Every figure column's text must fit its section entirely.
                EXPECT_TRUE(fits) << text.toStdString() << " in column " << c;
            }
        }
    }
    // The long folder name makes at least one name cut, so the elision is actually exercised.
    EXPECT_TRUE(nameCut);
    EXPECT_EQ(grid->textElideMode(), Qt::ElideMiddle);
    // Even at this size the name column keeps at least four average characters.
    EXPECT_GE(header->sectionSize(TForm1::cxGrid1DBTableView1FILENAME),
              4 * metrics.averageCharWidth());
}

// Snapshots made by hand, row by row, for what a scan never writes.
namespace {

// Writes "hand.sqlite3" from a given column list and SQL rows, for data a scan never produces, and
// opens the window on it. The columns include no size on disk.
class HandMadeSnapshot : public WindowTest {
protected:
    std::unique_ptr<TForm1> openTable(const std::string& columns, const std::string& rows) {
        // The create statement and the inserts run as one script.
        makeDatabase(program / "hand.sqlite3", "create table FILELIST (" + columns + "); " + rows);
        auto form = open();
        QApplication::processEvents();
        return form;
    }
    static const std::string kColumns;
};

const std::string HandMadeSnapshot::kColumns =
    "FILEID INTEGER PRIMARY KEY, PARENTID INTEGER, FILENAME TEXT, DIRCOUNT INTEGER, "
    "FILECOUNT INTEGER, FILESIZE INTEGER, ERRORCOUNT INTEGER, FILEDATETIME INTEGER";

TEST_F(HandMadeSnapshot, IdsAboveThirtyTwoBitsOpenTheirOwnRow) {
    // 4294967298 and 4294967299 exceed the 32-bit range. Cut to 32 bits they would become 2 and 3,
    // the ids of "/r/two" and "under two", so a narrowed id would open the wrong rows.
    auto form =
        openTable(kColumns, "insert into FILELIST values (1, 0, '/r', 2, 3, 30, 0, 0);"
                            "insert into FILELIST values (2, 1, '/r/two', 0, 1, 10, 0, 0);"
                            "insert into FILELIST values (3, 2, 'under two', 0, 1, 10, 0, 0);"
                            "insert into FILELIST values (4294967298, 1, '/r/big', 0, 1, 20, 0, 0);"
                            "insert into FILELIST values (4294967299, 4294967298, 'under big',"
                            " 0, 1, 20, 0, 0);");
    ASSERT_TRUE(dialogs->errors.empty());
    // The root's two children are "/r/two" and "/r/big".
    ASSERT_EQ(form->DataSource1->rowCount(), 2);
    const std::int64_t big = idOf(*form, "big");
    ASSERT_EQ(big, 4294967298);
    form->ShowFolder(true, big);
    EXPECT_EQ(form->CurrentID(), big);
    EXPECT_EQ(form->statusText(2), "/r/big");
    ASSERT_EQ(form->DataSource1->rowCount(), 1);
    EXPECT_EQ(form->DataSource1->rows()[0].id, 4294967299);
    // "under big" does not begin with its folder's path, so it keeps its stored name whole.
    EXPECT_EQ(form->DataSource1->rows()[0].fixedName, "under big");
    form->ShowFolder(true, 4294967299);
    EXPECT_EQ(form->statusText(2), "under big");
    // GoBack pops the big folder's id and shows it again.
    form->GoBack();
    EXPECT_EQ(form->statusText(2), "/r/big");
}

TEST_F(HandMadeSnapshot, ShortNamesTrimTheFolderOnlyWhereItMatchesLetterForLetter) {
    // Only "/Data_x/own" begins with its folder's path exactly. Under SQLite LIKE the other three
    // would all match "/Data_x": LIKE ignores ASCII case and treats "_" as any one character.
    // Their labels must keep the full stored name.
    auto form = openTable(kColumns,
                          "insert into FILELIST values (1, 0, '/Data_x', 4, 0, 0, 0, 0);"
                          "insert into FILELIST values (2, 1, '/Data_x/own', 0, 0, 0, 0, 0);"
                          "insert into FILELIST values (3, 1, '/data_x/capitals', 0, 0, 0, 0, 0);"
                          "insert into FILELIST values (4, 1, '/DataAx/underscore', 0, 0, 0, 0,"
                          " 0);"
                          "insert into FILELIST values (5, 1, '/Data%x/percent', 0, 0, 0, 0, 0);");
    ASSERT_TRUE(dialogs->errors.empty());
    std::map<std::int64_t, QString> labels;
    // Keyed by id, because the record order of the children is not fixed by the test.
    for (int i = 0; i < form->DataSource1->rowCount(); ++i) {
        labels[form->DataSource1->rows()[static_cast<size_t>(i)].id] =
            form->DBChart1->sliceLabel(i);
    }
    EXPECT_EQ(labels, (std::map<std::int64_t, QString>{{2, "own"},
                                                       {3, "/data_x/capitals"},
                                                       {4, "/DataAx/underscore"},
                                                       {5, "/Data%x/percent"}}));
}

TEST_F(HandMadeSnapshot, ChildrenThatCannotBeReadLeaveTheFiguresAndTheHistoryEntry) {
    // The entry's own row reads well; its children's query fails: there is no FILEDATETIME
    // to make their dates from.
    auto form = openTable("FILEID INTEGER PRIMARY KEY, PARENTID INTEGER, FILENAME TEXT, "
                          "DIRCOUNT INTEGER, FILECOUNT INTEGER, FILESIZE INTEGER, "
                          "ERRORCOUNT INTEGER",
                          "insert into FILELIST values (1, 0, '/r', 1, 2, 1234567, 0),"
                          " (2, 1, '/r/s', 0, 1, 4000, 0), (3, 2, 'f', 0, 1, 4000, 0);");
    // Exactly one error is reported, and it names the missing column.
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_TRUE(dialogs->errors[0].second.contains("FILEDATETIME"))
        << dialogs->errors[0].second.toStdString();
    // What the show did before its failure stays done; the entry is not made current.
    EXPECT_EQ(form->statusText(2), "/r");
    EXPECT_EQ(form->statusText(1), "2");
    EXPECT_EQ(form->statusText(0), "1,234,567");
    // The failed show neither pushes an entry nor sets a current id, and the grid is left empty.
    EXPECT_EQ(form->history().entries(), (std::vector<std::int64_t>{0}));
    EXPECT_EQ(form->CurrentID(), 0);
    EXPECT_EQ(form->DataSource1->rowCount(), 0);
}

} // namespace
