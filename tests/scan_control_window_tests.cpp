// The window's scan control: the Stop button and Escape, and what each snapshot says about
// itself in the list's tooltips and the chart titles.
#include "WindowFixture.h"

#include "store/SnapshotInfo.h"
#include "ui/ScanStopper.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTimer>
#include <QToolTip>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

class ScanControlWindow : public WindowTest {
protected:
    void SetUp() override {
        installTemplate(program);
        makeFolder(trees / "R/S");
        writeFile(trees / "R/S/c", "12345");
        for (int i = 0; i < 300; ++i) {
            writeFile(trees / ("R/f" + std::to_string(i)), "x");
        }
    }

    // What the list shows when the pointer rests on entry row; empty when nothing.
    static QString toolTipOf(TForm1& form, int row) {
        // A tooltip goes away with a short delay: the last one must be gone first.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
        QWidget* viewport = form.ListBox1->viewport();
        const QPoint at = form.ListBox1->visualItemRect(form.ListBox1->item(row)).center();
        QHelpEvent event(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    static void openEntry(TForm1& form, int row) {
        form.ListBox1->selectFromCode(row);
        emit form.ListBox1->userClicked();
    }

    // Scans R, running duringScan at the walk's first yield.
    void scan(TForm1& form, const std::function<void()>& duringScan) {
        dialogs->folder = QString::fromStdString(trees / "R");
        bool ran = false;
        QTimer::singleShot(0, &form, [&] {
            ran = true;
            duringScan();
        });
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        EXPECT_TRUE(ran);
    }
};

TEST_F(ScanControlWindow, TheScanButtonStopsTheScanWhileItRuns) {
    auto form = open();
    const QString scanText = form->Button1->text();
    scan(*form, [&] {
        EXPECT_TRUE(form->scanning());
        EXPECT_TRUE(form->Button1->isEnabled());
        EXPECT_EQ(form->Button1->text(), "Stop scan");
        EXPECT_FALSE(form->ListBox1->isEnabled());
        QTest::mouseClick(form->Button1, Qt::LeftButton);
    });
    EXPECT_FALSE(form->scanning());
    EXPECT_TRUE(form->lastScan().stopped);
    EXPECT_LT(form->lastScan().counters.files, 301);
    EXPECT_EQ(dialogs->picks, 1);
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_TRUE(dialogs->errors.empty());
    // The button and the list are back; the snapshot is listed and says it was stopped.
    EXPECT_EQ(form->Button1->text(), scanText);
    EXPECT_TRUE(form->Button1->isEnabled());
    EXPECT_TRUE(form->ListBox1->isEnabled());
    ASSERT_EQ(form->ListBox1->count(), 1);
    const QString name = form->ListBox1->item(0)->text();
    EXPECT_EQ(form->statusText(2), ScanStopper::stoppedText(name));
    EXPECT_TRUE(form->statusText(2).startsWith("Scan stopped"))
        << form->statusText(2).toStdString();
    // Its tooltip says so, also while the window still holds the file from the scan.
    EXPECT_TRUE(toolTipOf(*form, 0).contains("Incomplete")) << toolTipOf(*form, 0).toStdString();
    // It opens like any other, and its charts say it is incomplete.
    openEntry(*form, 0);
    EXPECT_EQ(form->CurrentID(), 1);
    EXPECT_EQ(form->statusText(2), QString::fromStdString(trees / "R"));
    EXPECT_EQ(form->DBChart1->title(), name + " (incomplete)");
    EXPECT_EQ(form->DBChart3->title(), name + " (incomplete)");
    const SnapshotInfo info = readSnapshotInfo(program / name.toStdString());
    EXPECT_EQ(info.complete, false);

    // A scan after it runs to its end again: the stop was for that scan only.
    scan(*form, [] {});
    EXPECT_FALSE(form->lastScan().stopped);
    EXPECT_EQ(form->lastScan().counters.files, 301);
    EXPECT_EQ(form->Button1->text(), scanText);
}

TEST_F(ScanControlWindow, EscapeStopsTheScanWhereverTheFocusIs) {
    auto form = open();
    QApplication::setActiveWindow(form.get());
    form->cxGrid1->setFocus();
    scan(*form, [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); });
    EXPECT_TRUE(form->lastScan().stopped);
    ASSERT_EQ(form->ListBox1->count(), 1);
    EXPECT_TRUE(form->statusText(2).startsWith("Scan stopped"))
        << form->statusText(2).toStdString();

    // Outside a scan Escape changes nothing.
    openEntry(*form, 0);
    const auto history = form->history().entries().size();
    QTest::keyClick(form->cxGrid1, Qt::Key_Escape);
    EXPECT_EQ(form->history().entries().size(), history);
    EXPECT_EQ(form->statusText(2), QString::fromStdString(trees / "R"));
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(ScanControlWindow, EveryListEntryTellsWhatItsSnapshotIs) {
    // One made by an older version, without the information, beside one made now.
    makeDatabase(program / "2020-01-01 00-00-00.sqlite3",
                 "create table FILELIST (FILEID INTEGER PRIMARY KEY, PARENTID INTEGER,"
                 " FILENAME TEXT, DIRCOUNT INTEGER, FILECOUNT INTEGER, FILESIZE INTEGER,"
                 " ERRORCOUNT INTEGER, FILEDATETIME INTEGER);"
                 "insert into FILELIST values (1, 0, '/old', 0, 0, 0, 0, NULL)");
    auto form = open();
    ASSERT_EQ(form->ListBox1->count(), 1);
    EXPECT_EQ(form->DBChart1->title(), "2020-01-01 00-00-00.sqlite3");
    EXPECT_EQ(form->statusText(2), "/old");
    EXPECT_EQ(toolTipOf(*form, 0), "");

    // While the scan's connection holds the new file, its tooltip is read through it.
    QString during;
    scan(*form, [&] {
        ASSERT_TRUE(form->TarnwickConnection.connected());
        during = toolTipOf(*form, 1);
    });
    EXPECT_TRUE(during.contains("Folder: " + QString::fromStdString(trees / "R")))
        << during.toStdString();
    EXPECT_TRUE(during.contains("Incomplete")) << during.toStdString();
    ASSERT_EQ(form->ListBox1->count(), 2);
    // The finished scan let go of the file: it is read on its own now.
    ASSERT_FALSE(form->TarnwickConnection.connected());
    const QString tip = toolTipOf(*form, 1);
    EXPECT_TRUE(tip.contains("Folder: " + QString::fromStdString(trees / "R")))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains("Host: ")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("Scanned: ")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("Took: ")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("Entries: 303")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("Errors: 0")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("Complete")) << tip.toStdString();
    EXPECT_FALSE(tip.contains("Incomplete")) << tip.toStdString();
    // The older one still says nothing, and both open with their plain names as titles.
    EXPECT_EQ(toolTipOf(*form, 0), "");
    openEntry(*form, 1);
    EXPECT_EQ(form->DBChart2->title(), form->ListBox1->item(1)->text());
    EXPECT_EQ(form->DataSource1->rowCount(), 301);
    openEntry(*form, 0);
    EXPECT_EQ(form->DBChart2->title(), "2020-01-01 00-00-00.sqlite3");
    // The one not open now is read on its own, and the same.
    EXPECT_EQ(toolTipOf(*form, 1), tip);
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(ScanControlWindow, NamesFromTheSnapshotAreShownAsTextNeverAsMarkup) {
    makeDatabase(program / "2020-01-01 00-00-00.sqlite3",
                 "create table FILELIST (FILEID INTEGER PRIMARY KEY, PARENTID INTEGER,"
                 " FILENAME TEXT, DIRCOUNT INTEGER, FILECOUNT INTEGER, FILESIZE INTEGER,"
                 " ERRORCOUNT INTEGER, FILEDATETIME INTEGER);"
                 "create table SNAPSHOTINFO (NAME TEXT PRIMARY KEY, VALUE TEXT);"
                 "insert into SNAPSHOTINFO values ('root', '/a<b>bold</b>&amp;'),"
                 " ('host', '<img src=x>'), ('complete', '0')");
    auto form = open();
    const QString tip = toolTipOf(*form, 0);
    EXPECT_TRUE(tip.contains("/a&lt;b&gt;bold&lt;/b&gt;&amp;amp;")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("&lt;img src=x&gt;")) << tip.toStdString();
    EXPECT_FALSE(tip.contains("<img")) << tip.toStdString();
    EXPECT_EQ(form->DBChart1->title(), "2020-01-01 00-00-00.sqlite3 (incomplete)");
}

} // namespace
