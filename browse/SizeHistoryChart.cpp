/*
 * A chart of one size per snapshot against scan time. setPoints caches the time range and the
 * largest size, which plotArea and position read to map each point into widget coordinates.
 * paintEvent draws the title, the axes, the top size and the dates, then a line through the points
 * in time order and a dot for each. pointAt hit-tests against the same positions, so presses emit
 * pointClicked and moves show toolTipOf's text for exactly the dots drawn. Each setter schedules a
 * repaint.
 */
#include "browse/SizeHistoryChart.h"

#include "browse/Formats.h"
#include "browse/PieChart.h"
#include "platform/LocalTime.h"
#include "platform/TextFormat.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <numeric>

namespace tarnwick {

namespace {

// pointAt compares squared distances, so a press hits a dot within 8 pixels of its centre (64
// squared).
constexpr double kReach = 8.0;
const QColor kPoint(68, 102, 163);
const QColor kOpen(243, 156, 53);
const QColor kCompared(29, 123, 99);

// Keeps the first ten characters of the local clock text for the axis labels.
QString dateOf(std::int64_t seconds) {
    return QString::fromStdString(localClockText(seconds)).left(10);
}

} // namespace

SizeHistoryChart::SizeHistoryChart(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

// An empty vector leaves the range and maxSize_ at 0. maxSize_ starts at 0, so only positive sizes
// raise it.
void SizeHistoryChart::setPoints(std::vector<Point> points) {
    points_ = std::move(points);
    minSeconds_ = maxSeconds_ = 0;
    maxSize_ = 0;
    if (!points_.empty()) {
        auto [lo, hi] =
            std::minmax_element(points_.begin(), points_.end(), [](const Point& a, const Point& b) {
                return a.seconds < b.seconds;
            });
        minSeconds_ = lo->seconds;
        maxSeconds_ = hi->seconds;
        for (const Point& p : points_) {
            maxSize_ = std::max(maxSize_, p.size);
        }
    }
    update();
}

// Any index outside the points, -1 included, clears every ring.
void SizeHistoryChart::setCompared(int index) {
    for (int i = 0; i < static_cast<int>(points_.size()); ++i) {
        points_[static_cast<std::size_t>(i)].compared = i == index;
    }
    update();
}

void SizeHistoryChart::setMessage(const QString& message) {
    message_ = message;
    update();
}

// The left margin fits the top size's label plus 10 pixels; top and bottom each leave a text line
// plus 8 for the title and the dates. Width and height never drop below 1.
QRectF SizeHistoryChart::plotArea() const {
    const QFontMetrics metrics = fontMetrics();
    const double left =
        metrics.horizontalAdvance(QString::fromStdString(humanSize(maxSize_))) + 10.0;
    const double top = metrics.height() + 8.0;
    const double bottom = metrics.height() + 8.0;
    return QRectF(left, top, std::max(1.0, width() - left - 14.0),
                  std::max(1.0, height() - top - bottom));
}

QPointF SizeHistoryChart::position(int i) const {
    const Point& p = points_[static_cast<std::size_t>(i)];
    const QRectF area = plotArea();
    // The dots keep clear of the axis and the edge.
    const QRectF span =
        area.adjusted(std::min(12.0, area.width() / 4), 0, -std::min(10.0, area.width() / 4), 0);
    double x = span.center().x();
    // With one point, or all at one time, the dots sit at the centre instead of dividing by zero.
    if (maxSeconds_ > minSeconds_) {
        x = span.left() + span.width() * static_cast<double>(p.seconds - minSeconds_) /
                              static_cast<double>(maxSeconds_ - minSeconds_);
    }
    // The scale reaches 1.1 times the largest size, so the highest dot stays below the top: with
    // maxSize_ 1000 and a 110-pixel area it lands 100 pixels up. A zero maximum uses 1 to avoid
    // dividing by zero; negative sizes sit on the axis.
    const double top = maxSize_ > 0 ? static_cast<double>(maxSize_) * 1.1 : 1.0;
    const double y = area.bottom() -
                     area.height() * static_cast<double>(std::max<std::int64_t>(0, p.size)) / top;
    return {x, y};
}

int SizeHistoryChart::pointAt(const QPoint& pos) const {
    int best = -1;
    double bestDistance = kReach * kReach;
    for (int i = 0; i < static_cast<int>(points_.size()); ++i) {
        const QPointF d = position(i) - QPointF(pos);
        const double distance = d.x() * d.x() + d.y() * d.y();
        // With <=, the later of two equally near points wins.
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

void SizeHistoryChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (hasFocus()) {
        paintFocusFrame(painter, *this);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    painter.setPen(pal.color(QPalette::Text));
    const QFontMetrics metrics = fontMetrics();
    painter.drawText(QRectF(0, 2, width(), metrics.height() + 2), Qt::AlignHCenter,
                     onDisk_ ? QStringLiteral("Size on disk in each snapshot")
                             : QStringLiteral("Size in each snapshot"));
    if (points_.empty()) {
        painter.setPen(pal.color(QPalette::PlaceholderText));
        painter.drawText(rect().adjusted(8, metrics.height() + 8, -8, -8),
                         Qt::AlignCenter | Qt::TextWordWrap, message_);
        return;
    }
    const QRectF area = plotArea();
    QColor axis = pal.color(QPalette::Text);
    axis.setAlpha(110);
    painter.setPen(QPen(axis, 1));
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.bottomLeft(), area.topLeft());
    painter.setPen(pal.color(QPalette::Text));
    const double top = maxSize_ > 0 ? static_cast<double>(maxSize_) * 1.1 : 1.0;
    // The same scale as position, so the top label and the dashed line meet the highest dot.
    const double yMax = area.bottom() - area.height() * static_cast<double>(maxSize_) / top;
    const QString maxText = QString::fromStdString(humanSize(maxSize_));
    painter.drawText(QRectF(0, yMax - metrics.height() / 2.0, area.left() - 6, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, maxText);
    painter.drawText(
        QRectF(0, area.bottom() - metrics.height() / 2.0, area.left() - 6, metrics.height()),
        Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));
    QColor grid = axis;
    grid.setAlpha(40);
    painter.setPen(QPen(grid, 1, Qt::DashLine));
    painter.drawLine(QPointF(area.left(), yMax), QPointF(area.right(), yMax));
    painter.setPen(pal.color(QPalette::Text));
    const QRectF dates(area.left() - 30, area.bottom() + 4, area.width() + 44, metrics.height());
    painter.drawText(dates, Qt::AlignLeft | Qt::AlignTop, dateOf(minSeconds_));
    // Whole days since the epoch: when both times fall on one day, only one date is written.
    if (maxSeconds_ / 86400 != minSeconds_ / 86400) {
        painter.drawText(dates, Qt::AlignRight | Qt::AlignTop, dateOf(maxSeconds_));
    }

    // The indices are sorted by time, while points_ keeps its order for the indices that signals
    // and tooltips use. stable_sort keeps equal times in the given order, and later dots are
    // painted over earlier ones.
    std::vector<int> byTime(points_.size());
    std::iota(byTime.begin(), byTime.end(), 0);
    std::stable_sort(byTime.begin(), byTime.end(), [&](int a, int b) {
        return points_[static_cast<std::size_t>(a)].seconds <
               points_[static_cast<std::size_t>(b)].seconds;
    });
    QPainterPath line;
    for (std::size_t k = 0; k < byTime.size(); ++k) {
        k == 0 ? line.moveTo(position(byTime[k])) : line.lineTo(position(byTime[k]));
    }
    painter.setPen(QPen(kPoint, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);
    for (int i : byTime) {
        const Point& p = points_[static_cast<std::size_t>(i)];
        const QPointF at = position(i);
        // Incomplete points are hollow: a coloured outline round the base colour. Complete ones
        // are filled, with a base-coloured outline. Open points get radius 5.5 instead of 3.5, and
        // the compared ring at 7.5 lies outside both.
        if (p.incomplete) {
            painter.setPen(QPen(p.open ? kOpen : kPoint, 1.5));
            painter.setBrush(pal.color(QPalette::Base));
        } else {
            painter.setPen(QPen(pal.color(QPalette::Base), 1));
            painter.setBrush(p.open ? kOpen : kPoint);
        }
        painter.drawEllipse(at, p.open ? 5.5 : 3.5, p.open ? 5.5 : 3.5);
        if (p.compared) {
            painter.setPen(QPen(kCompared, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(at, 7.5, 7.5);
        }
    }
}

void SizeHistoryChart::mousePressEvent(QMouseEvent* event) {
    // Any other button counts as a miss.
    const int index = event->button() == Qt::LeftButton ? pointAt(event->position().toPoint()) : -1;
    if (index < 0) {
        event->ignore(); // presses beside the points go on, as on the page's surface
        return;
    }
    emit pointClicked(index);
}

void SizeHistoryChart::setOnDisk(bool on) {
    // Repaints only when the setting changes.
    if (on != onDisk_) {
        onDisk_ = on;
        update();
    }
}

QString SizeHistoryChart::toolTipOf(int index) const {
    // pointAt's -1, or any stale index, gives an empty tooltip.
    if (index < 0 || index >= static_cast<int>(points_.size())) {
        return {};
    }
    const Point& p = points_[static_cast<std::size_t>(index)];
    return plainToolTip(p.label + QStringLiteral("\n") + QString::fromStdString(humanSize(p.size)) +
                        (onDisk_ ? QStringLiteral(" on disk") : QString()) +
                        (p.open ? QStringLiteral(" (open)") : QString()) +
                        (p.incomplete ? QStringLiteral(" (incomplete)") : QString()));
}

void SizeHistoryChart::mouseMoveEvent(QMouseEvent* event) {
    const int index = pointAt(event->position().toPoint());
    // Leaving the dots hides the tooltip, rather than leaving the last one on screen.
    if (index < 0) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(event->globalPosition().toPoint(), toolTipOf(index), this);
}

} // namespace tarnwick
