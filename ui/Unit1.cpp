#include "ui/Unit1.h"

#include "browse/ColumnShares.h"
#include "browse/ElidedHeader.h"
#include "browse/Formats.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/LocalTime.h"
#include "scan/SnapshotFile.h"
#include "store/SnapshotInfo.h"
#include "store/SnapshotStatements.h"
#include "ui/ChangesTab.h"
#include "ui/MouseRouting.h"
#include "ui/PushButton.h"
#include "ui/ScanStopper.h"
#include "ui/SnapshotInfoTips.h"
#include "ui/SnapshotList.h"
#include "ui/StatusField.h"
#include "ui/TabOrder.h"
#include "ui/TreemapTab.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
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

// Turns A to Z into a to z and nothing else.
std::string lowerAsciiLetters(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace

// Puts the walk's counters on screen at its yield points and lets the window run there.
class TForm1::ScanProgress : public ScanObserver {
public:
    explicit ScanProgress(TForm1& form) : form_(form) {}

    void yieldPoint(const ScanCounters& counters) override {
        show(counters);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    void show(const ScanCounters& counters) {
        form_.setStatusText(0, QString::number(counters.dirs));
        form_.setStatusText(1, QString::number(counters.files));
        form_.setStatusText(2, QString::number(counters.errors));
    }

private:
    TForm1& form_;
};

TForm1::TForm1(std::string programFolder, std::unique_ptr<Dialogs> dialogs, QWidget* parent)
    : TForm1(programFolder, programFolder + kTemplateFileName, std::move(dialogs), parent) {}

TForm1::TForm1(std::string snapshotFolder, std::string templatePath,
               std::unique_ptr<Dialogs> dialogs, QWidget* parent)
    : QMainWindow(parent), InsertToFilelist(TarnwickConnection, kInsertToFilelistSql),
      UpdateFileSize(TarnwickConnection, kUpdateFileSizeSql),
      FDQuery1(TarnwickConnection, kChildrenSql), FDSelectByID(TarnwickConnection, kSelectByIdSql),
      programFolder_(std::move(snapshotFolder)), templatePath_(std::move(templatePath)),
      dialogs_(std::move(dialogs)) {
    if (!dialogs_) {
        dialogs_ = std::make_unique<Dialogs>();
    }
    buildLayout();
    scanStopper_ = new ScanStopper(Button1, this);
    snapshotTips_ = new SnapshotInfoTips(ListBox1, programFolder_, TarnwickConnection);
    wire();
    guarded([this] { FormCreate(this); });
}

TForm1::~TForm1() {
    FDQuery1.setCloseHandler(nullptr);
    TarnwickConnection.close();
}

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
    TreemapSheet = new TreemapTab(TarnwickConnection, cxGrid1, cxGrid1DBTableView1, DataSource1);
    Treemap = TreemapSheet->map();
    PageControl1->addTab(TreemapSheet, QStringLiteral("Treemap"));
    PageControl1->setCurrentIndex(0);
    // A click on the tab strip takes the focus, as one on any other control does.
    PageControl1->tabBar()->setFocusPolicy(Qt::StrongFocus);
    QWidget* pageBox = framed(PageControl1, kMargin);
    pageBox->setMinimumHeight(1);
    changesTab = new ChangesTab(ListBox1, programFolder_);
    PageControl1->addTab(changesTab, QStringLiteral("Changes"));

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
    Splitter1->setMinimumHeight(kMinimumPane);
    centralLayout->addWidget(Splitter2);
    setCentralWidget(central);

    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFont(QApplication::font(StatusBar1));
    StatusBar1->setSizeGripEnabled(true);
    for (int i = 0; i < 3; ++i) {
        auto* field = new StatusField;
        if (i < 2) {
            field->setFixedWidth(100);
        }
        StatusBar1->addWidget(field, i < 2 ? 0 : 1);
        statusFields_[i] = field;
    }
    // Long texts in field 2 (a path, the start-up hint, an error with its reason) keep
    // their beginning and their end.
    statusFields_[2]->setElideMode(Qt::ElideMiddle);
    StatusBar1->setFixedHeight(std::max(19, StatusBar1->sizeHint().height()));

    for (PieChart* chart : {DBChart1, DBChart2, DBChart3}) {
        chart->setFocusPolicy(Qt::StrongFocus);
    }
    new PageTabOrder(cxGrid1, PageControl1, {Button1, ListBox1});
    resize(582, 517);
    cxGrid1->setFocus();
}

void TForm1::wire() {
    FDQuery1.setCloseHandler([this] { clearViews(); });
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] { snapCollapse(Splitter1, 0); });
    connect(Splitter2, &QSplitter::splitterMoved, this, [this] { snapCollapse(Splitter2, 1); });

    connect(Button1, &QPushButton::clicked, this, [this] {
        guarded([this] { Button1Click(Button1); });
        // A close asked for during the scan waits also for the messages at its end.
        if (std::exchange(closeAfterScan_, false)) {
            close();
        }
    });
    connect(ListBox1, &SnapshotList::userClicked, this,
            [this] { guarded([this] { ListBox1Click(ListBox1); }); });
    connect(ListBox1, &SnapshotList::keyDown, this,
            [this](int key, Qt::KeyboardModifiers modifiers) {
                guarded([&] { ListBox1KeyDown(ListBox1, key, modifiers); });
            });

    mouseRouting_ = new MouseRouting(this);
    mouseRouting_->addGrid(cxGrid1, cxGrid1DBTableView1);
    mouseRouting_->addPages(PageControl1);
    mouseRouting_->absorb(Panel2);
    mouseRouting_->absorb(StatusBar1);
    connect(mouseRouting_, &MouseRouting::mouseDown, this,
            [this](QObject* sender, Qt::MouseButton button, ShiftState shift, QPoint pos) {
                guarded([&] { FormMouseDown(sender, button, shift, pos.x(), pos.y()); });
            });
    connect(
        mouseRouting_, &MouseRouting::gridDoubleClicked, this,
        [this] { guarded([this] { cxGrid1DBTableView1DblClick(cxGrid1DBTableView1); }); },
        Qt::QueuedConnection);
    cxGrid1->installEventFilter(this);
    ListBox1->verticalScrollBar()->setContextMenuPolicy(Qt::PreventContextMenu);
    ListBox1->horizontalScrollBar()->setContextMenuPolicy(Qt::PreventContextMenu);

    for (PieChart* chart : {DBChart1, DBChart2}) {
        connect(chart, &PieChart::sliceClicked, this,
                [this, chart](int index, Qt::MouseButton button, ShiftState shift, QPoint pos) {
                    guarded([&] { Series1Click(chart, index, button, shift, pos.x(), pos.y()); });
                });
    }
    // The third chart's presses reach the window's handler first. A right press alone went
    // back there, and one press goes back one step at most, whatever the history holds: its
    // slice click, which could only go back again, is not run.
    connect(DBChart3, &PieChart::pressed, this, [this](ShiftState shift, QPoint pos) {
        guarded([&] {
            FormMouseDown(DBChart3, shift.right ? Qt::RightButton : Qt::LeftButton, shift, pos.x(),
                          pos.y());
        });
    });
    connect(DBChart3, &PieChart::sliceClicked, this,
            [this](int index, Qt::MouseButton button, ShiftState shift, QPoint pos) {
                if (shift.rightAlone()) {
                    return;
                }
                guarded([&] { Series1Click(DBChart3, index, button, shift, pos.x(), pos.y()); });
            });
    // The treemap goes back on a right press and down on a double-click, as the grid does.
    connect(Treemap, &TreemapWidget::pressed, this, [this](ShiftState shift, QPoint pos) {
        guarded([&] {
            FormMouseDown(Treemap, shift.right ? Qt::RightButton : Qt::LeftButton, shift, pos.x(),
                          pos.y());
        });
    });
    connect(Treemap, &TreemapWidget::folderOpened, this,
            [this](std::int64_t id) { guarded([&] { ShowFolder(true, id); }); });
    connect(changesTab, &ChangesTab::openFolderRequested, this,
            [this](std::int64_t id) { guarded([&] { ShowFolder(true, id); }); });
    connect(changesTab, &ChangesTab::backRequested, this, [this] { guarded([this] { GoBack(); }); });
}

void TForm1::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        dialogs_->error(this, applicationTitle(), errorBoxText(QString::fromUtf8(e.what())));
    }
}

QString TForm1::applicationTitle() const {
    return applicationTitleFor(QCoreApplication::applicationFilePath());
}

QString TForm1::startupHint() {
    return QStringLiteral(
        "Seems you did not add any DB yet, Please press \"Scan & Create DB\" Button");
}

QString TForm1::statusText(int field) const {
    return statusFields_[field]->text();
}

void TForm1::setStatusText(int field, const QString& text, const std::string& raw) {
    statusFields_[field]->setText(displayText(text));
    statusRaw_[field] = raw;
}

std::string TForm1::statusRaw(int field) const {
    // The bytes behind the text, so that a name that is no valid UTF-8, or too long to show
    // whole, reads back unchanged.
    if (!statusRaw_[field].empty() &&
        displayText(fromBytes(statusRaw_[field])) == statusText(field)) {
        return statusRaw_[field];
    }
    return statusText(field).toStdString();
}

void TForm1::clearViews() {
    DataSource1->clear();
    for (PieChart* chart : {DBChart1, DBChart2, DBChart3}) {
        chart->clear();
    }
    Treemap->clear();
}

void TForm1::loadViews() {
    DataSource1->load(FDQuery1);
    const auto& rows = DataSource1->rows();
    std::vector<QString> labels;
    labels.reserve(rows.size());
    std::vector<double> sizes, files, dirs;
    sizes.reserve(rows.size());
    files.reserve(rows.size());
    dirs.reserve(rows.size());
    for (const auto& row : rows) {
        labels.push_back(fromBytes(row.fixedName));
        sizes.push_back(row.size);
        files.push_back(static_cast<double>(row.fileCount));
        dirs.push_back(static_cast<double>(row.dirCount));
    }
    DBChart1->setSlices(std::move(sizes), labels);
    DBChart2->setSlices(std::move(files), labels);
    DBChart3->setSlices(std::move(dirs), std::move(labels));
}

void TForm1::setChartTitles(const QString& title) {
    for (PieChart* chart : {DBChart1, DBChart2, DBChart3}) {
        chart->setTitle(title);
    }
}

// ---- Browsing ------------------------------------------------------------------------

void TForm1::pointConnectionAt(const std::string& path, Connection::Mode mode) {
    if (path != TarnwickConnection.database()) {
        history_.startAfresh();
        DataSource1->setOtherFileSystems(readSnapshotInfo(path).otherFileSystems);
        DataSource1->newSnapshot();
    }
    TarnwickConnection.setDatabase(path, mode);
}

void TForm1::ShowFolder(bool push, std::int64_t id) {
    if (!snapshotOpen()) {
        // No statement runs where no snapshot is: it would make an empty file of one.
        return;
    }
    FDSelectByID.close();
    FDSelectByID.setInt64("FILEID", id);
    FDSelectByID.open();
    if (FDSelectByID.eof()) {
        return;
    }
    const std::string name(FDSelectByID.asTextView(FDSelectByID.columnIndex("FILENAME")));
    setStatusText(2, fromBytes(name), name);
    setStatusText(1, QString::fromStdString(FDSelectByID.asText("FILECOUNT")));
    setStatusText(0, formatStatusSize(FDSelectByID.asFloat("FILESIZE")));
    if (push) {
        history_.push(history_.CurrentID);
    }
    FDQuery1.close();
    FDQuery1.setInt64("PARENTID", id);
    FDQuery1.setText("TRIMPATH", statusRaw(2));
    FDQuery1.open();
    loadViews();
    history_.CurrentID = id;
    Treemap->showFolder(TarnwickConnection.database(), id);
    changesTab->followFolder(TarnwickConnection.database(), id);
}

void TForm1::GoBack() {
    std::optional<std::int64_t> previous = history_.pop();
    if (previous) {
        ShowFolder(false, *previous);
    }
}

void TForm1::Button2Click(QObject*) {
    // The widths are set however the root's show ends.
    struct Widths {
        ColumnShares* shares;
        ~Widths() {
            shares->setWidth(cxGrid1DBTableView1FILENAME, 250);
            shares->setWidth(cxGrid1DBTableView1FILEDATETIME, 100);
        }
    } widths{columnShares};
    ShowFolder(true, 1);
}

void TForm1::cxGrid1DBTableView1CellDblClick(QObject*) {}

void TForm1::cxGrid1DBTableView1DblClick(QObject*) {
    QModelIndexList selected = cxGrid1->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        return;
    }
    int record = cxGrid1DBTableView1->mapToSource(selected.first()).row();
    if (std::optional<std::int64_t> id = DataSource1->idAt(record)) {
        ShowFolder(true, *id);
    }
}

void TForm1::Series1Click(QObject*, int valueIndex, Qt::MouseButton, const ShiftState& shift, int,
                          int) {
    if (shift.rightAlone()) {
        GoBack();
        return;
    }
    if (std::optional<std::int64_t> id = DataSource1->idAt(valueIndex)) {
        ShowFolder(true, *id);
    }
}

void TForm1::FormMouseDown(QObject*, Qt::MouseButton, const ShiftState& shift, int, int) {
    if (shift.rightAlone()) {
        GoBack();
    }
}

void TForm1::FormKeyDown(QObject*, int& key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_Backspace) {
        GoBack();
    }
}

void TForm1::FormKeyPress(QObject*, QChar& key) {
    if (key.unicode() == 8) {
        GoBack();
    }
}

void TForm1::cxGrid1DBTableView1EditKeyPress(QObject*, QChar& key) {
    if (key.unicode() == 8) {
        GoBack();
    }
}

void TForm1::Series1BeforeDrawValues(QObject*) {}
void TForm1::Series2BeforeDrawValues(QObject*) {}

// ---- Input routing -------------------------------------------------------------------

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // Compared with the pointer kept at wiring: no call into a control being destroyed.
    if (watched == cxGrid1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->text().isEmpty()) {
            QChar c = key->text().at(0);
            guarded([&] { cxGrid1DBTableView1EditKeyPress(cxGrid1DBTableView1, c); });
        }
        return false;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && focus != this) {
        // A control's own key: the window does not preview keys.
        QMainWindow::keyPressEvent(event);
        return;
    }
    int key = event->key();
    guarded([&] { FormKeyDown(this, key, event->modifiers()); });
    if (key == Qt::Key_Backspace) {
        return; // one press goes back one step
    }
    if (!event->text().isEmpty()) {
        QChar c = event->text().at(0);
        guarded([&] { FormKeyPress(this, c); });
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (scanning_) {
        // The scan finishes first; the window closes right after it.
        closeAfterScan_ = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// ---- Snapshot catalogue --------------------------------------------------------------

void TForm1::FormCreate(QObject*) {
    history_.clear();
    ComboBox1DropDown(this);
    if (ListBox1->count() == 0) {
        setStatusText(2, startupHint());
        return;
    }
    ListBox1->selectFromCode(0);
    ComboBox1Select(this);
}

void TForm1::ComboBox1DropDown(QObject*) {
    ListBox1->clear();
    const std::string templateName = lowerAsciiLetters(kTemplateFileName);
    for (const std::string& name : listFileNames(programFolder_)) {
        std::string::size_type dot = name.rfind('.');
        if (dot == std::string::npos || lowerAsciiLetters(name.substr(dot)) != kSnapshotExtension) {
            continue;
        }
        if (lowerAsciiLetters(name) == templateName) {
            continue;
        }
        auto* item = new QListWidgetItem(fromBytes(name));
        item->setData(Qt::UserRole, QByteArray::fromStdString(name));
        ListBox1->addItem(item);
    }
}

QString TForm1::GetSelectedName() const {
    QString result;
    for (int i = 0; i < ListBox1->count(); ++i) {
        if (ListBox1->item(i)->isSelected()) {
            result = ListBox1->item(i)->text();
        }
    }
    return result;
}

namespace {

// The file name behind a list entry, byte for byte.
std::string entryFileName(const QListWidgetItem* item) {
    QByteArray raw = item->data(Qt::UserRole).toByteArray();
    return raw.isEmpty() ? item->text().toStdString() : raw.toStdString();
}

std::string selectedFileName(const QListWidget* list) {
    std::string result;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->isSelected()) {
            result = entryFileName(list->item(i));
        }
    }
    return result;
}

} // namespace

void TForm1::ComboBox1Select(QObject*) {
    const QString name = GetSelectedName();
    if (name.isEmpty()) {
        return;
    }
    const std::string path = programFolder_ + selectedFileName(ListBox1);
    TarnwickConnection.close();
    if (fileExists(path)) {
        pointConnectionAt(path, Connection::Mode::Browse);
        TarnwickConnection.connect();
        Button2Click(this);
    } else {
        // Removed by someone else since the list was filled: nothing of the snapshot open
        // until now stays on screen, as if it were this one's.
        pointConnectionAt(std::string());
        setStatusText(0, QString());
        setStatusText(1, QString());
        setStatusText(2, QStringLiteral("!Error ") + fromBytes(path) +
                             QStringLiteral(" does not exist"));
    }
    setChartTitles(snapshotTips_->chartTitle(name, path));
}

void TForm1::ListBox1Click(QObject*) {
    ComboBox1Select(this);
    ShowFolder(true, 1);
}

void TForm1::ListBox1KeyDown(QObject*, int& key, Qt::KeyboardModifiers) {
    if (key != Qt::Key_Delete) {
        return;
    }
    const QString name = GetSelectedName();
    const std::string fileName = selectedFileName(ListBox1);
    if (dialogs_->confirm(this, QStringLiteral("Erase DB: ") + name + QStringLiteral(" ?")) !=
        ConfirmAnswer::Ok) {
        return;
    }
    const std::string path = programFolder_ + fileName;
    if (!fileExists(path)) {
        setStatusText(2, QStringLiteral("!Error ") + fromBytes(path) +
                             QStringLiteral(" does not exist for deletion"));
        return;
    }
    TarnwickConnection.close();
    try {
        eraseFile(path);
    } catch (const SystemError& e) {
        setStatusText(2, QStringLiteral("!Error ") + fromBytes(path) +
                             QStringLiteral(" could not be erased: ") +
                             QString::fromStdString(e.reason()));
        return;
    }
    if (TarnwickConnection.database() == path) {
        // Nothing may connect to the erased file again: that would make an empty one.
        pointConnectionAt(std::string());
    }
    for (int i = 0; i < ListBox1->count(); ++i) {
        if (entryFileName(ListBox1->item(i)) == fileName) {
            delete ListBox1->takeItem(i);
            break;
        }
    }
    if (ListBox1->count() > 0) {
        ListBox1->selectFromCode(0);
        ComboBox1Select(this);
    } else {
        setStatusText(2, startupHint());
    }
}

// ---- Scan ----------------------------------------------------------------------------

void TForm1::Button1Click(QObject*) {
    if (scanning_) {
        scanStopper_->stop();
        return;
    }
    std::optional<QString> folder = dialogs_->pickFolder(this);
    if (!folder) {
        return;
    }
    TarnwickConnection.close();
    const std::string& templatePath = templatePath_;
    if (!fileExists(templatePath)) {
        dialogs_->message(this, applicationTitle(),
                          fromBytes(missingTemplateMessage(templatePath)));
        return;
    }
    std::string name;
    try {
        name = createTimedSnapshot(templatePath, programFolder_, currentLocalTime());
    } catch (const SystemError& e) {
        dialogs_->message(this, applicationTitle(),
                          fromBytes(e.path()) + QStringLiteral("\r\n") +
                              QString::fromStdString(e.reason()));
        return;
    }
    const std::string path = programFolder_ + name;
    auto* item = new QListWidgetItem(fromBytes(name));
    item->setData(Qt::UserRole, QByteArray::fromStdString(name));
    ListBox1->addItem(item);
    ListBox1->selectFromCode(ListBox1->count() - 1);
    pointConnectionAt(path);

    // Nothing may close or re-point the connection while the walk writes through it.
    scanning_ = true;
    scanStopper_->begin();
    ListBox1->setEnabled(false);
    ScanProgress progress(*this);
    lastScan_ = ScanOutcome();
    auto settle = [&] {
        // The counters as the walk ended: the errors of the folders finished last and the
        // last file are in only now.
        progress.show(lastScan_.counters);
        if (lastScan_.stopped) {
            setStatusText(2, ScanStopper::stoppedText(fromBytes(name)));
        }
        scanning_ = false;
        scanStopper_->end();
        ListBox1->setEnabled(true);
        if (lastScan_.snapshotLost) {
            if (!lastScan_.recoveredTo.empty() &&
                lastScan_.recoveredTo.rfind(programFolder_, 0) == 0) {
                // The list names the file that holds the rows now.
                const std::string saved = lastScan_.recoveredTo.substr(programFolder_.size());
                item->setText(fromBytes(saved));
                item->setData(Qt::UserRole, QByteArray::fromStdString(saved));
            }
            dialogs_->message(this, applicationTitle(),
                              fromBytes(lostSnapshotMessage(path, lastScan_)));
        }
        if (lastScan_.failedWrites > 0) {
            dialogs_->message(
                this, applicationTitle(),
                QStringLiteral("%1 rows could not be written to %2.\r\n"
                               "The first error: %3")
                    .arg(lastScan_.failedWrites)
                    .arg(fromBytes(path), QString::fromStdString(lastScan_.firstWriteError)));
        }
    };
    const QByteArray folderBytes = folder->toUtf8();
    try {
        runScan(TarnwickConnection, InsertToFilelist, UpdateFileSize, folderBytes.toStdString(),
                progress, lastScan_, CommitPolicy::onClock(), true, scanStopper_->control());
    } catch (...) {
        settle();
        throw;
    }
    settle();
}

} // namespace tarnwick
