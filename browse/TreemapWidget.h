#pragma once

#include "browse/PieChart.h"
#include "browse/TreemapLayout.h"
#include "browse/TreemapTree.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

class Connection;
class SubtreeLoader;
struct TreemapStyle;

// The whole subtree of one entry as a treemap. Reading, layout and painting run on a thread
// of the widget's own with a read-only connection of its own; where the snapshot is locked
// against a second reader (the window's own scan holds it so), the subtree is read through
// the window's connection in short slices on this thread instead. A newer request drops an
// older one wherever it is. The widget itself only shows the finished image and maps points
// to tiles. Its threads are never waited for: dropped work stops at its next look at the
// request, and work still running when the widget goes is left to end on its own.
class TreemapWidget : public QWidget {
    Q_OBJECT

public:
    explicit TreemapWidget(QWidget* parent = nullptr);
    ~TreemapWidget() override;

    // The window's connection, only read, only on this thread, and only while it is
    // connected to the requested file; the widget never opens or closes it.
    void setConnection(Connection* connection) { connection_ = connection; }
    // Shows the subtree of entry id of the snapshot file database; the reading starts once
    // the widget is visible.
    void showFolder(const std::string& database, std::int64_t id);
    // Shows nothing and drops any request under way.
    void clear();

    // The entry asked for last; 0 when none.
    std::int64_t folderId() const { return folderId_; }
    // True from a request until its map is on screen (or has failed).
    bool isLoading() const;
    // The last subtree was read through the window's connection, in slices.
    bool readInSlices() const { return readInSlices_; }
    // The map on screen, for the current request; null while there is none.
    const TreemapTree* tree() const;
    const TreemapLayout* layout() const;
    // A text said in place of a map (a failure, an empty folder); empty otherwise.
    QString message() const { return message_; }
    // Where the map is drawn; the legend lies below it.
    QRect canvasRect() const;
    // The centre of the tile drawn for entry id, (-1, -1) when it has none.
    QPoint pointOf(std::int64_t id) const;
    // The id of the entry drawn at pos (a file, or a folder's frame or merged area); 0 for
    // none.
    std::int64_t entryAt(const QPoint& pos) const;
    // The tooltip's text for pos, plain (the tooltip shows it as such).
    QString toolTipAt(const QPoint& pos) const;
    // The legend's entries as drawn below the map, left to right.
    QStringList legendTexts() const;
    // The entry selected by a click; 0 for none.
    std::int64_t selectedId() const;

    // Off: always read through the window's connection in slices (for benchmarks).
    void setThreadedReading(bool on) { threaded_ = on; }

    QSize sizeHint() const override { return {480, 320}; }
    QSize minimumSizeHint() const override { return {120, 90}; }

signals:
    // Every mouse press, any button.
    void pressed(tarnwick::ShiftState state, QPoint pos);
    // A click selected a tile; childId is the shown folder's child that holds it.
    void entrySelected(std::int64_t childId);
    // A double-click asks to go down into folderId, the shown folder's child that holds the
    // tile.
    void folderOpened(std::int64_t folderId);
    // A map for the current request is on screen.
    void mapReady();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Reading covers laying out and painting too: the map is on screen once Shown.
    enum class Stage { Empty, Waiting, Reading, Shown, Failed };
    struct Map {
        std::shared_ptr<const TreemapTree> tree;
        std::shared_ptr<const TreemapLayout> layout;
        QImage image;
        std::uint64_t request = 0;
    };

    // Drops the request under way wherever it is; the last map stays as a backdrop.
    void dropRequest();
    void startReading();
    // Work shared with the widget's threads, which outlives the widget.
    struct Work;
    // Runs job on the widget's worker thread, after the jobs before it; the thread is never
    // joined.
    void runDetached(std::function<void()> job);
    void startSlices();
    void readSlice();
    void startLayout();
    // On a thread: lays out and paints tree for request, then hands the map to the widget.
    static void layOutAndPaint(const std::shared_ptr<Work>& work, std::uint64_t request,
                               std::shared_ptr<const TreemapTree> tree, QSize size,
                               const TreemapStyle& style);
    void takeMap(std::uint64_t request, Map map);
    void fail(std::uint64_t request, const QString& message);
    static void postFailure(const std::shared_ptr<Work>& work, std::uint64_t request,
                            const QString& message);
    TreemapStyle style() const;
    QSize canvasPixels() const;
    bool current() const { return map_.tree && map_.request == request_; }
    // The tile under a widget point, kNone when none.
    std::uint32_t tileAt(const QPoint& pos) const;
    QRectF tileRect(std::uint32_t tile) const; // in widget coordinates
    struct LegendItem {
        QColor colour;
        QString text;
        bool hatch = false;
    };
    // The entries that fit into room pixels.
    std::vector<LegendItem> legendItems(int room, const TreemapStyle& look) const;
    void paintLegend(QPainter& painter, const QRect& area, const TreemapStyle& look) const;
    void handlePress(QMouseEvent* event, bool doubleClick);

    Connection* connection_ = nullptr;
    std::string database_;
    std::int64_t folderId_ = 0;
    Stage stage_ = Stage::Empty;
    QString message_;
    bool threaded_ = true;
    bool readInSlices_ = false;

    std::uint64_t request_ = 0;
    std::shared_ptr<Work> work_;
    std::shared_ptr<const TreemapTree> tree_; // read for the current request
    bool layoutRunning_ = false;
    bool layoutAgain_ = false;
    Map map_;
    QImage backdrop_; // the last map, dimmed under a newer one being made
    std::uint32_t hover_ = TreemapLayout::kNone;
    std::uint32_t selected_ = TreemapTree::kNone; // a node of map_.tree

    std::unique_ptr<SubtreeLoader> sliced_;
    QTimer sliceTimer_;
    QElapsedTimer sinceSlice_;
    QElapsedTimer waiting_;
    QTimer waitingTimer_;
};

} // namespace tarnwick
