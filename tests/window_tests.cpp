// The main window: the Scan command, the error box, the layout, input during a scan.
#include "WindowFixture.h"

#include "platform/FileSystem.h"
#include "ui/SnapshotList.h"
#include "ui/StatusField.h"

#include <QApplication>
#include <QFileInfo>
#include <QSettings>
#include <QSizeGrip>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include <filesystem>
#include <regex>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

class Window : public WindowTest {};

// A folder of count one-byte files: a scan of it yields to the window a few times.
void makeFolderOfFiles(const std::string& folder, int count) {
    makeFolder(folder);
    // Every file holds the single byte "x" and is named f followed by its index, from f0 up.
    for (int i = 0; i < count; ++i) {
        writeFile(folder + "/f" + std::to_string(i), "x");
    }
}

size_t filesIn(const TempDir& dir) {
    // Counts the entries directly in the folder, files and subfolders alike, without descending.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                             std::filesystem::directory_iterator()));
}

TEST_F(Window, ScanCreatesTheSnapshotAndListsItWithoutOpeningIt) {
    installTemplate(program);
    makeFolder(trees / "R/S");
    // R holds a folder S with a 5-byte file c, and a 10-byte file a.
    writeFile(trees / "R/S/c", "12345");
    writeFile(trees / "R/a", std::string(10, 'a'));
    auto form = open();
    dialogs->folder = QString::fromStdString(trees / "R");
    // The fake dialogs answer the picker with R. The checks that follow are made without waiting,
    // so they rely on the scan having ended when the click returns.
    QTest::mouseClick(form->Button1, Qt::LeftButton);

    ASSERT_EQ(form->ListBox1->count(), 1);
    const QString name = form->ListBox1->item(0)->text();
    // The new snapshot is named by date and time, in the form YYYY-MM-DD hh-mm-ss.sqlite3.
    EXPECT_TRUE(std::regex_match(name.toStdString(),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.sqlite3)")));
    EXPECT_TRUE(form->ListBox1->item(0)->isSelected());
    EXPECT_TRUE(fileExists(program / name.toStdString()));
    EXPECT_EQ(form->lastScan().lastId, 4);
    // The final counters, the last file included (the last row alone would say 1).
    EXPECT_EQ(form->statusText(0), "2");
    EXPECT_EQ(form->statusText(1), "2");
    EXPECT_EQ(form->statusText(2), "0");
    // Not opened: nothing shown, titles untouched, no message.
    EXPECT_EQ(form->DataSource1->rowCount(), 0);
    EXPECT_EQ(form->DBChart1->title(), "TDBChart");
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_TRUE(dialogs->errors.empty());
    // Both controls are enabled again once the scan has ended.
    EXPECT_TRUE(form->Button1->isEnabled());
    EXPECT_TRUE(form->ListBox1->isEnabled());
}

TEST_F(Window, AFinishedScanLetsGoOfItsSnapshot) {
    installTemplate(program);
    makeFolder(trees / "R/S");
    writeFile(trees / "R/S/c", "12345");
    auto form = open();
    dialogs->folder = QString::fromStdString(trees / "R");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    ASSERT_EQ(form->ListBox1->count(), 1);
    const std::string snapshot = program / form->ListBox1->item(0)->text().toStdString();
    // Committed and closed: nothing beside the file, and another program may write it.
    EXPECT_FALSE(form->TarnwickConnection.connected());
    EXPECT_EQ(filesIn(program), 2u) << "the template and the snapshot, nothing else";
    sqlite3* db = nullptr;
    // A separate connection opens the snapshot read-write and takes an exclusive lock with BEGIN
    // EXCLUSIVE. That succeeds only when no other connection holds a lock on the file.
    ASSERT_EQ(sqlite3_open_v2(snapshot.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE; COMMIT", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    // Browsing it afterwards reads it and leaves it as it is.
    EXPECT_EQ(form->TarnwickConnection.mode(), Connection::Mode::ReadOnly);
    // ShowFolder lists the root's one child, S, over the read-only connection, and the folder
    // still holds the same two files.
    form->ShowFolder(true, 1);
    EXPECT_EQ(form->DataSource1->rowCount(), 1);
    EXPECT_EQ(filesIn(program), 2u);
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(Window, AnErrorBoxAtStartUpComesOverTheShownWindow) {
    // A folder that cannot be listed fails the start-up.
    TForm1 form(program / "missing/", std::make_unique<FakeDialogs>(dialogs));
    // Builds the form directly rather than through open(), on a folder that does not exist. The
    // FakeDialogs share the test's dialogs record, so errors raised inside the form can be read
    // here; none may come before show().
    EXPECT_TRUE(dialogs->errors.empty()) << "no box before the window";
    form.show();
    // The box comes once the window is shown, so it is awaited for up to 5 s. errorOverShownWindow
    // records that the window was visible when the box came.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs->errors.empty(); }, 5000));
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_TRUE(dialogs->errors[0].second.contains(QString::fromStdString(program / "missing")))
        << dialogs->errors[0].second.toStdString();
    EXPECT_TRUE(dialogs->errorOverShownWindow[0]);
}

TEST_F(Window, OnlyTheStartUpsErrorBoxesWaitForTheWindow) {
    writeFile(program / "text.sqlite3", "not a database");
    // The file has a snapshot's extension but is not a database, so the start-up meets an error
    // while nothing is shown yet.
    TForm1 form(program.path() + "/", std::make_unique<FakeDialogs>(dialogs));
    EXPECT_TRUE(dialogs->errors.empty());
    // A handler's error after the start-up comes at once, shown or not.
    emit form.ListBox1->userClicked();
    // A handler reached after construction reports at once, though the window is still hidden.
    // Showing it then brings the held start-up box, whose text is the same.
    ASSERT_EQ(dialogs->errors.size(), 1u);
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs->errors.size() == 2; }, 5000));
    EXPECT_EQ(dialogs->errors[0].second, dialogs->errors[1].second);
    EXPECT_TRUE(dialogs->errorOverShownWindow[1]);
}

TEST_F(Window, StatusFieldsStandWhereTheWindowWasDrawn) {
    auto form = open();
    QStatusBar* bar = form->StatusBar1;
    std::vector<QRect> fields;
    for (StatusField* field : bar->findChildren<StatusField*>()) {
        fields.push_back(field->geometry());
    }
    std::sort(fields.begin(), fields.end(),
              [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
    ASSERT_EQ(fields.size(), 3u);
    // The fields stand at x = 0, 100 and 200, with the first two 100 px wide. The last runs to the
    // bar's end less the size grip, if one is visible.
    EXPECT_EQ(fields[0].left(), 0);
    EXPECT_EQ(fields[0].width(), 100);
    EXPECT_EQ(fields[1].left(), 100);
    EXPECT_EQ(fields[1].width(), 100);
    EXPECT_EQ(fields[2].left(), 200);
    // To the bar's end, less the size grip where one shows.
    const QSizeGrip* grip = bar->findChild<QSizeGrip*>();
    const int gripWidth = grip != nullptr && grip->isVisible() ? grip->sizeHint().width() : 0;
    EXPECT_EQ(fields[2].right() + 1, bar->width() - gripWidth);
    // 19 pixels high unless the status bar's font needs more; the fields fill it.
    const int needed = bar->findChild<StatusField*>()->sizeHint().height();
    // The bar is 19 px high unless a field's size hint asks for more, and every field spans its
    // full height from the top.
    EXPECT_EQ(bar->height(), std::max(19, needed));
    for (const QRect& field : fields) {
        EXPECT_EQ(field.top(), 0);
        EXPECT_EQ(field.height(), bar->height());
    }
    // They keep their places when the window grows.
    form->resize(900, 600);
    QApplication::processEvents();
    StatusField* last = nullptr;
    // After the window grows, the field furthest right, found by its x, must stay at 200 and still
    // reach the bar's end.
    for (StatusField* field : bar->findChildren<StatusField*>()) {
        if (last == nullptr || field->x() > last->x()) {
            last = field;
        }
    }
    EXPECT_EQ(last->x(), 200);
    EXPECT_EQ(last->geometry().right() + 1, bar->width() - gripWidth);
}

TEST_F(Window, CancelledPickerChangesNothing) {
    installTemplate(program);
    makeFolder(trees / "R/S");
    makeSnapshot(program, "2020-01-01 00-00-00.sqlite3", trees / "R");
    auto form = open();
    ASSERT_EQ(form->DataSource1->rowCount(), 1);
    const QString status = form->statusText(2);
    // With no folder set, the fake picker answers as cancelled, and picks counts that it was shown
    // once. Everything after must be as before: one snapshot listed and open, its row shown, the
    // third field's text kept, and two files in the folder.
    dialogs->folder.reset();
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(dialogs->picks, 1);
    EXPECT_EQ(form->ListBox1->count(), 1);
    EXPECT_TRUE(form->TarnwickConnection.connected());
    EXPECT_EQ(form->DataSource1->rowCount(), 1);
    EXPECT_EQ(form->statusText(2), status);
    EXPECT_EQ(filesIn(program), 2u);
}

TEST_F(Window, MissingTemplateIsSaidAndNothingIsMade) {
    makeFolder(trees / "R");
    makeSnapshot(program, "2020-01-01 00-00-00.sqlite3", trees / "R");
    auto form = open();
    ASSERT_TRUE(form->TarnwickConnection.connected());
    dialogs->folder = QString::fromStdString(trees / "R");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].first, form->applicationTitle());
    // No template is installed, so the Scan command stops with a message naming the template file
    // it looked for. The open snapshot is closed and nothing is added beside it.
    EXPECT_EQ(dialogs->messages[0].second,
              QString::fromStdString(program / "Tarnwick.empty.sqlite3") +
                  "\r\nDo not exist, stopping scan");
    EXPECT_FALSE(form->TarnwickConnection.connected());
    EXPECT_EQ(form->ListBox1->count(), 1);
    EXPECT_EQ(filesIn(program), 1u);
}

TEST_F(Window, ATakenNameIsLeftAloneAndTheScanTakesTheNextOne) {
    installTemplate(program);
    makeFolder(trees / "R");
    auto form = open();
    dialogs->folder = QString::fromStdString(trees / "R");
    // The names of this second (and the next) are taken already: the copy must not write into
    // them, and the scan goes on under the next free name.
    std::vector<std::string> taken;
    // onPick runs while the picker is shown, before the scan chooses a name. It writes a file
    // under the names for this second and the next, so both are taken when the scan looks.
    dialogs->onPick = [&] {
        const std::time_t now = std::time(nullptr);
        for (std::time_t t : {now, now + 1}) {
            taken.push_back(program / snapshotFileName(toLocalTime(t)));
            writeFile(taken.back(), "someone else's file");
        }
    };
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_TRUE(dialogs->messages.empty());
    for (const std::string& file : taken) {
        // Those files keep their content and no message is shown. The one new snapshot is listed
        // under a name whose number is 2, with one row for the empty folder R.
        EXPECT_EQ(readFile(file), "someone else's file");
    }
    ASSERT_EQ(form->ListBox1->count(), 1);
    const std::string made = form->ListBox1->item(0)->text().toStdString();
    const auto name = parseSnapshotFileName(made);
    ASSERT_TRUE(name) << made;
    EXPECT_EQ(name->number, 2) << made;
    EXPECT_EQ(form->lastScan().lastId, 1);
}

TEST_F(Window, RowsThatCouldNotBeWrittenAreCountedInOneMessage) {
    // A template that refuses two names: their rows cannot be written.
    makeDatabase(program / "Tarnwick.empty.sqlite3",
                 "create table FILELIST (FILEID INTEGER PRIMARY KEY, PARENTID INTEGER,"
                 " FILENAME TEXT check (FILENAME not like 'poison%'), DIRCOUNT INTEGER,"
                 " FILECOUNT INTEGER, FILESIZE INTEGER, ERRORCOUNT INTEGER,"
                 " FILEDATETIME INTEGER)");
    makeFolder(trees / "R");
    for (const char* name : {"a", "poison-1", "b", "poison-2", "c"}) {
        writeFile(trees / ("R/" + std::string(name)), name);
    }
    auto form = open();
    dialogs->folder = QString::fromStdString(trees / "R");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->lastScan().failedWrites, 2);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    const QString text = dialogs->messages[0].second;
    EXPECT_TRUE(text.startsWith("2 rows could not be written to ")) << text.toStdString();
    EXPECT_TRUE(text.contains("CHECK constraint failed")) << text.toStdString();
    // The other rows are there, and the snapshot opens.
    form->ListBox1->selectFromCode(0);
    emit form->ListBox1->userClicked();
    EXPECT_EQ(form->DataSource1->rowCount(), 3);
}

TEST_F(Window, SnapshotErasedDuringTheScanIsSavedAndSaid) {
    installTemplate(program);
    // 300 files make the scan yield to the event loop, so the zero-delay timer runs while the scan
    // writes. By then the new snapshot is listed, and its file is removed.
    makeFolderOfFiles(trees / "R", 300);
    auto form = open();
    dialogs->folder = QString::fromStdString(trees / "R");
    // Another program erases the new snapshot while the scan writes it.
    QTimer::singleShot(0, form.get(), [&] {
        ASSERT_EQ(form->ListBox1->count(), 1);
        std::filesystem::remove(program / form->ListBox1->item(0)->text().toStdString());
    });
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_TRUE(dialogs->messages[0].second.contains("was erased or replaced by another program"))
        << dialogs->messages[0].second.toStdString();
    // After the message the snapshot exists again under the listed name and holds all 300 rows.
    const std::string name = form->ListBox1->item(0)->text().toStdString();
    ASSERT_TRUE(fileExists(program / name));
    form->ListBox1->selectFromCode(0);
    emit form->ListBox1->userClicked();
    EXPECT_EQ(form->DataSource1->rowCount(), 300);
}

TEST_F(Window, ErrorBoxAddsAPeriodAfterCodesAboveThePeriod) {
    struct Case {
        const char* message;
        const char* shown;
    };
    // A period is added after a letter, a digit or '?', but not after '.' or ')', and an empty
    // text stays empty.
    for (const Case& c : std::vector<Case>{{"Failed?", "Failed?."},
                                           {"Done.", "Done."},
                                           {"no such table: FILELIST", "no such table: FILELIST."},
                                           {"value (42)", "value (42)"},
                                           {"ends in 7", "ends in 7."},
                                           {"", ""}}) {
        EXPECT_EQ(errorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown))
            << c.message;
    }
}

TEST_F(Window, ApplicationTitleComesFromTheProgramFileName) {
    struct Case {
        const char* file;
        const char* title;
    };
    // The title is the program file's name up to its first dot, with the first letter kept and the
    // rest in lower case. A dot in a folder name is ignored, so "/dotted.dir/prog" gives "prog".
    for (const Case& c : std::vector<Case>{{"/opt/tarnwick/Tarnwick", "Tarnwick"},
                                           {"MyTool.exe", "Mytool"},
                                           {"/x/TARNWICK.bin.old", "Tarnwick"},
                                           {"/dotted.dir/prog", "prog"},
                                           {"/a/b", "b"}}) {
        EXPECT_EQ(applicationTitleFor(QString::fromUtf8(c.file)), QString::fromUtf8(c.title))
            << c.file;
    }
}

TEST_F(Window, HandlerErrorsReachTheErrorBoxAndTheWindowGoesOn) {
    // 4096 bytes of 'x' under a snapshot's name. Opening it yields one box with the application's
    // title and the path followed by SQLite's message with a period added, while the chart keeps
    // its title and the window stays shown.
    writeFile(program / "broken.sqlite3", std::string(4096, 'x'));
    auto form = open();
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_EQ(dialogs->errors[0].first, form->applicationTitle());
    EXPECT_EQ(dialogs->errors[0].second,
              QString::fromStdString(program / "broken.sqlite3") + ": file is not a database.");
    EXPECT_EQ(form->DBChart1->title(), "TDBChart");
    EXPECT_TRUE(form->isVisible());
}

TEST_F(Window, InputDuringAScanIsRefusedAndClosingWaitsForTheEnd) {
    installTemplate(program);
    makeFolderOfFiles(trees / "R", 300);
    auto form = open();
    dialogs->folder = QString::fromStdString(trees / "R");
    bool checked = false;
    // Starts true, so the check below fails if the callback never runs.
    bool closedDuringScan = true;
    // Fires at the scan's first yield to the event loop, while the scan is still running.
    QTimer::singleShot(0, form.get(), [&] {
        checked = true;
        EXPECT_TRUE(form->scanning());
        // The Scan button stays enabled to stop the scan (scan_control_window_tests).
        EXPECT_TRUE(form->Button1->isEnabled());
        EXPECT_EQ(form->Button1->text(), "Stop scan");
        // The snapshot list stays disabled for as long as the scan runs.
        EXPECT_FALSE(form->ListBox1->isEnabled());
        // Browsing reads the rows written so far, over the connection the scan writes.
        form->ShowFolder(true, 1);
        // The third status field shows the folder being scanned.
        EXPECT_EQ(form->statusText(2), QString::fromStdString(trees / "R"));
        // Closing waits for this scan.
        form->close();
        closedDuringScan = !form->isVisible();
    });
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(closedDuringScan);
    EXPECT_EQ(dialogs->picks, 1);
    // The click returns with the scan done: all 300 files counted, none failed, one picker shown
    // and no error. Processing events then lets the close asked for mid-scan hide the window.
    EXPECT_EQ(form->lastScan().counters.files, 300);
    EXPECT_EQ(form->lastScan().failedWrites, 0);
    EXPECT_TRUE(dialogs->errors.empty());
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Window, GrowingTheWindowGoesToTheGridAndTheTopBand) {
    auto form = open();
    QApplication::processEvents();
    // Records sizes before the window grows by 200 × 150 px. The left panel, the pages and the
    // status bar keep theirs, and the grid takes all of the growth in both directions.
    const int panelWidth = form->Panel2->width();
    const int pagesHeight = form->PageControl1->height();
    const int barHeight = form->StatusBar1->height();
    const QSize grid = form->cxGrid1->size();
    form->resize(form->width() + 200, form->height() + 150);
    QApplication::processEvents();
    EXPECT_EQ(form->Panel2->width(), panelWidth);
    EXPECT_EQ(form->PageControl1->height(), pagesHeight);
    EXPECT_EQ(form->StatusBar1->height(), barHeight);
    EXPECT_EQ(form->cxGrid1->width(), grid.width() + 200);
    EXPECT_EQ(form->cxGrid1->height(), grid.height() + 150);
    // The page tabs sit at the bottom with the first page current, and the title is fixed text.
    EXPECT_EQ(form->PageControl1->tabPosition(), QTabWidget::South);
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
    EXPECT_EQ(form->windowTitle(), "Ostrelo - v0.0.0.4b");
}

// Drags a splitter's handle by delta pixels, as a user would.
void drag(QSplitter* splitter, int delta) {
    // Handle 1 lies between the first two widgets; Qt always hides handle 0. The drag runs along
    // the splitter's orientation from the handle's centre.
    QSplitterHandle* handle = splitter->handle(1);
    const QPoint start = handle->rect().center();
    const QPoint end = splitter->orientation() == Qt::Horizontal ? start + QPoint(delta, 0)
                                                                 : start + QPoint(0, delta);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(handle, end);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, end);
}

TEST_F(Window, SplittersCollapseTheirControlBelowThirtyPixels) {
    auto form = open();
    QApplication::processEvents();
    const int panel = form->Splitter1->sizes().at(0);
    // The first pane is dragged down to 20 px, below 30, and must collapse to 0; dragging 60 px
    // back must reopen it at 30 px or more. Splitter2's second pane is then dragged to 20 px and
    // must collapse too.
    drag(form->Splitter1, -(panel - 20));
    EXPECT_EQ(form->Splitter1->sizes().at(0), 0);
    drag(form->Splitter1, 60);
    EXPECT_GE(form->Splitter1->sizes().at(0), 30);
    const int pages = form->Splitter2->sizes().at(1);
    drag(form->Splitter2, pages - 20);
    EXPECT_EQ(form->Splitter2->sizes().at(1), 0);
}

} // namespace

namespace {

TEST_F(Window, EnterOrSpaceOnTheFocusedScanButtonRunsTheScanCommand) {
    auto form = open();
    dialogs->folder.reset(); // the picker is cancelled: only its showing counts
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int runs;
    };
    // Return and Enter, from the keypad too, and Space run the command once. The same keys with
    // Ctrl, Shift or Alt, or any other key, must not. Each run shows the cancelled picker once, so
    // picks counts the runs.
    const std::vector<Case> cases = {
        {"Return", Qt::Key_Return, Qt::NoModifier, 1},
        {"Enter", Qt::Key_Enter, Qt::NoModifier, 1},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"Space", Qt::Key_Space, Qt::NoModifier, 1},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, 0},
        {"Shift+Enter", Qt::Key_Enter, Qt::ShiftModifier, 0},
        {"Alt+Return", Qt::Key_Return, Qt::AltModifier, 0},
        {"A", Qt::Key_A, Qt::NoModifier, 0},
    };
    for (const Case& c : cases) {
        // The focus is given again before each key so no case depends on the one before.
        form->Button1->setFocus();
        const int before = dialogs->picks;
        QTest::keyClick(form->Button1, c.key, c.modifiers);
        EXPECT_EQ(dialogs->picks - before, c.runs) << c.name;
    }
}

TEST_F(Window, ClosedDuringAScanThatFailsTheErrorBoxStaysUntilAnswered) {
    // The chosen folder's totals cannot be written: the scan ends in the error box.
    installTemplate(program);
    // The trigger aborts any update of row 1, the chosen folder's row. The scan therefore ends in
    // the error box while the close asked for at the first yield is still pending.
    makeDatabase(program / "Tarnwick.empty.sqlite3",
                 "create trigger no_root_totals before update on FILELIST when new.FILEID = 1"
                 " begin select raise(abort, 'the root refuses its totals'); end;");
    makeFolderOfFiles(trees / "R", 300);
    auto form = open();
    dialogs->folder = QString::fromStdString(trees / "R");
    QTimer::singleShot(0, form.get(), [&] {
        ASSERT_TRUE(form->scanning());
        form->close();
    });
    bool shownWhileBoxOpen = false;
    // Runs while the box is open. Events are processed twice so that anything posted during the
    // first pass is also handled before the window's visibility is recorded.
    dialogs->onError = [&] {
        // The box's own event loop runs whatever was queued meanwhile.
        QApplication::processEvents();
        QApplication::processEvents();
        shownWhileBoxOpen = form->isVisible();
    };
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_TRUE(dialogs->errors[0].second.contains("the root refuses its totals"))
        << dialogs->errors[0].second.toStdString();
    EXPECT_TRUE(shownWhileBoxOpen);
    // Once the box is answered the close asked for during the scan takes effect.
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Window, TheFolderPickerKeepsNoSettings) {
    bool shown = false;
    // Every 10 ms the timer closes whatever modal widget is active, which ends the real picker
    // with no folder; shown records that a dialog did appear.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            shown = true;
            dialog->close();
        }
    });
    closer.start(10);
    Dialogs real;
    EXPECT_FALSE(real.pickFolder(nullptr).has_value());
    closer.stop();
    EXPECT_TRUE(shown);
    const QString file = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
    // Qt's dialog writes its history there when it closes.
    EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
}

TEST_F(Window, ALongSentenceInTheLastStatusFieldIsCutAtItsEndAndShowsWholeInTheTooltip) {
    // At 582×517 the last field is too narrow for the start-up hint. It shows the hint's opening
    // words cut by an ellipsis, with the whole hint as its tooltip.
    auto form = open(); // no snapshot: the start-up hint
    QApplication::processEvents();
    ASSERT_EQ(form->size(), QSize(582, 517));
    const auto fields = form->StatusBar1->findChildren<StatusField*>();
    ASSERT_EQ(fields.size(), 3);
    StatusField* last = fields[2];
    ASSERT_EQ(last->text(), TForm1::startupHint());
    const QString shown = last->shownText();
    // A sentence is cut at its end: what it asks for comes first.
    EXPECT_TRUE(shown.startsWith("Seems you did not add any DB yet, Please press"))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(last->toolTip(), TForm1::startupHint());
    // A text that fits has no tooltip.
    EXPECT_EQ(fields[0]->text(), "");
    EXPECT_EQ(fields[0]->toolTip(), "");
}

} // namespace
