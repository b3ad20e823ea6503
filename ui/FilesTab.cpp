/*
 * Builds the Files page: filter widgets, a summary label and a table over FilesModel, with
 * searches run on FilesWorker. Filter edits mark the page stale and restart a single-shot typing
 * timer; when it fires, or when the page is shown or the folder changes while visible, request
 * builds a query from the widgets and submits it under a new generation number. Replies from the
 * worker are applied only while their generation is still the latest, so answers to superseded
 * searches are dropped. A result fills the model, then the sort indicator, summary text and On
 * disk column follow it.
 */
#include "ui/FilesTab.h"

#include "browse/FilesModel.h"
#include "compare/FindFilters.h"
#include "platform/Error.h"
#include "platform/LocalTime.h"
#include "platform/TextFormat.h"
#include "ui/ShownFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

QString human(std::int64_t bytes) {
    return QString::fromStdString(humanSize(bytes));
}

// Locale-formatted count with the singular word only for exactly 1, e.g. 1 gives "1 file" and 1234
// gives "1,234 files" in a locale that groups thousands with commas.
QString count(std::int64_t n, const char* one, const char* many) {
    return QLocale().toString(static_cast<qlonglong>(n)) + " " +
           QString::fromLatin1(n == 1 ? one : many);
}

// A name typed without a wildcard is looked for anywhere in names, as a search box does.
std::string globOf(const QString& typed) {
    const QString text = typed.trimmed();
    if (text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?')) ||
        text.contains(QLatin1Char('['))) {
        return text.toStdString();
    }
    // E.g. "iso" becomes "*iso*" while "*.iso" is kept as typed; spaces around the text are
    // trimmed either way.
    return "*" + text.toStdString() + "*";
}

} // namespace

FilesTab::FilesTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FilesTab"));
    worker_ = new FilesWorker(this);
    model = new FilesModel(this);

    nameFilter = new QLineEdit;
    nameFilter->setObjectName(QStringLiteral("nameFilter"));
    nameFilter->setPlaceholderText(QStringLiteral("Name, e.g. *.iso"));
    nameFilter->setClearButtonEnabled(true);
    nameFilter->setToolTip(QStringLiteral("Part of a name, or a pattern with * ? [ ]; case "
                                          "does not matter"));
    minSize = new QLineEdit;
    minSize->setObjectName(QStringLiteral("minSize"));
    minSize->setPlaceholderText(QStringLiteral("e.g. 10M"));
    minSize->setToolTip(QStringLiteral("At least this large: bytes, or 10M, 1.5GiB, 2GB"));
    minSize->setMaximumWidth(90);
    olderBox = new QCheckBox(QStringLiteral("Not modified since"));
    olderBox->setObjectName(QStringLiteral("olderBox"));
    // The date defaults to one year before today and stays disabled until its box is checked.
    olderDate = new QDateEdit(QDate::currentDate().addYears(-1));
    olderDate->setObjectName(QStringLiteral("olderDate"));
    olderDate->setCalendarPopup(true);
    olderDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    olderDate->setEnabled(false);
    viewBox = new QComboBox;
    viewBox->setObjectName(QStringLiteral("viewBox"));
    viewBox->addItem(QStringLiteral("Largest files"));
    viewBox->addItem(QStringLiteral("Types"));

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(nameFilter, 1);
    top->addWidget(new QLabel(QStringLiteral("At least:")));
    top->addWidget(minSize);
    top->addWidget(olderBox);
    top->addWidget(olderDate);
    top->addWidget(viewBox);

    summary = new QLabel;
    summary->setObjectName(QStringLiteral("summary"));
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);

    table = new QTableView;
    table->setObjectName(QStringLiteral("filesTable"));
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideMiddle);
    // The table's own context menu is suppressed; right presses are handled in eventFilter
    // instead.
    table->setContextMenuPolicy(Qt::PreventContextMenu);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height of the font's height plus 6 pixels.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setStretchLastSection(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setMinimumSectionSize(40);
    table->setSortingEnabled(true);
    // Starts sorted by size, largest first, matching how the worker ranks the files.
    table->horizontalHeader()->setSortIndicator(FilesModel::Size, Qt::DescendingOrder);
    setColumnWidths();
    // Mouse presses arrive at the viewport and keys at the table itself, so both are filtered.
    table->viewport()->installEventFilter(this);
    table->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);
    layout->addLayout(top);
    layout->addWidget(summary);
    layout->addWidget(table, 1);

    typing_ = new QTimer(this);
    typing_->setSingleShot(true);
    typing_->setInterval(kTypingPauseMs);
    connect(typing_, &QTimer::timeout, this, [this] {
        // A timer that fires while the page is hidden sends nothing; stale_ stays set, and
        // showEvent sends the search later.
        if (isVisible()) {
            request();
        }
    });
    readingNotice_ = new QTimer(this);
    readingNotice_->setSingleShot(true);
    readingNotice_->setInterval(kReadingNoticeMs);
    connect(readingNotice_, &QTimer::timeout, this, [this] {
        // The notice only appears when a search is still running kReadingNoticeMs after it was
        // sent, so quick answers never flash it.
        if (running_) {
            setSummary(QStringLiteral("Reading…"));
        }
    });

    connect(nameFilter, &QLineEdit::textChanged, this, &FilesTab::filtersChanged);
    connect(minSize, &QLineEdit::textChanged, this, &FilesTab::filtersChanged);
    connect(olderBox, &QCheckBox::toggled, this, [this](bool on) {
        olderDate->setEnabled(on);
        filtersChanged();
    });
    // A date change only matters while the box is checked.
    connect(olderDate, &QDateEdit::dateChanged, this, [this] {
        if (olderBox->isChecked()) {
            filtersChanged();
        }
    });
    connect(viewBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Files and types have different columns, so widths, summary and sort indicator are set
        // again; the indicator goes to the size column of the new view, largest first.
        model->setTypes(index == 1);
        setColumnWidths();
        if (model->result() != nullptr) {
            showResult(*model->result());
        }
        const bool onDisk = model->result() != nullptr && model->result()->onDisk;
        table->horizontalHeader()->setSortIndicator(sizeColumn(onDisk), Qt::DescendingOrder);
    });
    connect(table, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { activate(index.row()); });
    connect(worker_, &FilesWorker::ready, this,
            [this](quint64 generation, std::shared_ptr<const FoundFiles> result) {
                // A reply for an older generation belongs to a superseded search and is ignored,
                // leaving running_ and the notice to the newer one.
                if (generation == generation_) {
                    running_ = false;
                    readingNotice_->stop();
                    model->setResult(result);
                    // The sort indicator is moved before the summary and columns are shown, so the
                    // table is ordered by the size the result was ranked by.
                    followRanking(result->onDisk);
                    showResult(*result);
                }
            });
    connect(worker_, &FilesWorker::failed, this, [this](quint64 generation, const QString& text) {
        if (generation == generation_) {
            running_ = false;
            readingNotice_->stop();
            // A failed search empties the table and shows the worker's message in red.
            model->clear();
            setSummary(text, true);
        }
    });
    setSummary(QStringLiteral("No snapshot is open."));
}

FilesTab::~FilesTab() = default;

void FilesTab::follow(const ShownFolder* shown) {
    connect(shown, &ShownFolder::changed, this, &FilesTab::followFolder);
    followFolder(shown->file(), shown->id());
}

void FilesTab::followFolder(const std::string& file, std::int64_t id) {
    file_ = file;
    id_ = id;
    // Marked stale so a page hidden now still searches once it is shown.
    stale_ = true;
    if (file_.empty()) {
        ++generation_; // whatever is under way is not wanted any more
        running_ = false;
        typing_->stop();
        model->clear();
        setSummary(QStringLiteral("No snapshot is open."));
        return;
    }
    // A hidden page waits for showEvent instead of searching.
    if (isVisible()) {
        request();
    }
}

void FilesTab::setOnDisk(bool onDisk) {
    // Only an actual change marks the page stale and sends a new search.
    if (onDisk != onDisk_) {
        onDisk_ = onDisk;
        stale_ = true;
        if (isVisible() && !file_.empty()) {
            request();
        }
    }
}

void FilesTab::setMenuHandler(MenuHandler handler) {
    menuHandler_ = std::move(handler);
}

void FilesTab::markTrashed(const std::vector<std::string>& relativePath) {
    model->markTrashed(relativePath);
}

bool FilesTab::busy() const {
    return running_ || typing_->isActive();
}

void FilesTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing the page sends a search only when something changed while it was hidden.
    if (stale_ && !file_.empty()) {
        request();
    }
}

void FilesTab::filtersChanged() {
    stale_ = true;
    if (!file_.empty()) {
        // Each change restarts the single-shot timer, so a search goes out only after
        // kTypingPauseMs without edits.
        typing_->start();
    }
}

void FilesTab::request() {
    // Stops a pending timer so a direct call, such as choosing a type, does not send a second
    // search when it fires.
    typing_->stop();
    if (file_.empty()) {
        return;
    }
    FilesWorker::Request request;
    request.file = file_;
    request.topId = id_;
    request.query.top = kRows;
    request.query.onDisk = onDisk_;
    // An Error from the name pattern or the size bumps the generation, so a search under way is
    // ignored, and shows the message in red instead of searching.
    try {
        if (!nameFilter->text().trimmed().isEmpty()) {
            request.query.names.add(globOf(nameFilter->text()), true);
        }
        const QString size = minSize->text().trimmed();
        if (!size.isEmpty()) {
            request.query.minSize = parseSize(size.toStdString());
        }
    } catch (const Error& e) {
        ++generation_;
        running_ = false;
        model->clear();
        setSummary(QString::fromUtf8(e.what()), true);
        return;
    }
    if (olderBox->isChecked()) {
        const QDate d = olderDate->date();
        // The chosen day counts from its local midnight.
        request.query.olderThan = civilSeconds(LocalTime{d.year(), d.month(), d.day(), 0, 0, 0});
    }
    // stale_ is only cleared when a search is actually sent.
    stale_ = false;
    running_ = true;
    readingNotice_->start();
    // The pre-incremented generation becomes the one replies must match.
    worker_->submit(++generation_, std::move(request));
}

void FilesTab::showResult(const FoundFiles& result) {
    const char* one = "file";
    const char* many = "files";
    QString text;
    const QString total = human(result.matchedTotal);
    const QString below = human(result.topTotal);
    // Four wordings: no match; types counting matched files and types; a list cut to the rows
    // kept, e.g. 5000 matches and 1000 rows give "The 1,000 largest of 5,000 files"; or every
    // match listed.
    if (result.matched == 0) {
        text = QStringLiteral("No file below this folder matches.");
    } else if (model->types()) {
        text = QStringLiteral("%1 in %2, %3 in all (of %4 below this folder)")
                   .arg(count(result.matched, one, many),
                        count(static_cast<std::int64_t>(result.types.size()), "type", "types"),
                        total, below);
    } else if (static_cast<std::size_t>(result.matched) > result.rows.size()) {
        text = QStringLiteral("The %1 largest of %2, %3 in all (of %4 below this folder)")
                   .arg(QLocale().toString(static_cast<qlonglong>(result.rows.size())),
                        count(result.matched, one, many), total, below);
    } else {
        text = QStringLiteral("%1, %2 in all (of %3 below this folder)")
                   .arg(count(result.matched, one, many), total, below);
    }
    if (result.onDisk) {
        text += QStringLiteral("; sizes on disk");
    }
    setSummary(text);
    showDiskColumn();
}

void FilesTab::setColumnWidths() {
    // Sizes and dates whole; the folder takes what is left.
    const QFontMetrics metrics = table->fontMetrics();
    // Size and date columns fit a wide sample value plus 16 pixels of padding.
    const int size = metrics.horizontalAdvance(QStringLiteral("8888.8 MiB")) + 16;
    const int date = metrics.horizontalAdvance(QStringLiteral("8888-88-88 88:88:88")) + 16;
    QHeaderView* header = table->horizontalHeader();
    // Every column goes back to Interactive first, so the Stretch given to Folder in the files
    // view does not linger on the column with that index in the types view.
    for (int column = 0; column < model->columnCount(); ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
    }
    if (model->types()) {
        table->setColumnWidth(FilesModel::Type, 160);
        table->setColumnWidth(FilesModel::TypeSize, size);
        table->setColumnWidth(FilesModel::TypeOnDisk, size);
        table->setColumnWidth(FilesModel::TypeFiles, size);
    } else {
        table->setColumnWidth(FilesModel::Name, 240);
        table->setColumnWidth(FilesModel::Size, size);
        table->setColumnWidth(FilesModel::OnDisk, size);
        table->setColumnWidth(FilesModel::Modified, date);
        header->setSectionResizeMode(FilesModel::Folder, QHeaderView::Stretch);
    }
}

int FilesTab::sizeColumn(bool onDisk) const {
    if (model->types()) {
        return onDisk ? FilesModel::TypeOnDisk : FilesModel::TypeSize;
    }
    return onDisk ? int(FilesModel::OnDisk) : int(FilesModel::Size);
}

void FilesTab::followRanking(bool onDisk) {
    // Listed by the size the switch measures: a table sorted by the other size follows it.
    QHeaderView* header = table->horizontalHeader();
    // Only a sort on the other size column moves, keeping its order; e.g. a table sorted by Size
    // gets On disk when the result ranks by disk size, while a sort by name or date stays.
    if (header->sortIndicatorSection() == sizeColumn(!onDisk)) {
        header->setSortIndicator(sizeColumn(onDisk), header->sortIndicatorOrder());
    }
}

void FilesTab::showDiskColumn() {
    const bool disk = model->result() != nullptr && model->result()->hasDiskSize;
    // Every column is unhidden first, then the current view's On disk column is hidden when there
    // is no result or it has no disk sizes.
    for (int column = 0; column < model->columnCount(); ++column) {
        table->setColumnHidden(column, false);
    }
    table->setColumnHidden(model->types() ? FilesModel::TypeOnDisk : int(FilesModel::OnDisk),
                           !disk);
}

void FilesTab::setSummary(const QString& text, bool error) {
    summary->setText(text);
    // Errors show in red; an empty style sheet returns to the default colour.
    summary->setStyleSheet(error ? QStringLiteral("color: #b00000;") : QString());
}

void FilesTab::activate(int row) {
    // A file row asks to show its folder with the file selected; a type row filters names to that
    // extension, or clears the filter for files without one, and goes back to the files view.
    if (const FoundFile* entry = model->entry(row)) {
        emit fileShowRequested(entry->folderId, entry->id);
    } else if (const FileTypeTotal* type = model->type(row)) {
        // From a type to its files.
        nameFilter->setText(type->type.empty()
                                ? QString()
                                : QStringLiteral("*.") + QString::fromStdString(type->type));
        viewBox->setCurrentIndex(0);
        // setText has restarted the typing timer; request stops it and searches at once.
        request();
    }
}

void FilesTab::openMenu(int row, QPoint globalPos) {
    const FoundFile* entry = model->entry(row);
    // Type rows have no entry, so they open no menu, nor does any row without a handler.
    if (entry != nullptr && menuHandler_) {
        menuHandler_(entry->parts, entry->kind, entry->size, globalPos);
    }
}

bool FilesTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        // A right press selects and opens the menu for its row; it is taken even outside any row,
        // so the table never sees it.
        if (press->button() == Qt::RightButton) {
            const QModelIndex index = table->indexAt(press->position().toPoint());
            if (index.isValid()) {
                table->selectRow(index.row());
                table->setCurrentIndex(index);
                openMenu(index.row(), press->globalPosition().toPoint());
            }
            return true;
        }
    }
    if (watched == table && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int row = table->currentIndex().row();
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            activate(row);
            return true;
        }
        // The Menu key opens with any modifiers here, Shift+F10 only with Shift alone.
        if (key->key() == Qt::Key_Menu ||
            (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
            // The menu opens at the centre of the current row's first cell, or at the viewport's
            // top-left when there is no such cell.
            const QRect cell = table->visualRect(model->index(row, 0));
            openMenu(row,
                     table->viewport()->mapToGlobal(cell.isValid() ? cell.center() : QPoint(0, 0)));
            return true;
        }
    }
    // Everything else goes on unchanged.
    return QWidget::eventFilter(watched, event);
}

} // namespace tarnwick
