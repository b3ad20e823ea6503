// The window's widgets at the design size and beyond the ordinary: names that look like
// markup, sizes near 2^63, dark palettes, the keyboard focus, and columns that give way.
#include "WindowFixture.h"

#include "browse/ChangesModel.h"
#include "browse/ColumnShares.h"
#include "browse/PieChart.h"
#include "browse/Saturate.h"
#include "browse/SizeHistoryChart.h"
#include "browse/TextRoles.h"
#include "browse/TreemapWidget.h"
#include "ui/ChangesTab.h"
#include "ui/StatusField.h"
#include "ui/TreemapTab.h"

#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <set>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Names that Qt would take for markup, and one that it would not.
const std::vector<std::string> kMarkupNames = {"<font color=red size=7>RED", "&lt;x", "<b>bold",
                                               "a & b <i>"};

// What a tooltip shows: Qt's own test decides between rich and plain text.
QString shownAsText(const QString& tip) {
    // Qt::mightBeRichText is the test Qt applies to choose rich text, so a tip it rejects is shown
    // as it stands and is returned unchanged. A tip it accepts is rendered as HTML and its plain
    // text returned. For instance "<b>bold" would read "bold", which no longer equals the name the
    // tests compare it with.
    if (!Qt::mightBeRichText(tip)) {
        return tip;
    }
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// QColor lightness runs from 0 to 255. The palette test calls a pixel dark when it is below 128,
// the middle of that range.
int lightness(QRgb pixel) {
    return QColor(pixel).lightness();
}

// Sets dark window, base and button colours, each with light text; roles not set keep QPalette's
// defaults. The treemap test applies it to the whole window and checks that sampled pixels turn
// dark.
QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 48));
    p.setColor(QPalette::WindowText, QColor(220, 220, 220));
    p.setColor(QPalette::Base, QColor(30, 30, 32));
    p.setColor(QPalette::Text, QColor(220, 220, 220));
    p.setColor(QPalette::Button, QColor(55, 55, 58));
    p.setColor(QPalette::ButtonText, QColor(220, 220, 220));
    return p;
}

// Records what the view and the charts ask the style to draw.
class RecordingStyle : public QProxyStyle {
public:
    // One painted item cell as the view handed it to the style: the model index, the text after
    // the view formatted it, and the elide mode in the option. The grid test compares these per
    // column.
    struct Cell {
        QModelIndex index;
        QString text;
        Qt::TextElideMode elide;
    };
    // These are mutable because the draw overrides are const. They only grow, so a test clears or
    // reads them around the paints it cares about.
    mutable std::vector<Cell> cells;
    // A set, so a widget painted more than once still counts once; the focus test relies on that
    // to expect a count of exactly 1.
    mutable std::set<const QWidget*> focusFrames;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_ItemViewItem) {
            // For CE_ItemViewItem Qt passes a QStyleOptionViewItem, which makes this static_cast
            // hold; other elements are not recorded.
            const auto* item = static_cast<const QStyleOptionViewItem*>(option);
            cells.push_back({item->index, item->text, item->textElideMode});
        }
        // Every element still goes to the base style, so grabs produce a real picture and the
        // views paint as they would without the recorder.
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameFocusRect) {
            focusFrames.insert(widget);
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

class WidgetMends : public WindowTest {
protected:
    static bool mapShown(TForm1& form) {
        // The treemap page is made current first. The map is then polled for up to 10 s until it
        // has stopped loading and holds a tree; a timeout returns false, which callers assert on.
        form.PageControl1->setCurrentWidget(form.TreemapSheet);
        return QTest::qWaitFor(
            [&] { return !form.Treemap->isLoading() && form.Treemap->tree() != nullptr; }, 10000);
    }

    // The tooltip that the treemap shows at the centre of entry id's tile.
    static QString treemapToolTip(TForm1& form, std::int64_t id) {
        TreemapWidget* map = form.Treemap;
        const QPoint at = map->pointOf(id);
        // A ToolTip help event at the tile's centre, with the global position mapped from it, is
        // sent synchronously, so QToolTip::text() read right after holds what the widget showed
        // there.
        QHelpEvent help(QEvent::ToolTip, at, map->mapToGlobal(at));
        QApplication::sendEvent(map, &help);
        return QToolTip::text();
    }

    static std::int64_t treemapId(TForm1& form, const std::string& path) {
        const TreemapTree* tree = form.Treemap->tree();
        // Nodes are scanned from index 1, and the first whose relative path matches gives its id.
        // No tree or no match gives -1, which the callers' ASSERT_GT on the id catches.
        for (std::uint32_t i = 1; tree != nullptr && i < tree->size(); ++i) {
            if (tree->relativePath(i) == path) {
                return tree->node(i).id;
            }
        }
        return -1;
    }

    static void openEntry(TForm1& form, int row) {
        // The selection is made as code would, then the click handler is called directly.
        // Processing events afterwards lets the views settle on the opened snapshot before the
        // caller checks them.
        form.ListBox1->selectFromCode(row);
        form.ListBox1Click(form.ListBox1);
        QApplication::processEvents();
    }

    static std::vector<int> figureWidths(const TForm1& form) {
        // Widths run from DIRCOUNT to FILEDATETIME inclusive, in column order, so element 0 is
        // DIRCOUNT. The snapshot test offsets FILESIZE by DIRCOUNT to index into this vector.
        std::vector<int> widths;
        for (int c = TForm1::cxGrid1DBTableView1DIRCOUNT;
             c <= TForm1::cxGrid1DBTableView1FILEDATETIME; ++c) {
            widths.push_back(form.cxGrid1->columnWidth(c));
        }
        return widths;
    }
};

// ---- Names are text ------------------------------------------------------------------

TEST(PlainNames, TooltipsOfTheChangesTableTheHistoryAndTheStatusFieldShowNamesAsText) {
    // Each name goes through three widgets built afresh for it: the changes model's tooltip on the
    // Name column, the size history's point tooltip, and a status field too narrow for its text.
    for (const std::string& name : kMarkupNames) {
        SCOPED_TRACE(name);
        const QString text = QString::fromStdString(name);

        ChangesModel changes;
        ChildChange change;
        change.name = name;
        change.inNew = true;
        change.newSize = 5;
        changes.setRows({change}, true);
        EXPECT_EQ(
            shownAsText(changes.index(0, ChangesModel::Name).data(Qt::ToolTipRole).toString()),
            text);

        SizeHistoryChart history;
        // One point whose size is 5 and whose label is the name; its tooltip is the name, a
        // newline, then the size, here "5 B".
        history.setPoints({{0, 5, text, false, false}});
        EXPECT_EQ(shownAsText(history.toolTipOf(0)), text + "\n5 B");

        StatusField field;
        // At 20 px the text cannot fit, so the field carries the whole text as its tooltip. Read
        // as a tooltip would show it, that must still equal the field's text.
        field.resize(20, field.sizeHint().height());
        field.setText(text + " and more words than the field has room for");
        EXPECT_EQ(shownAsText(field.toolTip()), field.text());
    }
}

TEST_F(WidgetMends, TheGridAndTheTreemapShowMarkupNamesAsText) {
    const std::string tree = trees / "R";
    makeFolder(tree);
    for (const std::string& name : kMarkupNames) {
        // Each name becomes a file of three bytes, which is why the treemap's tooltip is expected
        // as the name followed by "\n3 B".
        writeFile(tree + "/" + name, "abc");
    }
    makeSnapshot(program, "2024-03-01 10-00-00.sqlite3", tree);
    auto form = open();
    showApparentSizes(*form);
    QApplication::processEvents();
    // There is one grid row for each file in the folder, so every markup name is listed.
    ASSERT_EQ(form->DataSource1->rowCount(), static_cast<int>(kMarkupNames.size()));
    ASSERT_TRUE(mapShown(*form));
    for (const std::string& name : kMarkupNames) {
        SCOPED_TRACE(name);
        const int record = recordOf(*form, name);
        ASSERT_GE(record, 0);
        // The grid's name tooltip and the treemap's tile tooltip must both read as the name itself
        // once shown.
        EXPECT_EQ(shownAsText(form->DataSource1->index(record, ChildrenModel::FILENAME)
                                  .data(Qt::ToolTipRole)
                                  .toString()),
                  QString::fromStdString(name));
        const std::int64_t id = treemapId(*form, name);
        ASSERT_GT(id, 0);
        EXPECT_EQ(shownAsText(treemapToolTip(*form, id)), QString::fromStdString(name) + "\n3 B");
    }
}

// ---- Sizes near 2^63 -------------------------------------------------------------------

TEST(Saturated, DoublesBeyondTheIntegersRangeAreHeldAtItsBounds) {
    using L = std::numeric_limits<std::int64_t>;
    using I = std::numeric_limits<int>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 2^63 is one past the largest int64. A double cannot hold 2^63 - 1, so the case built from
    // L::max() also rounds to 2^63 and must be held at the bound. std::nextafter(two63, 0.0) is
    // the largest double below it, which int64 holds exactly, so its own cast is the expected
    // value.
    const double two63 = std::ldexp(1.0, 63);
    // Each case gives what saturated<> must return as int64 and as int. NaN gives 0, a value at or
    // past a bound is held at that bound, and any other value is truncated toward zero, as 1.9 to
    // 1 and -1.9 to -1.
    struct Case {
        double value;
        std::int64_t asInt64;
        int asInt;
    };
    const std::vector<Case> cases = {
        {nan, 0, 0},
        {inf, L::max(), I::max()},
        {-inf, L::min(), I::min()},
        {two63, L::max(), I::max()},
        {static_cast<double>(L::max()), L::max(), I::max()},
        {-two63, L::min(), I::min()},
        {std::nextafter(two63, 0.0), static_cast<std::int64_t>(std::nextafter(two63, 0.0)),
         I::max()},
        {3e9, 3000000000, I::max()},
        {-3e9, -3000000000, I::min()},
        {2147483647.9, 2147483647, I::max()},
        {1.9, 1, 1},
        {-1.9, -1, -1},
    };
    // Both instantiations are checked for every value, so each case also covers the narrower int.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(saturated<std::int64_t>(c.value), c.asInt64);
        EXPECT_EQ(saturated<int>(c.value), c.asInt);
    }
}

// Two real sparse files of 4 EiB: the folder's total is held at the largest 64-bit value,
// which every view shows as 8.0 EiB, never as a negative size.
TEST_F(WidgetMends, TwoFilesOfFourExbibytesShowAsEightInTheTreemapTheChangesAndTheHistory) {
    // 2^62 bytes is 4 EiB, and two such files add up to 2^63, one more than int64 can hold. The
    // folder's total must therefore be held at the largest value, shown as 8.0 EiB.
    constexpr std::int64_t k62 = std::int64_t{1} << 62;
    const HugeFileFolder huge(trees.path());
    // An empty path means no folder here took a file of that size, and the test is skipped.
    if (huge.path().empty()) {
        GTEST_SKIP() << "no file system here takes files of 2^62 bytes";
    }
    const std::string& base = huge.path();
    const std::string tree = base + "/R";
    makeFolder(tree + "/sub");
    makeSparseFile(tree + "/big1", k62);
    // The first snapshot holds only big1. sub/big2 is written before the second, so between them
    // the root goes from 4 EiB to the saturated total.
    makeSnapshot(program, "2024-03-01 10-00-00.sqlite3", tree);
    makeSparseFile(tree + "/sub/big2", k62);
    makeSnapshot(program, "2024-04-01 10-00-00.sqlite3", tree);

    auto form = open();
    // Opens the 2024-04 snapshot, the one holding both files; the loop looks at every listed
    // entry.
    for (int i = 0; i < form->ListBox1->count(); ++i) {
        if (form->ListBox1->item(i)->text().startsWith("2024-04")) {
            openEntry(*form, i);
        }
    }
    showApparentSizes(*form);
    ASSERT_TRUE(mapShown(*form));
    const QStringList legend = form->Treemap->legendTexts();
    // Both files lack an extension, so that legend entry sums them. A minus sign in any legend
    // text would mean a total had wrapped below zero.
    EXPECT_TRUE(legend.contains("no extension 8.0 EiB")) << legend.join(" | ").toStdString();
    for (const QString& text : legend) {
        EXPECT_FALSE(text.contains('-')) << text.toStdString();
    }
    EXPECT_EQ(treemapToolTip(*form, treemapId(*form, "big1")), "big1\n4.0 EiB");

    form->PageControl1->setCurrentWidget(form->changesTab);
    // The Changes page works in the background; it is polled for up to 20 s until it is idle with
    // its two rows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !form->changesTab->busy() && form->changesTab->model->rowCount() == 2; },
        20000));
    ChangesModel* model = form->changesTab->model;
    // texts[0] is the totals label; after it come each cell's display text and its short form.
    std::vector<QString> texts = {form->changesTab->totals->text()};
    for (int r = 0; r < model->rowCount(); ++r) {
        for (int c = 0; c < ChangesModel::kColumnCount; ++c) {
            texts.push_back(model->index(r, c).data().toString());
            texts.push_back(model->index(r, c).data(ShortTextRole).toString());
        }
    }
    for (const QString& text : texts) {
        // A wrapped 2^63 or a negated 2^62 would show as a size beginning with -8 or -4.
        EXPECT_FALSE(text.contains("-8") || text.contains("-4")) << text.toStdString();
    }
    EXPECT_TRUE(texts[0].contains("8.0 EiB")) << texts[0].toStdString();

    SizeHistoryChart* history = form->changesTab->sizeHistory;
    ASSERT_EQ(history->points().size(), 2u);
    std::set<QString> tips;
    for (int i = 0; i < 2; ++i) {
        // section('\n', 1) drops the first line, the name, and keeps the size line. A set makes
        // the order of the points irrelevant. The opened snapshot, holding both files, is the one
        // marked open.
        tips.insert(history->toolTipOf(i).section('\n', 1));
    }
    EXPECT_EQ(tips, (std::set<QString>{"4.0 EiB", "8.0 EiB (open)"}));
}

// ---- The keyboard focus ----------------------------------------------------------------

TEST(FocusFrame, AChartWithTheKeyboardFocusAsksTheStyleForTheFocusFrame) {
    // Declared before the window, so as a local it is destroyed after the charts that use it.
    RecordingStyle style;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    auto* pie = new PieChart;
    auto* map = new TreemapWidget;
    auto* history = new SizeHistoryChart;
    layout->addWidget(edit);
    // Only the charts get the recording style and StrongFocus. The line edit stays as it is and is
    // where the focus is sent away to.
    for (QWidget* chart : std::initializer_list<QWidget*>{pie, map, history}) {
        chart->setStyle(&style);
        chart->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(chart);
    }
    // Two labelled slices give the pie something to paint.
    pie->setSlices({3, 2}, {"a", "b"});
    window.resize(400, 600);
    window.show();
    window.activateWindow();
    // Widgets take the keyboard focus only in the active window, so the test waits for activation
    // before giving it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (QWidget* chart : std::initializer_list<QWidget*>{pie, map, history}) {
        SCOPED_TRACE(chart->metaObject()->className());
        // The focus is moved to the edit and the record cleared, so the first grab must ask for no
        // frame for this chart. After the chart takes the focus by Tab, a second grab must ask for
        // one.
        edit->setFocus();
        style.focusFrames.clear();
        chart->grab();
        EXPECT_EQ(style.focusFrames.count(chart), 0u) << "no frame without the focus";
        chart->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(chart->hasFocus());
        chart->grab();
        EXPECT_EQ(style.focusFrames.count(chart), 1u);
    }
}

// ---- The status bar's last field -----------------------------------------------------

TEST(StatusFieldCut, ASentenceIsCutAtItsEndAPathOrANameInItsMiddle) {
    StatusField field;
    // Middle elision is set, yet the two sentence cases expect the cut at the end, so the field's
    // cut depends on the text as well as on this mode.
    field.setElideMode(Qt::ElideMiddle);
    field.resize(160, field.sizeHint().height());
    // U+2026, the single-character ellipsis the field puts where it cut.
    const QString ellipsis(QChar(0x2026));
    struct Case {
        QString text;
        bool middle; // else at the end
    };
    const std::vector<Case> cases = {
        {TForm1::startupHint(), false},
        {"!Error /usr/share/doc/some-package: Permission denied, the folder was left out", false},
        {"/usr/share/doc/some-package/examples/configuration/advanced", true},
        {"a-name-without-spaces-that-is-far-too-long-for-the-field.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        field.setText(c.text);
        const QString shown = field.shownText();
        // The test relies on each text being wider than the 160 px field, so every case must be
        // cut. The ellipsis ends the shown text exactly when the case is not a middle cut.
        ASSERT_TRUE(shown.contains(ellipsis)) << shown.toStdString();
        EXPECT_EQ(shown.endsWith(ellipsis), !c.middle) << shown.toStdString();
        // The part before the first ellipsis must be the text's start, and for a middle cut the
        // part after it must be the text's end. The tooltip holds the whole text in every case.
        EXPECT_TRUE(c.text.startsWith(shown.section(ellipsis, 0, 0))) << shown.toStdString();
        if (c.middle) {
            EXPECT_TRUE(c.text.endsWith(shown.section(ellipsis, 1))) << shown.toStdString();
        }
        EXPECT_EQ(field.toolTip(), c.text);
    }
}

// ---- The grid's columns ----------------------------------------------------------------

class GridColumns : public WidgetMends {
protected:
    // Folders with long shared paths, a large file and five-digit counts, as in /usr.
    void makeTree() {
        // Five folders and file.txt give six rows at the root. 10234 empty files make five-digit
        // counts, and the sparse large file gets a ten-digit byte count without taking that space
        // on disk.
        const std::string tree = trees / "a-rather-long-folder-name/usr";
        for (const char* name : {"sbin", "bin", "share", "src", "etc"}) {
            makeFolder(tree + "/" + name);
        }
        for (int i = 0; i < 10234; ++i) {
            writeFile(tree + "/share/f" + std::to_string(i), "");
        }
        makeSparseFile(tree + "/bin/large", 4823712121);
        writeFile(tree + "/file.txt", "x");
        makeSnapshot(program, "2024-03-01 10-00-00.sqlite3", tree);
    }
};

TEST_F(GridColumns, FolderPathsAreCutAtTheirStartAndNamesInTheirMiddle) {
    makeTree();
    auto form = open();
    QApplication::processEvents();
    ASSERT_EQ(form->DataSource1->rowCount(), 6);
    RecordingStyle style;
    // The style is set on the viewport as well, where the cells are painted. Both are reset at the
    // end because the form, declared earlier, outlives this local style.
    form->cxGrid1->setStyle(&style);
    form->cxGrid1->viewport()->setStyle(&style);
    form->cxGrid1->grab();
    int paths = 0, names = 0;
    for (const RecordingStyle::Cell& cell : style.cells) {
        if (cell.index.column() != TForm1::cxGrid1DBTableView1FILENAME) {
            continue;
        }
        // Folder rows show a path starting with '/' and must be cut on the left, keeping their
        // end; other names are cut in the middle. At least the five folders and file.txt must have
        // been painted.
        if (cell.text.startsWith('/')) {
            ++paths;
            EXPECT_EQ(cell.elide, Qt::ElideLeft) << cell.text.toStdString();
        } else {
            ++names;
            EXPECT_EQ(cell.elide, Qt::ElideMiddle) << cell.text.toStdString();
        }
    }
    EXPECT_GE(paths, 5);
    EXPECT_GE(names, 1);
    form->cxGrid1->setStyle(nullptr);
    form->cxGrid1->viewport()->setStyle(nullptr);
}

// Narrowing the window: the captions give way first, then the date drops its seconds, then
// the size takes binary units, and only then do the names drop below their floor of 16
// characters; no figure is ever cut and the grid never scrolls sideways while that holds.
TEST_F(GridColumns, ColumnsGiveWayInOrderAndTheNamesKeepTheirFloorTillTheFiguresHaveGivenWay) {
    makeTree();
    auto form = open();
    QApplication::processEvents();
    ColumnShares* shares = form->columnShares;
    QTableView* grid = form->cxGrid1;
    const int name = TForm1::cxGrid1DBTableView1FILENAME;
    const int size = TForm1::cxGrid1DBTableView1FILESIZE;
    const int date = TForm1::cxGrid1DBTableView1FILEDATETIME;
    // The name column's comfortable width is the floor it keeps while either figure can still give
    // way.
    const int floor = shares->comfortableWidth(name);
    std::set<std::pair<bool, bool>> seen;
    // Narrows from 1400 px down to 560 in 3 px steps at a fixed height. Events are processed at
    // each step so the columns are laid out again before they are read.
    for (int width = 1400; width >= 560; width -= 3) {
        SCOPED_TRACE(width);
        form->resize(width, 517);
        QApplication::processEvents();
        const bool dateShort = shares->showsShortForm(date);
        const bool sizeShort = shares->showsShortForm(size);
        seen.insert({dateShort, sizeShort});
        const int nameWidth = grid->columnWidth(name);
        // The size may show its short form only once the date has.
        EXPECT_TRUE(!sizeShort || dateShort) << "the date gives way first";
        if (nameWidth < floor) {
            EXPECT_TRUE(dateShort && sizeShort) << nameWidth << " < " << floor;
        }
        // Whatever the name holds above its floor must be less than the room the last figure to
        // shorten gave up, else that figure could have stayed whole. For instance, a size 90 px
        // wide whole and 60 px short lets the name stand at most 29 px above its floor.
        if (sizeShort) {
            EXPECT_LT(nameWidth - floor, shares->contentWidth(size) - shares->shortWidth(size));
        } else if (dateShort) {
            EXPECT_LT(nameWidth - floor, shares->contentWidth(date) - shares->shortWidth(date));
        }
        int total = 0;
        // Sums the columns from the name to the date. Every figure column must be at least as wide
        // as the form it shows, so no figure is cut, and the sum must fit the viewport, so there
        // is no sideways scrolling.
        for (int c = name; c <= date; ++c) {
            total += grid->columnWidth(c);
            if (c != name) {
                const int need =
                    shares->showsShortForm(c) ? shares->shortWidth(c) : shares->contentWidth(c);
                EXPECT_GE(grid->columnWidth(c), need) << "column " << c;
            }
        }
        EXPECT_LE(total, grid->viewport()->width());
    }
    // Every stage was met on the way down to the design size.
    EXPECT_EQ(seen, (std::set<std::pair<bool, bool>>{{false, false}, {true, false}, {true, true}}));
}

// The widths of the figures follow the snapshot, not the folder: going down into a folder
// of small figures keeps them; another snapshot starts afresh.
TEST_F(GridColumns, FigureWidthsStayFromFolderToFolderAndFollowTheSnapshot) {
    makeTree();
    // A second, later snapshot of a small tree with one folder and a one-byte file, whose figures
    // are far smaller.
    const std::string small = trees / "small";
    makeFolder(small + "/a");
    writeFile(small + "/a/x", "x");
    makeSnapshot(program, "2024-04-01 10-00-00.sqlite3", small);
    auto form = open();
    // Opens the 2024-03 snapshot of the large tree first.
    for (int i = 0; i < form->ListBox1->count(); ++i) {
        if (form->ListBox1->item(i)->text().startsWith("2024-03")) {
            openEntry(*form, i);
        }
    }
    const std::vector<int> atRoot = figureWidths(*form);
    // Going into each folder and back must leave the figure widths as they were at the root,
    // whatever the folder holds.
    for (const char* folder : {"sbin", "share", "etc"}) {
        SCOPED_TRACE(folder);
        const std::int64_t target = idOf(*form, folder);
        ASSERT_GT(target, 0);
        form->ShowFolder(true, target);
        QApplication::processEvents();
        EXPECT_EQ(figureWidths(*form), atRoot);
        form->GoBack();
        QApplication::processEvents();
    }
    for (int i = 0; i < form->ListBox1->count(); ++i) {
        if (form->ListBox1->item(i)->text().startsWith("2024-04")) {
            openEntry(*form, i);
        }
    }
    // FILESIZE's place in the vector from figureWidths, which starts at DIRCOUNT.
    const int size = TForm1::cxGrid1DBTableView1FILESIZE - TForm1::cxGrid1DBTableView1DIRCOUNT;
    // After switching, the small snapshot sets its own, narrower size column.
    EXPECT_LT(figureWidths(*form)[static_cast<size_t>(size)], atRoot[static_cast<size_t>(size)]);
}

// ---- The Changes page at the design size --------------------------------------------

TEST_F(WidgetMends, TheChangesTableFitsTheDesignSizeWithoutScrollingSideways) {
    installTemplate(program);
    const std::string tree = trees / "R";
    makeFolder(tree + "/documents-of-the-year");
    writeFile(tree + "/documents-of-the-year/a", std::string(300000, 'a'));
    writeFile(tree + "/a-file-with-a-long-name.txt", std::string(1000, 'b'));
    makeSnapshot(program, "2024-03-01 10-00-00.sqlite3", tree);
    // Between the two snapshots the folder gains a 700000-byte file, the long-named file grows
    // from 1000 to 123456 bytes, and "new" appears. That makes three changed entries at the root,
    // matching the three rows awaited below.
    writeFile(tree + "/documents-of-the-year/b", std::string(700000, 'b'));
    writeFile(tree + "/a-file-with-a-long-name.txt", std::string(123456, 'b'));
    writeFile(tree + "/new", "n");
    makeSnapshot(program, "2024-04-01 10-00-00.sqlite3", tree);
    auto form = open();
    // The window must open at 582×517, the size at which the table has to fit.
    ASSERT_EQ(form->size(), QSize(582, 517));
    form->PageControl1->setCurrentWidget(form->changesTab);
    for (int i = 0; i < form->ListBox1->count(); ++i) {
        if (form->ListBox1->item(i)->text().startsWith("2024-04")) {
            openEntry(*form, i);
        }
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !form->changesTab->busy() && form->changesTab->model->rowCount() == 3; },
        20000));
    QApplication::processEvents();
    QTableView* table = form->changesTab->table;
    int total = 0;
    for (int c = 0; c < ChangesModel::kColumnCount; ++c) {
        total += table->columnWidth(c);
    }
    // The columns' widths must add up to no more than the viewport, and no horizontal scroll bar
    // may show.
    EXPECT_LE(total, table->viewport()->width());
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    // Every figure shows whole, in its short form where the column took it.
    const QFontMetrics metrics = table->fontMetrics();
    for (int r = 0; r < 3; ++r) {
        // Checks the figure columns, from OldSize to the last column.
        for (int c = ChangesModel::OldSize; c < ChangesModel::kColumnCount; ++c) {
            const QModelIndex cell = table->model()->index(r, c);
            const QString whole = cell.data().toString();
            const QString shortForm = cell.data(ShortTextRole).toString();
            // A figure's room is its column width less 8 px. The whole text or, if there is one,
            // the short form must fit in it.
            const int room = table->columnWidth(c) - 8;
            EXPECT_TRUE(metrics.horizontalAdvance(whole) <= room ||
                        (!shortForm.isEmpty() && metrics.horizontalAdvance(shortForm) <= room))
                << whole.toStdString() << " in column " << c;
        }
    }
}

// ---- Dark palettes ---------------------------------------------------------------------

TEST_F(WidgetMends, TheTreemapsStripsAndLegendFollowThePalette) {
    const std::string tree = trees / "R";
    for (const char* folder : {"one", "two"}) {
        makeFolder(tree + "/" + folder);
        // Two folders of three sparse files each, of 1, 2 and 3 million bytes; the test expects a
        // header strip for each folder.
        for (int i = 0; i < 3; ++i) {
            makeSparseFile(tree + "/" + folder + "/f" + std::to_string(i) + ".bin",
                           (i + 1) * 1000000);
        }
    }
    makeSnapshot(program, "2024-03-01 10-00-00.sqlite3", tree);
    auto form = open();
    showApparentSizes(*form);
    form->resize(900, 700);
    QApplication::processEvents();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Uses the default palette for light and darkPalette() for dark. The folder is loaded
        // again after each change and awaited before the grab.
        form->setPalette(dark ? darkPalette() : QPalette());
        form->Treemap->showFolder(form->TarnwickConnection.database(), 1);
        ASSERT_TRUE(mapShown(*form));
        const QImage shot = form->Treemap->grab().toImage();
        const TreemapLayout* layout = form->Treemap->layout();
        ASSERT_NE(layout, nullptr);
        int strips = 0;
        for (const TreemapTile& tile : layout->tiles) {
            if (tile.header) {
                ++strips;
                // A pixel inside each header strip, 1 px right of its tile's content and 2 px
                // above it, must be dark exactly when the palette is.
                const QRgb strip = shot.pixel(static_cast<int>(tile.content.x) + 1,
                                              static_cast<int>(tile.content.y) - 2);
                EXPECT_EQ(lightness(strip) < 128, dark) << lightness(strip);
            }
        }
        EXPECT_GE(strips, 2);
        // Samples the legend 2 px from the left and 3 px above the bottom of the grab.
        const QRgb legend = shot.pixel(2, shot.height() - 3);
        EXPECT_EQ(lightness(legend) < 128, dark) << lightness(legend);
    }
}

} // namespace
