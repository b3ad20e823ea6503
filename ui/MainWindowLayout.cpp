// The main window's widgets: built, set up and laid out as the window was drawn.
#include "ui/Unit1.h"

#include "browse/ColumnShares.h"
#include "browse/ElidedHeader.h"
#include "ui/ChangesTab.h"
#include "ui/FilesTab.h"
#include "ui/GridSelection.h"
#include "ui/PushButton.h"
#include "ui/SizeOnDiskSwitch.h"
#include "ui/SnapshotList.h"
#include "ui/StatusField.h"
#include "ui/StatusPanels.h"
#include "ui/TabOrder.h"
#include "ui/TreemapTab.h"

#include <QApplication>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

constexpr int kMargin = 3;
// A pane dragged below this collapses; the others never get smaller.
constexpr int kMinimumPane = 30;

// Collapses the splitter's pane at index when a drag left it narrower than a usable pane.
void snapCollapse(QSplitter* splitter, int index) {
    QList<int> sizes = splitter->sizes();
    if (sizes.at(index) > 0 && sizes.at(index) < kMinimumPane) {
        sizes[1 - index] += sizes.at(index);
        sizes[index] = 0;
        splitter->setSizes(sizes);
    }
}

QWidget* framed(QWidget* child, int margin, QWidget* parent = nullptr) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);
    layout->addWidget(child);
    return box;
}

} // namespace

void TForm1::buildLayout() {
    setWindowTitle(QStringLiteral("Ostrelo - v0.0.0.4b"));
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/tarnwick-%1.png").arg(size), QSize(size, size));
    }
    setWindowIcon(icon);
    // The layout was drawn for texts of 8 points: at that size every figure of the grid fits
    // at the design size. The face is the system's; the status bar keeps the system's font.
    QFont face = QApplication::font();
    face.setPointSizeF(8);
    setFont(face);

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);

    // Left panel: the Scan button above the snapshot list.
    Panel2 = new QWidget;
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* panelLayout = new QVBoxLayout(Panel2);
    panelLayout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    panelLayout->setSpacing(2 * kMargin);
    Button1 = new PushButton(QStringLiteral("Scan && Create DB"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFixedHeight(37);
    ListBox1 = new SnapshotList;
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    panelLayout->addWidget(Button1);
    panelLayout->addWidget(ListBox1, 1);
    Panel2->setMinimumWidth(1);

    // The grid: the shown folder's children; sorting keeps record indexes.
    DataSource1 = new ChildrenModel(this);
    cxGrid1DBTableView1 = new QSortFilterProxyModel(this);
    cxGrid1DBTableView1->setSourceModel(DataSource1);
    cxGrid1DBTableView1->setSortRole(ChildrenModel::SortRole);
    cxGrid1 = new QTableView;
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setHorizontalHeader(new ElidedHeader(Qt::Horizontal, cxGrid1));
    cxGrid1->setModel(cxGrid1DBTableView1);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the next control instead of walking its cells.
    cxGrid1->setTabKeyNavigation(false);
    cxGrid1->setSortingEnabled(true);
    cxGrid1->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    cxGrid1DBTableView1->sort(-1);
    cxGrid1->verticalHeader()->hide();
    cxGrid1->verticalHeader()->setDefaultSectionSize(cxGrid1->fontMetrics().height() + 6);
    cxGrid1->setWordWrap(false);
    cxGrid1->setTextElideMode(Qt::ElideMiddle);
    dropCellFocusFrame(cxGrid1);
    gridSelection_ = std::make_unique<GridSelection>(cxGrid1, cxGrid1DBTableView1, DataSource1);
    cxGrid1->setColumnHidden(cxGrid1DBTableView1FILEID, true);
    cxGrid1->setColumnHidden(cxGrid1DBTableView1PARENTID, true);
    columnShares =
        new ColumnShares(cxGrid1, ChildrenModel::kColumnCount, ChildrenModel::WidestTextRole);
    // Names keep 16 characters till the date and the size have given way, then go down to
    // 6; the tooltip has them whole.
    columnShares->setElidableCharacters(cxGrid1DBTableView1FILENAME, 6, 16);
    QWidget* gridBox = framed(cxGrid1, kMargin);

    Splitter1 = new QSplitter(Qt::Horizontal);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(true);
    Splitter1->addWidget(Panel2);
    Splitter1->addWidget(gridBox);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setCollapsible(1, false);
    Splitter1->setSizes({185, 394});
    Splitter1->setOpaqueResize(false);
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] { snapCollapse(Splitter1, 0); });
    gridBox->setMinimumWidth(kMinimumPane);

    // The chart pages, tabs at the bottom; only the first page keeps a margin.
    PageControl1 = new QTabWidget;
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setTabPosition(QTabWidget::South);
    PageControl1->setDocumentMode(false);
    DBChart1 = new PieChart;
    DBChart2 = new PieChart;
    DBChart3 = new PieChart;
    DBChart1->setObjectName(QStringLiteral("DBChart1"));
    DBChart2->setObjectName(QStringLiteral("DBChart2"));
    DBChart3->setObjectName(QStringLiteral("DBChart3"));
    TabSheet1 = framed(DBChart1, kMargin);
    TabSheet2 = framed(DBChart2, 0);
    TabSheet3 = framed(DBChart3, 0);
    PageControl1->addTab(TabSheet1, QStringLiteral("By Size"));
    PageControl1->addTab(TabSheet2, QStringLiteral("By Files Count"));
    PageControl1->addTab(TabSheet3, QStringLiteral("By Path Count"));
    TreemapSheet = new TreemapTab(TarnwickConnection);
    Treemap = TreemapSheet->map();
    PageControl1->addTab(TreemapSheet, QStringLiteral("Treemap"));
    PageControl1->setCurrentIndex(0);
    // A click on the tab strip takes the focus, as one on any other control does.
    PageControl1->tabBar()->setFocusPolicy(Qt::StrongFocus);
    QWidget* pageBox = framed(PageControl1, kMargin);
    pageBox->setMinimumHeight(1);
    changesTab = new ChangesTab(ListBox1);
    PageControl1->addTab(changesTab, QStringLiteral("Changes"));
    filesTab = new FilesTab;
    PageControl1->addTab(filesTab, QStringLiteral("Files"));
    sizeOnDisk = new SizeOnDiskSwitch;
    PageControl1->setCornerWidget(sizeOnDisk, Qt::BottomRightCorner);

    Splitter2 = new QSplitter(Qt::Vertical);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setHandleWidth(3);
    Splitter2->setChildrenCollapsible(true);
    Splitter2->addWidget(Splitter1);
    Splitter2->addWidget(pageBox);
    Splitter2->setStretchFactor(0, 1);
    Splitter2->setStretchFactor(1, 0);
    Splitter2->setCollapsible(0, false);
    Splitter2->setSizes({234, 261});
    Splitter2->setOpaqueResize(false);
    connect(Splitter2, &QSplitter::splitterMoved, this, [this] { snapCollapse(Splitter2, 1); });
    Splitter1->setMinimumHeight(kMinimumPane);
    centralLayout->addWidget(Splitter2);
    setCentralWidget(central);

    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFont(QApplication::font(StatusBar1));
    StatusBar1->setSizeGripEnabled(true);
    for (StatusField*& field : statusFields_) {
        field = new StatusField;
    }
    // Long texts in field 2 (a path, the start-up hint, an error with its reason) keep
    // their beginning and their end.
    statusFields_[2]->setElideMode(Qt::ElideMiddle);
    new StatusPanels(StatusBar1, {statusFields_[0], statusFields_[1], statusFields_[2]});

    for (PieChart* chart : {DBChart1, DBChart2, DBChart3}) {
        chart->setFocusPolicy(Qt::StrongFocus);
    }
    new PageTabOrder(cxGrid1, PageControl1, {Button1, ListBox1});
    resize(582, 517);
    cxGrid1->setFocus();
}

} // namespace tarnwick
