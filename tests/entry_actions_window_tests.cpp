// Acting on an entry from the window: the menu by keyboard in the grid and the treemap, what
// each action hands over, and the trash, in a home and trash of the test's own.
#include "WindowFixture.h"

#include "browse/TreemapWidget.h"
#include "platform/MachineName.h"
#include "platform/TextFormat.h"
#include "ui/EntryActions.h"
#include "ui/EntryMenuKeys.h"
#include "ui/GridSelection.h"
#include "ui/TreemapTab.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFont>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Sets an environment variable for the life of the object and restores it after.
class ScopedEnv {
public:
    // Reads the old value before setenv overwrites it; an unset variable leaves old_ empty, so the
    // destructor can tell "was unset" from "was set to empty".
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // Puts back the value read in the constructor, or removes the variable when there was none. In
    // the fixture, data is declared after home, so data is restored first and home last.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the fixture passes string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Three names that test byte-for-byte handling: one holds a tab, one a newline, and kBytes holds
// bytes that the menu treats as not text.
const std::string kTab = "tab\there.txt";
const std::string kLine = "line\nbreak.txt";
const std::string kBytes = "bytes \xff\xfe.bin";

// Each test gets a tree under trees/data, a snapshot of it and an empty home; openWindow must run
// before any helper that touches form.
class EntryActionsWindow : public WindowTest {
protected:
    void SetUp() override {
        // root is where the snapshot was taken, so every expected path below is built from it.
        root = trees / "data";
        makeFolder(root + "/sub");
        writeFile(root + "/sub/inner.txt", "inner");
        // 3000 bytes, which the trash question shows as 2.9 KiB (3000 / 1024 = 2.93).
        writeFile(root + "/plain.txt", std::string(3000, 'p'));
        writeFile(root + "/" + kTab, "t");
        writeFile(root + "/" + kLine, "l");
        writeFile(root + "/" + kBytes, "b");
        // Only home is made, not .local/share, so the trash folders must be created by the action
        // itself.
        makeFolder(trees / "home");
        snapshot = makeSnapshot(program, "2026-01-01 00-00-00.sqlite3", root);
    }

    void openWindow() {
        // The resize and processEvents let the window lay out before keys and clicks are sent to
        // it.
        form = open();
        form->resize(900, 700);
        QApplication::processEvents();
        // Records each question and returns answer, so no dialog blocks and a test can cancel by
        // setting answer to false.
        form->entryActions->setConfirmation([this](QWidget*, const QString& question) {
            questions.push_back(question);
            return answer;
        });
        // Records every URL and reports success, so nothing is really launched; a test can replace
        // it to make opening fail.
        form->entryActions->setOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        form->entryActions->onTrashed =
            [this, window = form->entryActions->onTrashed](const std::vector<std::string>& names) {
                trashed.push_back(names);
                window(names);
            };
    }

    // Selects the grid row of name (as the grid shows it) and presses key on the grid.
    QMenu* menuByKey(const std::string& name, Qt::Key key = Qt::Key_Menu,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // A menu still shown from an earlier call would otherwise be taken as opened by this key.
        closeMenu();
        const int record = recordOf(*form, name);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_GE(record, 0) << name;
        GridSelection(form->cxGrid1, form->cxGrid1DBTableView1, form->DataSource1)
            .selectRecord(record);
        form->cxGrid1->setFocus();
        // The key goes to the focused grid, whose handler is expected to open the entry menu for
        // the selected row.
        QTest::keyClick(form->cxGrid1, key, modifiers);
        QMenu* menu = form->entryActions->menu();
        // A hidden menu counts as not opened, so a key that must not open the menu gives nullptr
        // here.
        return menu != nullptr && menu->isVisible() ? menu : nullptr;
    }

    // Looks an action up by objectName rather than by its text; a missing one fails the test and
    // gives nullptr.
    static QAction* action(QMenu* menu, const char* name) {
        for (QAction* a : menu->actions()) {
            if (a->objectName() == QLatin1String(name)) {
                return a;
            }
        }
        ADD_FAILURE() << "no action " << name;
        return nullptr;
    }

    // Does nothing before openWindow or before any menu was built.
    void closeMenu() const {
        if (form && form->entryActions->menu()) {
            form->entryActions->menu()->hide();
        }
    }

    // Matches the XDG_DATA_HOME set below, so the trash checked is the fixture's own.
    std::string trashFolder() const { return trees / "home/.local/share/Trash"; }

    std::string root;
    std::string snapshot;
    // A home and a trash of the test's own, on the fixture's file system.
    ScopedEnv home{"HOME", trees / "home"};
    ScopedEnv data{"XDG_DATA_HOME", trees / "home/.local/share"};
    // Declared after home and data, so it is destroyed before the environment is restored.
    std::unique_ptr<TForm1> form;
    bool answer = true;
    std::vector<QString> questions;
    std::vector<QUrl> opened;
    // One entry per onTrashed call, each holding the names that call was given.
    std::vector<std::vector<std::string>> trashed;
};

} // namespace

// Only plain Menu and Shift+F10 are expected to open; the folder sub exists on this machine, so
// all four actions should be enabled.
TEST_F(EntryActionsWindow, MenuKeyAndShiftF10OpenTheMenuOfTheCurrentRowAndARightPressGoesBack) {
    openWindow();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    } keys[] = {
        {Qt::Key_Menu, Qt::NoModifier, true},
        {Qt::Key_F10, Qt::ShiftModifier, true},
        {Qt::Key_F10, Qt::NoModifier, false},
        {Qt::Key_Menu, Qt::ControlModifier, false},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(testing::Message() << k.key << " " << k.modifiers);
        QMenu* menu = menuByKey("sub", k.key, k.modifiers);
        // Compares whether a menu came up with the row's opens flag; combinations that must not
        // open skip the action checks.
        ASSERT_EQ(menu != nullptr, k.opens);
        if (menu == nullptr) {
            continue;
        }
        for (const char* name : {"open", "openFolder", "copyPath", "moveToTrash"}) {
            EXPECT_TRUE(action(menu, name)->isEnabled()) << name;
        }
        // Copy path must hand over the folder's full path as text, here root + "/sub".
        action(menu, "copyPath")->trigger();
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), root + "/sub");
    }
    // Hidden first, so the visibility check after the right press is about that press alone.
    closeMenu();

    // A right press in the grid still goes back, and opens no menu.
    const std::int64_t sub = idOf(*form, "sub");
    // After going down into sub, a right press at (5, 5) must return to id 1, the snapshot's root.
    form->ShowFolder(true, sub);
    ASSERT_EQ(form->CurrentID(), sub);
    QTest::mouseClick(form->cxGrid1->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_FALSE(form->entryActions->menu()->isVisible());
}

// For every name, open gets the file's URL, open folder gets root, and copy path puts one URL on
// the clipboard, plus the plain path as text for text names.
TEST_F(EntryActionsWindow, EachActionHandsOverThePathByteForByte) {
    openWindow();
    for (const std::string& name : {std::string("plain.txt"), kTab, kLine, kBytes}) {
        SCOPED_TRACE(terminalSafe(name));
        const std::string path = root + "/" + name;
        QMenu* menu = menuByKey(name);
        ASSERT_NE(menu, nullptr);
        // Cleared so opened[0] and opened[1] are this pass's open and open-folder calls.
        opened.clear();
        action(menu, "open")->trigger();
        action(menu, "openFolder")->trigger();
        ASSERT_EQ(opened.size(), 2u);
        // Percent-decoding the encoded URL yields raw bytes, so the comparison holds byte for
        // byte, kBytes included.
        EXPECT_EQ(QByteArray::fromPercentEncoding(opened[0].toEncoded()).toStdString(),
                  "file://" + path);
        // The folder handed over is the entry's parent, which is root for every name here.
        EXPECT_EQ(opened[1].toLocalFile().toStdString(), root);

        action(menu, "copyPath")->trigger();
        const QMimeData* copied = QApplication::clipboard()->mimeData();
        ASSERT_EQ(copied->urls().size(), 1);
        EXPECT_EQ(QByteArray::fromPercentEncoding(copied->urls()[0].toEncoded()).toStdString(),
                  "file://" + path);
        if (name == kBytes) {
            // Not text: the address keeps the bytes, and the trash is refused, not misled.
            EXPECT_EQ(copied->text(), QString::fromLatin1(copied->urls()[0].toEncoded()));
            EXPECT_FALSE(action(menu, "moveToTrash")->isEnabled());
            // The tooltip must give a reason; only its presence is checked.
            EXPECT_FALSE(action(menu, "moveToTrash")->toolTip().isEmpty());
        } else {
            // For the other names the clipboard text is the path itself.
            EXPECT_EQ(copied->text().toStdString(), path);
            EXPECT_TRUE(action(menu, "moveToTrash")->isEnabled());
        }
    }
}

// An opener that reports failure must produce exactly one error box naming the path as
// terminalSafe renders it.
TEST_F(EntryActionsWindow, OpeningThatNoApplicationTakesSaysSo) {
    openWindow();
    // Replaces the recording opener, so opened stays empty in this test.
    form->entryActions->setOpener([](const QUrl&) { return false; });
    QMenu* menu = menuByKey(kLine);
    ASSERT_NE(menu, nullptr);
    action(menu, "open")->trigger();
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_EQ(dialogs->errors[0].second.toStdString(),
              "No application could open " + terminalSafe(root + "/" + kLine) + ".");
}

// Trashes four entries, the folder sub last, each after one question; checks files/ and info/ in
// the fixture's trash and the onTrashed names, then that the grid and the snapshot are untouched.
TEST_F(EntryActionsWindow, MoveToTrashPutsTheEntryInTheTrashWithItsInfoAndLeavesTheSnapshot) {
    openWindow();
    // The whole file is read so that any change to the snapshot's bytes is caught at the end.
    const std::string before = readFile(snapshot);
    const int rows = form->DataSource1->rowCount();
    for (const std::string& name : {std::string("plain.txt"), kTab, kLine, std::string("sub")}) {
        SCOPED_TRACE(terminalSafe(name));
        QMenu* menu = menuByKey(name);
        ASSERT_NE(menu, nullptr);
        // Cleared on each pass, so questions[0] and trashed hold only this entry's question and
        // call.
        questions.clear();
        trashed.clear();
        action(menu, "moveToTrash")->trigger();
        EXPECT_TRUE(dialogs->errors.empty());
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_TRUE(questions[0].contains(QString::fromStdString(terminalSafe(root + "/" + name))))
            << questions[0].toStdString();
        EXPECT_FALSE(std::filesystem::exists(root + "/" + name));
        // The trashed entry keeps its name under files/, with a .trashinfo file of that name under
        // info/.
        EXPECT_TRUE(std::filesystem::exists(trashFolder() + "/files/" + name));
        const std::string info = readFile(trashFolder() + "/info/" + name + ".trashinfo");
        EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
        EXPECT_NE(info.find("Path="), std::string::npos);
        EXPECT_EQ(trashed, std::vector<std::vector<std::string>>{{name}});
    }
    // questions holds only sub's question here, and sub's size is inner.txt's 5 bytes.
    EXPECT_TRUE(questions.back().contains(QStringLiteral("5 B"))) << "sub/inner.txt's size";
    const int plain = recordOf(*form, "plain.txt");
    ASSERT_GE(plain, 0) << "the grid keeps the snapshot's rows";
    EXPECT_EQ(form->DataSource1->rowCount(), rows);
    EXPECT_EQ(readFile(snapshot), before) << "the snapshot is never changed";

    // The rows trashed are struck through, also after going down and back; the rest not.
    form->ShowFolder(true, idOf(*form, "sub"));
    // Going down into sub and back shows the grid again, so the marks must survive that.
    form->GoBack();
    // Reads the FILENAME cell's font and checks that the tooltip mentions "(in the trash)" exactly
    // when the font is struck out.
    auto struck = [&](const std::string& name) {
        const QModelIndex cell =
            form->DataSource1->index(recordOf(*form, name), ChildrenModel::FILENAME);
        const QVariant font = cell.data(Qt::FontRole);
        const bool strikeOut = font.isValid() && font.value<QFont>().strikeOut();
        EXPECT_EQ(strikeOut, cell.data(Qt::ToolTipRole).toString().contains("(in the trash)"));
        return strikeOut;
    };
    for (const std::string& name : {std::string("plain.txt"), kTab, kLine, std::string("sub")}) {
        EXPECT_TRUE(struck(name)) << terminalSafe(name);
    }
    // kBytes was never trashed, its action being disabled, so it must stay plain.
    EXPECT_FALSE(struck(kBytes));

    // Gone now: the menu says so and does nothing.
    QMenu* menu = menuByKey("plain.txt");
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(action(menu, "moveToTrash")->isEnabled());
    EXPECT_EQ(action(menu, "moveToTrash")->toolTip(), "No longer there");
}

TEST_F(EntryActionsWindow, AMissingDataFolderIsMadeAndTheFileStillLandsInTheTrash) {
    // The fixture's home has no .local/share yet, as on a fresh account.
    ASSERT_FALSE(std::filesystem::exists(trees / "home/.local"));
    openWindow();
    // Captured so the test can show that the trash was not made relative to the working directory
    // while the data folder was missing.
    const std::string working = std::filesystem::current_path().string();
    QMenu* menu = menuByKey("plain.txt");
    ASSERT_NE(menu, nullptr);
    action(menu, "moveToTrash")->trigger();
    EXPECT_TRUE(dialogs->errors.empty());
    // Both files/ and info/ are created under the new .local/share/Trash.
    EXPECT_TRUE(std::filesystem::exists(trashFolder() + "/files/plain.txt"));
    EXPECT_TRUE(std::filesystem::exists(trashFolder() + "/info/plain.txt.trashinfo"));
    EXPECT_FALSE(std::filesystem::exists(working + "/files/plain.txt"));
}

// With answer false the question is still asked once, with path and size, and nothing moves: no
// trash folder, no onTrashed call, no error.
TEST_F(EntryActionsWindow, TheQuestionNamesPathAndSizeAndCancellingItDoesNothing) {
    openWindow();
    answer = false;
    QMenu* menu = menuByKey("plain.txt");
    ASSERT_NE(menu, nullptr);
    action(menu, "moveToTrash")->trigger();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].contains(QString::fromStdString(root + "/plain.txt")));
    // 3000 bytes shown as 2.9 KiB.
    EXPECT_TRUE(questions[0].contains(QStringLiteral("2.9 KiB"))) << questions[0].toStdString();
    EXPECT_TRUE(std::filesystem::exists(root + "/plain.txt"));
    // Cancelling must not even create the trash folder.
    EXPECT_FALSE(std::filesystem::exists(trashFolder()));
    EXPECT_TRUE(trashed.empty());
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(EntryActionsWindow, AnotherMachinesSnapshotDisablesEveryActionAndSaysWhy) {
    // A name that looks like markup and holds an ampersand is shown as it is.
    runSql(snapshot, "update SNAPSHOTINFO set VALUE = '<b>far</b> & away' where NAME = 'host'");
    // The host was changed in the snapshot before the window opens it, so the entry check sees
    // another machine.
    openWindow();
    QMenu* menu = menuByKey("plain.txt");
    ASSERT_NE(menu, nullptr);
    // Each action is disabled with the same tooltip; triggering a disabled QAction does nothing,
    // which the checks after the loop confirm.
    for (const char* name : {"open", "openFolder", "copyPath", "moveToTrash"}) {
        SCOPED_TRACE(name);
        QAction* a = action(menu, name);
        EXPECT_FALSE(a->isEnabled());
        // plainToolTip must escape the markup so the name shows literally; the next check looks
        // for the escaped form.
        EXPECT_EQ(a->toolTip(), plainToolTip("Made on another machine (<b>far</b> & away)"));
        EXPECT_TRUE(a->toolTip().contains("&lt;b&gt;far")) << a->toolTip().toStdString();
        a->trigger();
    }
    // The last item repeats the reason as a disabled label; the ampersand is doubled because QMenu
    // reads a single & as a mnemonic marker.
    EXPECT_EQ(menu->actions().back()->text(), "Made on another machine (<b>far</b> && away)");
    EXPECT_FALSE(menu->actions().back()->isEnabled());
    // Tooltips must be visible on the menu, since the disabled actions carry their reasons there.
    EXPECT_TRUE(menu->toolTipsVisible());
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(std::filesystem::exists(root + "/plain.txt"));
}

// A kind change found when the menu opens disables the action; one made while the question is open
// is caught by a second check before moving.
TEST_F(EntryActionsWindow, AnEntryThatChangedKindIsRefusedAlsoWhenItChangesWhileAsked) {
    openWindow();
    // Changed before the menu opens: disabled, with the reason.
    std::filesystem::remove(root + "/" + kTab);
    // kTab was recorded as a file and is now a folder.
    makeFolder(root + "/" + kTab);
    QMenu* menu = menuByKey(kTab);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(action(menu, "moveToTrash")->isEnabled());
    EXPECT_EQ(action(menu, "moveToTrash")->toolTip(), "Now a folder, was a file");

    // Changed while the question stands: checked again, refused with an error box.
    menu = menuByKey("plain.txt");
    ASSERT_NE(menu, nullptr);
    // The confirmation swaps plain.txt for a folder before saying yes, so only a check after the
    // answer can catch it; it also replaces the recorder, so questions stays empty.
    form->entryActions->setConfirmation([&](QWidget*, const QString&) {
        std::filesystem::remove(root + "/plain.txt");
        makeFolder(root + "/plain.txt");
        return true;
    });
    action(menu, "moveToTrash")->trigger();
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_TRUE(dialogs->errors[0].second.contains(QStringLiteral("now a folder, was a file")))
        << dialogs->errors[0].second.toStdString();
    // The folder made during the question is left where it is and nothing reaches the trash.
    EXPECT_TRUE(std::filesystem::is_directory(root + "/plain.txt"));
    EXPECT_FALSE(std::filesystem::exists(trashFolder() + "/files/plain.txt"));
    EXPECT_TRUE(trashed.empty());
}

// In the treemap a menu key uses the tile under the pointer when there is one, else the selected
// tile.
TEST_F(EntryActionsWindow, TheTreemapOpensTheMenuOfTheTileUnderThePointerElseTheSelectedOne) {
    openWindow();
    form->PageControl1->setCurrentWidget(form->TreemapSheet);
    TreemapWidget* map = form->Treemap;
    // Waits up to five seconds for the map to finish loading a tree.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->isLoading() && map->tree() != nullptr; }, 5000));
    // Looks up a node's id by relative path, starting at index 1; 0 means not found, which the
    // asserts below rule out.
    auto idAt = [&](const std::string& path) -> std::int64_t {
        for (std::uint32_t i = 1; i < map->tree()->size(); ++i) {
            if (map->tree()->relativePath(i) == path) {
                return map->tree()->node(i).id;
            }
        }
        return 0;
    };
    const std::int64_t inner = idAt("sub/inner.txt");
    const std::int64_t plain = idAt("plain.txt");
    ASSERT_NE(inner, 0);
    ASSERT_NE(plain, 0);
    // Pointer moved far outside the form, so no tile is under it and Shift+F10 falls back to the
    // tile selected by the left click.
    QCursor::setPos(form->mapToGlobal(QPoint(-500, -500)));
    QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, map->pointOf(plain));
    ASSERT_TRUE(map->hasFocus());
    QTest::keyClick(map, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = form->entryActions->menu();
    ASSERT_TRUE(menu != nullptr && menu->isVisible());
    action(menu, "copyPath")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), root + "/plain.txt");
    menu->hide();

    // Pointer now over inner.txt while plain.txt stays selected, so the copied path shows which
    // one the Menu key chose.
    QCursor::setPos(map->mapToGlobal(map->pointOf(inner)));
    QTest::keyClick(map, Qt::Key_Menu);
    ASSERT_TRUE(menu->isVisible());
    action(menu, "copyPath")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), root + "/sub/inner.txt");
    menu->hide();

    // A right press on the map goes back, and opens no menu.
    form->ShowFolder(true, idOf(*form, "sub"));
    // After going down into sub, a right press goes back to the root, id 1.
    QTest::mouseClick(map, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(EntryActionsWindow, NamesThatWouldLeadOutOfTheirFolderAreRefused) {
    // A hand-made snapshot of this machine whose folder row ends in "..": its name would
    // make the path of the scanned folder's parent, itself a folder.
    const std::string climb = trees / "climb";
    // The real folder up makes climb/up/.. a path that exists, so the refusal cannot come from a
    // missing entry.
    makeFolder(climb + "/up");
    const std::string path = trees / "climb.sqlite3";
    // The snapshot records this machine's name and climb as root, so only the name of row 2 can
    // lead to a refusal.
    makeDatabase(path, "create table FILELIST (FILEID INTEGER PRIMARY KEY, PARENTID, FILENAME, "
                       "DIRCOUNT, FILECOUNT, FILESIZE, ERRORCOUNT, FILEDATETIME);"
                       "create table SNAPSHOTINFO (NAME TEXT PRIMARY KEY, VALUE TEXT);"
                       "insert into SNAPSHOTINFO values ('host', '" +
                           machineName() + "'), ('root', '" + climb +
                           "');"
                           "insert into FILELIST values (1, 0, '" +
                           climb + "', 1, 0, 0, 0, 0);" + "insert into FILELIST values (2, 1, '" +
                           climb + "/up/..', 0, 0, 0, 0, 0);");
    openWindow();
    form->OpenSnapshotFile(path);
    // popupFor opens the menu for a record id directly, with no grid row selected.
    form->entryMenuKeys->popupFor(2, form->mapToGlobal(QPoint(10, 10)));
    QMenu* menu = form->entryActions->menu();
    ASSERT_TRUE(menu != nullptr && menu->isVisible());
    for (const char* name : {"open", "openFolder", "copyPath", "moveToTrash"}) {
        // All four actions share the same reason.
        EXPECT_FALSE(action(menu, name)->isEnabled()) << name;
        EXPECT_EQ(action(menu, name)->toolTip(),
                  "The snapshot does not name it by a path this system can hold");
    }
    menu->hide();

    // The root itself is fine.
    form->entryMenuKeys->popupFor(1, form->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(menu->isVisible());
    // Row 1's name is climb itself, so copying it yields the root's path.
    action(menu, "copyPath")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), climb);
}
