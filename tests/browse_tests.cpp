// Browsing a snapshot: history, status fields, grid, slices and the input that drives them.
#include "WindowFixture.h"

#include <QApplication>
#include <QTabBar>
#include <QTabWidget>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

class Browse : public WindowTest {
protected:
    void SetUp() override {
        root = trees / "R";
        makeFolder(root + "/alpha/deep/deeper");
        makeSparseFile(root + "/alpha/a1", 1234567 - 3);
        writeFile(root + "/alpha/a2", "");
        writeFile(root + "/alpha/deep/d1", "ddd");
        makeFolder(root + "/beta");
        writeFile(root + "/beta/b1", std::string(10, 'b'));
        makeFolder(root + "/zero");
        writeFile(root + "/" + longName, "long");
        writeFile(root + "/f.txt", "12345");
        makeFolder(root + "/many");
        for (int i = 0; i < 14; ++i) {
            writeFile(root + "/many/m" + std::to_string(i),
                      std::string(static_cast<size_t>(i + 1), 'm'));
        }
        makeSnapshot(program, "2020-01-01 00-00-00.sqlite3", root);
        form = open();
        QApplication::processEvents();
    }

    std::int64_t id(const std::string& child) const { return idOf(*form, child); }
    std::vector<std::int64_t> history() const { return form->history().entries(); }

    // The centre of record's row in the grid as displayed now.
    QPoint rowCenter(int record) const {
        QModelIndex source = form->DataSource1->index(record, ChildrenModel::FILENAME);
        QModelIndex shown = form->cxGrid1DBTableView1->mapFromSource(source);
        form->cxGrid1->scrollTo(shown);
        return form->cxGrid1->visualRect(shown).center();
    }

    void doubleClickRow(const std::string& child) {
        int record = recordOf(*form, child);
        ASSERT_GE(record, 0) << child;
        doubleClick(form->cxGrid1->viewport(), Qt::LeftButton, rowCenter(record));
    }

    // A double-click that ends with the button released, as a hand makes it.
    static void doubleClick(QWidget* widget, Qt::MouseButton button, QPoint point) {
        QTest::mousePress(widget, button, Qt::NoModifier, point);
        QTest::mouseRelease(widget, button, Qt::NoModifier, point);
        QTest::mouseDClick(widget, button, Qt::NoModifier, point);
        QTest::mouseRelease(widget, button, Qt::NoModifier, point);
        QApplication::processEvents();
    }

    void pressSlice(PieChart* chart, int index, Qt::MouseButton button,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        form->PageControl1->setCurrentWidget(chart->parentWidget());
        QApplication::processEvents();
        QPoint point = chart->slicePoint(index);
        ASSERT_NE(point, QPoint(-1, -1)) << "slice " << index << " has no area";
        QTest::mouseClick(chart, button, modifiers, point);
        QApplication::processEvents();
    }

    void rightClickGrid() {
        QTest::mouseClick(form->cxGrid1->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    }

    std::string root;
    const std::string longName = std::string(40, 'L') + ".dat";
    std::unique_ptr<TForm1> form;
};

TEST_F(Browse, StartShowsTheRootWithOneHistoryEntry) {
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(history(), (std::vector<std::int64_t>{0}));
    EXPECT_EQ(form->statusText(2), QString::fromStdString(root));
    EXPECT_EQ(form->statusText(1), "20");
    EXPECT_EQ(form->statusText(0), "1,234,691"); // 1234567 + 10 + 4 + 5 + (1+...+14)
    EXPECT_EQ(form->DataSource1->rowCount(), 6);
    rightClickGrid();
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(history(), (std::vector<std::int64_t>{0}));
}

TEST_F(Browse, DownAndBackThroughTheHistory) {
    const std::int64_t alpha = id("alpha");
    doubleClickRow("alpha");
    EXPECT_EQ(form->CurrentID(), alpha);
    EXPECT_EQ(history(), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(form->statusText(0), "1,234,567");
    EXPECT_EQ(form->statusText(2), QString::fromStdString(root + "/alpha"));
    // Children of alpha are named by their short names.
    EXPECT_GE(recordOf(*form, "deep"), 0);
    EXPECT_GE(recordOf(*form, "a1"), 0);

    rightClickGrid();
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(history(), (std::vector<std::int64_t>{0}));
    rightClickGrid();
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(history(), (std::vector<std::int64_t>{0}));
}

TEST_F(Browse, FileEntryShowsItsFiguresAndNoChildren) {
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
    QTest::keyClick(form->cxGrid1, Qt::Key_Backspace);
    EXPECT_EQ(form->CurrentID(), 1);
}

TEST_F(Browse, SizesAreGroupedAndZeroIsBlankInTheStatusOnly) {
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
    EXPECT_EQ(sizeCell(zero), "0");
    EXPECT_EQ(sizeCell(alpha), "1,234,567");
    EXPECT_EQ(formatGridSize(-1234567), "(1,234,567)");
    EXPECT_EQ(formatStatusSize(0.4), "");
    EXPECT_EQ(formatStatusSize(1234567.6), "1,234,568");
}

TEST_F(Browse, RightAloneGoesBackRightWithShiftOpensTheSlice) {
    const int alpha = recordOf(*form, "alpha");
    const std::int64_t alphaId = id("alpha");
    pressSlice(form->DBChart1, alpha, Qt::RightButton, Qt::ShiftModifier);
    EXPECT_EQ(form->CurrentID(), alphaId) << "right+Shift opens the slice";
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
    doubleClick(form->cxGrid1->viewport(), Qt::RightButton, QPoint(5, 5));
    EXPECT_EQ(form->CurrentID(), alpha);
    EXPECT_EQ(history().size(), 2u);

    // On a slice the second press carries the double-click mark and opens the slice then
    // under the pointer: the first press went back to the root, the second opens alpha.
    rightClickGrid();
    ASSERT_EQ(form->CurrentID(), 1);
    form->PageControl1->setCurrentWidget(form->DBChart1->parentWidget());
    QApplication::processEvents();
    const QPoint point = form->DBChart1->slicePoint(recordOf(*form, "alpha"));
    doubleClickRow("alpha");
    ASSERT_GE(form->DBChart1->sliceAt(point), 0);
    ASSERT_EQ(history(), (std::vector<std::int64_t>{0, 1}));
    doubleClick(form->DBChart1, Qt::RightButton, point);
    EXPECT_EQ(form->CurrentID(), alpha);
    EXPECT_EQ(history(), (std::vector<std::int64_t>{0, 1}));
}

TEST_F(Browse, SliceOpensItsRecordWhateverTheGridSortOrder) {
    form->cxGrid1->sortByColumn(ChildrenModel::FILECOUNT, Qt::DescendingOrder);
    form->PageControl1->setCurrentWidget(form->DBChart2->parentWidget());
    QApplication::processEvents();
    const auto& rows = form->DataSource1->rows();
    // A record with a slice that the sort displays at another position.
    int record = -1;
    for (int r = 0; r < static_cast<int>(rows.size()) && record < 0; ++r) {
        QModelIndex shown =
            form->cxGrid1DBTableView1->mapFromSource(form->DataSource1->index(r, 0));
        if (form->DBChart2->slicePoint(r) != QPoint(-1, -1) && shown.row() != r) {
            record = r;
        }
    }
    ASSERT_GE(record, 0);
    const std::int64_t expected = rows[static_cast<size_t>(record)].id;
    pressSlice(form->DBChart2, record, Qt::LeftButton);
    EXPECT_EQ(form->CurrentID(), expected);
}

TEST_F(Browse, ZeroValueSliceKeepsTheNextSlicesPosition) {
    // Files follow folders in record order; the empty folder counts 0 files.
    const int zero = recordOf(*form, "zero");
    const int file = recordOf(*form, "f.txt");
    ASSERT_LT(zero, file);
    EXPECT_EQ(form->DBChart2->sliceValue(zero), 0.0);
    EXPECT_EQ(form->DBChart2->slicePoint(zero), QPoint(-1, -1));
    pressSlice(form->DBChart2, file, Qt::LeftButton);
    EXPECT_EQ(form->statusText(2), "f.txt");
}

TEST_F(Browse, ManySlicesCycleThePaletteAndLabelsAreCut) {
    EXPECT_EQ(form->DBChart1->sliceLabel(recordOf(*form, longName.substr(0, 30))),
              QString::fromStdString(longName.substr(0, 30)));
    doubleClickRow("many");
    ASSERT_EQ(form->DBChart1->sliceCount(), 14);
    EXPECT_EQ(form->DBChart1->sliceColor(12), form->DBChart1->sliceColor(0));
    EXPECT_EQ(form->DBChart1->sliceColor(12), QColor("#4466A3"));
    EXPECT_NE(form->DBChart1->sliceColor(11), form->DBChart1->sliceColor(0));
    EXPECT_EQ(form->DBChart2->sliceCount(), 14);
    EXPECT_EQ(form->DBChart3->sliceCount(), 14);
    EXPECT_EQ(form->DBChart1->sliceValue(13), form->DataSource1->rows()[13].size);
}

TEST_F(Browse, BackFromTheWindowTheTabsAndTheThirdChartIsOneStep) {
    doubleClickRow("alpha");
    doubleClickRow("deep");
    ASSERT_EQ(history().size(), 3u);
    // The tab strip of the page control.
    QTabBar* tabs = form->PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::RightButton, Qt::NoModifier, tabs->tabRect(1).center());
    EXPECT_EQ(history().size(), 2u);
    // A right press on a slice of the third chart: one step, not two.
    doubleClickRow("deep");
    ASSERT_EQ(history().size(), 3u);
    rightClickGrid();
    ASSERT_EQ(history().size(), 2u);
    const int deep = recordOf(*form, "deep");
    ASSERT_GE(deep, 0);
    pressSlice(form->DBChart3, deep, Qt::RightButton);
    EXPECT_EQ(history().size(), 1u);
    EXPECT_EQ(form->CurrentID(), 1);
    // The first chart has no press handler of its own: beside the pie nothing happens.
    doubleClickRow("alpha");
    form->PageControl1->setCurrentIndex(0);
    QApplication::processEvents();
    QTest::mouseClick(form->DBChart1, Qt::RightButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_EQ(history().size(), 2u);
}

TEST_F(Browse, BackspaceGoesBackOneStepWhereTheWindowGetsIt) {
    doubleClickRow("alpha");
    doubleClickRow("deep");
    ASSERT_EQ(history().size(), 3u);
    QTest::keyClick(form->cxGrid1, Qt::Key_Backspace);
    EXPECT_EQ(history().size(), 2u);
    // The window itself holding the focus: key-down and key-press, still one step.
    if (QWidget* focus = QApplication::focusWidget()) {
        focus->clearFocus();
    }
    QTest::keyClick(form.get(), Qt::Key_Backspace);
    EXPECT_EQ(history().size(), 1u);
    EXPECT_EQ(form->CurrentID(), 1);
}

TEST_F(Browse, BackToAnIdMissingFromTheOpenSnapshotIsDropped) {
    // A second, smaller snapshot opened from the list after walking deep into the first.
    makeFolder(trees / "small");
    makeSnapshot(program, "2021-01-01 00-00-00.sqlite3", trees / "small");
    form = open();
    int large = -1;
    int small = -1;
    for (int i = 0; i < form->ListBox1->count(); ++i) {
        (form->ListBox1->item(i)->text().startsWith("2020") ? large : small) = i;
    }
    form->ListBox1->selectFromCode(large);
    form->ListBox1Click(form->ListBox1);
    doubleClickRow("alpha");
    doubleClickRow("deep");
    const std::int64_t deep = form->CurrentID();
    ASSERT_GT(deep, 1);
    form->ListBox1->selectFromCode(small);
    form->ListBox1Click(form->ListBox1);
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(form->statusText(2), QString::fromStdString(trees / "small"));
    ASSERT_GE(history().size(), 2u);
    EXPECT_EQ(history()[history().size() - 2], deep);
    EXPECT_EQ(history().back(), 1);
    rightClickGrid(); // the root again
    EXPECT_EQ(form->CurrentID(), 1);
    const auto before = history();
    rightClickGrid(); // deep has no row here: dropped, nothing else changes
    EXPECT_EQ(history().size(), before.size() - 1);
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(form->statusText(2), QString::fromStdString(trees / "small"));
}

} // namespace
