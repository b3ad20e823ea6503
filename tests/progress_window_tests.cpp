// The window's progress during a scan: a bar against the last complete scan of the same
// folder and the folder being read, gone however the scan ends; the status fields keep the
// counters.
#include "WindowFixture.h"

#include "ui/ScanProgress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

class ProgressWindow : public WindowTest {
protected:
    void SetUp() override {
        makeFolder(trees / "R/S");
        for (int i = 0; i < 300; ++i) {
            writeFile(trees / ("R/S/f" + std::to_string(i)), "x");
        }
    }

    // What the window shows at the walk's first yield.
    struct Seen {
        bool ran = false;
        bool visible = false;
        int maximum = -1;
        QString barText;
        QString figures;
        QString folderTip;
        QString fields[3];
    };

    // Scans R, looking at the window at the walk's first yield, then running then.
    Seen scan(TForm1& form, const std::function<void()>& then = nullptr) {
        dialogs->folder = QString::fromStdString(trees / "R");
        Seen seen;
        QTimer::singleShot(0, &form, [&] {
            seen.ran = true;
            const ScanProgress& progress = form.scanProgress();
            seen.visible = progress.isVisible();
            seen.maximum = progress.bar()->maximum();
            seen.barText = progress.bar()->text();
            seen.figures = progress.figuresLabel()->text();
            seen.folderTip = progress.folderLabel()->toolTip();
            for (int i = 0; i < 3; ++i) {
                seen.fields[i] = form.statusText(i);
            }
            if (then) {
                then();
            }
        });
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        EXPECT_TRUE(seen.ran);
        return seen;
    }
};

TEST_F(ProgressWindow, TheBarShowsDuringAScanAndGoesAtItsEnd) {
    installTemplate(program);
    auto form = open();
    EXPECT_FALSE(form->scanProgress().isVisible());

    // The first scan of R has nothing to measure against: a busy bar without a figure.
    const Seen first = scan(*form);
    EXPECT_TRUE(first.visible);
    EXPECT_EQ(first.maximum, 0);
    EXPECT_EQ(first.folderTip, QString::fromStdString(trees / "R"));
    // What is known all the same: the entries and bytes so far.
    EXPECT_EQ(first.figures, QStringLiteral("1 entry \u00b7 0 B"));
    // The status fields keep the walk's counters (folders, files, errors).
    EXPECT_EQ(first.fields[0], "1");
    EXPECT_EQ(first.fields[1], "0");
    EXPECT_EQ(first.fields[2], "0");
    EXPECT_FALSE(form->scanProgress().isVisible());

    // The second measures against the first: a percentage.
    const Seen second = scan(*form);
    EXPECT_TRUE(second.visible);
    EXPECT_EQ(second.maximum, 100);
    EXPECT_TRUE(second.barText.startsWith("0 %")) << second.barText.toStdString();
    EXPECT_EQ(second.fields[0], "1");
    EXPECT_FALSE(form->scanProgress().isVisible());
    EXPECT_FALSE(form->scanProgress().running());
    EXPECT_TRUE(dialogs->errors.empty());
}

// With TARNWICK_SCREENSHOTS set to a folder, the window scanning /usr a second time,
// about 40 % in, is saved there (for the documentation).
TEST_F(ProgressWindow, MidScanPicture) {
    const char* folder = std::getenv("TARNWICK_SCREENSHOTS");
    if (folder == nullptr) {
        GTEST_SKIP() << "only with TARNWICK_SCREENSHOTS";
    }
    installTemplate(program);
    auto form = open();
    form->resize(820, 560);
    dialogs->folder = QStringLiteral("/usr");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    form->ListBox1->selectFromCode(0);
    emit form->ListBox1->userClicked();
    QApplication::processEvents();
    bool saved = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, form.get(), [&] {
        if (!saved && form->scanProgress().bar()->value() >= 40) {
            saved = form->grab().save(QString::fromUtf8(folder) + "/window-scan-progress.png");
        }
    });
    look.start(20);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_TRUE(saved);
}

TEST_F(ProgressWindow, AStoppedOrFailedScanTakesTheBarAway) {
    installTemplate(program);
    auto form = open();
    const Seen stopped = scan(*form, [&] { QTest::mouseClick(form->Button1, Qt::LeftButton); });
    EXPECT_TRUE(stopped.visible);
    EXPECT_TRUE(form->lastScan().stopped);
    EXPECT_FALSE(form->scanProgress().isVisible());

    // A template whose root refuses its totals: the scan fails into the error box.
    std::filesystem::remove(program / "Tarnwick.empty.sqlite3");
    installTemplate(program);
    runSql(program / "Tarnwick.empty.sqlite3",
           "create trigger no_root_totals before update on FILELIST when new.FILEID = 1"
           " begin select raise(abort, 'the root refuses its totals'); end;");
    const Seen failed = scan(*form);
    EXPECT_TRUE(failed.visible);
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_TRUE(dialogs->errors[0].second.contains("the root refuses its totals"));
    EXPECT_FALSE(form->scanProgress().isVisible());
    EXPECT_FALSE(form->scanProgress().running());
}

} // namespace
