// The Files page in the window: it follows the shown folder, filters as the user types,
// shows types, goes to a file's folder with its row selected, hands its rows to the menu,
// and reads hostile files to an error or a list.
#include "HostileFiles.h"
#include "WindowFixture.h"

#include "browse/FilesModel.h"
#include "ui/FilesTab.h"
#include "ui/SizeOnDiskSwitch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// The fixture and the size-on-disk test both build their snapshot under this one file name.
const std::string kSnapshot = "2024-03-01 10-00-00.sqlite3";

// Builds a tree R whose five files all have different sizes, so ranking by size gives one fixed
// order: film.mkv 40000, top.iso 10000, notes.md 5000, a.txt 3000, song.mp3 2000.
class FilesPage : public WindowTest {
protected:
    void SetUp() override {
        installTemplate(program);
        const std::string r = trees / "R";
        makeFolder(r + "/docs/old");
        makeFolder(r + "/media");
        writeFile(r + "/docs/a.txt", std::string(3000, 'a'));
        writeFile(r + "/docs/old/notes.md", std::string(5000, 'n'));
        writeFile(r + "/media/film.mkv", std::string(40000, 'f'));
        writeFile(r + "/media/song.mp3", std::string(2000, 's'));
        writeFile(r + "/top.iso", std::string(10000, 'i'));
        // Only notes.md gets an older time, so the older-than filter further down can single it
        // out.
        setModified(r + "/docs/old/notes.md", 1577880000); // 2020
        // The snapshot is made after every file and the time are in place, so the scan sees them
        // all.
        makeSnapshot(program, kSnapshot, r);
    }

    // Opens the window, switches to the Files page and waits for its first load before any test
    // looks at the rows.
    std::unique_ptr<TForm1> openFilesPage() {
        auto form = open();
        form->PageControl1->setCurrentWidget(form->filesTab);
        settle(*form);
        return form;
    }

    static void settle(TForm1& form) {
        // Waits up to 20 seconds for the page to stop loading, then runs pending events so that
        // queued updates reach the model before rows are read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.filesTab->busy(); }, 20000));
        QApplication::processEvents();
    }

    // "name folder" per row, in the table's order.
    static std::vector<std::string> rowsOf(const TForm1& form) {
        // A file at the shown folder itself has an empty folder, so it reads "top.iso" and not
        // "/top.iso".
        std::vector<std::string> rows;
        const FilesModel* model = form.filesTab->model;
        for (int i = 0; i < model->rowCount(); ++i) {
            const FoundFile* e = model->entry(i);
            rows.push_back((e->folder.isEmpty() ? "" : e->folder.toStdString() + "/") +
                           e->name.toStdString());
        }
        return rows;
    }

    // Returns the first row with that name, or -1 if no row has it; with two files of the same
    // name only the first is found.
    static int rowOf(const TForm1& form, const QString& name) {
        const FilesModel* model = form.filesTab->model;
        for (int i = 0; i < model->rowCount(); ++i) {
            if (model->entry(i)->name == name) {
                return i;
            }
        }
        return -1;
    }
};

using Rows = std::vector<std::string>;

// The name of the grid's selected row; empty when none is.
std::string selectedChild(const TForm1& form) {
    // Only the first selected row is read; an empty selection gives an empty name.
    const QModelIndexList rows = form.cxGrid1->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return std::string();
    }
    // The view can order rows its own way, so its row is mapped back to the source record before
    // DataSource1 is indexed.
    const int record = form.cxGrid1DBTableView1->mapToSource(rows.first()).row();
    return form.DataSource1->rows()[static_cast<std::size_t>(record)].fixedName;
}

} // namespace

// With the root shown, all five files are listed, largest first, and the summary counts them.
TEST_F(FilesPage, ListsTheLargestFilesBelowTheShownFolderAndFollowsIt) {
    auto form = openFilesPage();
    EXPECT_EQ(rowsOf(*form), (Rows{"media/film.mkv", "top.iso", "docs/old/notes.md", "docs/a.txt",
                                   "media/song.mp3"}));
    EXPECT_NE(form->filesTab->summary->text().indexOf("5 files"), -1)
        << form->filesTab->summary->text().toStdString();
    // Down into docs: only what is below it, folders relative to it.
    form->ShowFolder(true, idOf(*form, "docs"));
    settle(*form);
    // Below docs, only its two files remain, and notes.md's folder reads "old" and not "docs/old".
    EXPECT_EQ(rowsOf(*form), (Rows{"old/notes.md", "a.txt"}));
    // Going back to the root brings all five rows back, so the list follows history as well as new
    // folders.
    form->GoBack();
    settle(*form);
    EXPECT_EQ(rowsOf(*form).size(), 5u);
}

TEST_F(FilesPage, FiltersByNameSizeAndDateAsTheUserTypes) {
    auto form = openFilesPage();
    // By the files' own sizes: on disk the small files take a whole block each.
    if (form->sizeOnDisk->isChecked()) {
        form->sizeOnDisk->click();
    }
    settle(*form);
    ASSERT_FALSE(form->sizeOnDisk->onDisk());
    FilesTab* tab = form->filesTab;
    // The rows keep their size order while filtered; a.txt and top.iso drop out because neither
    // name holds an m.
    QTest::keyClicks(tab->nameFilter, "M");
    settle(*form);
    EXPECT_EQ(rowsOf(*form), (Rows{"media/film.mkv", "docs/old/notes.md", "media/song.mp3"}))
        << "a part of a name, any case";
    // A wildcard pattern matches whole names, so only the .mkv file is left.
    tab->nameFilter->setText("*.mkv");
    settle(*form);
    EXPECT_EQ(rowsOf(*form), (Rows{"media/film.mkv"}));
    tab->nameFilter->clear();
    // The 4K limit drops a.txt at 3000 bytes whether K is read as 1000 or 1024, and it keeps
    // notes.md at 5000.
    tab->minSize->setText("4K");
    settle(*form);
    EXPECT_EQ(rowsOf(*form), (Rows{"media/film.mkv", "top.iso", "docs/old/notes.md"}));
    // The date is set before the box is checked; the size limit still holds, so only notes.md,
    // from 2020 and 5000 bytes, passes both.
    tab->olderDate->setDate(QDate(2021, 1, 1));
    tab->olderBox->setChecked(true);
    settle(*form);
    EXPECT_EQ(rowsOf(*form), (Rows{"docs/old/notes.md"}));
    // A size that cannot be read empties the list and says so in the summary, rather than dropping
    // the size filter.
    tab->minSize->setText("lots");
    settle(*form);
    EXPECT_EQ(form->filesTab->model->rowCount(), 0);
    EXPECT_NE(tab->summary->text().indexOf("not a size"), -1);
}

TEST_F(FilesPage, TypesViewGroupsTheSameFiles) {
    auto form = openFilesPage();
    // Ranked by the files' own sizes: on disk, the small ones take a block each and tie.
    showApparentSizes(*form);
    settle(*form);
    // Index 1 of the view box is the types view; each of the five files has its own extension, so
    // there is one group per file.
    form->filesTab->viewBox->setCurrentIndex(1);
    QApplication::processEvents();
    const FilesModel* model = form->filesTab->model;
    ASSERT_EQ(model->rowCount(), 5);
    EXPECT_EQ(model->type(0)->type, "mkv");
    // The mkv group's size is film.mkv's 40000 bytes, which puts it first; mp3, at 2000 bytes,
    // ends up at row 4.
    EXPECT_EQ(model->type(0)->size, 40000);
    EXPECT_EQ(model->data(model->index(4, FilesModel::Type), Qt::DisplayRole).toString(), "mp3");
}

TEST_F(FilesPage, DoubleClickOrEnterShowsTheFilesFolderWithItsRowSelected) {
    // The same steps run twice, once with a double-click and once with the Enter key, each on a
    // fresh window.
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Enter" : "double-click");
        auto form = openFilesPage();
        const std::int64_t rootId = form->CurrentID();
        QTableView* table = form->filesTab->table;
        const int row = rowOf(*form, "notes.md");
        ASSERT_GE(row, 0);
        const std::int64_t folderId = form->filesTab->model->entry(row)->folderId;
        // The click point is the middle of the row's first cell, so it lands on that row.
        const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
        if (byKey) {
            table->setFocus();
            table->setCurrentIndex(table->model()->index(row, 0));
            QTest::keyClick(table, Qt::Key_Return);
        } else {
            // The press and release come before the double-click, in the order of a real double
            // click.
            QTest::mousePress(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseRelease(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        }
        QApplication::processEvents();
        // The window now shows the folder the file is in, docs/old, and not the root.
        EXPECT_EQ(form->CurrentID(), folderId);
        EXPECT_EQ(selectedChild(*form), "notes.md");
        EXPECT_NE(form->CurrentID(), rootId);
        // Going back returns to the root, so the jump to the file's folder was put on the way
        // back.
        form->GoBack();
        EXPECT_EQ(form->CurrentID(), rootId) << "the way back holds the folder left";
    }
    // A file of the folder shown: its row selected, nothing put on the way back.
    auto form = openFilesPage();
    // The number of steps on the way back is counted first, so the check below can show that none
    // was added.
    const std::size_t steps = form->history().entries().size();
    QTableView* table = form->filesTab->table;
    table->setFocus();
    table->setCurrentIndex(table->model()->index(rowOf(*form, "top.iso"), 0));
    // Here the keypad Enter key is used, where the loop used Return; both lead to the file's row.
    QTest::keyClick(table, Qt::Key_Enter);
    EXPECT_EQ(selectedChild(*form), "top.iso");
    EXPECT_EQ(form->history().entries().size(), steps);
}

TEST_F(FilesPage, TheMenuGetsTheRowsPathAndATrashedRowIsStruckThrough) {
    auto form = openFilesPage();
    FilesTab* tab = form->filesTab;
    std::vector<std::vector<std::string>> asked;
    // The handler records each path it gets and checks that the row is a file with a size above
    // zero.
    tab->setMenuHandler(
        [&](const std::vector<std::string>& path, EntryKind kind, std::int64_t size, QPoint) {
            EXPECT_EQ(kind, EntryKind::File);
            EXPECT_GT(size, 0);
            asked.push_back(path);
        });
    QTableView* table = tab->table;
    const int row = rowOf(*form, "notes.md");
    const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
    // A right press on notes.md is the first menu request.
    QTest::mousePress(table->viewport(), Qt::RightButton, Qt::NoModifier, at);
    table->setFocus();
    table->setCurrentIndex(table->model()->index(rowOf(*form, "a.txt"), 0));
    // Shift+F10 and the Menu key both open the menu for the current row, a.txt, which gives the
    // second and third requests.
    QTest::keyClick(table, Qt::Key_F10, Qt::ShiftModifier);
    QTest::keyClick(table, Qt::Key_Menu);
    ASSERT_EQ(asked.size(), 3u);
    // The path is given as folder names from the root down to the file.
    EXPECT_EQ(asked[0], (std::vector<std::string>{"docs", "old", "notes.md"}));
    EXPECT_EQ(asked[1], (std::vector<std::string>{"docs", "a.txt"}));
    EXPECT_EQ(asked[2], asked[1]);
    // In a folder below the root, a right press in the list still does not go back.
    form->ShowFolder(true, idOf(*form, "docs"));
    settle(*form);
    const std::int64_t docs = form->CurrentID();
    // In docs, a right press on the first row must open the menu without going back; the fourth
    // recorded request shows that it did.
    QTest::mousePress(table->viewport(), Qt::RightButton, Qt::NoModifier,
                      table->visualRect(table->model()->index(0, 0)).center());
    QApplication::processEvents();
    EXPECT_EQ(form->CurrentID(), docs) << "a right press in the list opens the menu only";
    ASSERT_EQ(asked.size(), 4u);
    form->GoBack();
    settle(*form);

    // The file is marked by its path from the root, the same form the menu handler gets.
    tab->markTrashed({"docs", "a.txt"});
    const FilesModel* model = tab->model;
    const int trashed = rowOf(*form, "a.txt");
    EXPECT_TRUE(model->data(model->index(trashed, 0), Qt::FontRole).value<QFont>().strikeOut());
    // A trashed row shows "in the trash" in place of its time, as well as the struck-out font.
    EXPECT_EQ(model->data(model->index(trashed, FilesModel::Modified), Qt::DisplayRole).toString(),
              "in the trash");
    // Other rows keep a normal font, so only the marked path is struck through.
    EXPECT_FALSE(model->data(model->index(rowOf(*form, "top.iso"), 0), Qt::FontRole)
                     .value<QFont>()
                     .strikeOut());
}

// With TARNWICK_SCREENSHOTS set to a folder, the page over a scan of /usr/share (or of
// TARNWICK_SCREENSHOT_TREE) is saved there, filtered and unfiltered (for the documentation).
TEST_F(FilesPage, Screenshots) {
    const char* folder = std::getenv("TARNWICK_SCREENSHOTS");
    if (folder == nullptr) {
        GTEST_SKIP() << "TARNWICK_SCREENSHOTS is not set";
    }
    const char* tree = std::getenv("TARNWICK_SCREENSHOT_TREE");
    // The snapshot is of /usr/share unless TARNWICK_SCREENSHOT_TREE names another tree.
    makeSnapshot(program, "2024-04-01 10-00-00.sqlite3", tree != nullptr ? tree : "/usr/share");
    auto form = open();
    // Selects the second entry of ListBox1 from code and then calls its click handler directly.
    form->ListBox1->selectFromCode(1);
    form->ListBox1Click(form->ListBox1);
    // A fixed window size and fixed splitter sizes give the same framing each time the pictures
    // are made.
    form->resize(1100, 720);
    form->Splitter2->setSizes({250, 470});
    form->PageControl1->setCurrentWidget(form->filesTab);
    settle(*form);
    const QString dir = QString::fromUtf8(folder);
    form->grab().save(dir + "/window-files.png");
    form->filesTab->nameFilter->setText("*.gz");
    // The filtered picture shows only .gz files of 100K or more.
    form->filesTab->minSize->setText("100K");
    settle(*form);
    form->grab().save(dir + "/window-files-filtered.png");
    form->filesTab->nameFilter->clear();
    form->filesTab->minSize->clear();
    // Filters are cleared before the types view, so its picture groups the whole tree.
    form->filesTab->viewBox->setCurrentIndex(1);
    settle(*form);
    form->grab().save(dir + "/window-files-types.png");
}

// The page over every hostile file: a list or an error line, never a crash, nothing beside.
TEST(FilesPageHostile, ReadsEachToAListOrAnError) {
    for (const HostileFile& file : hostileFiles()) {
        if (file.unprivileged || file.relative) {
            continue; // the window's own tests open those; the page gets full paths
        }
        SCOPED_TRACE(file.name);
        TempDir dir;
        const std::string path = file.make(dir.path());
        // The folder's content is recorded before the page reads the file, so the check at the end
        // can tell whether anything was left beside it.
        const auto before = folderContent(dir.path());
        FilesTab tab;
        tab.show();
        tab.followFolder(path, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.busy(); }, 20000));
        const std::string said = tab.summary->text().toStdString();
        // A file with no refusal expected must leave the summary without a style sheet; any other
        // file must name its refusal in the summary.
        if (file.refusal.empty()) {
            EXPECT_EQ(tab.summary->styleSheet(), "") << said;
        } else {
            EXPECT_NE(said.find(expectedRefusal(file, path)), std::string::npos) << said;
        }
        EXPECT_TRUE(nothingLeftBeside(file, before, dir.path()));
    }
}

// A sparse file and a file with two links: with the switch on, the list ranks by the space
// on disk (the linked file's space at one name, 0 at the other); off, by the files' sizes.
TEST_F(WindowTest, FilesPageRanksBySizeOnDiskWithTheSwitch) {
    installTemplate(program);
    const std::string r = trees / "R";
    makeFolder(r + "/a");
    makeFolder(r + "/b");
    // The image is 1 GiB (1 << 30 bytes) long but sparse, so it takes little space on disk and
    // ranks last with the switch on.
    makeSparseFile(r + "/image.img", std::int64_t{1} << 30);
    writeFile(r + "/dense.bin", std::string(300 * 1024, 'd'));
    writeFile(r + "/a/shared.dat", std::string(100 * 1024, 's'));
    // The second name is a hard link to the same data, which is what gives the two shared.dat
    // rows.
    ASSERT_EQ(::link((r + "/a/shared.dat").c_str(), (r + "/b/shared.dat").c_str()), 0);
    makeSnapshot(program, kSnapshot, r);
    auto form = open();
    form->PageControl1->setCurrentWidget(form->filesTab);
    // This test uses WindowTest and not FilesPage, so it needs its own copy of the wait.
    auto settle = [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->filesTab->busy(); }, 20000));
        QApplication::processEvents();
    };
    settle();
    // The switch starts on here, so the first ranking is by space on disk.
    ASSERT_TRUE(form->sizeOnDisk->onDisk());
    const FilesModel* model = form->filesTab->model;
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->entry(0)->name, QStringLiteral("dense.bin"));
    EXPECT_EQ(model->entry(0)->diskSize, allocatedBytes(r + "/dense.bin"));
    EXPECT_EQ(model->entry(1)->name, QStringLiteral("shared.dat"));
    EXPECT_EQ(model->entry(1)->diskSize, allocatedBytes(r + "/a/shared.dat"));
    EXPECT_EQ(model->entry(2)->name, QStringLiteral("shared.dat"));
    // The linked data's space is counted at one name only; the other name shows 0, so the shared
    // blocks are not counted twice.
    EXPECT_EQ(model->entry(2)->diskSize, 0);
    EXPECT_EQ(model->entry(3)->name, QStringLiteral("image.img"));

    // Turning the switch off ranks by size: image.img at 1 GiB comes first, and both shared.dat
    // names show their 100K.
    form->sizeOnDisk->click();
    settle();
    ASSERT_FALSE(form->sizeOnDisk->onDisk());
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->entry(0)->name, QStringLiteral("image.img"));
    EXPECT_EQ(model->entry(0)->size, std::int64_t{1} << 30);
    EXPECT_EQ(model->entry(2)->size, 100 * 1024);
    EXPECT_EQ(model->entry(3)->size, 100 * 1024);
}
