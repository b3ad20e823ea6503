/*
 * Geometry for a tilted pie, with angles in degrees running clockwise from 12 o'clock. SliceAngles
 * keeps the cumulative boundary angles of all slices, and the other functions share them. Disc is
 * the top ellipse with a wall of height depth below it; only the front range, from kFrontFrom to
 * kFrontTo, shows that wall. The free functions hit-test points, build QPainterPath outlines for
 * faces, walls and silhouette, merge thin slices into wedges, and place non-overlapping
 * leader-line labels. They hold no state.
 */
#include "browse/PieGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace tarnwick::pie {

namespace {

constexpr double kFullTurn = 360.0;

bool hasValue(double v) {
    // Zero, negative, infinite and NaN values take no area.
    return std::isfinite(v) && v > 0;
}

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// QPainterPath counts counter-clockwise from 3 o'clock; ours runs clockwise from 12.
double qtAngle(double angle) {
    // 0° (12 o'clock) maps to Qt's 90°, and 90° (3 o'clock) maps to Qt's 0°.
    return 90.0 - angle;
}

// Whether the rectangle reaches into the ellipse of radii rx, ry around c.
bool touchesEllipse(const QRectF& r, const QPointF& c, double rx, double ry) {
    const double x0 = (r.left() - c.x()) / rx;
    const double x1 = (r.right() - c.x()) / rx;
    const double y0 = (r.top() - c.y()) / ry;
    const double y1 = (r.bottom() - c.y()) / ry;
    // After scaling so the ellipse becomes the unit circle, this is the rectangle's point nearest
    // the centre. The rectangle touches the ellipse only if that point lies strictly inside.
    const double nx = std::clamp(0.0, x0, x1);
    const double ny = std::clamp(0.0, y0, y1);
    return nx * nx + ny * ny < 1.0;
}

} // namespace

void SliceAngles::assign(const std::vector<double>& values) {
    // Capped so that count and the n + 1 boundaries still fit an int.
    const size_t n = std::min(values.size(), static_cast<size_t>(INT_MAX - 1));
    // Boundary i is where slice i starts, and boundary i + 1 is where it ends; boundary 0 is
    // always 0.
    cumulative_.assign(n + 1, 0.0);
    positiveCount_ = 0;

    double largest = 0;
    for (size_t i = 0; i < n; ++i)
        if (hasValue(values[i]))
            largest = std::max(largest, values[i]);
    // With no positive value, every boundary stays 0 and positiveCount_ stays 0.
    if (largest <= 0)
        return;

    // Scaling by the largest value keeps the sum finite even near the limit of a double.
    double total = 0;
    for (size_t i = 0; i < n; ++i)
        if (hasValue(values[i]))
            total += values[i] / largest;

    double running = 0;
    for (size_t i = 0; i < n; ++i) {
        if (hasValue(values[i]))
            running += values[i] / largest;
        // min stops rounding from overshooting 360. Values 3, 0, 1 give largest 3, a total of 4/3,
        // boundaries 0, 270, 270, 360 and positiveCount_ 2.
        cumulative_[i + 1] = std::min(kFullTurn, running / total * kFullTurn);
        if (cumulative_[i + 1] > cumulative_[i])
            ++positiveCount_;
    }
}

void SliceAngles::clear() {
    cumulative_.clear();
    positiveCount_ = 0;
}

int SliceAngles::indexAt(double angle) const {
    if (!hasArea() || !std::isfinite(angle))
        return -1;
    // Wraps into [0, 360): -90 becomes 270. The next check catches a result that rounds to 360.
    angle = std::fmod(angle, kFullTurn);
    if (angle < 0)
        angle += kFullTurn;
    if (angle >= kFullTurn)
        angle = 0;
    // The last boundary not past the angle: equal boundaries (zero spans) are stepped over.
    const auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), angle);
    const int i = static_cast<int>(it - cumulative_.begin()) - 1;
    return std::clamp(i, 0, count() - 1);
}

bool Disc::contains(const QPointF& p) const {
    // Tests only the top ellipse, so a point on the wall counts as outside.
    if (!isValid())
        return false;
    const double u = (p.x() - center.x()) / rx;
    const double v = (p.y() - center.y()) / ry;
    return u * u + v * v <= 1.0;
}

double Disc::angleAt(const QPointF& p) const {
    if (!isValid())
        return 0;
    // Undo the tilt first, so the angle is the one the slice was drawn with.
    const double u = (p.x() - center.x()) / rx;
    const double v = (p.y() - center.y()) / ry;
    // At 12 o'clock u = 0 and v = -1, giving 0°. At 3 o'clock u = 1 and v = 0, giving 90°.
    double a = std::atan2(u, -v) * 180.0 / std::numbers::pi;
    if (a < 0)
        a += kFullTurn;
    return a >= kFullTurn ? 0 : a;
}

QPointF Disc::pointAt(double angle, double radiusFraction) const {
    // The inverse of angleAt: angle 90 with fraction 1 gives (center.x + rx, center.y).
    const double a = radians(angle);
    return {center.x() + radiusFraction * rx * std::sin(a),
            center.y() - radiusFraction * ry * std::cos(a)};
}

bool Disc::intersects(const QRectF& r) const {
    if (!isValid())
        return false;
    // The rectangle spanning the wall, between the top ellipse's centre and the bottom ellipse's
    // centre.
    const QRectF wall(center.x() - rx, center.y(), 2 * rx, depth);
    return touchesEllipse(r, center, rx, ry) ||
           touchesEllipse(r, center + QPointF(0, depth), rx, ry) || r.intersects(wall);
}

Disc fitDisc(const QRectF& area) {
    Disc d;
    if (!area.isValid())
        return d;
    // The full shape is 2·ry + depth tall, that is rx·(2·kTilt + kDepthRatio). rx is the largest
    // value that fits both the width and the height.
    const double rx = std::min(area.width() / 2, area.height() / (2 * kTilt + kDepthRatio));
    // The negated test also rejects NaN.
    if (!(rx >= 1))
        return d;
    d.rx = rx;
    d.ry = rx * kTilt;
    d.depth = rx * kDepthRatio;
    // Shifted up by half the depth, so the top and the wall together are centred in the area.
    d.center = QPointF(area.center().x(), area.center().y() - d.depth / 2);
    return d;
}

int sliceAt(const SliceAngles& angles, const Disc& disc, const QPointF& p) {
    if (!disc.contains(p))
        return -1;
    return angles.indexAt(disc.angleAt(p));
}

std::optional<QPoint> slicePixel(const SliceAngles& angles, const Disc& disc, int i) {
    if (i < 0 || i >= angles.count() || angles.span(i) <= 0 || !disc.isValid())
        return std::nullopt;
    // Thin slices are widest near the rim; try there too before giving up.
    for (const double fraction : {0.62, 0.8, 0.93, 0.45}) {
        const QPoint base = disc.pointAt(angles.middle(i), fraction).toPoint();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const QPoint p = base + QPoint(dx, dy);
                if (sliceAt(angles, disc, p) == i)
                    return p;
            }
    }
    return std::nullopt;
}

QPainterPath wedgePath(const Disc& disc, double start, double span) {
    QPainterPath path(disc.center);
    // The arc starts at the start angle, runs clockwise (a negative span in Qt), and closes back
    // to the centre.
    path.arcTo(disc.topRect(), qtAngle(start), -span);
    path.closeSubpath();
    return path;
}

QPainterPath wallPath(const Disc& disc, double from, double to) {
    // Both sides run between arc ends Qt computes the same way for top and bottom, so walls
    // that meet share their edge exactly and no hairline gap opens between them.
    QPainterPath path;
    path.arcMoveTo(disc.topRect(), qtAngle(from));
    path.arcTo(disc.topRect(), qtAngle(from), -(to - from));
    // Returns along the bottom ellipse the opposite way, closing the band.
    path.arcTo(disc.bottomRect(), qtAngle(to), to - from);
    path.closeSubpath();
    return path;
}

QPainterPath silhouettePath(const Disc& disc) {
    // Traces the back rim of the top from kFrontTo round to kFrontFrom, then down the side, then
    // along the front of the bottom ellipse; closing the path climbs the other side.
    QPainterPath path(disc.pointAt(kFrontTo, 1.0));
    path.arcTo(disc.topRect(), qtAngle(kFrontTo), -(kFullTurn - kFrontTo + kFrontFrom));
    path.lineTo(disc.pointAt(kFrontFrom, 1.0) + QPointF(0, disc.depth));
    path.arcTo(disc.bottomRect(), qtAngle(kFrontFrom), -(kFrontTo - kFrontFrom));
    path.closeSubpath();
    return path;
}

std::vector<Wedge> drawnWedges(const SliceAngles& angles, double thinBelow) {
    std::vector<Wedge> wedges;
    bool inRun = false;
    // A slice of at least thinBelow gets its own wedge and ends any run. A thinner slice extends
    // the open run or starts one. A zero span joins an open run and is otherwise dropped. With
    // thinBelow 0.25, spans 0.1, 0.1, 0, 2 give wedge {0..2, span 0.2} and wedge {3}.
    for (int i = 0; i < angles.count(); ++i) {
        const double span = angles.span(i);
        if (span <= 0) {
            if (inRun)
                wedges.back().last = i;
            continue;
        }
        if (span >= thinBelow) {
            wedges.push_back({angles.start(i), span, i, i});
            inRun = false;
        } else if (inRun) {
            wedges.back().span = angles.end(i) - wedges.back().start;
            wedges.back().last = i;
        } else {
            wedges.push_back({angles.start(i), span, i, i});
            inRun = true;
        }
    }
    return wedges;
}

int wedgeAt(const std::vector<Wedge>& wedges, double angle) {
    // Finds the last wedge starting at or before the angle. An angle before the first wedge maps
    // to wedge 0.
    const auto after = std::upper_bound(wedges.begin(), wedges.end(), angle,
                                        [](double a, const Wedge& w) { return a < w.start; });
    return std::max(0, static_cast<int>(after - wedges.begin()) - 1);
}

std::vector<int> markCandidates(const SliceAngles& angles, double minSpan, int maxCount) {
    std::vector<int> picked;
    // Without any area there is no place to point a mark at.
    if (maxCount <= 0 || !angles.hasArea())
        return picked;
    for (int i = 0; i < angles.count(); ++i)
        if (angles.span(i) >= minSpan)
            picked.push_back(i);
    const auto wider = [&](int a, int b) {
        return angles.span(a) != angles.span(b) ? angles.span(a) > angles.span(b) : a < b;
    };
    const size_t keep = std::min(picked.size(), static_cast<size_t>(maxCount));
    // Only the kept prefix is sorted, so the result is the widest slices, widest first, with ties
    // going to the lower index.
    std::partial_sort(picked.begin(), picked.begin() + static_cast<std::ptrdiff_t>(keep),
                      picked.end(), wider);
    picked.resize(keep);
    return picked;
}

std::vector<Mark> placeMarks(const SliceAngles& angles, const Disc& disc, const QRectF& bounds,
                             const std::vector<int>& candidates,
                             const std::vector<QSizeF>& textSizes, double minTextWidth) {
    std::vector<Mark> marks;
    if (!disc.isValid() || !angles.hasArea())
        return marks;
    // The leader reaches 12% of rx past the rim, kept between 8 and 18: rx 100 gives 12.
    const double reach = std::clamp(disc.rx * 0.12, 8.0, 18.0);
    constexpr double run = 8.0;
    constexpr double textGap = 3.0;
    constexpr double spacing = 2.0;

    const size_t n = std::min(candidates.size(), textSizes.size());
    // Greedy in candidate order: a mark that would overlap one already accepted is dropped.
    for (size_t k = 0; k < n; ++k) {
        const int i = candidates[k];
        if (i < 0 || i >= angles.count())
            continue;
        const QSizeF text = textSizes[k];
        if (text.width() <= 0 || text.height() <= 0)
            continue;

        Mark m;
        m.slice = i;
        const double mid = angles.middle(i);
        const double along = std::sin(radians(mid));
        const double up = std::cos(radians(mid));
        // Slices whose middle lies between 0° and 180° are labelled on the right.
        m.rightSide = along >= 0;
        m.anchor = disc.pointAt(mid, 1.0);
        // Front marks drop by the wall's height so their text clears it.
        m.elbow =
            disc.pointAt(mid, 1.0 + reach / disc.rx) + QPointF(0, disc.depth * std::max(0.0, -up));
        m.lineEnd = m.elbow + QPointF(m.rightSide ? run : -run, 0);

        const double room = m.rightSide ? bounds.right() - (m.lineEnd.x() + textGap)
                                        : (m.lineEnd.x() - textGap) - bounds.left();
        const double width = std::min(text.width(), room);
        // The text may be cut to the room available, but not below minTextWidth, or below its own
        // width if that is smaller.
        if (width < std::min(minTextWidth, text.width()))
            continue;
        const double left = m.rightSide ? m.lineEnd.x() + textGap : m.lineEnd.x() - textGap - width;
        m.textRect = QRectF(left, m.elbow.y() - text.height() / 2, width, text.height());

        // A label must lie wholly inside bounds and must not touch the disc's top, bottom or wall.
        if (!bounds.contains(m.textRect) || disc.intersects(m.textRect))
            continue;
        // A 2-pixel margin keeps accepted labels from touching each other.
        const QRectF padded = m.textRect.adjusted(-spacing, -spacing, spacing, spacing);
        const bool overlaps = std::any_of(marks.begin(), marks.end(), [&](const Mark& other) {
            return other.textRect.intersects(padded);
        });
        if (!overlaps)
            marks.push_back(m);
    }
    return marks;
}

} // namespace tarnwick::pie
