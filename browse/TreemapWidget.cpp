/*
 * Draws a treemap of one folder from a snapshot and maps points on it back to entries. showFolder
 * starts a new numbered request. A single shared worker thread reads the subtree with its own
 * SnapshotReader; if that file is busy or cannot be opened, or threading is off, the subtree is
 * read instead in timer-driven slices on the window's thread through the window's connection.
 * Layout and rendering always run on the worker, and the finished Map is posted back to takeMap,
 * which keeps it only while its request number still equals request_. The Work object, shared with
 * the threads, carries the wanted request, so stale work can stop early, and a widget pointer that
 * is cleared on destruction, so later posts are dropped.
 */
#include "browse/TreemapWidget.h"

#include "browse/Formats.h"
#include "browse/Saturate.h"
#include "browse/TreemapRender.h"
#include "platform/TextFormat.h"
#include "store/Connection.h"
#include "store/SnapshotReader.h"
#include "store/SubtreeLoader.h"

#include <QHelpEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tarnwick {

namespace {

using Clock = std::chrono::steady_clock;

// Reading on the pool goes in pieces this long, so a newer request stops it soon.
constexpr auto kThreadPiece = std::chrono::milliseconds(20);
// A slice on the window's thread: short enough that the window stays fluid, and no longer
// than the window spent elsewhere since the last one, so that work the window does between
// turns of its loop (a scan's walk) keeps about half of the time.
constexpr qint64 kSliceMinNs = 1000000, kSliceMaxNs = 8000000;
// A map being made shows the last one dimmed, after this long.
constexpr int kDimAfterMs = 250;

// Sizes are doubles, because a folder's size is a sum; the value goes through
// saturated<std::int64_t> before humanSize, which is given an integer.
QString sizeText(double bytes) {
    return QString::fromStdString(humanSize(saturated<std::int64_t>(bytes)));
}

// Files without an extension get a label of their own; any other type shows its extension behind a
// dot, e.g. "png" becomes ".png".
QString typeLabel(const TreemapTree::Type& type) {
    return type.extension.empty() ? QStringLiteral("no extension")
                                  : QStringLiteral(".") + QString::fromStdString(type.extension);
}

// How long a closing widget lets its threads notice that their work is dropped.
constexpr auto kGraceOnClose = std::chrono::milliseconds(200);
// How long the worker thread waits for the next job before it ends.
constexpr auto kWorkerIdle = std::chrono::seconds(30);

} // namespace

// Shared through shared_ptr by the widget and every job, so it outlives the widget while detached
// jobs still hold it. mutex guards jobs, running, worker and widget; wanted is atomic and is read
// without the lock.
struct TreemapWidget::Work {
    // dropRequest sets this to the new request_, and the destructor sets it to 0; work for request
    // r counts as dropped as soon as this differs from r.
    std::atomic<std::uint64_t> wanted{0}; // the request the threads' work is still wanted for
    std::mutex mutex;
    std::condition_variable idle;
    std::condition_variable queued;
    std::deque<std::function<void()>> jobs;
    // Raised in runDetached when a job is queued and lowered by the worker after the job ends, so
    // the destructor also waits for queued jobs that have not started.
    int running = 0; // jobs queued or under way
    // True while a worker thread exists; runDetached starts a new thread only while this is false.
    bool worker = false;
    TreemapWidget* widget = nullptr; // null once the widget is gone

    bool dropped(std::uint64_t request) const { return wanted != request; }
    // Runs deliver on the widget's thread, if the widget is still there then.
    void post(std::function<void(TreemapWidget&)> deliver) {
        // The check and the queuing happen under the mutex that the destructor holds while it
        // clears widget, so nothing is queued for a widget whose destruction has already begun.
        std::lock_guard lock(mutex);
        if (widget != nullptr) {
            TreemapWidget* w = widget;
            QMetaObject::invokeMethod(
                w, [w, deliver = std::move(deliver)] { deliver(*w); }, Qt::QueuedConnection);
        }
    }
};

// A zero-interval timer calls readSlice on each turn of the event loop. The one-shot timer
// repaints once the dimming threshold has passed; the extra 10 ms makes waiting_.elapsed() already
// at least kDimAfterMs when paintEvent checks it.
TreemapWidget::TreemapWidget(QWidget* parent) : QWidget(parent), work_(std::make_shared<Work>()) {
    work_->widget = this;
    setMouseTracking(true);
    // paintEvent fills the whole widget with the background itself, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    sliceTimer_.setInterval(0);
    connect(&sliceTimer_, &QTimer::timeout, this, &TreemapWidget::readSlice);
    waitingTimer_.setSingleShot(true);
    waitingTimer_.setInterval(kDimAfterMs + 10);
    connect(&waitingTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

// Setting wanted to 0 makes dropped() true for any non-zero request, and clearing widget turns
// later posts into no-ops. The wait returns once running reaches 0, or after kGraceOnClose at
// most.
TreemapWidget::~TreemapWidget() {
    std::unique_lock lock(work_->mutex);
    work_->wanted = 0;
    work_->widget = nullptr;
    // Most work notices at once; whatever does not is left to end with the process.
    work_->idle.wait_for(lock, kGraceOnClose, [this] { return work_->running == 0; });
}

void TreemapWidget::runDetached(std::function<void()> job) {
    std::shared_ptr<Work> work = work_;
    std::lock_guard lock(work->mutex);
    // Counted when queued, not when started, so the destructor's wait covers jobs still in the
    // deque.
    ++work->running;
    work->jobs.push_back(std::move(job));
    work->queued.notify_one();
    if (work->worker) {
        return;
    }
    // One thread that sleeps between jobs: woken, it runs at once even on a busy machine,
    // where a thread made anew per job waits its turn behind every other.
    work->worker = true;
    // The thread holds the shared Work, never the widget itself, so it may keep running after the
    // widget is gone.
    std::thread([work] {
        std::unique_lock lock(work->mutex);
        for (;;) {
            // The predicate form returns false only when kWorkerIdle passed with the deque still
            // empty; worker is then cleared under the lock, so the next runDetached starts a fresh
            // thread.
            if (!work->queued.wait_for(lock, kWorkerIdle, [&] { return !work->jobs.empty(); })) {
                work->worker = false;
                return;
            }
            std::function<void()> next = std::move(work->jobs.front());
            work->jobs.pop_front();
            // The lock is released while the job runs, so runDetached and post, which both take
            // this mutex, can be called from the job and from the window meanwhile.
            lock.unlock();
            next();
            // Destroys the job's captures (trees, layouts, loaded data) here, outside the lock and
            // before the job is counted as finished.
            next = nullptr;
            lock.lock();
            --work->running;
            work->idle.notify_all();
        }
    }).detach();
}

// A new request number makes every job and queued delivery for the old one stale. The image shown
// so far is kept as backdrop_, so loading can show it dimmed.
void TreemapWidget::dropRequest() {
    ++request_;
    work_->wanted = request_;
    sliceTimer_.stop();
    sliced_.reset();
    if (!map_.image.isNull()) {
        backdrop_ = map_.image;
    }
    map_ = Map();
    tree_.reset();
    layoutRunning_ = false;
    layoutAgain_ = false;
    hover_ = TreemapLayout::kNone;
    selected_ = TreemapTree::kNone;
    message_.clear();
}

// A hidden widget only records the folder and stays in Stage::Waiting; showEvent starts the
// reading once it is shown.
void TreemapWidget::showFolder(const std::string& database, std::int64_t id) {
    dropRequest();
    database_ = database;
    folderId_ = id;
    waiting_.start();
    waitingTimer_.start();
    stage_ = Stage::Waiting;
    if (isVisible()) {
        startReading();
    }
    update();
}

void TreemapWidget::clear() {
    dropRequest();
    database_.clear();
    folderId_ = 0;
    stage_ = Stage::Empty;
    update();
}

bool TreemapWidget::isLoading() const {
    return stage_ == Stage::Waiting || stage_ == Stage::Reading;
}

const TreemapTree* TreemapWidget::tree() const {
    return current() ? map_.tree.get() : nullptr;
}

const TreemapLayout* TreemapWidget::layout() const {
    return current() ? map_.layout.get() : nullptr;
}

// The canvas is the widget minus a legend strip one text line plus 10 px high, at the bottom; its
// height is clamped at 0 for a very short widget.
QRect TreemapWidget::canvasRect() const {
    const int legend = fontMetrics().height() + 10;
    return QRect(0, 0, width(), std::max(0, height() - legend));
}

// The canvas in device pixels, so the image matches the screen's resolution: e.g. 400×300 at ratio
// 1.5 gives 600×450.
QSize TreemapWidget::canvasPixels() const {
    const qreal ratio = devicePixelRatioF();
    return QSize(static_cast<int>(std::lround(canvasRect().width() * ratio)),
                 static_cast<int>(std::lround(canvasRect().height() * ratio)));
}

// The map's font is 0.92 of the widget font's pixel size in device pixels, at least 8: e.g. 13 px
// at ratio 2 gives lround(23.92) = 24. The header is one line of it plus 3 device pixels, and the
// background is the average of the Window and Base colours.
TreemapStyle TreemapWidget::style() const {
    TreemapStyle s;
    s.font = font();
    const qreal ratio = devicePixelRatioF();
    s.font.setPixelSize(
        std::max(8, static_cast<int>(std::lround(QFontInfo(font()).pixelSize() * 0.92 * ratio))));
    s.header = QFontMetrics(s.font).height() + static_cast<int>(std::lround(3 * ratio));
    const QPalette colours = palette();
    const QColor window = colours.color(QPalette::Window);
    const QColor base = colours.color(QPalette::Base);
    s.background = QColor((window.red() + base.red()) / 2, (window.green() + base.green()) / 2,
                          (window.blue() + base.blue()) / 2);
    s.base = base;
    s.text = colours.color(QPalette::Text);
    return s;
}

// ---- Reading, layout and painting ----------------------------------------------------

void TreemapWidget::startReading() {
    stage_ = Stage::Reading;
    readInSlices_ = false;
    if (!threaded_) {
        startSlices();
        return;
    }
    // Everything the job needs is copied here on the window's thread, since canvasPixels() and
    // style() read the QWidget, which the worker must not touch.
    const std::uint64_t request = request_;
    const std::string path = database_;
    const std::int64_t id = folderId_;
    const QSize size = canvasPixels();
    const TreemapStyle look = style();
    std::shared_ptr<Work> work = work_;
    // Most likely locked by the window's own scan; where the file is at fault, the
    // window's connection says so.
    auto throughWindow = [work, request] {
        work->post([request](TreemapWidget& widget) {
            if (request == widget.request_) {
                widget.startSlices();
            }
        });
    };
    runDetached([work, request, path, id, size, look, throughWindow] {
        if (work->dropped(request)) {
            return;
        }
        try {
            std::shared_ptr<const TreemapTree> tree;
            {
                // Closed again before the layout: the file is not held longer than read.
                std::unique_ptr<SnapshotReader> reader;
                try {
                    // A file that cannot be opened here is handed to the window rather than
                    // reported as a failure, since the window's own connection may still read it.
                    reader = std::make_unique<SnapshotReader>(path);
                } catch (const std::exception&) {
                    throughWindow();
                    return;
                }
                // Lets the reader stop once the request is dropped; the Cancelled catch below ends
                // the job without any message.
                reader->setCancellation(
                    Cancellation([work, request] { return work->dropped(request); }));
                SubtreeLoader loader(id);
                // Each step reads for about kThreadPiece, and the request is checked between
                // steps, so a newer request ends this loop within about one piece.
                for (;;) {
                    const SubtreeLoader::Status status =
                        loader.step(*reader, Clock::now() + kThreadPiece);
                    if (work->dropped(request)) {
                        return;
                    }
                    if (status == SubtreeLoader::Status::Done) {
                        break;
                    }
                    if (status == SubtreeLoader::Status::Busy) {
                        throughWindow(); // locked by the window's own writer
                        return;
                    }
                }
                // The tree is built inside this block, so the reader is closed when the block
                // ends, before the much longer layout and rendering.
                tree = std::make_shared<const TreemapTree>(treemapTreeOf(loader.take(false)));
            }
            layOutAndPaint(work, request, std::move(tree), size, look);
        } catch (const Cancelled&) {
            // A newer request took its place.
        } catch (const std::exception& e) {
            postFailure(work, request, QString::fromUtf8(e.what()));
        }
    });
}

void TreemapWidget::startSlices() {
    // A new loader for the current folder; sinceSlice_ starts now, so the first slice's budget
    // measures from this moment.
    readInSlices_ = true;
    sliced_ = std::make_unique<SubtreeLoader>(folderId_);
    sinceSlice_.start();
    sliceTimer_.start();
}

void TreemapWidget::readSlice() {
    if (!sliced_) {
        sliceTimer_.stop();
        return;
    }
    // Slices borrow the window's connection, so they stop with a failure once it is closed or has
    // switched to another database.
    if (connection_ == nullptr || !connection_->connected() ||
        connection_->database() != database_) {
        sliceTimer_.stop();
        sliced_.reset();
        fail(request_, QStringLiteral("The snapshot was closed before its treemap was read."));
        return;
    }
    SubtreeLoader::Status status;
    try {
        // The budget is the time the window spent outside reading since the last slice, clamped to
        // 1–8 ms: 3 ms elsewhere gives a 3 ms slice, 20 ms gives 8 ms, and 0.2 ms gives 1 ms.
        const qint64 budget = std::clamp(sinceSlice_.nsecsElapsed(), kSliceMinNs, kSliceMaxNs);
        SnapshotReader borrowed(*connection_);
        status = sliced_->step(borrowed, Clock::now() + std::chrono::nanoseconds(budget));
    } catch (const std::exception& e) {
        sliceTimer_.stop();
        sliced_.reset();
        fail(request_, QString::fromUtf8(e.what()));
        return;
    }
    // Restarted after the step, so the next budget counts only time spent outside reading.
    sinceSlice_.start();
    if (status == SubtreeLoader::Status::More) {
        return;
    }
    sliceTimer_.stop();
    if (status == SubtreeLoader::Status::Busy) {
        sliced_.reset();
        fail(request_, QStringLiteral("The snapshot is locked by another program."));
        return;
    }
    // Held by shared_ptr so the job's lambda stays copyable, as std::function requires; the loaded
    // data is then moved, not copied, into treemapTreeOf.
    auto loaded = std::make_shared<LoadedTree>(sliced_->take(false));
    sliced_.reset();
    const std::uint64_t request = request_;
    const QSize size = canvasPixels();
    const TreemapStyle look = style();
    std::shared_ptr<Work> work = work_;
    runDetached([work, request, loaded, size, look] {
        if (work->dropped(request)) {
            return;
        }
        auto tree = std::make_shared<const TreemapTree>(treemapTreeOf(std::move(*loaded)));
        layOutAndPaint(work, request, std::move(tree), size, look);
    });
}

void TreemapWidget::layOutAndPaint(const std::shared_ptr<Work>& work, std::uint64_t request,
                                   std::shared_ptr<const TreemapTree> tree, QSize size,
                                   const TreemapStyle& look) {
    // Cancellation is checked inside both long steps and again after each, so a dropped request
    // never reaches post.
    auto cancelled = [&work, request] { return work->dropped(request); };
    auto layout = std::make_shared<TreemapLayout>(layoutTreemap(
        *tree,
        TreemapRect{0, 0, static_cast<double>(size.width()), static_cast<double>(size.height())},
        look.options(), cancelled));
    if (cancelled()) {
        return;
    }
    QImage image = renderTreemap(*tree, *layout, look, cancelled);
    if (cancelled()) {
        return;
    }
    // The Map records its request, which lets takeMap drop it if a newer request has started by
    // the time it arrives; shared_ptr keeps the posted lambda copyable.
    auto map =
        std::make_shared<Map>(Map{std::move(tree), std::move(layout), std::move(image), request});
    work->post([request, map](TreemapWidget& widget) { widget.takeMap(request, std::move(*map)); });
}

void TreemapWidget::postFailure(const std::shared_ptr<Work>& work, std::uint64_t request,
                                const QString& message) {
    work->post([request, message](TreemapWidget& widget) { widget.fail(request, message); });
}

void TreemapWidget::fail(std::uint64_t request, const QString& message) {
    // Queued even when called on the window's thread, so the stage changes on a later turn of the
    // event loop; a failure for a stale request is ignored then.
    QMetaObject::invokeMethod(
        this,
        [this, request, message] {
            if (request != request_) {
                return;
            }
            stage_ = Stage::Failed;
            message_ = message;
            update();
        },
        Qt::QueuedConnection);
}

void TreemapWidget::takeMap(std::uint64_t request, Map map) {
    if (request != request_) {
        return;
    }
    // A re-layout lays out the same tree: the selection (a node of it) stays.
    if (map.tree != map_.tree) {
        selected_ = TreemapTree::kNone;
    }
    tree_ = map.tree;
    map_ = std::move(map);
    layoutRunning_ = false;
    hover_ = TreemapLayout::kNone;
    stage_ = Stage::Shown;
    message_.clear();
    // The negated test also catches a NaN size. An empty tree means the entry was not found; a
    // zero total means there is nothing to draw.
    if (tree_->empty() || !(tree_->node(0).size > 0)) {
        message_ = tree_->empty() ? QStringLiteral("This entry is not in the snapshot.")
                                  : QStringLiteral("Nothing to draw: no bytes below this folder.");
    }
    backdrop_ = QImage();
    // Lays out again when a resize came while the layout was running, or when the canvas changed
    // size during reading: e.g. a 600×450 image on a canvas now 800×450.
    if (layoutAgain_ || map_.image.size() != canvasPixels()) {
        layoutAgain_ = false;
        startLayout();
    }
    update();
    emit mapReady();
}

// Keeps at most one layout under way: a call during one only sets layoutAgain_, which takeMap acts
// on when that layout arrives. The request number is kept, so the result still passes takeMap.
void TreemapWidget::startLayout() {
    if (!tree_) {
        return;
    }
    if (layoutRunning_) {
        layoutAgain_ = true;
        return;
    }
    layoutRunning_ = true;
    const std::uint64_t request = request_;
    const QSize size = canvasPixels();
    const TreemapStyle look = style();
    std::shared_ptr<const TreemapTree> tree = tree_;
    std::shared_ptr<Work> work = work_;
    runDetached([work, request, tree, size, look] {
        if (!work->dropped(request)) {
            layOutAndPaint(work, request, tree, size, look);
        }
    });
}

// ---- Painting --------------------------------------------------------------------------

void TreemapWidget::paintEvent(QPaintEvent*) {
    // Paints the background and focus frame, then either the current image with hover and
    // selection frames and the legend, or the last image as a backdrop while loading, then any
    // veil and message.
    QPainter painter(this);
    const TreemapStyle look = style();
    painter.fillRect(rect(), look.background);
    const QRect canvas = canvasRect();
    if (hasFocus()) {
        paintFocusFrame(painter, *this);
    }
    if (stage_ == Stage::Empty) {
        return;
    }
    if (current() && !map_.image.isNull()) {
        painter.drawImage(QRectF(canvas), map_.image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Tile 0 is the shown entry itself, covering the whole canvas, so it gets no frame.
        if (hover_ != TreemapLayout::kNone && hover_ != 0) {
            painter.setPen(QPen(QColor(255, 255, 255, 200), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(tileRect(hover_).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        if (selected_ != TreemapTree::kNone) {
            const std::uint32_t tile = map_.layout->tileOfNode(selected_);
            if (tile != TreemapLayout::kNone && tile != 0) {
                const QRectF r = tileRect(tile);
                painter.setBrush(Qt::NoBrush);
                // The selection gets a dark 3 px frame with a white 1 px frame inside it.
                painter.setPen(QPen(QColor(0x11, 0x11, 0x11), 3));
                painter.drawRect(r.adjusted(1.5, 1.5, -1.5, -1.5));
                painter.setPen(QPen(Qt::white, 1));
                painter.drawRect(r.adjusted(3.5, 3.5, -3.5, -3.5));
            }
        }
        paintLegend(painter, QRect(0, canvas.bottom() + 1, width(), height() - canvas.height()),
                    look);
    } else if (isLoading() && !backdrop_.isNull()) {
        painter.drawImage(QRectF(canvas), backdrop_);
    }
    QString say = message_;
    // Only after kDimAfterMs, so a quick load never flashes the veil; the loading text replaces
    // any message.
    if (isLoading() && waiting_.elapsed() >= kDimAfterMs) {
        QColor veil = look.background;
        veil.setAlpha(170);
        painter.fillRect(canvas, veil);
        say = QStringLiteral("Reading the folder\u2026");
    }
    if (!say.isEmpty()) {
        painter.setPen(look.text);
        painter.drawText(canvas.adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                         say);
    }
}

std::vector<TreemapWidget::LegendItem> TreemapWidget::legendItems(int room,
                                                                  const TreemapStyle& look) const {
    const auto& types = map_.tree->types();
    const QFontMetrics metrics = fontMetrics();
    const int swatch = metrics.ascent() - 1;
    auto widthOf = [&](const QString& text) {
        return swatch + 5 + metrics.horizontalAdvance(text) + 14;
    };
    auto label = [&](std::size_t rank) {
        return typeLabel(types[rank]) + QStringLiteral(" ") + sizeText(types[rank].bytes);
    };
    const QString mergedText = QStringLiteral("too small to show");
    bool merged = false;
    // A "too small to show" item is needed if any tile has bytes left undrawn, either in a merged
    // area or in a folder drawn without any children.
    for (const TreemapTile& tile : map_.layout->tiles) {
        merged = merged || (tile.restSize > 0 && (!tile.rest.isEmpty() || tile.childCount == 0));
    }
    std::size_t named = 0;
    // Named types are the leading ranks with bytes, at most kTreemapNamedTypes; types are ranked
    // largest first, so later ones have no more bytes.
    while (named < types.size() && static_cast<int>(named) < kTreemapNamedTypes &&
           types[named].bytes > 0) {
        ++named;
    }
    double beyond = 0;
    for (std::size_t rank = named; rank < types.size(); ++rank) {
        beyond += types[rank].bytes;
    }
    // As many of the largest types as fit; the others join "other".
    std::size_t shown = named;
    double otherBytes = beyond;
    // Moves named types from the end into "other" until the items fit in room - 10. E.g. three 120
    // px labels with room 300: 360 does not fit, two plus an 80 px "other" make 320, one plus
    // "other" makes 200, which fits. At shown 0 the loop always stops.
    for (;; --shown) {
        otherBytes = beyond;
        int need = merged ? widthOf(mergedText) : 0;
        for (std::size_t rank = 0; rank < named; ++rank) {
            if (rank < shown) {
                need += widthOf(label(rank));
            } else {
                otherBytes += types[rank].bytes;
            }
        }
        if (otherBytes > 0) {
            need += widthOf(QStringLiteral("other ") + sizeText(otherBytes));
        }
        if (need <= room - 10 || shown == 0) {
            break;
        }
    }
    std::vector<LegendItem> items;
    for (std::size_t rank = 0; rank < shown; ++rank) {
        items.push_back({treemapTypeColor(static_cast<int>(rank)), label(rank), false});
    }
    if (otherBytes > 0) {
        items.push_back({treemapTypeColor(kTreemapNamedTypes),
                         QStringLiteral("other ") + sizeText(otherBytes), false});
    }
    if (merged) {
        items.push_back({treemapMergedColor(look), mergedText, true});
    }
    // An entry that does not fit stays out; a shorter one after it may still fit.
    std::vector<LegendItem> fitting;
    int x = 6;
    for (LegendItem& item : items) {
        const int need = widthOf(item.text);
        if (x + need <= room - 5) {
            x += need;
            fitting.push_back(std::move(item));
        }
    }
    return fitting;
}

QStringList TreemapWidget::legendTexts() const {
    QStringList texts;
    if (current()) {
        for (const LegendItem& item : legendItems(width(), style())) {
            texts.push_back(item.text);
        }
    }
    return texts;
}

void TreemapWidget::paintLegend(QPainter& painter, const QRect& area,
                                const TreemapStyle& look) const {
    const QFontMetrics metrics = fontMetrics();
    const int swatch = metrics.ascent() - 1;
    const int y = area.y() + (area.height() - swatch) / 2;
    int x = area.x() + 6;
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const LegendItem& item : legendItems(area.width(), look)) {
        // The same width formula as widthOf in legendItems, so items are placed exactly where the
        // fit was measured.
        const int need = swatch + 5 + metrics.horizontalAdvance(item.text) + 14;
        const QRect box(x, y, swatch, swatch);
        painter.fillRect(box, item.colour);
        if (item.hatch) {
            painter.save();
            painter.setClipRect(box);
            painter.setPen(item.colour.darker(125));
            for (int d = -swatch; d < swatch; d += 4) {
                painter.drawLine(box.left() + d, box.bottom(), box.left() + d + swatch, box.top());
            }
            painter.restore();
        }
        painter.setPen(item.colour.darker(140));
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(x + swatch + 5, area.y(), need, area.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, item.text);
        x += need;
    }
}

// ---- Points and tiles ------------------------------------------------------------------

std::uint32_t TreemapWidget::tileAt(const QPoint& pos) const {
    if (!current() || map_.image.isNull()) {
        return TreemapLayout::kNone;
    }
    const QRect canvas = canvasRect();
    if (!canvas.contains(pos) || canvas.width() <= 0 || canvas.height() <= 0) {
        return TreemapLayout::kNone;
    }
    // The image may still be of the size before a resize: it is drawn stretched.
    const double x = (pos.x() - canvas.x() + 0.5) * map_.image.width() / canvas.width();
    const double y = (pos.y() - canvas.y() + 0.5) * map_.image.height() / canvas.height();
    return map_.layout->tileAt(x, y);
}

QRectF TreemapWidget::tileRect(std::uint32_t tile) const {
    const QRect canvas = canvasRect();
    const TreemapRect& r = map_.layout->tiles[tile].rect;
    // The inverse of the mapping in tileAt: the tile's image rectangle scaled back onto the
    // canvas.
    const double sx = static_cast<double>(canvas.width()) / map_.image.width();
    const double sy = static_cast<double>(canvas.height()) / map_.image.height();
    return QRectF(canvas.x() + r.x * sx, canvas.y() + r.y * sy, r.w * sx, r.h * sy);
}

QPoint TreemapWidget::pointOf(std::int64_t id) const {
    if (!current()) {
        return {-1, -1};
    }
    // A linear search over the tiles; the first tile showing the entry wins, and (-1, -1) means
    // the entry has no tile.
    for (std::uint32_t i = 0; i < map_.layout->tiles.size(); ++i) {
        if (map_.tree->node(map_.layout->tiles[i].node).id == id) {
            return tileRect(i).center().toPoint();
        }
    }
    return {-1, -1};
}

std::int64_t TreemapWidget::entryAt(const QPoint& pos) const {
    const std::uint32_t tile = tileAt(pos);
    // 0 means no entry is under the point.
    return tile == TreemapLayout::kNone ? 0 : map_.tree->node(map_.layout->tiles[tile].node).id;
}

std::int64_t TreemapWidget::selectedId() const {
    return current() && selected_ != TreemapTree::kNone ? map_.tree->node(selected_).id : 0;
}

QString TreemapWidget::toolTipAt(const QPoint& pos) const {
    const std::uint32_t at = tileAt(pos);
    if (at == TreemapLayout::kNone) {
        return {};
    }
    const TreemapTile& tile = map_.layout->tiles[at];
    const TreemapTree& tree = *map_.tree;
    const TreemapTree::Node& node = tree.node(tile.node);
    const QLocale locale;
    // A file shown on its own is named by its own name.
    const QString path =
        fromBytes(tile.node == 0 && !node.isFolder() ? std::string(tree.name(0))
                                                     : tree.relativePath(tile.node));
    if (!node.isFolder()) {
        return path + QStringLiteral("\n") + sizeText(node.size);
    }
    const QRect canvas = canvasRect();
    const double x = (pos.x() - canvas.x() + 0.5) * map_.image.width() / canvas.width();
    const double y = (pos.y() - canvas.y() + 0.5) * map_.image.height() / canvas.height();
    const QString folder = path.isEmpty() ? QString() : path + QStringLiteral("/\n");
    const QString whole = sizeText(node.size) + QStringLiteral(" in ") +
                          locale.toString(static_cast<qlonglong>(node.files)) +
                          (node.files == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
    // Only the content area holds the merged entries; a point over a folder's header falls through
    // to the folder's totals.
    const bool inContent = tile.content.contains(x, y);
    if (inContent && tile.restCount > 0) {
        // The merged area, or a folder too small to show its entries.
        return folder + locale.toString(static_cast<qlonglong>(tile.restCount)) +
               (tile.restCount == 1 ? QStringLiteral(" entry") : QStringLiteral(" entries")) +
               QStringLiteral(" too small to draw: ") + sizeText(tile.restSize) +
               (path.isEmpty() ? QString() : QStringLiteral("\nThe folder: ") + whole);
    }
    // The shown folder itself, pointed at outside its merged area, gets no tooltip.
    if (path.isEmpty()) {
        return {};
    }
    return folder + whole;
}

// ---- Events ----------------------------------------------------------------------------

void TreemapWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    hover_ = TreemapLayout::kNone;
    // Only a shown map is laid out again; a map still being read is checked against the new size
    // in takeMap.
    if (tree_ && stage_ == Stage::Shown) {
        startLayout();
    }
}

void TreemapWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stage_ == Stage::Waiting) {
        startReading();
    }
}

void TreemapWidget::handlePress(QMouseEvent* event, bool doubleClick) {
    const QPoint pos = event->position().toPoint();
    const std::uint64_t request = request_;
    // The signal is sent first, and a receiver may show another folder straight away; a changed
    // request_ then means map_ no longer belongs to this press.
    emit pressed(ShiftState::fromMouseEvent(*event, doubleClick), pos);
    if (request != request_ || event->button() != Qt::LeftButton) {
        return; // the press showed another folder, or was not a left click
    }
    const std::uint32_t at = tileAt(pos);
    if (at == TreemapLayout::kNone) {
        return;
    }
    const std::uint32_t node = map_.layout->tiles[at].node;
    // The child of the shown folder that holds the node, which is the entry reported outward: a
    // file three levels deep is framed itself, but its top-level ancestor is what entrySelected
    // reports.
    const std::uint32_t top = map_.tree->topmost(node);
    if (!doubleClick) {
        // Clicking the root clears the selection.
        selected_ = node == 0 ? TreemapTree::kNone : node;
        update();
        if (top != TreemapTree::kNone) {
            emit entrySelected(map_.tree->node(top).id);
        }
        return;
    }
    // A double click opens the top-level ancestor, and only when that ancestor is a folder.
    if (top != TreemapTree::kNone && map_.tree->node(top).isFolder()) {
        emit folderOpened(map_.tree->node(top).id);
    }
}

void TreemapWidget::mousePressEvent(QMouseEvent* event) {
    handlePress(event, false);
}

void TreemapWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    handlePress(event, true);
}

void TreemapWidget::mouseMoveEvent(QMouseEvent* event) {
    const std::uint32_t at = tileAt(event->position().toPoint());
    // Repaints only when the pointer moves onto another tile, not on every move.
    if (at != hover_) {
        hover_ = at;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void TreemapWidget::leaveEvent(QEvent* event) {
    if (hover_ != TreemapLayout::kNone) {
        hover_ = TreemapLayout::kNone;
        update();
    }
    QWidget::leaveEvent(event);
}

bool TreemapWidget::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        const std::uint32_t at = tileAt(help->pos());
        if (text.isEmpty() || at == TreemapLayout::kNone) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // The tooltip is tied to the tile's rectangle, so Qt hides it once the pointer leaves
            // that tile.
            QToolTip::showText(help->globalPos(), plainToolTip(text), this,
                               tileRect(at).toAlignedRect());
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace tarnwick
