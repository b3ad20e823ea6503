// The Changes page on the real window: the default comparison, following the shown folder,
// going down and back from the page, the whole subtree, and the history's points.
#include "CompareFixture.h"
#include "WindowFixture.h"

#include "browse/ChangesModel.h"
#include "browse/SizeHistoryChart.h"
#include "ui/ChangesTab.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QTabWidget>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const std::string kMarch = "2024-03-01 10-00-00.sqlite3";
const std::string kMid = "2024-03-15 10-00-00.sqlite3"; // of another folder
const std::string kApril = "2024-04-01 10-00-00.sqlite3";
const std::string kMay = "2024-05-01 10-00-00.sqlite3";

class Changes : public WindowTest {
protected:
    // R scanned in March, changed and scanned in April and May; another folder mid-March.
    void makeCatalogue(bool withMay = true) {
        installTemplate(program);
        makeOldTree(trees / "R");
        makeSnapshot(program, kMarch, trees / "R");
        makeFolder(trees / "Other/a");
        writeFile(trees / "Other/a/x", "xx");
        makeSnapshot(program, kMid, trees / "Other");
        changeTree(trees / "R");
        makeSnapshot(program, kApril, trees / "R");
        if (withMay) {
            writeFile(trees / "R/a/may.bin", std::string(500, 'm'));
            makeSnapshot(program, kMay, trees / "R");
        }
    }

    // Opens name from the list as a click on it does, with the Changes page in front.
    std::unique_ptr<TForm1> openAt(const std::string& name) {
        auto form = open();
        form->PageControl1->setCurrentWidget(form->changesTab);
        for (int i = 0; i < form->ListBox1->count(); ++i) {
            if (form->ListBox1->item(i)->text().toStdString() == name) {
                form->ListBox1->selectFromCode(i);
                form->ListBox1Click(form->ListBox1);
            }
        }
        showApparentSizes(*form);
        settle(*form);
        return form;
    }

    static void settle(TForm1& form) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.changesTab->busy(); }, 20000));
        QApplication::processEvents();
    }

    static std::vector<std::string> rowsOf(const TForm1& form) {
        std::vector<std::string> rows;
        for (const ChildChange& c : form.changesTab->model->rows()) {
            rows.push_back(std::string(statusName(c.status)) + " " + c.name + " " +
                           std::to_string(c.change()));
        }
        return rows;
    }

    static int rowOf(const TForm1& form, const std::string& name, EntryKind kind) {
        const auto& rows = form.changesTab->model->rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].name == name && rows[i].kind == kind) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    static QPoint rowCenter(const TForm1& form, int row) {
        QTableView* table = form.changesTab->table;
        return table->visualRect(table->model()->index(row, ChangesModel::Name)).center();
    }

    static void doubleClick(QWidget* widget, Qt::MouseButton button, QPoint point) {
        QTest::mousePress(widget, button, Qt::NoModifier, point);
        QTest::mouseRelease(widget, button, Qt::NoModifier, point);
        QTest::mouseDClick(widget, button, Qt::NoModifier, point);
        QTest::mouseRelease(widget, button, Qt::NoModifier, point);
    }

    std::string file(const std::string& name) const { return program / name; }

    static std::string chosenFile(const ChangesTab& tab) {
        return tab.compareBox->currentData().toByteArray().toStdString();
    }
    static std::vector<std::string> choices(const ChangesTab& tab) {
        std::vector<std::string> texts;
        for (int i = 0; i < tab.compareBox->count(); ++i) {
            texts.push_back(tab.compareBox->itemText(i).toStdString());
        }
        return texts;
    }
    // The chooser's line for the snapshot name of trees/root, with its marks.
    std::string choice(const std::string& name, const std::string& root,
                       const std::string& marks = "") const {
        std::string date = name.substr(0, 19);
        date[13] = ':';
        date[16] = ':';
        return date + "  \u00b7  " + trees / root + marks;
    }
    // With TARNWICK_SCREENSHOTS set to a folder, the page with its warning line and the open
    // chooser are saved there as PNG files (for the documentation).
    static void saveScreenshots(TForm1& form, bool now) {
        const char* folder = std::getenv("TARNWICK_SCREENSHOTS");
        if (folder == nullptr || !now) {
            return;
        }
        const QString dir = QString::fromUtf8(folder);
        form.resize(1100, 640);
        QApplication::processEvents();
        form.grab().save(dir + "/window-changes-warning.png");
        QComboBox* box = form.changesTab->compareBox;
        box->showPopup();
        QApplication::processEvents();
        QPixmap shot = form.grab();
        QWidget* popup = box->view()->window();
        const QPoint at = form.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
        QPainter painter(&shot);
        painter.drawPixmap(at, popup->grab());
        painter.end();
        shot.save(dir + "/window-changes-chooser.png");
        box->hidePopup();
    }
    // Sets what a snapshot's information says of its scan, as a stopped scan or one with
    // options would have written it.
    void setInfo(const std::string& name, const std::string& field, const std::string& value) {
        makeDatabase(file(name), "UPDATE SNAPSHOTINFO SET VALUE = '" + value + "' WHERE NAME = '" +
                                     field + "'");
    }
};

TEST_F(Changes, ThePageComesAfterTheChartPagesAndTheTreemap) {
    makeCatalogue(false);
    auto form = open();
    ASSERT_EQ(form->PageControl1->count(), 6);
    EXPECT_EQ(form->PageControl1->tabText(0), "By Size");
    EXPECT_EQ(form->PageControl1->tabText(2), "By Path Count");
    EXPECT_EQ(form->PageControl1->tabText(3), "Treemap");
    EXPECT_EQ(form->PageControl1->tabText(4), "Changes");
    EXPECT_EQ(form->PageControl1->tabText(5), "Files");
    EXPECT_EQ(form->PageControl1->widget(4), form->changesTab);
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
}

TEST_F(Changes, TheNewestOlderSnapshotOfTheSameFolderIsComparedByDefault) {
    makeCatalogue();
    auto form = openAt(kApril);
    ChangesTab* tab = form->changesTab;
    // Not May (newer) and not mid-March (another folder): March.
    EXPECT_EQ(tab->comparedFile(), file(kMarch));
    EXPECT_EQ(chosenFile(*tab), file(kMarch));
    // The open snapshot is no choice; the others are, by root (the open one's first), newest
    // first, each with its date and root.
    EXPECT_EQ(choices(*tab), (std::vector<std::string>{choice(kMay, "R"), choice(kMarch, "R"),
                                                       choice(kMid, "Other")}));
    EXPECT_TRUE(tab->notice->isHidden()) << tab->notice->text().toStdString();

    // The oldest snapshot of R has nothing older: nothing is chosen, and the page says so.
    auto oldest = openAt(kMarch);
    EXPECT_EQ(oldest->changesTab->comparedFile(), "");
    EXPECT_EQ(oldest->changesTab->compareBox->currentIndex(), -1);
    EXPECT_EQ(oldest->changesTab->model->rowCount(), 0);
    EXPECT_EQ(oldest->changesTab->notice->text(),
              QString::fromStdString("No older snapshot of " + trees / "R" +
                                     " is in the list. Choose one above to compare with."));
}

TEST_F(Changes, IncompleteOrOtherwiseScannedSnapshotsAreMarkedAndNeverTheDefault) {
    const std::string kFebruary = "2024-02-01 10-00-00.sqlite3";
    installTemplate(program);
    makeOldTree(trees / "R");
    makeSnapshot(program, kFebruary, trees / "R");
    makeSnapshot(program, kMarch, trees / "R");
    changeTree(trees / "R");
    makeSnapshot(program, kApril, trees / "R");
    makeSnapshot(program, kMay, trees / "R");
    setInfo(kMarch, "options", "--exclude media");
    setInfo(kApril, "complete", "0");
    setInfo(kApril, "entries", "52113");
    auto form = openAt(kMay);
    ChangesTab* tab = form->changesTab;
    // Newer ones stopped short or scanned otherwise: February, complete and alike.
    EXPECT_EQ(tab->comparedFile(), file(kFebruary));
    EXPECT_TRUE(tab->caveats->isHidden()) << tab->caveats->text().toStdString();
    EXPECT_EQ(choices(*tab),
              (std::vector<std::string>{choice(kApril, "R", "  \u00b7  incomplete"),
                                        choice(kMarch, "R", "  \u00b7  other options"),
                                        choice(kFebruary, "R")}));
    // The stopped scan's point is hollow; the others are not.
    ASSERT_EQ(tab->sizeHistoryFiles().size(), 4u);
    for (std::size_t i = 0; i < tab->sizeHistoryFiles().size(); ++i) {
        EXPECT_EQ(tab->sizeHistory->points()[i].incomplete,
                  tab->sizeHistoryFiles()[i] == file(kApril))
            << tab->sizeHistoryFiles()[i];
    }
    // Chosen all the same, each says above the table how it differs.
    struct Case {
        std::string name;
        std::string line;
    };
    const Case cases[] = {
        {kApril, "The other snapshot is incomplete: it stopped after 52,113 entries."},
        {kMarch, "Scanned with other options: --exclude media (the other snapshot; this one "
                 "with none)."},
        {kFebruary, ""},
    };
    for (const Case& c : cases) {
        tab->chooseComparison(file(c.name));
        settle(*form);
        EXPECT_EQ(tab->comparedFile(), file(c.name));
        EXPECT_EQ(tab->caveats->text().toStdString(), c.line) << c.name;
        EXPECT_EQ(tab->caveats->isHidden(), c.line.empty()) << c.name;
        EXPECT_GT(tab->model->rowCount(), 0) << c.name;
        saveScreenshots(*form, c.name == kApril);
    }
}

TEST_F(Changes, ASnapshotAloneHasNothingToCompareWith) {
    installTemplate(program);
    makeOldTree(trees / "R");
    makeSnapshot(program, kMarch, trees / "R");
    auto form = openAt(kMarch);
    EXPECT_EQ(form->changesTab->compareBox->count(), 0);
    EXPECT_EQ(form->changesTab->notice->text(),
              "There is no other snapshot to compare with. Scan this folder again later to see "
              "what changed.");
}

TEST_F(Changes, ThePageFollowsTheShownFolder) {
    makeCatalogue(false);
    auto form = openAt(kApril);
    ChangesTab* tab = form->changesTab;
    EXPECT_EQ(rowsOf(*form),
              (std::vector<std::string>{
                  "shrunk a -1000", "grown a-x 1000", "removed del.txt -400", "added add.txt 250",
                  "added new 90", "removed gone -70", "added k 10", "removed k -10",
                  "added \xff"
                  "bad 8",
                  "added tab\tname 4", "same !bang 0", "same -dash 0", "same tab2 0"}));
    EXPECT_EQ(tab->totals->text(), "Then (2024-03-01 10:00:00): 3.5 KiB in 11 files.   Now "
                                   "(2024-04-01 10:00:00): 3.4 KiB in 13 files.   Change: "
                                   "-118 B (-3.3 %), +2 files.");

    // Down into a through the grid, as a user does: the page shows a's children. Going from
    // one folder to the next, it never says that nothing is open.
    form->ShowFolder(true, idOf(*form, "a"));
    EXPECT_NE(tab->notice->text(), "No snapshot is open.");
    settle(*form);
    EXPECT_EQ(rowsOf(*form), (std::vector<std::string>{"shrunk shrink.bin -2000",
                                                       "grown grow.bin 1000", "same keep.txt 0"}));
    EXPECT_EQ(tab->totals->text(), "Then (2024-03-01 10:00:00): 3.0 KiB in 3 files.   Now "
                                   "(2024-04-01 10:00:00): 2.1 KiB in 3 files.   Change: "
                                   "-1000 B (-32.2 %), 0 files.");
    // Back with a right press on the grid: the root again.
    QTest::mouseClick(form->cxGrid1->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    settle(*form);
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(tab->model->rowCount(), 13);

    // A folder that is new since March: everything in it is added.
    form->ShowFolder(true, idOf(*form, "new"));
    settle(*form);
    EXPECT_EQ(rowsOf(*form), (std::vector<std::string>{"added deep 60", "added n1 30"}));
    EXPECT_EQ(tab->totals->text(), "Then (2024-03-01 10:00:00): not there.   Now "
                                   "(2024-04-01 10:00:00): 90 B in 2 files.   Change: +90 B, "
                                   "+2 files.");
}

TEST_F(Changes, AfterAScanThePageFollowsAsTheOtherPagesDo) {
    makeCatalogue(false);
    auto form = openAt(kApril);
    ChangesTab* tab = form->changesTab;
    ASSERT_EQ(tab->comparedFile(), file(kMarch));
    ASSERT_GT(tab->model->rowCount(), 0);
    // A scan: the grid, the charts and the map show nothing of April any more; nor does the
    // page, so nothing of it can be opened in the new snapshot.
    dialogs->folder = QString::fromStdString(trees / "R");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    settle(*form);
    ASSERT_EQ(form->ListBox1->count(), 4);
    EXPECT_EQ(form->DataSource1->rowCount(), 0);
    EXPECT_EQ(tab->model->rowCount(), 0);
    EXPECT_EQ(tab->comparedFile(), "");
    EXPECT_EQ(tab->notice->text(), "No snapshot is open.");
    // Showing a folder of the new snapshot: the page compares it with April, its newest
    // older snapshot of R.
    form->ShowFolder(true, 1);
    settle(*form);
    EXPECT_EQ(tab->comparedFile(), file(kApril));
    EXPECT_EQ(form->shownFolder().file(), form->ListBox1->pathAt(3));
    EXPECT_EQ(tab->model->rowCount(), form->DataSource1->rowCount());
}

TEST_F(Changes, ADoubleClickGoesDownAndARightPressGoesBack) {
    makeCatalogue(false);
    auto form = openAt(kApril);
    ChangesTab* tab = form->changesTab;
    QWidget* viewport = tab->table->viewport();
    const std::size_t depth = form->history().entries().size();

    // A folder that is gone since March is not in the open snapshot: nothing happens.
    doubleClick(viewport, Qt::LeftButton,
                rowCenter(*form, rowOf(*form, "gone", EntryKind::Folder)));
    // Nor does a file.
    doubleClick(viewport, Qt::LeftButton, rowCenter(*form, rowOf(*form, "a-x", EntryKind::File)));
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(form->history().entries().size(), depth);

    // A folder of the open snapshot: down, with the history push, the grid along.
    const int a = rowOf(*form, "a", EntryKind::Folder);
    const std::int64_t aId = tab->model->openId(a);
    doubleClick(viewport, Qt::LeftButton, rowCenter(*form, a));
    settle(*form);
    EXPECT_EQ(form->CurrentID(), aId);
    EXPECT_EQ(form->history().entries().size(), depth + 1);
    EXPECT_EQ(form->history().entries().back(), 1);
    EXPECT_EQ(form->DataSource1->rowCount(), 3);
    EXPECT_EQ(tab->model->rowCount(), 3);

    // A right press on the page's table goes back one step; a right double-click's second
    // press goes no further.
    QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, rowCenter(*form, 0));
    settle(*form);
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(form->history().entries().size(), depth); // one step, not two
    EXPECT_EQ(tab->model->rowCount(), 13);
    doubleClick(viewport, Qt::LeftButton, rowCenter(*form, rowOf(*form, "k", EntryKind::Folder)));
    settle(*form);
    ASSERT_EQ(form->statusText(2).toStdString(), trees / "R/k");
    doubleClick(viewport, Qt::RightButton, QPoint(5, 5));
    settle(*form);
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(form->history().entries().size(), depth);
    // With a modifier held, a right press does not go back.
    form->ShowFolder(true, aId);
    settle(*form);
    QTest::mouseClick(viewport, Qt::RightButton, Qt::ShiftModifier, QPoint(5, 5));
    EXPECT_EQ(form->CurrentID(), aId);
}

TEST_F(Changes, TheWholeSubtreeListsTheLargestChangesBelow) {
    makeCatalogue(false);
    auto form = openAt(kApril);
    ChangesTab* tab = form->changesTab;
    tab->subtreeBox->setChecked(true);
    settle(*form);
    const std::vector<std::string> rows = rowsOf(*form);
    ASSERT_EQ(rows.size(), 19u); // every changed entry below the root, the root left out
    EXPECT_EQ(rows[0], "shrunk a/shrink.bin -2000");
    EXPECT_EQ(rows[1], "shrunk a -1000");
    EXPECT_EQ(rows[2], "grown a-x 1000");
    EXPECT_EQ(rows[3], "grown a/grow.bin 1000");
    EXPECT_EQ(rows[18], "added tab\tname 4");
    // Down into a folder found deep below: it exists in the open snapshot.
    const int deep = rowOf(*form, "new/deep", EntryKind::Folder);
    ASSERT_GE(deep, 0);
    doubleClick(tab->table->viewport(), Qt::LeftButton, rowCenter(*form, deep));
    settle(*form);
    EXPECT_EQ(form->statusText(2).toStdString(), trees / "R/new/deep");
    EXPECT_EQ(rowsOf(*form), std::vector<std::string>{"added n2 60"});
}

TEST_F(Changes, HistoryPointsAreTheFolderInEverySnapshotOfItsRoot) {
    makeCatalogue();
    auto form = openAt(kApril);
    ChangesTab* tab = form->changesTab;
    form->ShowFolder(true, idOf(*form, "a"));
    settle(*form);
    // One point per snapshot of R holding a, by time: March, April (open), May.
    const auto& points = tab->sizeHistory->points();
    ASSERT_EQ(points.size(), 3u);
    using Point = std::pair<std::int64_t, bool>; // size, open
    std::map<std::string, Point> byFile;
    for (std::size_t i = 0; i < points.size(); ++i) {
        byFile[tab->sizeHistoryFiles()[i]] = {points[i].size, points[i].open};
        EXPECT_EQ(points[i].seconds, parseSnapshotName(tab->sizeHistoryFiles()[i])->localSeconds());
    }
    EXPECT_EQ(byFile[file(kMarch)], Point(3107, false));
    EXPECT_EQ(byFile[file(kApril)], Point(2107, true));
    EXPECT_EQ(byFile[file(kMay)], Point(2607, false));
    EXPECT_EQ(byFile.count(file(kMid)), 0u);
    auto compared = std::find_if(points.begin(), points.end(),
                                 [](const SizeHistoryChart::Point& p) { return p.compared; });
    ASSERT_NE(compared, points.end());
    EXPECT_EQ(tab->sizeHistoryFiles()[static_cast<std::size_t>(compared - points.begin())],
              file(kMarch));

    // Clicking May's point makes May the comparison: a grew by may.bin since April.
    const int may = static_cast<int>(
        std::find(tab->sizeHistoryFiles().begin(), tab->sizeHistoryFiles().end(), file(kMay)) -
        tab->sizeHistoryFiles().begin());
    QTest::mouseClick(tab->sizeHistory, Qt::LeftButton, Qt::NoModifier,
                      tab->sizeHistory->position(may).toPoint());
    settle(*form);
    EXPECT_EQ(tab->comparedFile(), file(kMay));
    EXPECT_EQ(chosenFile(*tab), file(kMay));
    EXPECT_TRUE(tab->sizeHistory->points()[static_cast<std::size_t>(may)].compared);
    // The open snapshot is the older one now.
    EXPECT_EQ(rowsOf(*form), (std::vector<std::string>{"added may.bin 500", "same grow.bin 0",
                                                       "same keep.txt 0", "same shrink.bin 0"}));
    // The choice stays while the user browses the same snapshot.
    QTest::mouseClick(tab->table->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    settle(*form);
    EXPECT_EQ(tab->comparedFile(), file(kMay));
    // The open snapshot's own point changes nothing.
    const int april = static_cast<int>(
        std::find(tab->sizeHistoryFiles().begin(), tab->sizeHistoryFiles().end(), file(kApril)) -
        tab->sizeHistoryFiles().begin());
    QTest::mouseClick(tab->sizeHistory, Qt::LeftButton, Qt::NoModifier,
                      tab->sizeHistory->position(april).toPoint());
    settle(*form);
    EXPECT_EQ(tab->comparedFile(), file(kMay));
}

TEST_F(Changes, AChoiceAboveAndAnotherFolderSaySo) {
    makeCatalogue(false);
    auto form = openAt(kApril);
    ChangesTab* tab = form->changesTab;
    const int mid = tab->compareBox->findData(QByteArray::fromStdString(file(kMid)));
    ASSERT_GE(mid, 0);
    tab->compareBox->setCurrentIndex(mid);
    emit tab->compareBox->activated(mid);
    settle(*form);
    EXPECT_EQ(tab->comparedFile(), file(kMid));
    EXPECT_EQ(tab->notice->text().toStdString(),
              "These snapshots are of different folders (" + trees / "Other" + " and " +
                  trees / "R" + "): entries are matched by their paths below each.");
    // Matched below each root: Other's a (2 bytes) against R's a.
    const std::vector<std::string> rows = rowsOf(*form);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "grown a 2105"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "added a-x 1005"), rows.end());
}

TEST_F(Changes, AComparisonThatCannotBeReadIsNamedAndNothingElseChanges) {
    makeCatalogue(false);
    const std::string broken = "2024-03-20 10-00-00.sqlite3";
    writeFile(program / broken, std::string(4096, 'x'));
    auto form = openAt(kApril);
    ChangesTab* tab = form->changesTab;
    // Never the default, though its name says it is the newest older one.
    EXPECT_EQ(tab->comparedFile(), file(kMarch));
    tab->chooseComparison(file(broken));
    settle(*form);
    EXPECT_EQ(tab->notice->text().toStdString(), file(broken) + ": file is not a database");
    EXPECT_EQ(tab->model->rowCount(), 0);
    EXPECT_TRUE(dialogs->errors.empty());
    // The window goes on browsing; back to a readable one, the page shows its changes.
    tab->chooseComparison(file(kMarch));
    settle(*form);
    EXPECT_TRUE(tab->notice->isHidden());
    EXPECT_EQ(tab->model->rowCount(), 13);
}

TEST_F(Changes, AHiddenPageWaitsAndAnErasedSnapshotLeavesItEmpty) {
    makeCatalogue(false);
    auto form = open();
    // The page is not in front: browsing costs it nothing.
    for (int i = 0; i < form->ListBox1->count(); ++i) {
        if (form->ListBox1->item(i)->text().toStdString() == kApril) {
            form->ListBox1->selectFromCode(i);
            form->ListBox1Click(form->ListBox1);
        }
    }
    EXPECT_FALSE(form->changesTab->busy());
    EXPECT_EQ(form->changesTab->model->rowCount(), 0);
    form->PageControl1->setCurrentWidget(form->changesTab);
    settle(*form);
    EXPECT_EQ(form->changesTab->model->rowCount(), 13);

    // The compared snapshot erased: the next oldest is gone too, so nothing is chosen.
    dialogs->answer = ConfirmAnswer::Ok;
    for (const std::string& name : {kMarch, kMid, kApril}) {
        for (int i = 0; i < form->ListBox1->count(); ++i) {
            if (form->ListBox1->item(i)->text().toStdString() == name) {
                form->ListBox1->selectFromCode(i);
                int key = Qt::Key_Delete;
                form->ListBox1KeyDown(form->ListBox1, key, Qt::NoModifier);
                break;
            }
        }
        settle(*form);
    }
    EXPECT_EQ(form->ListBox1->count(), 0);
    EXPECT_EQ(form->changesTab->notice->text(), "No snapshot is open.");
    EXPECT_EQ(form->changesTab->model->rowCount(), 0);
    EXPECT_TRUE(form->changesTab->sizeHistory->points().empty());
}

} // namespace
