// The hostile files end to end through the window: browsing, the treemap, the Changes tab
// and the list's tooltips take each one as browsing does, and closing the window waits for
// none of their work.
#include "HostileFiles.h"
#include "WindowFixture.h"

#include "browse/TreemapWidget.h"
#include "ui/ChangesTab.h"
#include "ui/ChangesWorker.h"
#include "ui/SizeOnDiskSwitch.h"
#include "ui/EntryActions.h"
#include "ui/EntryMenuKeys.h"
#include "ui/SnapshotInfoTips.h"
#include "ui/TreemapTab.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

class HostileWindow : public WindowTest {
protected:
    // Clicks name in the list; what escapes the handler is the error box's text, as the
    // program's event loop shows it.
    void click(TForm1& form, const std::string& name) {
        for (int i = 0; i < form.ListBox1->count(); ++i) {
            const QByteArray raw = form.ListBox1->item(i)->data(Qt::UserRole).toByteArray();
            const std::string shown =
                raw.isEmpty() ? form.ListBox1->item(i)->text().toStdString() : raw.toStdString();
            if (shown == name) {
                form.ListBox1->selectFromCode(i);
                try {
                    form.ListBox1Click(form.ListBox1);
                } catch (const std::exception& e) {
                    dialogs->errors.emplace_back(QString(), QString::fromUtf8(e.what()));
                }
                return;
            }
        }
        ADD_FAILURE() << name << " is not listed";
    }
};

} // namespace

TEST_F(HostileWindow, BrowsingTheTreemapTheChangesTabAndTheTooltipsTakeEachAsBrowsingDoes) {
    for (const HostileFile& file : hostileFiles()) {
        if (!file.listed || file.unprivileged) {
            continue; // the list shows only regular files; the window runs as its user
        }
        SCOPED_TRACE(file.name);
        TempDir folder;
        const std::string good = scannedSnapshot(folder.path(), "2020-01-01 00-00-00.sqlite3");
        const std::string hostile = file.make(folder.path());
        const std::string name = std::filesystem::path(hostile).filename().string();
        const auto before = folderContent(folder.path());
        dialogs->errors.clear();
        {
            TForm1 form(folder.path() + "/", std::make_unique<FakeDialogs>(dialogs));
            form.show();
            form.PageControl1->setCurrentWidget(form.TreemapSheet);
            click(form, name);
            TreemapWidget* map = form.TreemapSheet->map();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !map->isLoading(); }, 30000));
            const std::string expected = expectedRefusal(file, hostile);
            if (file.refusal.empty()) {
                EXPECT_TRUE(dialogs->errors.empty())
                    << dialogs->errors.front().second.toStdString();
                EXPECT_TRUE(map->message().isEmpty() || map->tree() != nullptr)
                    << map->message().toStdString();
            } else {
                ASSERT_FALSE(dialogs->errors.empty());
                EXPECT_NE(dialogs->errors.front().second.toStdString().find(expected),
                          std::string::npos)
                    << dialogs->errors.front().second.toStdString();
                EXPECT_TRUE(map->message().isEmpty() ||
                            map->message().toStdString().find(expected) != std::string::npos)
                    << map->message().toStdString();
            }

            // The entry menu reads the snapshot's machine and the root's path: an error box
            // or a menu, and no action on a tree that is no longer there.
            form.PageControl1->setCurrentWidget(form.TabSheet1);
            try {
                form.entryMenuKeys->popupFor(1, form.mapToGlobal(QPoint(10, 10)));
            } catch (const std::exception& e) {
                dialogs->errors.emplace_back(QString(), QString::fromUtf8(e.what()));
            }
            if (QMenu* menu = form.entryActions->menu(); menu && menu->isVisible()) {
                for (QAction* action : menu->actions()) {
                    EXPECT_TRUE(action->isSeparator() || !action->isEnabled())
                        << action->text().toStdString();
                }
                menu->hide();
            }

            // The Changes tab, the good snapshot open and the hostile one chosen to compare.
            form.PageControl1->setCurrentWidget(form.changesTab);
            click(form, "2020-01-01 00-00-00.sqlite3");
            ASSERT_TRUE(QTest::qWaitFor([&] { return !form.changesTab->busy(); }, 30000));
            form.changesTab->chooseComparison(hostile);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !form.changesTab->busy(); }, 30000));
            QApplication::processEvents();
            if (!file.refusal.empty()) {
                EXPECT_NE(form.changesTab->notice->text().toStdString().find(expected),
                          std::string::npos)
                    << form.changesTab->notice->text().toStdString();
            }

            // The list's tooltip: a look that neither waits nor leaves anything behind.
            SnapshotInfoTips tips(form.ListBox1, form.TarnwickConnection);
            tips.toolTipFor(hostile);
            tips.chartTitle(QStringLiteral("x"), hostile);
        }
        EXPECT_TRUE(nothingLeftBeside(file, before, folder.path()));
    }
}

// With sizes on disk: the switch, the grid's column, the treemap and the Changes page by
// size on disk take each file as browsing does; the switch is on only for a file that
// records sizes on disk.
TEST_F(HostileWindow, SizesOnDiskAreReadFromEachAsBrowsingDoes) {
    for (const HostileFile& file : hostileFiles()) {
        if (!file.listed || file.unprivileged) {
            continue;
        }
        SCOPED_TRACE(file.name);
        TempDir folder;
        const std::string good = scannedSnapshot(folder.path(), "2020-01-01 00-00-00.sqlite3");
        if (readRows(good, "select 1 from pragma_table_info('FILELIST') where name = 'DISKSIZE'")
                .empty()) {
            runSql(good, "alter table FILELIST add column DISKSIZE INTEGER;"
                         "alter table FILELIST add column LINKS INTEGER;");
        }
        runSql(good, "update FILELIST set DISKSIZE = 4096 * FILECOUNT, LINKS = 2");
        const std::string hostile = file.make(folder.path());
        const std::string name = std::filesystem::path(hostile).filename().string();
        const auto before = folderContent(folder.path());
        dialogs->errors.clear();
        {
            TForm1 form(folder.path() + "/", std::make_unique<FakeDialogs>(dialogs));
            form.show();
            form.PageControl1->setCurrentWidget(form.TreemapSheet);
            click(form, "2020-01-01 00-00-00.sqlite3");
            ASSERT_TRUE(form.sizeOnDisk->onDisk());
            click(form, name);
            TreemapWidget* map = form.TreemapSheet->map();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !map->isLoading(); }, 30000));
            const std::string expected = expectedRefusal(file, hostile);
            if (file.refusal.empty()) {
                EXPECT_TRUE(dialogs->errors.empty())
                    << dialogs->errors.front().second.toStdString();
                EXPECT_EQ(form.sizeOnDisk->isEnabled(), map->onDisk());
                for (int row = 0; row < form.DataSource1->rowCount(); ++row) {
                    form.DataSource1->data(
                        form.DataSource1->index(row, TForm1::cxGrid1DBTableView1DISKSIZE),
                        Qt::DisplayRole);
                    form.DataSource1->data(
                        form.DataSource1->index(row, TForm1::cxGrid1DBTableView1FILENAME),
                        Qt::ToolTipRole);
                }
            } else {
                ASSERT_FALSE(dialogs->errors.empty());
                EXPECT_NE(dialogs->errors.front().second.toStdString().find(expected),
                          std::string::npos)
                    << dialogs->errors.front().second.toStdString();
            }
            // The good one by size on disk, compared with the hostile one.
            form.PageControl1->setCurrentWidget(form.changesTab);
            click(form, "2020-01-01 00-00-00.sqlite3");
            ASSERT_TRUE(form.sizeOnDisk->onDisk());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !form.changesTab->busy(); }, 30000));
            form.changesTab->chooseComparison(hostile);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !form.changesTab->busy(); }, 30000));
            QApplication::processEvents();
            if (!file.refusal.empty()) {
                EXPECT_NE(form.changesTab->notice->text().toStdString().find(expected),
                          std::string::npos)
                    << form.changesTab->notice->text().toStdString();
            }
        }
        EXPECT_TRUE(nothingLeftBeside(file, before, folder.path()));
    }
}

// A worker dropped in the middle of a comparison delivers nothing afterwards and is not
// waited for; its thread ends on its own.
TEST_F(HostileWindow, ClosingDropsTheChangesWorkersRequest) {
    TempDir folder;
    const HostileFile& many = *std::find_if(hostileFiles().begin(), hostileFiles().end(),
                                            [](const HostileFile& f) { return f.manyFolders; });
    const std::string path = many.make(folder.path());
    bool delivered = false;
    {
        auto worker = std::make_unique<ChangesWorker>();
        QObject::connect(worker.get(), &ChangesWorker::viewReady, [&] { delivered = true; });
        ChangesSession::Request request;
        request.openFile = path;
        request.entryId = 1;
        request.catalogue = {path};
        request.compareFile = path;
        request.subtree = true;
        worker->submit(1, request, true);
    }
    for (int i = 0; i < 20; ++i) {
        QTest::qWait(10);
    }
    EXPECT_FALSE(delivered);
}
