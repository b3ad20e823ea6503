#pragma once

#include <QPainterPath>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

// The pie's arithmetic, kept apart from the widget so it can be checked without a window.
// Angles are degrees, clockwise from 12 o'clock, in [0, 360].
namespace tarnwick::pie {

// Where each slice starts and ends, from the values in record order.
class SliceAngles {
public:
    // Values that are not positive finite numbers get no area but keep their index.
    void assign(const std::vector<double>& values);
    void clear();

    int count() const { return static_cast<int>(cumulative_.empty() ? 0 : cumulative_.size() - 1); }
    bool hasArea() const { return positiveCount_ > 0; }
    int positiveCount() const { return positiveCount_; }
    double start(int i) const { return cumulative_[static_cast<size_t>(i)]; }
    double end(int i) const { return cumulative_[static_cast<size_t>(i) + 1]; }
    double span(int i) const { return end(i) - start(i); }
    double middle(int i) const { return (start(i) + end(i)) / 2; }

    // The slice whose span holds the angle; -1 when nothing has area. O(log n).
    int indexAt(double angle) const;

private:
    std::vector<double> cumulative_; // count() + 1 entries, the last one 360 when hasArea()
    int positiveCount_ = 0;
};

// The top face's proportions: a circle seen from 45 degrees above (the chart's elevation of
// 315 degrees), without perspective: the ellipse's height is its width times sin 45.
inline constexpr double kTilt = 0.70710678118654752; // ellipse height / width
inline constexpr double kDepthRatio = 0.13;          // side wall height / horizontal radius

// The tilted disc: the top face is an ellipse, the side wall hangs `depth` below it.
struct Disc {
    QPointF center;
    double rx = 0;
    double ry = 0;
    double depth = 0;

    bool isValid() const { return rx >= 1 && ry >= 1; }
    QRectF topRect() const { return {center.x() - rx, center.y() - ry, 2 * rx, 2 * ry}; }
    QRectF bottomRect() const { return topRect().translated(0, depth); }
    QRectF bounds() const { return topRect().united(bottomRect()); }

    // True when the point lies on the top face.
    bool contains(const QPointF& p) const;
    // The pie angle of the point seen on the top face (the disc's own angle, not the screen's).
    double angleAt(const QPointF& p) const;
    // The point of the top face at the angle and a fraction of the radius (1 = the rim).
    QPointF pointAt(double angle, double radiusFraction) const;
    // True when the rectangle touches the top face, the side wall or the bottom.
    bool intersects(const QRectF& r) const;
};

// The largest disc, wall included, that fits centred in the area.
Disc fitDisc(const QRectF& area);

// The slice under a point of the top face; -1 off the face or on no slice.
int sliceAt(const SliceAngles& angles, const Disc& disc, const QPointF& p);

// A whole pixel that sliceAt maps to slice i, for pointing at it; none when no pixel of the
// top face falls in the slice (no area, or thinner than a pixel).
std::optional<QPoint> slicePixel(const SliceAngles& angles, const Disc& disc, int i);

// The side wall is seen on the front half of the rim only.
inline constexpr double kFrontFrom = 90.0;
inline constexpr double kFrontTo = 270.0;

// The outlines the painter fills. They follow pointAt's angles to within a fifth of a pixel,
// so what is drawn is what is hit.
QPainterPath wedgePath(const Disc& disc, double start, double span);
// The side wall under the rim between two angles, both within the front half.
QPainterPath wallPath(const Disc& disc, double from, double to);
// The outline of the whole disc as seen: the top face's back half and the wall's front.
QPainterPath silhouettePath(const Disc& disc);

// One filled wedge: a slice of its own, or a run of consecutive slices each too thin to see,
// drawn together so the count stays bounded whatever the number of slices.
struct Wedge {
    double start = 0;
    double span = 0;
    int first = 0; // slices first..last, zero spans included
    int last = 0;
};
std::vector<Wedge> drawnWedges(const SliceAngles& angles, double thinBelow = 0.25);
// The wedge covering the angle; wedges must be non-empty and in order.
int wedgeAt(const std::vector<Wedge>& wedges, double angle);

// The slices worth a mark, widest first, at most maxCount: those of at least minSpan degrees.
// With minSpan 0 that is every slice, those of value 0 last; none when no slice has area.
std::vector<int> markCandidates(const SliceAngles& angles, double minSpan, int maxCount);

// A label beside a slice: a connector from the rim to an elbow, then a short run to the text.
struct Mark {
    int slice = -1;
    QPointF anchor;  // on the rim
    QPointF elbow;   // just outside the disc
    QPointF lineEnd; // end of the horizontal run, where the text begins
    QRectF textRect;
    bool rightSide = true; // text on the right of the line, left-aligned
};

// Places marks for the candidates in order, skipping any whose text would overlap one already
// placed, the disc, or leave `bounds`. A slice without area is marked where it would begin.
// textSizes[k] is the full text size of candidates[k]; a text is narrowed to the room left, but
// never below minTextWidth.
std::vector<Mark> placeMarks(const SliceAngles& angles, const Disc& disc, const QRectF& bounds,
                             const std::vector<int>& candidates,
                             const std::vector<QSizeF>& textSizes, double minTextWidth = 24.0);

} // namespace tarnwick::pie
