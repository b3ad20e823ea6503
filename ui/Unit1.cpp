#include "ui/Unit1.h"

#include "browse/ColumnShares.h"
#include "browse/Formats.h"
#include "compare/PreviousScan.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/LocalTime.h"
#include "scan/ScanSession.h"
#include "scan/SnapshotFile.h"
#include "store/SnapshotInfo.h"
#include "store/SnapshotReader.h"
#include "store/SnapshotStatements.h"
#include "ui/ChangesTab.h"
#include "ui/EntryActions.h"
#include "ui/EntryMenuKeys.h"
#include "ui/FilesTab.h"
#include "ui/GridSelection.h"
#include "ui/MouseRouting.h"
#include "ui/PushButton.h"
#include "ui/ScanFeedback.h"
#include "ui/ScanProgress.h"
#include "ui/ScanStopper.h"
#include "ui/ShownFolder.h"
#include "ui/SizeOnDiskSwitch.h"
#include "ui/SnapshotFolderWatch.h"
#include "ui/SnapshotInfoTips.h"
#include "ui/SnapshotList.h"
#include "ui/TreemapTab.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

namespace tarnwick {

TForm1::TForm1(std::string snapshotFolder, std::unique_ptr<Dialogs> dialogs, QWidget* parent)
    : TForm1(snapshotFolder, snapshotFolder + kTemplateFileName, std::move(dialogs), parent) {}

TForm1::TForm1(std::string snapshotFolder, std::string templatePath,
               std::unique_ptr<Dialogs> dialogs, QWidget* parent)
    : TForm1(std::move(snapshotFolder), std::move(templatePath), std::move(dialogs), std::string(),
             parent) {}

TForm1::TForm1(std::string snapshotFolder, std::string templatePath,
               std::unique_ptr<Dialogs> dialogs, std::string openAtStart, QWidget* parent)
    : QMainWindow(parent), InsertToFilelist(TarnwickConnection, kInsertToFilelistSql),
      UpdateFileSize(TarnwickConnection, kUpdateFileSizeSql),
      FDQuery1(TarnwickConnection, kChildrenSql), FDSelectByID(TarnwickConnection, kSelectByIdSql),
      snapshotFolder_(std::move(snapshotFolder)), templatePath_(std::move(templatePath)),
      openAtStart_(std::move(openAtStart)), dialogs_(std::move(dialogs)) {
    if (!dialogs_) {
        dialogs_ = std::make_unique<Dialogs>();
    }
    shownFolder_ = new ShownFolder(this);
    buildLayout();
    scanStopper_ = new ScanStopper(Button1, this);
    // Above the status bar, so that its fields stay where they are.
    scanProgress_ = new ScanProgress(centralWidget());
    centralWidget()->layout()->addWidget(scanProgress_);
    snapshotTips_ = new SnapshotInfoTips(ListBox1, TarnwickConnection);
    wire();
    // The start-up's error boxes wait for the window: before it they would stand alone at
    // the screen's corner.
    startingUp_ = true;
    guarded([this] { FormCreate(this); });
    startingUp_ = false;
}

TForm1::~TForm1() {
    FDQuery1.setCloseHandler(nullptr);
    TarnwickConnection.close();
}

void TForm1::wire() {
    FDQuery1.setCloseHandler([this] { clearViews(); });

    auto* openAction = new QAction(this);
    openAction->setShortcut(QKeySequence::Open);
    addAction(openAction);
    connect(openAction, &QAction::triggered, this,
            [this] { guarded([this] { OpenSnapshotClick(this); }); });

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

    // Snapshots written or removed by others while the window runs.
    new SnapshotFolderWatch(ListBox1, snapshotFolder_, this);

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
    Treemap->installEventFilter(this);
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
    connect(Treemap, &TreemapWidget::entrySelected, this,
            [this](std::int64_t id) { gridSelection_->selectEntry(id); });
    connect(Treemap, &TreemapWidget::folderOpened, this,
            [this](std::int64_t id) { guarded([&] { ShowFolder(true, id); }); });
    connect(changesTab, &ChangesTab::openFolderRequested, this,
            [this](std::int64_t id) { guarded([&] { ShowFolder(true, id); }); });
    connect(changesTab, &ChangesTab::backRequested, this,
            [this] { guarded([this] { GoBack(); }); });
    // A file found below goes to its folder, its row selected; a folder already shown is
    // not put on the way back a second time.
    connect(filesTab, &FilesTab::fileShowRequested, this,
            [this](std::int64_t folderId, std::int64_t fileId) {
                guarded([&] {
                    if (folderId != CurrentID()) {
                        ShowFolder(true, folderId);
                    }
                    gridSelection_->selectEntry(fileId);
                });
            });
    connect(sizeOnDisk, &SizeOnDiskSwitch::toggled, this, [this](bool on) {
        Treemap->setOnDisk(on);
        changesTab->setOnDisk(on);
        filesTab->setOnDisk(on);
    });
    sizeOnDisk->follow(shownFolder_,
                       [this] { return SnapshotReader(TarnwickConnection).hasDiskSize(); });
    // Acting on an entry: its menu comes with the Menu key or Shift+F10 (a right press goes
    // back); the snapshot stays a record of what was, so a trashed row stays in the grid.
    auto guard = [this](const std::function<void()>& action) { guarded(action); };
    entryActions = new EntryActions(this, guard);
    entryMenuKeys = new EntryMenuKeys(entryActions, TarnwickConnection, guard, this);
    entryMenuKeys->addGrid(cxGrid1, [this]() -> std::optional<std::int64_t> {
        const int record = gridSelection_->selectedRecord();
        return record < 0 ? std::nullopt : DataSource1->idAt(record);
    });
    entryMenuKeys->addTreemap(Treemap);
    entryMenuKeys->showInTrash = [this](const std::set<std::int64_t>& ids) {
        DataSource1->setInTrash(ids);
    };
    entryActions->onTrashed = [this](const std::vector<std::string>& names) {
        guarded([&] {
            entryMenuKeys->markTrashed(names);
            filesTab->markTrashed(names);
        });
    };
    filesTab->setMenuHandler(
        [this](const std::vector<std::string>& names, EntryKind kind, std::int64_t size,
               QPoint at) { guarded([&] { entryActions->popup(names, kind, size, at); }); });
    entryMenuKeys->follow(shownFolder_);
    // The pages show what the grid shows, whoever changed it.
    TreemapSheet->follow(shownFolder_);
    changesTab->follow(shownFolder_);
    filesTab->follow(shownFolder_);
}

void TForm1::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    }
}

void TForm1::showError(const QString& message) {
    const QString text = errorBoxText(message);
    if (startingUp_) {
        pendingErrors_.push_back(text);
        return;
    }
    dialogs_->error(this, applicationTitle(), text);
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (pendingErrors_.isEmpty()) {
        return;
    }
    // Once the window stands, each box is centred on it.
    QTimer::singleShot(0, this, [this] {
        const QStringList texts = std::exchange(pendingErrors_, QStringList());
        for (const QString& text : texts) {
            dialogs_->error(this, applicationTitle(), text);
        }
    });
}

// ---- Browsing ------------------------------------------------------------------------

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
    showChildren(id, statusRaw(2));
    history_.CurrentID = id;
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
    const int record = gridSelection_->selectedRecord();
    if (record < 0) {
        return;
    }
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

bool TForm1::opensRow(int key, Qt::KeyboardModifiers modifiers) const {
    // The grid has no use for Right: its rows are selected whole.
    return (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Right) &&
           (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // Compared with the pointer kept at wiring: no call into a control being destroyed.
    if (watched == cxGrid1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (opensRow(key->key(), key->modifiers())) {
            guarded([this] { cxGrid1DBTableView1DblClick(cxGrid1DBTableView1); });
            return true;
        }
        if (!key->text().isEmpty()) {
            QChar c = key->text().at(0);
            guarded([&] { cxGrid1DBTableView1EditKeyPress(cxGrid1DBTableView1, c); });
        }
        return false;
    }
    // The map takes the focus for its menu key; Backspace there still goes back.
    if (watched == Treemap && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backspace) {
        guarded([this] { GoBack(); });
        return true;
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
    if (!openAtStart_.empty()) {
        try {
            OpenSnapshotFile(openAtStart_);
            return;
        } catch (const std::exception& e) {
            showError(QString::fromUtf8(e.what()));
        }
    }
    if (ListBox1->count() == 0) {
        setStatusText(2, startupHint());
        return;
    }
    ListBox1->selectFromCode(0);
    ComboBox1Select(this);
}

void TForm1::ComboBox1DropDown(QObject*) {
    ListBox1->showFolder(snapshotFolder_);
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

void TForm1::ComboBox1Select(QObject*) {
    const QString name = GetSelectedName();
    if (name.isEmpty()) {
        return;
    }
    const std::string path = snapshotFolder_ + ListBox1->selectedFileName();
    TarnwickConnection.close();
    if (fileExists(path)) {
        pointConnectionAt(path, Connection::Mode::ReadOnly);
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
    const std::string fileName = ListBox1->selectedFileName();
    if (dialogs_->confirm(this, QStringLiteral("Erase DB: ") + name + QStringLiteral(" ?")) !=
        ConfirmAnswer::Ok) {
        return;
    }
    const std::string path = snapshotFolder_ + fileName;
    if (!fileExists(path)) {
        setStatusText(2, QStringLiteral("!Error ") + fromBytes(path) +
                             QStringLiteral(" does not exist for deletion"));
        return;
    }
    TarnwickConnection.close();
    try {
        eraseFile(path);
    } catch (const SystemError& e) {
        // The snapshot is still there: the folder shown until now shows again, so that the
        // grid and the charts agree with the figures beside them.
        if (history_.CurrentID != 0) {
            showChildren(history_.CurrentID, shownName_);
        }
        setStatusText(2, QStringLiteral("!Error ") + fromBytes(path) +
                             QStringLiteral(" could not be erased: ") +
                             QString::fromStdString(e.reason()));
        return;
    }
    if (TarnwickConnection.database() == path) {
        // Nothing may connect to the erased file again: that would make an empty one.
        pointConnectionAt(std::string());
    }
    if (std::optional<std::size_t> entry = ListBox1->catalogue().find(fileName)) {
        ListBox1->removeSnapshot(static_cast<int>(*entry));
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
    if (!fileExists(templatePath_)) {
        dialogs_->message(this, applicationTitle(),
                          fromBytes(missingTemplateMessage(templatePath_)));
        return;
    }
    ScanSession session(TarnwickConnection, InsertToFilelist, UpdateFileSize);
    std::string name;
    try {
        name = session.createTimed(templatePath_, snapshotFolder_, currentLocalTime());
    } catch (const SystemError& e) {
        dialogs_->message(this, applicationTitle(),
                          fromBytes(e.path()) + QStringLiteral("\r\n") +
                              QString::fromStdString(e.reason()));
        return;
    }
    // Another snapshot: nothing of the one open until now to go back to.
    history_.startAfresh();
    const std::string path = session.path();
    const int entry = ListBox1->appendSnapshot(name);
    ListBox1->selectFromCode(entry);

    // Nothing may close or re-point the connection while the walk writes through it.
    scanning_ = true;
    scanStopper_->begin();
    ListBox1->setEnabled(false);
    const QByteArray folderBytes = folder->toUtf8();
    scanProgress_->begin(previousScanOf(snapshotFolder_, absoluteFolder(folderBytes.toStdString()),
                                        scanStopper_->control().optionsText));
    ScanFeedback progress([this](const ScanCounters& counters, std::string_view now) {
        showCounters(counters);
        scanProgress_->show(counters, now);
    });
    lastScan_ = ScanOutcome();
    std::string releaseError;
    auto settle = [&] {
        lastScan_ = session.outcome();
        // The counters as the walk ended: the errors of the folders finished last and the
        // last file are in only now.
        progress.show(lastScan_.counters);
        if (lastScan_.stopped) {
            setStatusText(2, ScanStopper::stoppedText(fromBytes(name)));
        }
        // The file is let go at once: browsing reads it from now on, and other programs may.
        try {
            session.release();
        } catch (const std::exception& e) {
            releaseError = e.what();
        }
        scanning_ = false;
        scanStopper_->end();
        scanProgress_->end();
        ListBox1->setEnabled(true);
        if (lastScan_.snapshotLost) {
            if (!lastScan_.recoveredTo.empty() &&
                lastScan_.recoveredTo.rfind(snapshotFolder_, 0) == 0) {
                // The list names the file that holds the rows now.
                ListBox1->renameSnapshot(entry,
                                         lastScan_.recoveredTo.substr(snapshotFolder_.size()));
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
    try {
        session.run(folderBytes.toStdString(), progress, CommitPolicy::onClock(), true,
                    scanStopper_->control());
    } catch (...) {
        settle();
        throw;
    }
    settle();
    if (!releaseError.empty()) {
        throw Error(releaseError);
    }
    if (history_.CurrentID != 0) {
        // A folder of the new snapshot was opened during the scan: it reads on, read-only.
        showChildren(history_.CurrentID, shownName_);
    }
}

} // namespace tarnwick
