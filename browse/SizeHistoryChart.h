#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace tarnwick {

// A small chart of one entry's size in each snapshot: x the scan time, y the size, one
// point per snapshot, the open snapshot filled, the compared one ringed, a snapshot whose
// scan did not go to its end hollow. A press of the
// left button on a point reports its index.
class SizeHistoryChart : public QWidget {
    Q_OBJECT
public:
    struct Point {
        std::int64_t seconds = 0; // scan time on the local clock
        std::int64_t size = 0;
        QString label; // the snapshot's name
        bool open = false;
        bool compared = false;
        bool incomplete = false; // drawn hollow: its figure may be short
    };

    explicit SizeHistoryChart(QWidget* parent = nullptr);

    // Points in any order; they are joined in the order of their times.
    void setPoints(std::vector<Point> points);
    const std::vector<Point>& points() const { return points_; }
    // Rings point index as the compared one (-1: none).
    void setCompared(int index);
    // The sizes are sizes on disk: the title says so.
    void setOnDisk(bool on);
    // Shown in place of the points while there are none.
    void setMessage(const QString& message);
    QString message() const { return message_; }

    // Where point i is drawn, in the widget's coordinates.
    QPointF position(int i) const;
    // The point drawn within reach of pos, or -1.
    int pointAt(const QPoint& pos) const;
    // The tooltip of point index: its snapshot's name and the size.
    QString toolTipOf(int index) const;

    QSize sizeHint() const override { return {240, 160}; }
    QSize minimumSizeHint() const override { return {120, 90}; }

signals:
    void pointClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QRectF plotArea() const;

    std::vector<Point> points_;
    std::int64_t minSeconds_ = 0;
    std::int64_t maxSeconds_ = 0;
    std::int64_t maxSize_ = 0;
    QString message_;
    bool onDisk_ = false;
};

} // namespace tarnwick
