// Size on disk in the window: the switch in the tab strip's corner, the grid's On disk
// column and its note on hard links, and what the treemap, the Changes page and its size
// chart measure by; the status fields and the pies keep the sizes the files give.
#include "DiskSizeFixture.h"
#include "WindowFixture.h"

#include "browse/ChangesModel.h"
#include "browse/SizeHistoryChart.h"
#include "browse/TreemapWidget.h"
#include "ui/ChangesTab.h"
#include "ui/SizeOnDiskSwitch.h"
#include "ui/TreemapTab.h"

#include <QLabel>
#include <QTabWidget>
#include <QTableView>

#include <cstdlib>
#include <filesystem>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// The snapshot names are both the text the catalogue lists and the file names below program, so
// openListed and rootColumn find a snapshot by the same string.
const std::string kFebruary = "2024-02-01 10-00-00.sqlite3"; // made before sizes on disk
const std::string kMarch = "2024-03-01 10-00-00.sqlite3";
const std::string kApril = "2024-04-01 10-00-00.sqlite3"; // the sparse file filled

// Builds a catalogue of snapshots from the disk tree under trees, then drives the window on it;
// sparseBefore and sparseAfter hold the sparse file's allocation in bytes as March and April
// record it.
class DiskSizeWindow : public WindowTest {
protected:
    // The disk tree scanned in March (and in February as an older program would), its
    // sparse file filled and scanned again in April.
    void makeCatalogue(bool withFebruary) {
        installTemplate(program);
        makeDiskTree(trees / "R");
        // Measured before any snapshot is made, so it is the allocation that February and March
        // both see.
        sparseBefore = spaceOnDisk(trees / "R/sparse.img");
        if (withFebruary) {
            // February's snapshot has its sizes on disk erased, so the window must treat it as one
            // that never recorded them.
            forgetDiskSizes(makeSnapshot(program, kFebruary, trees / "R"));
        }
        recordDiskSizes(makeSnapshot(program, kMarch, trees / "R"));
        // Filling changes the sparse file's allocation but not its length, so April differs from
        // March only in sizes on disk.
        fillSparseFile(trees / "R");
        sparseAfter = spaceOnDisk(trees / "R/sparse.img");
        recordDiskSizes(makeSnapshot(program, kApril, trees / "R"));
        // Without a real gap between the two allocations, the Grown step of the Changes test could
        // not hold, so such file systems stop the test here.
        ASSERT_GT(sparseAfter, sparseBefore) << "the file system keeps no sparse files";
    }

    // Selects the row from code and then calls the list's click handler itself, as a person's
    // click would. ADD_FAILURE does not stop the test, so later steps still run and report.
    void openListed(TForm1& form, const std::string& name) {
        for (int i = 0; i < form.ListBox1->count(); ++i) {
            if (form.ListBox1->item(i)->text().toStdString() == name) {
                form.ListBox1->selectFromCode(i);
                form.ListBox1Click(form.ListBox1);
                return;
            }
        }
        ADD_FAILURE() << name << " is not listed";
    }

    // Waits up to 20 seconds for both pages to finish their work, then processes events once more
    // so that results queued at the end reach the widgets before the checks.
    static void settle(TForm1& form) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // A hidden treemap waits to be seen before it reads.
                return !form.changesTab->busy() &&
                       (!form.Treemap->isVisible() || !form.Treemap->isLoading());
            },
            20000));
        QApplication::processEvents();
    }

    // A column of the snapshot's root row.
    std::int64_t rootColumn(const std::string& name, const std::string& what) const {
        // The root row has the lowest FILEID; the column comes back as text and is parsed, so it
        // must hold a number in that snapshot.
        return std::stoll(
            readRows(program / name, "select " + what + " from FILELIST order by FILEID limit 1")
                .at(0)
                .at(0));
    }

    std::int64_t sparseBefore = 0;
    std::int64_t sparseAfter = 0;
};

} // namespace

// Each step opens a snapshot, optionally clicks the switch, and checks that the switch, the
// treemap and the Changes page all agree on the measure.
TEST_F(DiskSizeWindow, TheSwitchIsOnWhereTheSnapshotRecordsSizesOnDiskAndOffAndDisabledElse) {
    makeCatalogue(true);
    auto form = open();
    SizeOnDiskSwitch* on = form->sizeOnDisk;
    ASSERT_NE(on, nullptr);
    // The switch sits in the bottom-right corner of the tab strip, not on any single page.
    EXPECT_EQ(form->PageControl1->cornerWidget(Qt::BottomRightCorner), on);
    EXPECT_EQ(on->text(), QStringLiteral("Size on disk"));
    struct Step {
        std::string open;
        bool click; // a person's click on the switch first
        bool enabled;
        bool checked;
    };
    // February knows no sizes on disk; a person's choice holds from snapshot to snapshot.
    for (const Step& step : {Step{kFebruary, false, false, false}, Step{kMarch, false, true, true},
                             Step{kApril, true, true, false}, Step{kFebruary, false, false, false},
                             Step{kMarch, false, true, false}, Step{kMarch, true, true, true}}) {
        // The trace names the snapshot and the click, so a failing step can be told apart from the
        // others that open the same file.
        SCOPED_TRACE(step.open + (step.click ? " clicked" : ""));
        openListed(*form, step.open);
        if (step.click) {
            on->click();
        }
        settle(*form);
        EXPECT_EQ(on->isEnabled(), step.enabled);
        EXPECT_EQ(on->isChecked(), step.checked);
        // The switch's checked state and its onDisk value must match, and both pages must follow
        // it.
        EXPECT_EQ(on->onDisk(), step.checked);
        EXPECT_EQ(form->Treemap->onDisk(), step.checked);
        EXPECT_EQ(form->changesTab->onDisk(), step.checked);
        // The explanation appears in the tooltip only while the switch is disabled; the message is
        // printed so a mismatch shows the text.
        EXPECT_EQ(on->toolTip().contains(QStringLiteral("does not record sizes on disk")),
                  !step.enabled)
            << on->toolTip().toStdString();
        // The status fields keep the size the files give.
        EXPECT_EQ(form->statusText(0),
                  formatStatusSize(static_cast<double>(rootColumn(step.open, "FILESIZE"))));
    }
}

// February's rows show an empty On disk column. March's rows show sizes that match the disk. Each
// of the two hard links carries the link note, but only one of them holds the space.
TEST_F(DiskSizeWindow, TheGridShowsTheSizeOnDiskAndMarksAHardLinkedFile) {
    makeCatalogue(true);
    auto form = open();
    // The On disk column must come directly after the date column; the headers are checked through
    // the model, not the view.
    const int column = TForm1::cxGrid1DBTableView1DISKSIZE;
    EXPECT_EQ(form->DataSource1->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("On disk"));
    EXPECT_EQ(column, TForm1::cxGrid1DBTableView1FILEDATETIME + 1);
    // Reads one cell of a named row; recordOf gives that row's index in the current folder.
    auto cell = [&](const std::string& name, int role) {
        return form->DataSource1->data(form->DataSource1->index(recordOf(*form, name), column),
                                       role);
    };
    // The note on hard links is carried by the name column's tooltip, not by the On disk cell.
    auto nameTip = [&](const std::string& name) {
        return form->DataSource1
            ->data(form->DataSource1->index(recordOf(*form, name), ChildrenModel::FILENAME),
                   Qt::ToolTipRole)
            .toString();
    };

    // February's snapshot has no sizes on disk: the column stays empty.
    openListed(*form, kFebruary);
    // Makes sure the folder's rows are loaded before checking that all of them are empty.
    ASSERT_GE(recordOf(*form, "sparse.img"), 0);
    for (const auto& row : form->DataSource1->rows()) {
        EXPECT_EQ(cell(row.fixedName, Qt::DisplayRole).toString(), QString()) << row.fixedName;
    }

    openListed(*form, kMarch);
    ASSERT_GE(recordOf(*form, "sparse.img"), 0);
    // The sort role carries the raw byte count; the display role carries the same number formatted
    // as the Size column formats it.
    EXPECT_EQ(cell("sparse.img", ChildrenModel::SortRole).toDouble(),
              static_cast<double>(sparseBefore));
    EXPECT_EQ(cell("small", ChildrenModel::SortRole).toDouble(),
              static_cast<double>(spaceOnDisk(trees / "R/small")));
    // Written as Size is.
    EXPECT_EQ(cell("small", Qt::DisplayRole).toString(),
              formatGridSize(static_cast<double>(spaceOnDisk(trees / "R/small"))));
    // A file with a single link gets no note.
    EXPECT_FALSE(nameTip("small").contains(QStringLiteral("links")));

    // Each hard link says so; the space counts at one of them only.
    double linkedOnDisk = 0;
    // Enters each folder that holds one name of the linked file, reads that row, and goes back so
    // the next folder is found from the root.
    for (const char* folder : {"a", "b"}) {
        SCOPED_TRACE(folder);
        form->ShowFolder(true, idOf(*form, folder));
        ASSERT_GE(recordOf(*form, "linked"), 0);
        EXPECT_TRUE(nameTip("linked").contains(QStringLiteral("2 links; counted once")))
            << nameTip("linked").toStdString();
        linkedOnDisk += cell("linked", ChildrenModel::SortRole).toDouble();
        form->GoBack();
    }
    // The sum across both links equals one allocation, because the link that is not counted
    // carries 0.
    EXPECT_EQ(linkedOnDisk, static_cast<double>(spaceOnDisk(trees / "R/a/linked")));
}

// Without a February snapshot, the switch starts on for March, so the treemap opens measuring on
// disk.
TEST_F(DiskSizeWindow, TheTreemapMeasuresByTheSwitchAndMarksAHardLinkedFile) {
    makeCatalogue(false);
    auto form = open();
    // The treemap page is brought to front first, because a hidden treemap waits until it is shown
    // before it reads.
    form->PageControl1->setCurrentWidget(form->TreemapSheet);
    openListed(*form, kMarch);
    settle(*form);
    const TreemapWidget* map = form->Treemap;
    ASSERT_NE(map->tree(), nullptr) << map->message().toStdString();
    const std::int64_t small = spaceOnDisk(trees / "R/small");
    const std::int64_t linked = spaceOnDisk(trees / "R/a/linked");
    EXPECT_TRUE(map->tree()->onDisk());
    // The root counts the sparse file's allocation, the small file's allocation and the linked
    // file's allocation once. For example, 4096 + 4096 + 102400 would give 110592.
    EXPECT_EQ(map->tree()->node(0).size, static_cast<double>(sparseBefore + small + linked));

    // The link whose space counts has a tile, and its tooltip says what the other link is.
    std::int64_t shownLink = 0;
    // Only one of the two rows for the linked file has a nonzero DISKSIZE; the loop keeps its id.
    for (const auto& row : readRows(program / kMarch, "select FILEID from FILELIST where "
                                                      "FILENAME = 'linked' and DISKSIZE > 0")) {
        shownLink = std::stoll(row.at(0));
    }
    ASSERT_NE(shownLink, 0);
    // pointOf returns (-1, -1) when the file has no tile on the map.
    const QPoint at = map->pointOf(shownLink);
    ASSERT_NE(at, QPoint(-1, -1));
    const QString tip = map->toolTipAt(at);
    EXPECT_TRUE(tip.contains(QStringLiteral("on disk\n2 links; counted once")))
        << tip.toStdString();

    // The folder of the link that takes no space has nothing to draw on disk.
    const std::int64_t emptyLink = std::stoll(
        readRows(program / kMarch,
                 "select PARENTID from FILELIST where FILENAME = 'linked' and DISKSIZE = 0")
            .at(0)
            .at(0));
    form->ShowFolder(true, emptyLink);
    settle(*form);
    // By size on disk that folder sums to nothing, so the map shows the message instead of tiles.
    EXPECT_EQ(map->message(),
              QStringLiteral("Nothing to draw: nothing below this folder takes space on disk."));
    form->GoBack();
    settle(*form);

    // Turning the switch off makes the map measure by length. Each link then counts at its full
    // length, so the root becomes kSparseBytes + 100 + 2 * kLinkedBytes.
    form->sizeOnDisk->click();
    settle(*form);
    ASSERT_NE(map->tree(), nullptr) << map->message().toStdString();
    EXPECT_FALSE(map->tree()->onDisk());
    EXPECT_EQ(map->tree()->node(0).size,
              static_cast<double>(kSparseBytes + 100 + 2 * kLinkedBytes));
    // Even when measuring by length, the tooltip still says which link holds the space on disk.
    EXPECT_TRUE(map->toolTipAt(map->pointOf(shownLink))
                    .contains(QStringLiteral("2 links; counted once on disk")));
}

// Opening April makes the Changes page compare with March, the snapshot before it. The switch
// decides whether the rows, the totals and the chart use DISKSIZE or FILESIZE.
TEST_F(DiskSizeWindow, TheChangesPageAndTheSizeChartMeasureByTheSwitch) {
    makeCatalogue(false);
    auto form = open();
    form->PageControl1->setCurrentWidget(form->changesTab);
    openListed(*form, kApril);
    settle(*form);
    ASSERT_EQ(form->changesTab->comparedFile(), program / kMarch);
    // Returns a pointer into the model's rows, so it is called again after each rebuild and never
    // kept across steps.
    auto sparseRow = [&]() -> const ChildChange* {
        for (const ChildChange& c : form->changesTab->model->rows()) {
            if (c.name == "sparse.img") {
                return &c;
            }
        }
        return nullptr;
    };
    auto chartSizes = [&] {
        std::vector<std::int64_t> sizes;
        for (const auto& p : form->changesTab->sizeHistory->points()) {
            sizes.push_back(p.size);
        }
        return sizes;
    };
    struct Step {
        bool onDisk;
        ChangeStatus sparse;
        std::int64_t oldSparse, newSparse;
        const char* what; // the root's column the chart shows
    };
    // On disk the sparse file grew from sparseBefore to sparseAfter, so its status is Grown. By
    // length it stayed kSparseBytes in both snapshots, so its status is Same.
    for (const Step& step :
         {Step{true, ChangeStatus::Grown, sparseBefore, sparseAfter, "DISKSIZE"},
          Step{false, ChangeStatus::Same, kSparseBytes, kSparseBytes, "FILESIZE"}}) {
        SCOPED_TRACE(step.what);
        // A click toggles the switch, so it is clicked only when the state differs from the
        // step's.
        if (form->sizeOnDisk->isChecked() != step.onDisk) {
            form->sizeOnDisk->click();
        }
        settle(*form);
        // The chart fills in on its own after the page settles. Two points are expected, one for
        // March and one for April.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return form->changesTab->sizeHistory->points().size() == 2; }, 20000));
        const ChildChange* row = sparseRow();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->status, step.sparse);
        EXPECT_EQ(row->oldSize, step.oldSparse);
        EXPECT_EQ(row->newSize, step.newSparse);
        EXPECT_EQ(form->changesTab->totals->text().contains(QStringLiteral("on disk")), step.onDisk)
            << form->changesTab->totals->text().toStdString();
        EXPECT_EQ(chartSizes(), (std::vector<std::int64_t>{rootColumn(kMarch, step.what),
                                                           rootColumn(kApril, step.what)}));
        // Both snapshots record sizes on disk, so no caveat line appears.
        EXPECT_FALSE(form->changesTab->caveats->isVisible());
    }
}

// Comparing April with February, which lacks sizes on disk, makes the page use lengths and show a
// caveat. Going back to March restores the on-disk measure.
TEST_F(DiskSizeWindow, AComparisonWithASnapshotWithoutSizesOnDiskFallsBackAndSaysSo) {
    makeCatalogue(true);
    auto form = open();
    form->PageControl1->setCurrentWidget(form->changesTab);
    openListed(*form, kApril);
    settle(*form);
    // The switch is on because April records sizes on disk; the fallback below happens despite it.
    ASSERT_TRUE(form->sizeOnDisk->onDisk());
    form->changesTab->chooseComparison(program / kFebruary);
    settle(*form);
    // The chart now spans February, March and April, so three points are expected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->changesTab->sizeHistory->points().size() == 3; },
                                20000));
    EXPECT_TRUE(form->changesTab->caveats->isVisible());
    EXPECT_TRUE(form->changesTab->caveats->text().contains(
        QStringLiteral("The other snapshot does not record sizes on disk")))
        << form->changesTab->caveats->text().toStdString();
    EXPECT_FALSE(form->changesTab->totals->text().contains(QStringLiteral("on disk")));
    for (const ChildChange& c : form->changesTab->model->rows()) {
        if (c.name == "sparse.img") {
            EXPECT_EQ(c.status, ChangeStatus::Same);
            EXPECT_EQ(c.newSize, kSparseBytes);
        }
    }
    // One snapshot of the chart lacks sizes on disk: the whole chart shows the lengths.
    for (const auto& p : form->changesTab->sizeHistory->points()) {
        // Filling the sparse file left every length unchanged, so every point equals April's root
        // FILESIZE.
        EXPECT_EQ(p.size, rootColumn(kApril, "FILESIZE"));
    }

    // Compared with March again, the page measures on disk and the line goes.
    form->changesTab->chooseComparison(program / kMarch);
    settle(*form);
    EXPECT_FALSE(form->changesTab->caveats->isVisible());
    EXPECT_TRUE(form->changesTab->totals->text().contains(QStringLiteral("on disk")));
}

// With TARNWICK_SCREENSHOTS set to a folder, the window on a tree whose disk image is
// sparse and whose backups are hard links, by size on disk, the treemap in front.
TEST_F(DiskSizeWindow, Screenshot) {
    // The screenshot is made only on request; in a normal run the test is skipped.
    const char* folder = std::getenv("TARNWICK_SCREENSHOTS");
    if (folder == nullptr) {
        GTEST_SKIP() << "TARNWICK_SCREENSHOTS names no folder";
    }
    installTemplate(program);
    const std::string r = trees / "projects";
    makeFolder(r + "/vm");
    makeFolder(r + "/photos");
    makeFolder(r + "/backup/photos");
    makeFolder(r + "/notes");
    // A 20 GiB sparse disk image takes almost no blocks, so by size on disk it shrinks next to the
    // photos.
    makeSparseFile(r + "/vm/debian.qcow2", std::int64_t{20} << 30);
    writeFile(r + "/vm/debian.log", std::string(300000, 'l'));
    for (int i = 0; i < 6; ++i) {
        const std::string name = "/photos/img-" + std::to_string(1000 + i) + ".jpg";
        // The six photos run from 900000 to 1750000 bytes, in steps of 170000.
        writeFile(r + name, std::string(static_cast<std::size_t>(900000 + 170000 * i), 'p'));
        // Each photo gets a second name under backup, so the backup's space counts only once on
        // disk.
        std::filesystem::create_hard_link(r + name, r + "/backup" + name);
    }
    for (int i = 0; i < 50; ++i) {
        writeFile(r + "/notes/note-" + std::to_string(i) + ".md", std::string(100, 'n'));
    }
    recordDiskSizes(makeSnapshot(program, "2026-12-13 11-40-00.sqlite3", r));
    auto form = open();
    form->resize(1100, 640);
    form->PageControl1->setCurrentWidget(form->TreemapSheet);
    openListed(*form, "2026-12-13 11-40-00.sqlite3");
    settle(*form);
    // Selecting the photos row in the grid puts it in the shot.
    form->cxGrid1->selectRow(recordOf(*form, "photos"));
    QApplication::processEvents();
    // The snapshot records sizes on disk, so the switch opens on and the picture shows the on-disk
    // view.
    ASSERT_TRUE(form->sizeOnDisk->onDisk());
    form->grab().save(QString::fromUtf8(folder) + "/window-size-on-disk.png");
}
