/*
 * Shows how the folder followed in the browser changed between the open snapshot and another one,
 * as a totals line, caveats, a sortable table and a size-history chart. Each change of folder,
 * chosen comparison, subtree box, on-disk mode or catalogue turns into a request that goes to a
 * ChangesWorker under a new generation number. Results that arrive under an older generation are
 * dropped. While the tab is hidden, work is only marked pending with stale_, sizeHistoryStale_ and
 * choicesStale_, and showEvent catches it up. The comparison can be picked from the combo box or
 * by clicking a point on the chart, and the table's mouse and key handling opens folder rows or
 * asks to go back.
 */
#include "ui/ChangesTab.h"

#include "browse/ChangeBar.h"
#include "browse/ChangesModel.h"
#include "browse/Formats.h"
#include "compare/ComparisonCaveats.h"
#include "platform/FileSystem.h"
#include "platform/TextFormat.h"
#include "ui/ShownFolder.h"
#include "ui/SnapshotList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick {

namespace {

// Keeps what follows the last '/', or the whole path when it has none: "a/b/c" gives "c".
QString bareName(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    return fromBytes(slash == std::string::npos ? file : file.substr(slash + 1));
}

QString human(std::int64_t bytes) {
    return QString::fromStdString(humanSize(bytes));
}

// "2024-05-01 10:00:00", or the file's name where neither its name nor its information
// tells when it was scanned.
QString whenOf(const ComparedSnapshot& snapshot) {
    // A stamp carried by the snapshot wins over one worked out from its file.
    const std::optional<SnapshotStamp> stamp =
        snapshot.stamp ? snapshot.stamp : snapshotScanStamp(snapshot.file);
    return stamp ? QString::fromStdString(stamp->text()) : bareName(snapshot.file);
}

// Builds one side's figures for the totals line: "not there" when the entry is absent, otherwise
// its size, then " on disk" in that mode, then a file count for folders. A folder of 1 file gets "
// in 1 file", and one of 1200 gets " in 1,200 files" in an English locale.
QString figures(const ChangesSession::View& view, const std::optional<StoredEntry>& entry) {
    if (!entry) {
        return QStringLiteral("not there");
    }
    QString text = human(view.sizeOf(entry));
    if (view.onDisk) {
        text += QStringLiteral(" on disk");
    }
    if (entry->kind == EntryKind::Folder) {
        text += QStringLiteral(" in %1 %2")
                    .arg(QLocale().toString(static_cast<qlonglong>(entry->fileCount)),
                         entry->fileCount == 1 ? QStringLiteral("file") : QStringLiteral("files"));
    }
    return text;
}

} // namespace

// Builds the widgets and wires them up; the worker and the model are children of this tab.
ChangesTab::ChangesTab(SnapshotList* snapshots, QWidget* parent)
    : QWidget(parent), snapshots_(snapshots) {
    setObjectName(QStringLiteral("ChangesTab"));
    worker_ = new ChangesWorker(this);
    model = new ChangesModel(this);

    compareBox = new QComboBox;
    compareBox->setObjectName(QStringLiteral("compareBox"));
    compareBox->setPlaceholderText(QStringLiteral("(none)"));
    compareBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    compareBox->setMinimumContentsLength(22);
    subtreeBox = new QCheckBox(QStringLiteral("whole subtree"));
    subtreeBox->setObjectName(QStringLiteral("subtreeBox"));
    subtreeBox->setToolTip(QStringLiteral("The %1 largest changes anywhere below this folder")
                               .arg(ChangesSession::kSubtreeRows));
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(new QLabel(QStringLiteral("Compared with:")));
    top->addWidget(compareBox, 1);
    top->addSpacing(8);
    top->addWidget(subtreeBox);

    notice = new QLabel;
    notice->setObjectName(QStringLiteral("notice"));
    notice->setWordWrap(true);
    // Plain text keeps snapshot paths from being read as rich text.
    notice->setTextFormat(Qt::PlainText);
    notice->hide();
    totals = new QLabel;
    totals->setObjectName(QStringLiteral("totals"));
    totals->setTextFormat(Qt::PlainText);
    totals->setWordWrap(true);

    caveats = new QLabel;
    caveats->setObjectName(QStringLiteral("caveats"));
    caveats->setWordWrap(true);
    caveats->setTextFormat(Qt::PlainText);
    caveats->setStyleSheet(QStringLiteral("color: #a04000;"));
    caveats->hide();

    table = new QTableView;
    table->setObjectName(QStringLiteral("changesTable"));
    table->setModel(model);
    table->setItemDelegateForColumn(ChangesModel::Change,
                                    new ChangeBar(ChangesModel::BarRole, table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideMiddle);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row gets the same fixed height, the font height plus 6 pixels.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    shareChangesColumns(table);
    QHeaderView* header = table->horizontalHeader();
    table->setSortingEnabled(true);
    // Change descending is the default order; showView does not re-sort for it.
    header->setSortIndicator(ChangesModel::Change, Qt::DescendingOrder);

    sizeHistory = new SizeHistoryChart;
    sizeHistory->setObjectName(QStringLiteral("history"));
    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(table);
    split->addWidget(sizeHistory);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setChildrenCollapsible(false);
    split->setSizes({560, 220});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);
    layout->addLayout(top);
    layout->addWidget(notice);
    layout->addWidget(totals);
    layout->addWidget(caveats);
    layout->addWidget(split, 1);

    // The "Comparing…" notice appears only if a request is still busy after kComparingNoticeMs, so
    // quick comparisons never flash it. request() restarts the timer and finished stops it.
    comparingNotice_ = new QTimer(this);
    comparingNotice_->setSingleShot(true);
    comparingNotice_->setInterval(kComparingNoticeMs);
    connect(comparingNotice_, &QTimer::timeout, this, [this] {
        if (busy_) {
            setNotice(QStringLiteral("Comparing…"));
        }
    });

    // activated fires only for user picks, not for the rebuilds in fillChoices; each item's data
    // holds the snapshot file.
    connect(compareBox, &QComboBox::activated, this, [this](int index) {
        chooseComparison(compareBox->itemData(index).toByteArray().toStdString());
    });
    // When hidden, the toggle is only recorded, and showEvent sends the request later.
    connect(subtreeBox, &QCheckBox::toggled, this, [this] {
        stale_ = true;
        if (isVisible()) {
            request();
        }
    });
    // The index is checked against sizeHistoryFiles_, which lines up with the chart's points.
    // Clicking the open snapshot's own point does nothing.
    connect(sizeHistory, &SizeHistoryChart::pointClicked, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(sizeHistoryFiles_.size()) &&
            sizeHistoryFiles_[static_cast<std::size_t>(index)] != openFile_) {
            chooseComparison(sizeHistoryFiles_[static_cast<std::size_t>(index)]);
        }
    });
    // The viewport gets the mouse events and the table itself gets the key presses.
    table->viewport()->installEventFilter(this);
    table->installEventFilter(this);

    connect(worker_, &ChangesWorker::viewReady, this,
            [this](quint64 generation, std::shared_ptr<const ChangesSession::View> view) {
                // Only the latest request's view is shown; replies to superseded generations are
                // ignored.
                if (generation == generation_) {
                    showView(*view);
                }
            });
    connect(worker_, &ChangesWorker::historyReady, this,
            [this](quint64 generation, std::shared_ptr<const ChangesWorker::SizeHistory> result) {
                if (generation == generation_) {
                    // The flag is cleared only when a history actually arrives, so later requests
                    // keep asking for one until then.
                    sizeHistoryStale_ = false;
                    showSizeHistory(*result);
                }
            });
    connect(worker_, &ChangesWorker::failed, this, [this](quint64 generation, const QString& text) {
        if (generation == generation_) {
            model->clear();
            totals->clear();
            showCaveats(std::nullopt);
            setNotice(text);
        }
    });
    // Stopping the timer here keeps the delayed notice from appearing after the work is done.
    connect(worker_, &ChangesWorker::finished, this, [this](quint64 generation) {
        if (generation == generation_) {
            busy_ = false;
            comparingNotice_->stop();
        }
    });

    connect(snapshots_, &SnapshotList::catalogueChanged, this, &ChangesTab::catalogueChanged);

    setNotice(QStringLiteral("No snapshot is open."));
    sizeHistory->setMessage(QStringLiteral("No snapshot is open."));
}

ChangesTab::~ChangesTab() = default;

// Connects first, then takes the folder shown right now so the tab starts in step.
void ChangesTab::follow(const ShownFolder* shown) {
    connect(shown, &ShownFolder::changed, this, &ChangesTab::followFolder);
    followFolder(shown->file(), shown->id());
}

std::vector<std::string> ChangesTab::catalogueFiles() const {
    return snapshots_->catalogue().paths();
}

// Caches each snapshot's choice facts by path. The cache is reread when probePath reports a
// different size or modification time. A missing file counts as size -1 and time 0, so a file that
// vanishes and then returns is read again.
const ChoiceFacts& ChangesTab::factsOf(const std::string& file) {
    const std::optional<EntryInfo> now = probePath(file);
    const std::int64_t size = now ? now->size : -1;
    const std::int64_t modified = now ? static_cast<std::int64_t>(now->modified) : 0;
    auto known = facts_.find(file);
    if (known == facts_.end() || known->second.size != size || known->second.modified != modified) {
        known =
            facts_.insert_or_assign(file, KnownFacts{size, modified, readChoiceFacts(file)}).first;
    }
    return known->second.facts;
}

void ChangesTab::fillChoices() {
    // Reading what each snapshot says waits for the page to be seen, as comparing does.
    choicesStale_ = !isVisible();
    if (choicesStale_) {
        return;
    }
    // The box sends no signals while it is cleared, refilled and reselected.
    const QSignalBlocker block(compareBox);
    compareBox->clear();
    int selected = -1;
    std::vector<ChoiceFacts> choices;
    for (const std::string& file : catalogueFiles()) {
        // The open snapshot is never offered as its own comparison.
        if (file != openFile_) {
            choices.push_back(factsOf(file));
        }
    }
    // With nothing open, a default ChoiceFacts supplies the root used for ordering and labels.
    const ChoiceFacts open = openFile_.empty() ? ChoiceFacts() : factsOf(openFile_);
    for (std::size_t i : choiceOrder(choices, open.root)) {
        const ChoiceFacts& choice = choices[i];
        if (choice.file == comparedFile_) {
            // selected is the position in the box, not the index into choices.
            selected = compareBox->count();
        }
        compareBox->addItem(fromBytes(choiceLabel(choice, open)),
                            QByteArray::fromStdString(choice.file));
        compareBox->setItemData(compareBox->count() - 1, fromBytes(choice.file), Qt::ToolTipRole);
    }
    // When the compared file is not listed, this is -1, which leaves the "(none)" placeholder
    // showing.
    compareBox->setCurrentIndex(selected);
}

// Reacts to snapshots being added or removed. A chosen comparison that has left the catalogue is
// forgotten, so it is no longer requested.
void ChangesTab::catalogueChanged() {
    std::vector<std::string> files = catalogueFiles();
    const bool sameFiles = files == catalogue_;
    catalogue_ = files;
    if (choice_ && std::find(files.begin(), files.end(), *choice_) == files.end()) {
        choice_.reset();
    }
    if (!openFile_.empty() && !fileExists(openFile_)) {
        // The open snapshot was erased: nothing is shown any more.
        followFolder(std::string(), 0);
        return;
    }
    fillChoices();
    // An unchanged list needs no new comparison, though the choices are refreshed in case a file's
    // facts changed.
    if (openFile_.empty() || sameFiles) {
        return;
    }
    stale_ = true;
    sizeHistoryStale_ = true;
    if (isVisible()) {
        request();
    }
}

// Takes the snapshot and entry the browser now shows. A new open file clears comparedFile_ and
// forgets the chosen comparison, unless it is the snapshot that choice was made for. For example,
// with A open and B chosen, closing the snapshot (empty path) and reopening A keeps B, while
// opening C forgets it.
void ChangesTab::followFolder(const std::string& openFile, std::int64_t id) {
    if (openFile != openFile_) {
        openFile_ = openFile;
        if (!openFile.empty() && openFile != choiceFor_) {
            choice_.reset();
            choiceFor_ = openFile;
        }
        comparedFile_.clear();
        fillChoices();
    }
    entryId_ = id;
    stale_ = true;
    sizeHistoryStale_ = true;
    // Closing everything clears every part of the tab and invalidates replies still in flight.
    if (openFile_.empty()) {
        ++generation_; // whatever is still under way is not wanted any more
        busy_ = false;
        model->clear();
        totals->clear();
        showCaveats(std::nullopt);
        sizeHistory->setPoints({});
        sizeHistory->setMessage(QStringLiteral("No snapshot is open."));
        sizeHistoryFiles_.clear();
        setNotice(QStringLiteral("No snapshot is open."));
        return;
    }
    if (isVisible()) {
        request();
    }
}

// An empty file clears the choice. comparedFile_ is set at once so the box and the chart show the
// pick before the result arrives; showView later replaces it with what was actually compared.
void ChangesTab::chooseComparison(const std::string& file) {
    choice_ = file.empty() ? std::nullopt : std::optional<std::string>(file);
    choiceFor_ = openFile_;
    comparedFile_ = file;
    fillChoices();
    markCompared();
    stale_ = true;
    if (isVisible()) {
        request();
    }
}

// A real change of mode makes both the comparison and the size history stale.
void ChangesTab::setOnDisk(bool on) {
    if (on == onDisk_) {
        return;
    }
    onDisk_ = on;
    stale_ = true;
    sizeHistoryStale_ = true;
    if (isVisible() && !openFile_.empty()) {
        request();
    }
}

// Catches up on whatever was marked pending while the tab was hidden.
void ChangesTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (choicesStale_) {
        fillChoices();
    }
    if (stale_ && !openFile_.empty()) {
        request();
    }
}

// Gathers the current state into one job. The job passes sizeHistoryStale_ so the worker knows
// whether a new history is wanted too.
void ChangesTab::request() {
    if (openFile_.empty()) {
        return;
    }
    stale_ = false;
    ChangesSession::Request job;
    job.openFile = openFile_;
    job.entryId = entryId_;
    job.catalogue = catalogueFiles();
    job.compareFile = choice_;
    job.subtree = subtreeBox->isChecked();
    job.onDisk = onDisk_;
    busy_ = true;
    worker_->submit(++generation_, std::move(job), sizeHistoryStale_);
    comparingNotice_->start();
}

// Empty text hides the notice line altogether.
void ChangesTab::setNotice(const QString& text) {
    notice->setText(text);
    notice->setVisible(!text.isEmpty());
}

// Shows a finished comparison: the choices and chart mark, caveats, notice, totals and table rows.
void ChangesTab::showView(const ChangesSession::View& view) {
    comparedFile_ = view.compareFile.value_or(std::string());
    fillChoices();
    markCompared();
    const QString root = displayText(fromBytes(view.openRoot), 200);
    // Asked for sizes on disk, a side without them makes the whole comparison fall back.
    showCaveats(view.compareFile,
                onDisk_ && view.compareFile
                    ? diskSizeCaveat(view.openHasDiskSize, view.compareHasDiskSize)
                    : std::string());
    // With no comparison, the notice says whether no other snapshot exists at all or only none was
    // found for this folder.
    if (!view.compareFile) {
        model->clear();
        totals->clear();
        setNotice(view.noOtherSnapshot
                      ? QStringLiteral("There is no other snapshot to compare with. Scan this "
                                       "folder again later to see what changed.")
                      : QStringLiteral("No older snapshot of %1 is in the list. Choose one "
                                       "above to compare with.")
                            .arg(root));
        return;
    }
    // Snapshots of different roots are still compared, with entries matched by their paths
    // relative to each root.
    if (!view.sameRoot()) {
        setNotice(QStringLiteral("These snapshots are of different folders (%1 and %2): entries "
                                 "are matched by their paths below each.")
                      .arg(displayText(fromBytes(view.oldSnapshot.root), 200),
                           displayText(fromBytes(view.newSnapshot.root), 200)));
    } else {
        setNotice(QString());
    }
    const std::int64_t oldSize = view.sizeOf(view.oldEntry);
    const std::int64_t newSize = view.sizeOf(view.newEntry);
    const std::int64_t oldFiles = view.oldEntry ? view.oldEntry->fileCount : 0;
    const std::int64_t newFiles = view.newEntry ? view.newEntry->fileCount : 0;
    QString change = QString::fromStdString(humanDelta(sizeChange(oldSize, newSize)));
    // A percentage is added only when both sides exist, the old size is positive (no division by
    // zero) and the size changed. If sizeChange gives 50 for an old size of 200, this shows "
    // (+25.0 %)". Negative values carry their own sign.
    if (view.oldEntry && view.newEntry && oldSize > 0 && newSize != oldSize) {
        const double percent = static_cast<double>(sizeChange(oldSize, newSize)) * 100.0 /
                               static_cast<double>(oldSize);
        change += QStringLiteral(" (%1%2 %)").arg(percent > 0 ? "+" : "").arg(percent, 0, 'f', 1);
    }
    // Folders also show the change in file count, singular only for ±1: 3 files then and 5 now
    // gives ", +2 files".
    if (view.kind == EntryKind::Folder) {
        const std::int64_t files = newFiles - oldFiles;
        change +=
            QStringLiteral(", %1%2 %3")
                .arg(files > 0 ? "+" : "")
                .arg(QLocale().toString(static_cast<qlonglong>(files)))
                .arg(files == 1 || files == -1 ? QStringLiteral("file") : QStringLiteral("files"));
    }
    totals->setText(QStringLiteral("Then (%1): %2.   Now (%3): %4.   Change: %5.")
                        .arg(whenOf(view.oldSnapshot), figures(view, view.oldEntry),
                             whenOf(view.newSnapshot), figures(view, view.newEntry), change));
    model->setRows(view.rows, view.openIsNew);
    // A new folder keeps the order the user chose.
    QHeaderView* header = table->horizontalHeader();
    // Rows are left in the order setRows gives them when the indicator is Change descending; any
    // other indicator is reapplied to the new rows.
    if (header->sortIndicatorSection() >= 0 &&
        !(header->sortIndicatorSection() == ChangesModel::Change &&
          header->sortIndicatorOrder() == Qt::DescendingOrder)) {
        model->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
    }
}

// Rebuilds sizeHistoryFiles_ in step with the chart points, so a clicked point's index finds its
// file. p.entry indexes result.files. Points from the open snapshot and from incomplete snapshots
// are flagged.
void ChangesTab::showSizeHistory(const ChangesWorker::SizeHistory& result) {
    std::vector<SizeHistoryChart::Point> points;
    sizeHistoryFiles_.clear();
    for (const SizePoint& p : result.points) {
        const std::string& file = result.files[p.entry];
        sizeHistoryFiles_.push_back(file);
        SizeHistoryChart::Point point;
        point.seconds = p.seconds;
        point.size = p.size;
        point.label = bareName(file);
        point.open = file == openFile_;
        point.incomplete = factsOf(file).complete == false;
        points.push_back(point);
    }
    // This message is the one the chart uses when it is given no points.
    sizeHistory->setMessage(QStringLiteral("No snapshot holds this path."));
    // The chart's on-disk mode follows the first point, and it is off when there are none.
    sizeHistory->setOnDisk(!result.points.empty() && result.points.front().onDisk);
    sizeHistory->setPoints(std::move(points));
    // Point positions have changed, so the compared snapshot's mark is placed again.
    markCompared();
}

// Joins the caveats between the open and compared snapshots and the optional disk-size line into
// one line separated by spaces, hidden when empty.
void ChangesTab::showCaveats(const std::optional<std::string>& compareFile,
                             const std::string& diskSizeLine) {
    QStringList lines;
    if (compareFile) {
        for (const std::string& line :
             comparisonCaveats(readSnapshotInfo(openFile_), readSnapshotInfo(*compareFile))) {
            lines.push_back(displayText(fromBytes(line), 400));
        }
    }
    if (!diskSizeLine.empty()) {
        lines.push_back(QString::fromStdString(diskSizeLine));
    }
    caveats->setText(lines.join(QLatin1Char(' ')));
    caveats->setVisible(!lines.isEmpty());
}

// -1 means no mark: nothing is being compared, or the compared snapshot has no point on the chart.
void ChangesTab::markCompared() {
    auto at = std::find(sizeHistoryFiles_.begin(), sizeHistoryFiles_.end(), comparedFile_);
    sizeHistory->setCompared(comparedFile_.empty() || at == sizeHistoryFiles_.end()
                                 ? -1
                                 : static_cast<int>(at - sizeHistoryFiles_.begin()));
}

// Rows out of range are ignored, which covers -1 when there is no current index. Only folder rows
// with a nonzero id ask to be opened.
void ChangesTab::openRow(int row) {
    if (row < 0 || row >= static_cast<int>(model->rows().size())) {
        return;
    }
    const std::int64_t id = model->openId(row);
    if (model->rows()[static_cast<std::size_t>(row)].kind == EntryKind::Folder && id != 0) {
        emit openFolderRequested(id);
    }
}

// Right-click, with no other button and no modifier held, asks to go back. Left double-click opens
// the row under the pointer. Backspace goes back and Return or Enter opens the current row.
// Double-clicks are consumed even off a row, so the view never handles them itself.
bool ChangesTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::RightButton && mouse->buttons() == Qt::RightButton &&
                mouse->modifiers() == Qt::NoModifier) {
                emit backRequested();
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) {
                return true; // a right double-click's second press goes back no further
            }
            const QModelIndex index = table->indexAt(mouse->position().toPoint());
            if (index.isValid()) {
                openRow(index.row());
            }
            return true;
        }
    } else if (watched == table && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Backspace) {
            emit backRequested();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            openRow(table->currentIndex().row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tarnwick
