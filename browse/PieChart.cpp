/*
 * Draws a tilted 3-D pie widget with a title, a legend on the right and leader-line labels beside
 * the disc, and reports mouse presses, including which slice was hit. setSlices turns values into
 * cumulative angles, merges runs of slices thinner than a quarter degree into single drawn wedges,
 * and gives each wedge a colour. A change to data, title, size, font, palette, style or locale
 * goes through invalidate, which drops both the cached Layout and the cached pixmap. layout()
 * rebuilds on first use, so hit tests and painting use the same geometry. paintEvent redraws into
 * a pixmap only when that pixmap is stale, and otherwise copies it.
 */
#include "browse/PieChart.h"

#include "browse/Saturate.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr double kMargin = 6.0;
constexpr double kLegendPad = 6.0;
constexpr double kLegendGap = 6.0;
constexpr double kLegendShare = 0.34; // of the width, at most
// Bodies narrower than this get no legend at all, and the disc keeps the full width.
constexpr double kMinLegendBody = 260.0;
constexpr double kThinWedge = 0.25;    // degrees; thinner slices are drawn in groups
constexpr double kSeparatorSpan = 1.5; // degrees; edges of wider wedges get a light line
// At most this many of the widest slices are tried for a label beside the disc.
constexpr int kMaxMarks = 24;
// Wider labels are cut to this many pixels and elided when drawn.
constexpr double kMaxMarkWidth = 220.0;

// The colour is taken by value, so the caller's colour keeps its alpha.
QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

// A run of slivers shows what the eye would see of them: their colours mixed by area.
QColor wedgeColor(const pie::SliceAngles& angles, const pie::Wedge& w) {
    const auto& colors = PieChart::palette();
    // A one-slice wedge uses its slice's palette colour. A run averages each channel weighted by
    // span: spans of 0.2° and 0.1° give two thirds of the first colour and one third of the
    // second.
    if (w.first == w.last)
        return colors[static_cast<size_t>(w.first) % colors.size()];
    double r = 0, g = 0, b = 0, total = 0;
    for (int i = w.first; i <= w.last; ++i) {
        const double span = angles.span(i);
        const QColor& c = colors[static_cast<size_t>(i) % colors.size()];
        r += span * c.red();
        g += span * c.green();
        b += span * c.blue();
        total += span;
    }
    // Guards against dividing by zero if no slice in the run has a positive span.
    if (total <= 0)
        return colors[static_cast<size_t>(w.first) % colors.size()];
    return QColor(static_cast<int>(std::lround(r / total)),
                  static_cast<int>(std::lround(g / total)),
                  static_cast<int>(std::lround(b / total)));
}

// The swatch is 80% of the ascent, rounded to whole pixels. buildLayout measures with it and
// paintLegend draws with it, so the two widths agree.
double legendSquare(const QFontMetricsF& fm) {
    return std::round(fm.ascent() * 0.8);
}

// Group separators are switched on even where the widget's locale omits them, so 12345 shows as
// "12,345" under an English locale.
QString moreText(const QLocale& base, int count) {
    QLocale locale = base;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return PieChart::tr("\u2026 %1 more").arg(locale.toString(count));
}

} // namespace

bool ShiftState::rightAlone() const {
    return right && !left && !middle && !shift && !alt && !ctrl && !doubleClick;
}

// doubleClick comes from the caller, because one handler serves both single and double presses.
ShiftState ShiftState::fromMouseEvent(const QMouseEvent& event, bool doubleClick) {
    const Qt::KeyboardModifiers mods = event.modifiers();
    Qt::MouseButtons buttons = event.buttons();
    // The button being pressed is held, even where a platform reports it late.
    if (event.type() == QEvent::MouseButtonPress || event.type() == QEvent::MouseButtonDblClick)
        buttons |= event.button();
    ShiftState s;
    s.shift = mods.testFlag(Qt::ShiftModifier);
    s.alt = mods.testFlag(Qt::AltModifier);
    s.ctrl = mods.testFlag(Qt::ControlModifier);
    s.left = buttons.testFlag(Qt::LeftButton);
    s.right = buttons.testFlag(Qt::RightButton);
    s.middle = buttons.testFlag(Qt::MiddleButton);
    s.doubleClick = doubleClick;
    return s;
}

PieChart::PieChart(QWidget* parent) : QWidget(parent), title_(QStringLiteral("TDBChart")) {
    // The right button belongs to the window's "go back": no menu here, and none from a parent.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // paintEvent always covers the whole widget with a pixmap pre-filled in the Base colour, so Qt
    // need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The twelve colours are built once, on the first call. Slice i uses colour i % 12, so slices 0
// and 12 share a colour.
const std::array<QColor, 12>& PieChart::palette() {
    static const std::array<QColor, 12> colors = {
        QColor(0x44, 0x66, 0xA3), QColor(0xF3, 0x9C, 0x35), QColor(0xF1, 0x4C, 0x14),
        QColor(0x4E, 0x97, 0xA8), QColor(0x2B, 0x40, 0x6B), QColor(0x1D, 0x7B, 0x63),
        QColor(0xB3, 0x08, 0x0E), QColor(0xF2, 0xC0, 0x5D), QColor(0x5D, 0xB7, 0x9E),
        QColor(0x70, 0x70, 0x70), QColor(0xF3, 0xEA, 0x8D), QColor(0xB4, 0xB4, 0xB4)};
    return colors;
}

void paintFocusFrame(QPainter& painter, const QWidget& widget) {
    QStyleOptionFocusRect option;
    option.initFrom(&widget);
    // The frame is inset one pixel from the widget's edge.
    option.rect = widget.rect().adjusted(1, 1, -1, -1);
    option.backgroundColor = widget.palette().color(QPalette::Base);
    // Some styles tint the whole rectangle, meant for a label's few letters: over a chart
    // only its edge is kept.
    painter.save();
    // Only a 2-pixel band along the frame's edge stays paintable: the rectangle minus the same
    // rectangle shrunk by 2 on each side.
    painter.setClipRegion(QRegion(option.rect) - QRegion(option.rect.adjusted(2, 2, -2, -2)));
    widget.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, &widget);
    painter.restore();
}

void PieChart::setTitle(const QString& title) {
    // Setting the same title again costs no relayout and no repaint.
    if (title == title_)
        return;
    title_ = title;
    invalidate();
}

void PieChart::setSlices(std::vector<double> values, std::vector<QString> labels) {
    values_ = std::move(values);
    labels_ = std::move(labels);
    // Labels are padded with empty strings, or truncated, to match the values, so labels_[i]
    // exists for every slice.
    labels_.resize(values_.size());
    angles_.assign(values_);
    wedges_ = pie::drawnWedges(angles_, kThinWedge);
    wedgeColors_.clear();
    wedgeColors_.reserve(wedges_.size());
    for (const pie::Wedge& w : wedges_)
        wedgeColors_.push_back(wedgeColor(angles_, w));
    // handlePress compares this counter to learn whether a pressed handler replaced the data.
    ++generation_;
    invalidate();
}

void PieChart::clear() {
    setSlices({}, {});
}

double PieChart::sliceValue(int i) const {
    return i >= 0 && i < sliceCount() ? values_[static_cast<size_t>(i)] : 0.0;
}

QString PieChart::sliceLabel(int i) const {
    return i >= 0 && i < sliceCount() ? labels_[static_cast<size_t>(i)] : QString();
}

// Only a negative index is rejected. Any i past sliceCount still gets a palette colour.
QColor PieChart::sliceColor(int i) const {
    if (i < 0)
        return {};
    return palette()[static_cast<size_t>(i) % palette().size()];
}

int PieChart::sliceAt(const QPoint& widgetPos) const {
    // Goes through layout(), so hit tests work at the current size even before the first paint.
    return pie::sliceAt(angles_, layout().disc, QPointF(widgetPos));
}

std::vector<int> PieChart::markedSlices() const {
    std::vector<int> slices;
    // Marks come in the order placeMarks accepted them: widest slice first.
    for (const pie::Mark& m : layout().marks)
        slices.push_back(m.slice);
    return slices;
}

QPoint PieChart::slicePoint(int i) const {
    return pie::slicePixel(angles_, layout().disc, i).value_or(QPoint(-1, -1));
}

void PieChart::invalidate() {
    // The pixmap is drawn from the layout, so both are dropped together. update() only schedules a
    // repaint; the layout is rebuilt lazily.
    layoutValid_ = false;
    cacheValid_ = false;
    update();
}

void PieChart::resizeEvent(QResizeEvent* event) {
    invalidate();
    QWidget::resizeEvent(event);
}

void PieChart::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    // Each of these feeds measurements or colours. The locale shapes the "more" count text.
    case QEvent::LocaleChange:
        invalidate();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void PieChart::mousePressEvent(QMouseEvent* event) {
    handlePress(event, false);
}

void PieChart::mouseDoubleClickEvent(QMouseEvent* event) {
    handlePress(event, true);
}

void PieChart::handlePress(QMouseEvent* event, bool doubleClick) {
    // Accepted so the press does not travel on to a parent.
    event->accept();
    const ShiftState state = ShiftState::fromMouseEvent(*event, doubleClick);
    const QPoint pos = event->position().toPoint();
    const Qt::MouseButton button = event->button();
    // Found before anyone reacts: a handler of `pressed` may replace the slices or the chart.
    const int slice = pie::sliceAt(angles_, layout().disc, event->position());
    const std::uint64_t generation = generation_;
    // Becomes null if a handler deletes the chart. Because the check tests alive first, no member
    // of a destroyed chart is read.
    const QPointer<PieChart> alive(this);
    emit pressed(state, pos);
    // An index into slices that were replaced meanwhile would name the wrong entry.
    if (!alive || generation != generation_ || slice < 0)
        return;
    emit sliceClicked(slice, button, state, pos);
}

QFont PieChart::titleFont() const {
    QFont f = font();
    f.setBold(true);
    // A font sized in pixels is scaled in pixels: 12 px becomes lround(13.8) = 14 px. A font with
    // neither size set keeps its size.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * 1.15);
    else if (f.pixelSize() > 0)
        f.setPixelSize(static_cast<int>(std::lround(f.pixelSize() * 1.15)));
    return f;
}

const PieChart::Layout& PieChart::layout() const {
    // layout_ is mutable, so const queries such as sliceAt can fill it on demand.
    if (!layoutValid_) {
        buildLayout(layout_);
        layoutValid_ = true;
    }
    return layout_;
}

void PieChart::buildLayout(Layout& l) const {
    // Starts from an empty Layout. Every early return below leaves the later fields empty or
    // invalid.
    l = Layout{};
    const QRectF all = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const QFontMetricsF titleMetrics(titleFont());
    l.titleRect = QRectF(all.left(), all.top(), all.width(), std::ceil(titleMetrics.height()) + 4);
    // The body starts 4 pixels below the title strip.
    QRectF body = all.adjusted(0, l.titleRect.height() + 4, 0, 0);
    // With too small a body the disc stays invalid, and paintChart draws only the title.
    if (body.width() < 8 || body.height() < 8)
        return;

    const QFontMetricsF fm(font());
    const double row = std::ceil(fm.height()) + 4;
    const int rows = saturated<int>((body.height() - 2 * kLegendPad) / row);
    // A legend needs slices, a body at least 260 pixels wide, and room for one row.
    if (sliceCount() > 0 && body.width() >= kMinLegendBody && rows >= 1) {
        // Every slice is named, those of value 0 too.
        const int total = sliceCount();
        // When the slices do not all fit, one row is kept for the "… N more" line: 30 slices in 10
        // rows give 9 named slices and the more line. With a single row, no slice is named.
        const int shownCap = total <= rows ? total : rows - 1;
        for (int i = 0; i < sliceCount(); ++i)
            l.legendSlices.push_back(i);
        if (static_cast<int>(l.legendSlices.size()) > shownCap) {
            // Too many to name: the largest are the ones worth naming, still in record order.
            auto cut = l.legendSlices.begin() + std::max(0, shownCap);
            // Sorted by span, widest first; ties go to the lower index. The kept prefix is then
            // re-sorted by index.
            std::nth_element(
                l.legendSlices.begin(), cut, l.legendSlices.end(), [this](int a, int b) {
                    return angles_.span(a) != angles_.span(b) ? angles_.span(a) > angles_.span(b)
                                                              : a < b;
                });
            l.legendSlices.erase(cut, l.legendSlices.end());
            std::sort(l.legendSlices.begin(), l.legendSlices.end());
        }
        l.legendMore = total - static_cast<int>(l.legendSlices.size());

        double textWidth = 0;
        for (const int i : l.legendSlices)
            textWidth = std::max(textWidth, fm.horizontalAdvance(sliceLabel(i)));
        if (l.legendMore > 0)
            textWidth = std::max(textWidth, fm.horizontalAdvance(moreText(locale(), l.legendMore)));
        const double widest = body.width() * kLegendShare;
        // The width fits the swatch and widest text, capped at 34% of the body, with a floor of 60
        // that yields to the cap. For a 600-pixel body the cap is 204: text needing 150 gets 150,
        // text needing 300 gets 204.
        const double width =
            std::clamp(2 * kLegendPad + legendSquare(fm) + kLegendGap + textWidth + 1,
                       std::min(60.0, widest), widest);
        const int lines = static_cast<int>(l.legendSlices.size()) + (l.legendMore > 0 ? 1 : 0);
        const double height = lines * row + 2 * kLegendPad;
        // The legend sits at the body's right edge, centred vertically.
        l.legend = QRectF(body.right() - width, body.center().y() - height / 2, width, height);
        l.legendRow = row;
        // The plot loses the legend's width plus a 10-pixel gap.
        body.setRight(l.legend.left() - 10);
    }
    l.plot = body;

    // Room around the disc for marks; a small chart gives it up and shows the disc alone.
    const double labelHeight = std::ceil(fm.height());
    // Horizontal room for labels is 20% of the body width, kept between 36 and 140. A 400-pixel
    // body reserves 80 on each side.
    const double marginX = std::clamp(body.width() * 0.2, 36.0, 140.0);
    const double marginY = labelHeight + 6;
    l.disc = pie::fitDisc(body.adjusted(marginX, marginY, -marginX, -marginY));
    // If keeping that room leaves a radius under 30, the disc is refitted to nearly the whole body
    // and no marks are placed.
    if (!l.disc.isValid() || l.disc.rx < 30) {
        l.disc = pie::fitDisc(body.adjusted(2, 2, -2, -2));
        return;
    }
    if (!angles_.hasArea())
        return;

    std::vector<int> candidates;
    std::vector<QSizeF> sizes;
    // Unlabelled slices are skipped before measuring, so candidates and sizes stay index-parallel
    // as placeMarks expects.
    for (const int i : pie::markCandidates(angles_, 0, kMaxMarks)) {
        const QString label = sliceLabel(i);
        if (label.isEmpty())
            continue;
        candidates.push_back(i);
        sizes.emplace_back(std::min(fm.horizontalAdvance(label) + 1, kMaxMarkWidth), labelHeight);
    }
    l.marks = pie::placeMarks(angles_, l.disc, body, candidates, sizes);
    for (const pie::Mark& m : l.marks)
        l.markTexts.push_back(
            fm.elidedText(sliceLabel(m.slice), Qt::ElideRight, m.textRect.width()));
}

void PieChart::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0)
        return;
    const qreal dpr = devicePixelRatioF();
    // The pixmap is sized in device pixels for sharp high-DPI output. A change of ratio, such as a
    // move to another screen, also forces a redraw.
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (!cacheValid_ || cache_.size() != pixels || cache_.devicePixelRatio() != dpr) {
        cache_ = QPixmap(pixels);
        cache_.setDevicePixelRatio(dpr);
        // The fill must be opaque, because the widget declares opaque painting.
        cache_.fill(QWidget::palette().color(QPalette::Base));
        QPainter painter(&cache_);
        paintChart(painter);
        cacheValid_ = true;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, cache_);
    // The focus frame stays out of the cache, so the cached chart never depends on focus.
    if (hasFocus()) {
        paintFocusFrame(painter, *this);
    }
}

void PieChart::paintChart(QPainter& p) const {
    const Layout& l = layout();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QColor text = QWidget::palette().color(QPalette::Text);
    // The title is drawn even when there is no room for a disc.
    p.setFont(titleFont());
    p.setPen(text);
    p.drawText(l.titleRect, Qt::AlignHCenter | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(title_, Qt::ElideRight, l.titleRect.width()));
    p.setFont(font());

    if (!l.disc.isValid())
        return;
    if (!angles_.hasArea()) {
        // Nothing to show: a faint outline keeps the page from looking broken.
        p.setPen(QPen(withAlpha(text, 40), 1.0, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(l.disc.topRect());
        paintLegend(p, l);
        return;
    }
    // The disc is drawn first, then the marks and the legend over it.
    paintDisc(p, l);
    paintMarks(p, l);
    paintLegend(p, l);
}

void PieChart::paintFaces(QPainter& p, const pie::Disc& d) const {
    // Antialiasing every wedge costs a pass over its whole bounding box, far too slow for
    // thousands of them. So the faces are filled hard-edged on a layer (adjacent wedges then
    // tile without seams), and only the silhouette is smoothed, by one antialiased cut.
    const QRect box = d.bounds().adjusted(-3, -3, 3, 3).toAlignedRect();
    // The layer takes the target's pixel ratio, so its pixels line up with the cached pixmap.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    QImage layer((QSizeF(box.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);

    QPainter lp(&layer);
    // Moving the origin lets the disc's widget coordinates be used on the layer as they are.
    lp.translate(-box.topLeft());
    lp.setPen(Qt::NoPen);

    // The wall, a little deeper and wider than the disc so the cut below finds colour to smooth.
    pie::Disc deep = d;
    deep.depth += 2;
    // Colours the wall strip under a given angle with the darkened colour of the wedge there.
    const auto wallColor = [&](double angle) {
        return wedgeColors_[static_cast<size_t>(pie::wedgeAt(wedges_, angle))].darker(140);
    };
    const double wallTop = d.center.y();
    const double wallHeight = deep.depth + 2;
    // Strips at 90° and 270°, the disc's right and left extremes, reach just past the rim so the
    // antialiased cut finds colour at the wall's sides.
    lp.fillRect(QRectF(d.center.x() + d.rx - 1, wallTop, 3, wallHeight), wallColor(90.0));
    lp.fillRect(QRectF(d.center.x() - d.rx - 2, wallTop, 3, wallHeight), wallColor(270.0));
    // Each wedge gets a wall only over its part of the front range, from kFrontFrom to kFrontTo.
    for (size_t k = 0; k < wedges_.size(); ++k) {
        const pie::Wedge& w = wedges_[k];
        const double from = std::max(w.start, pie::kFrontFrom);
        const double to = std::min(w.start + w.span, pie::kFrontTo);
        if (to > from)
            lp.fillPath(pie::wallPath(deep, from, to), wedgeColors_[k].darker(140));
    }

    // The top face: exact in front, where it meets the wall; widened behind, where it is the
    // silhouette. Scaling both radii alike keeps every edge on its ray.
    pie::Disc wide = d;
    // Grows both radii by 2 pixels' worth of ry: with ry 50 the factor is 1.04, so rx 120 becomes
    // 124.8.
    const double grow = 1.0 + 2.0 / d.ry;
    wide.rx *= grow;
    wide.ry *= grow;
    for (size_t k = 0; k < wedges_.size(); ++k) {
        const pie::Wedge& w = wedges_[k];
        const double end = w.start + w.span;
        const auto fill = [&](const pie::Disc& disc, double from, double to) {
            if (to > from)
                lp.fillPath(pie::wedgePath(disc, from, to - from), wedgeColors_[k]);
        };
        // Each wedge is filled in three parts: the back part before the front range (widened), the
        // front part (exact) and the back part after it (widened). Empty parts are skipped.
        fill(wide, w.start, std::min(end, pie::kFrontFrom));
        fill(d, std::max(w.start, pie::kFrontFrom), std::min(end, pie::kFrontTo));
        fill(wide, std::max(w.start, pie::kFrontTo), end);
    }

    QPainterPath outside;
    outside.addRect(box);
    // Under the path's default odd-even fill, the silhouette inside the box becomes a hole, so
    // filling covers only what lies outside the disc.
    outside.addPath(pie::silhouettePath(d));
    lp.setRenderHint(QPainter::Antialiasing);
    // DestinationOut erases the layer wherever this fill lands. Antialiasing applies only along
    // this one edge.
    lp.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    lp.fillPath(outside, Qt::black);
    lp.end();

    p.drawImage(box.topLeft(), layer);
}

void PieChart::paintDisc(QPainter& p, const Layout& l) const {
    const pie::Disc& d = l.disc;
    paintFaces(p, d);
    p.setPen(Qt::NoPen);

    // A curved wall is darker where it turns away.
    QLinearGradient turn(d.center.x() - d.rx, 0, d.center.x() + d.rx, 0);
    turn.setColorAt(0.0, QColor(0, 0, 0, 80));
    turn.setColorAt(0.35, QColor(0, 0, 0, 0));
    turn.setColorAt(0.6, QColor(0, 0, 0, 10));
    turn.setColorAt(1.0, QColor(0, 0, 0, 95));
    p.fillPath(pie::wallPath(d, pie::kFrontFrom, pie::kFrontTo), turn);

    // Light edges between slices wide enough to tell apart; they also smooth the hard edges.
    if (wedges_.size() > 1) {
        p.setPen(QPen(QColor(255, 255, 255, 150), 1.0));
        // Starting from the last wedge lets the edge at the first wedge's start compare with its
        // wrap-around neighbour.
        const pie::Wedge* previous = &wedges_.back();
        for (const pie::Wedge& w : wedges_) {
            // An edge gets a line when the wedge on either side of it spans at least 1.5°.
            if (w.span >= kSeparatorSpan || previous->span >= kSeparatorSpan) {
                const QPointF rim = d.pointAt(w.start, 1.0);
                p.drawLine(d.center, rim);
                // Only edges in the front range also run down the visible wall.
                if (w.start > pie::kFrontFrom && w.start < pie::kFrontTo)
                    p.drawLine(rim, rim + QPointF(0, d.depth));
            }
            previous = &w;
        }
    }

    // Light from the upper left, gently.
    const QPointF light = d.center + QPointF(-0.35 * d.rx, -0.45 * d.ry);
    QRadialGradient shine(light, 1.3 * d.rx, light);
    shine.setColorAt(0.0, QColor(255, 255, 255, 50));
    shine.setColorAt(0.55, QColor(255, 255, 255, 0));
    shine.setColorAt(1.0, QColor(0, 0, 0, 25));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawEllipse(d.topRect());

    // A soft rim where the top meets the wall, and a faint silhouette.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 120), 1.0));
    // Qt counts angles in sixteenths of a degree, and a negative span runs clockwise. From 3
    // o'clock, that traces the lower half of the top ellipse, where it meets the wall.
    p.drawArc(d.topRect(), 0, -180 * 16);
    p.setPen(QPen(QColor(0, 0, 0, 55), 1.0));
    p.drawPath(pie::silhouettePath(d));
}

void PieChart::paintMarks(QPainter& p, const Layout& l) const {
    const QColor text = QWidget::palette().color(QPalette::Text);
    const QColor line = withAlpha(text, 140);
    // Each mark is a polyline from the rim to the elbow and out to the line's end, a dot on the
    // rim, and text aligned toward the line.
    for (size_t k = 0; k < l.marks.size(); ++k) {
        const pie::Mark& m = l.marks[k];
        p.setPen(QPen(line, 1.0));
        p.setBrush(Qt::NoBrush);
        const QPointF points[] = {m.anchor, m.elbow, m.lineEnd};
        p.drawPolyline(points, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(line);
        p.drawEllipse(m.anchor, 1.6, 1.6);
        p.setPen(text);
        p.drawText(m.textRect, Qt::AlignVCenter | (m.rightSide ? Qt::AlignLeft : Qt::AlignRight),
                   l.markTexts[k]);
    }
}

void PieChart::paintLegend(QPainter& p, const Layout& l) const {
    if (l.legend.isEmpty())
        return;
    const QFontMetricsF fm(font());
    const QColor text = QWidget::palette().color(QPalette::Text);
    const double square = legendSquare(fm);
    // Uses the same swatch size, padding and gap that buildLayout measured with.
    const double textLeft = l.legend.left() + kLegendPad + square + kLegendGap;
    const double textWidth = std::max(0.0, l.legend.right() - kLegendPad - textLeft);

    double y = l.legend.top() + kLegendPad;
    for (const int i : l.legendSlices) {
        const QColor c = sliceColor(i);
        // The swatch is centred vertically in its row.
        const QRectF box(l.legend.left() + kLegendPad, y + (l.legendRow - square) / 2, square,
                         square);
        p.setPen(QPen(c.darker(130), 1.0));
        p.setBrush(c);
        p.drawRoundedRect(box, 2, 2);
        p.setPen(text);
        p.drawText(QRectF(textLeft, y, textWidth, l.legendRow), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(sliceLabel(i), Qt::ElideRight, textWidth));
        y += l.legendRow;
    }
    if (l.legendMore > 0) {
        // The "more" line is fainter and spans the legend's full inner width.
        p.setPen(withAlpha(text, 150));
        const QRectF more(l.legend.left() + kLegendPad, y, l.legend.width() - 2 * kLegendPad,
                          l.legendRow);
        p.drawText(more, Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(moreText(locale(), l.legendMore), Qt::ElideRight, more.width()));
    }
}

} // namespace tarnwick
