/*
 * Tests the pie chart in two layers: the geometry in `pie`, which turns values into slice angles
 * on a disc seen from above, and the `PieChart` widget built on it. On the geometry side,
 * `SliceAngles` gives each value a start and a span in degrees, and hit testing (`sliceAt`,
 * `indexAt`, `wedgeAt`) must agree with what is painted (`wedgePath`, `drawnWedges`). Label
 * placement (`markCandidates`, `placeMarks`) is checked as well. The widget tests cover slice
 * order, palette colours, legend contents, drawing with empty or bad data, and the order in which
 * a mouse press emits `pressed` and `sliceClicked`. `main` creates one `QApplication` on the
 * offscreen platform for all of them.
 */
#include "browse/PieChart.h"
#include "browse/PieGeometry.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

using tarnwick::PieChart;
using tarnwick::ShiftState;
namespace pie = tarnwick::pie;

namespace {

// NaN, like negative and infinite values, gets a span of 0, as the `BadValuesHaveNoArea` case
// shows.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Fills a fresh `SliceAngles` through `assign`; every geometry test builds its angles this way.
pie::SliceAngles anglesOf(const std::vector<double>& values) {
    pie::SliceAngles a;
    a.assign(values);
    return a;
}

// A function-local static, so the 400×300 disc is fitted once on first use and shared by the
// geometry tests.
const pie::Disc& testDisc() {
    static const pie::Disc disc = pie::fitDisc(QRectF(0, 0, 400, 300));
    return disc;
}

// One label per value, "entry 0" to "entry n-1", so label and slice counts match unless a test
// passes fewer on purpose.
std::vector<QString> labelsFor(size_t n) {
    std::vector<QString> labels;
    labels.reserve(n);
    for (size_t i = 0; i < n; ++i)
        labels.push_back(QStringLiteral("entry %1").arg(i));
    return labels;
}

// Sum of the absolute RGB differences, ignoring alpha; for example, (10,20,30) against (12,18,30)
// gives 4. It only ranks which of two slice colours a grabbed pixel is nearer, so edge blending
// does not need an exact match.
int colorDistance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// ---------------------------------------------------------------- geometry

struct SpanCase {
    std::string name;
    std::vector<double> values;
    std::vector<double> spans;
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const SpanCase& c, std::ostream* os) {
    *os << c.name;
}

class PieSpans : public testing::TestWithParam<SpanCase> {};

// Each span must be within 1e-9 of the expected one, and each start must equal the sum of the
// spans before it. For example, {1,1,2} gives spans 90, 90, 180 and starts 0, 90, 180; the total
// is 360 when any slice has area, else 0.
TEST_P(PieSpans, AreProportionalAndFillTheTurn) {
    const SpanCase& c = GetParam();
    const pie::SliceAngles a = anglesOf(c.values);
    ASSERT_EQ(a.count(), static_cast<int>(c.spans.size()));
    double sum = 0;
    for (int i = 0; i < a.count(); ++i) {
        EXPECT_NEAR(a.span(i), c.spans[static_cast<size_t>(i)], 1e-9) << "slice " << i;
        EXPECT_DOUBLE_EQ(a.start(i), sum) << "slice " << i;
        sum += a.span(i);
    }
    const bool anyArea = std::accumulate(c.spans.begin(), c.spans.end(), 0.0) > 0;
    EXPECT_EQ(a.hasArea(), anyArea);
    EXPECT_NEAR(sum, anyArea ? 360.0 : 0.0, 1e-9);
}

// The name generator uses `SpanCase::name`, so each name must be unique and a valid identifier.
// The `1e308` case checks that shares stay correct when the sum exceeds the largest double.
INSTANTIATE_TEST_SUITE_P(
    Cases, PieSpans,
    testing::Values(SpanCase{"OneSlice", {7}, {360}},
                    SpanCase{"Proportional", {1, 1, 2}, {90, 90, 180}},
                    SpanCase{"ZeroKeepsIndex", {3, 0, 1}, {270, 0, 90}},
                    SpanCase{"BadValuesHaveNoArea", {kNaN, -5, 2, kInf, 2}, {0, 0, 180, 0, 180}},
                    SpanCase{"SumBeyondDoubleLimit", {1e308, 1e308, 1e308}, {120, 120, 120}},
                    SpanCase{"AllZero", {0, 0, 0}, {0, 0, 0}}, SpanCase{"Empty", {}, {}}),
    [](const testing::TestParamInfo<SpanCase>& info) { return info.param.name; });

// {2,0,2} gives spans 180, 0, 180, so angle 180 is both the end of slice 0 and the empty slice 1
// and the start of slice 2. It must resolve to 2, and no tenth of a degree in the turn may resolve
// to 1.
TEST(PieGeometry, ZeroValueSliceIsNeverHitAndTheNextKeepsItsIndex) {
    const pie::SliceAngles a = anglesOf({2, 0, 2});
    const pie::Disc& d = testDisc();
    EXPECT_EQ(a.indexAt(180.0), 2);
    // At half the radius, 270 degrees lies in slice 2 (180 to 360) and 90 degrees in slice 0.
    EXPECT_EQ(pie::sliceAt(a, d, d.pointAt(270, 0.5)), 2);
    EXPECT_EQ(pie::sliceAt(a, d, d.pointAt(90, 0.5)), 0);
    for (int tenth = 0; tenth < 3600; ++tenth)
        ASSERT_NE(a.indexAt(tenth / 10.0), 1) << "angle " << tenth / 10.0;
    EXPECT_FALSE(pie::slicePixel(a, d, 1).has_value());
}

// Both an empty list and {0,0,NaN} have no area, so every lookup answers -1, no pixel, or an empty
// list.
TEST(PieGeometry, NothingToHitWithoutArea) {
    const pie::Disc& d = testDisc();
    for (const auto& values : {std::vector<double>{}, std::vector<double>{0, 0, kNaN}}) {
        const pie::SliceAngles a = anglesOf(values);
        EXPECT_FALSE(a.hasArea());
        EXPECT_EQ(a.indexAt(10), -1);
        EXPECT_EQ(pie::sliceAt(a, d, d.center), -1);
        EXPECT_FALSE(pie::slicePixel(a, d, 0).has_value());
        EXPECT_TRUE(pie::drawnWedges(a).empty());
        EXPECT_TRUE(pie::markCandidates(a, 0, 10).empty());
    }
}

// Checked every 15 degrees: 0.97 of the radius is on the top face and hits a slice, while 1.03 is
// off it and hits none.
TEST(PieGeometry, OutsideTheTopFaceIsNoSlice) {
    const pie::SliceAngles a = anglesOf({1, 2, 3, 4});
    const pie::Disc& d = testDisc();
    for (double angle = 0; angle < 360; angle += 15) {
        EXPECT_GE(pie::sliceAt(a, d, d.pointAt(angle, 0.97)), 0) << angle;
        EXPECT_EQ(pie::sliceAt(a, d, d.pointAt(angle, 1.03)), -1) << angle;
    }
    // On the side wall, below the face.
    EXPECT_EQ(pie::sliceAt(a, d, d.pointAt(180, 1.0) + QPointF(0, d.depth / 2)), -1);
    EXPECT_EQ(pie::sliceAt(a, d, QPointF(0, 0)), -1);
}

// Slice 3 (value 0) has no pixel; every other slice's pixel must map back to it and lie inside its
// own wedge path and no other.
TEST(PieGeometry, EverySlicePixelMapsBackAndLiesInItsDrawnWedge) {
    const pie::SliceAngles a = anglesOf({5, 1, 3, 0, 2, 8, 0.4});
    const pie::Disc& d = testDisc();
    for (int i = 0; i < a.count(); ++i) {
        const auto p = pie::slicePixel(a, d, i);
        ASSERT_EQ(p.has_value(), a.span(i) > 0) << "slice " << i;
        if (!p)
            continue;
        EXPECT_EQ(pie::sliceAt(a, d, *p), i);
        // What is painted agrees with what is hit.
        for (int j = 0; j < a.count(); ++j)
            if (a.span(j) > 0) {
                EXPECT_EQ(pie::wedgePath(d, a.start(j), a.span(j)).contains(QPointF(*p)), i == j)
                    << "pixel of " << i << " in wedge " << j;
            }
    }
}

// The total is 19997 ones + 20000 + 400 = 40397, so each 1 spans about 0.009 degrees, below the
// 0.25 passed in. Those runs must come out as two wedges (0–99 and 103–19999), while slice 100
// (about 178 degrees) and slice 102 (about 3.6 degrees) each get their own wedge. Zero-span slice
// 101 belongs to none.
TEST(PieGeometry, RunsOfThinSlicesAreDrawnAsOneWedgeEach) {
    std::vector<double> values(20000, 1.0);
    values[100] = 20000; // 180 degrees of its own
    values[101] = 0;
    values[102] = 400; // about 3.6 degrees
    const pie::SliceAngles a = anglesOf(values);
    const std::vector<pie::Wedge> wedges = pie::drawnWedges(a, 0.25);
    ASSERT_EQ(wedges.size(), 4u);
    const int firsts[] = {0, 100, 102, 103};
    const int lasts[] = {99, 100, 102, 19999};
    double end = 0;
    for (size_t k = 0; k < wedges.size(); ++k) {
        EXPECT_EQ(wedges[k].first, firsts[k]);
        EXPECT_EQ(wedges[k].last, lasts[k]);
        EXPECT_NEAR(wedges[k].start, end, 1e-9);
        EXPECT_NEAR(wedges[k].span, a.end(lasts[k]) - a.start(firsts[k]), 1e-9);
        end = wedges[k].start + wedges[k].span;
    }
    // The wedges must follow one another without gaps and close the turn, and the middle of each
    // wedge's first slice must map back to that wedge.
    EXPECT_NEAR(end, 360.0, 1e-9);
    for (size_t k = 0; k < wedges.size(); ++k)
        EXPECT_EQ(pie::wedgeAt(wedges, a.middle(firsts[k])), static_cast<int>(k));
}

// Slice 7 holds 30 of 69, about 157 degrees, so it must be the first candidate and the first mark.
// With 70×14 labels, fewer than 40 marks fit; each must lie inside the bounds, off the disc, and
// clear of every other mark.
TEST(PieGeometry, MarksGoToTheLargestAndNeverOverlap) {
    std::vector<double> values(40, 1.0);
    values[7] = 30;
    const pie::SliceAngles a = anglesOf(values);
    const QRectF bounds(0, 0, 600, 400);
    const pie::Disc d = pie::fitDisc(bounds.adjusted(120, 20, -120, -20));
    const std::vector<int> candidates = pie::markCandidates(a, 0, 40);
    ASSERT_EQ(candidates.size(), 40u);
    EXPECT_EQ(candidates.front(), 7);
    const std::vector<pie::Mark> marks =
        pie::placeMarks(a, d, bounds, candidates, std::vector<QSizeF>(40, QSizeF(70, 14)));
    ASSERT_FALSE(marks.empty());
    EXPECT_LT(marks.size(), 40u);
    EXPECT_EQ(marks.front().slice, 7);
    for (size_t k = 0; k < marks.size(); ++k) {
        EXPECT_TRUE(bounds.contains(marks[k].textRect));
        EXPECT_FALSE(d.intersects(marks[k].textRect));
        for (size_t m = k + 1; m < marks.size(); ++m)
            EXPECT_FALSE(marks[k].textRect.intersects(marks[m].textRect)) << k << " " << m;
    }
}

TEST(PieGeometry, TheDiscIsSeenFromFortyFiveDegreesAbove) {
    // An elevation of 315 degrees: the top face's height is its width times sin 45.
    const pie::Disc d = pie::fitDisc(QRectF(0, 0, 400, 300));
    // sin 45° ≈ 0.7071; the disc's vertical radius must be that fraction of its horizontal one,
    // within 0.005.
    EXPECT_NEAR(d.ry / d.rx, std::sin(M_PI / 4), 0.005);
}

// ---------------------------------------------------------------- widget

TEST(PieColors, FollowThePaletteByIndex) {
    PieChart chart;
    // 14 slices, more than the palette cycle, so slices 12 and 13 must reuse the first two palette
    // colours while slice 11 keeps its own grey.
    chart.setSlices(std::vector<double>(14, 1.0), labelsFor(14));
    EXPECT_EQ(PieChart::palette()[0], QColor(0x44, 0x66, 0xA3));
    EXPECT_EQ(chart.sliceColor(11), PieChart::palette()[11]);
    EXPECT_EQ(chart.sliceColor(11), QColor(0xB4, 0xB4, 0xB4));
    EXPECT_EQ(chart.sliceColor(12), PieChart::palette()[0]);
    EXPECT_EQ(chart.sliceColor(13), PieChart::palette()[1]);
}

TEST(PieChartWidget, KeepsSlicesInRecordOrder) {
    PieChart chart;
    // An untitled chart reports "TDBChart".
    EXPECT_EQ(chart.title(), QStringLiteral("TDBChart"));
    // The NaN stays at index 1, so order follows the records; the two labels cover only the first
    // two slices, and slice 2's label is empty.
    chart.setSlices({3, kNaN, 5}, {"c", "b"});
    ASSERT_EQ(chart.sliceCount(), 3);
    EXPECT_EQ(chart.sliceValue(2), 5);
    EXPECT_EQ(chart.sliceLabel(0), "c");
    EXPECT_EQ(chart.sliceLabel(2), QString());
    chart.clear();
    EXPECT_EQ(chart.sliceCount(), 0);
}

// The grabbed pixel at each slice's point must be nearer its own colour than the other slice's, so
// painting and hit testing agree on screen.
TEST(PieChartWidget, DrawsEachSliceWhereItIsHit) {
    PieChart chart;
    chart.resize(500, 340);
    chart.setSlices({1, 3}, labelsFor(2));
    const QImage image = chart.grab().toImage();
    for (int i = 0; i < 2; ++i) {
        const QPoint p = chart.slicePoint(i);
        ASSERT_EQ(chart.sliceAt(p), i);
        const QColor seen = image.pixelColor(p);
        EXPECT_LT(colorDistance(seen, chart.sliceColor(i)),
                  colorDistance(seen, chart.sliceColor(1 - i)))
            << "slice " << i << " at " << p.x() << "," << p.y();
    }
}

// Slices of value 0 appear in the legend, and slice 1, of value 0, also gets a mark.
TEST(PieChartWidget, NamesEverySliceAlsoThoseOfValueZero) {
    PieChart chart;
    chart.resize(600, 400);
    chart.setSlices({5, 0, 3, 0}, labelsFor(4));
    EXPECT_EQ(chart.legendSlices(), (std::vector<int>{0, 1, 2, 3}));
    const std::vector<int> marked = chart.markedSlices();
    EXPECT_NE(std::find(marked.begin(), marked.end(), 1), marked.end());
    // No slice with area: the legend still names them all.
    chart.setSlices({0, 0}, labelsFor(2));
    EXPECT_EQ(chart.legendSlices(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(chart.markedSlices().empty());
    // More than the legend holds: the largest are named, the ones of value 0 last.
    std::vector<double> values(60, 0.0);
    values[42] = 1;
    chart.setSlices(values, labelsFor(values.size()));
    const std::vector<int> named = chart.legendSlices();
    ASSERT_FALSE(named.empty());
    ASSERT_LT(named.size(), values.size());
    EXPECT_NE(std::find(named.begin(), named.end(), 42), named.end());
    EXPECT_EQ(named.front(), 0);
}

TEST(PieChartWidget, EmptyAndBadDataDrawWithoutSlices) {
    PieChart chart;
    chart.resize(300, 200);
    const std::vector<std::vector<double>> cases = {
        {}, {0, 0, 0}, {kNaN, -1, kInf}, {1e308, 1e308, kNaN, 0}};
    for (const auto& values : cases) {
        chart.setSlices(values, labelsFor(values.size()));
        EXPECT_FALSE(chart.grab().isNull());
        const bool area = values.size() == 4;
        const QPoint p = chart.slicePoint(0);
        // `slicePoint` returns (-1,-1) when there is nothing to hit; in that case a scan of the
        // widget every 4 pixels must also hit nothing.
        EXPECT_EQ(p != QPoint(-1, -1), area);
        if (area)
            EXPECT_EQ(chart.sliceAt(p), 0);
        else
            for (int y = 0; y < chart.height(); y += 4)
                for (int x = 0; x < chart.width(); x += 4)
                    ASSERT_EQ(chart.sliceAt(QPoint(x, y)), -1) << x << "," << y;
    }
    // Too small for anything but the title.
    chart.resize(12, 10);
    EXPECT_FALSE(chart.grab().isNull());
    EXPECT_EQ(chart.slicePoint(0), QPoint(-1, -1));
}

// One press as the chart reports it.
struct Seen {
    // Set by the `pressed` handler; the fields below hold the other values reported.
    bool pressed = false;
    // -1 until `sliceClicked` reports a slice.
    int slice = -1;
    Qt::MouseButton button = Qt::NoButton;
    ShiftState state;
    QPoint pos;
};

class PieEvents : public testing::Test {
protected:
    // Five slices with slice 1 empty, shown and exposed so that synthetic mouse events reach the
    // widget.
    void SetUp() override {
        chart.resize(600, 400);
        chart.setSlices({4, 0, 3, 2, 1}, labelsFor(5));
        chart.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
        QObject::connect(&chart, &PieChart::pressed, [this](ShiftState s, QPoint pos) {
            order.push_back("pressed");
            seen.pressed = true;
            seen.state = s;
            seen.pos = pos;
        });
        // The slice handler checks that its state matches the one the `pressed` handler stored, so
        // `pressed` must arrive first with the same modifiers.
        QObject::connect(&chart, &PieChart::sliceClicked,
                         [this](int i, Qt::MouseButton b, ShiftState s, QPoint) {
                             order.push_back("slice");
                             seen.slice = i;
                             seen.button = b;
                             EXPECT_EQ(s, seen.state);
                         });
    }

    PieChart chart;
    Seen seen;
    std::vector<std::string> order;
};

TEST_F(PieEvents, PressesReportButtonsModifiersAndSlice) {
    enum class Kind { Press, DoubleClick };
    struct Case {
        const char* name;
        Kind kind;
        Qt::MouseButton button;
        Qt::KeyboardModifiers mods;
        int slice;
        ShiftState expected;
        // `rightAlone` holds only for a plain right press; shift+right and double right both give
        // false.
        bool rightAlone;
    };
    const Case cases[] = {
        {"left", Kind::Press, Qt::LeftButton, {}, 2, {.left = true}, false},
        {"shift+right",
         Kind::Press,
         Qt::RightButton,
         Qt::ShiftModifier,
         0,
         {.shift = true, .right = true},
         false},
        {"right alone", Kind::Press, Qt::RightButton, {}, 3, {.right = true}, true},
        {"ctrl+alt+middle",
         Kind::Press,
         Qt::MiddleButton,
         Qt::ControlModifier | Qt::AltModifier,
         4,
         {.alt = true, .ctrl = true, .middle = true},
         false},
        {"double left",
         Kind::DoubleClick,
         Qt::LeftButton,
         {},
         0,
         {.left = true, .doubleClick = true},
         false},
        {"double right",
         Kind::DoubleClick,
         Qt::RightButton,
         {},
         4,
         {.right = true, .doubleClick = true},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset between cases so that a missing signal is not masked by the previous case's
        // values.
        seen = {};
        order.clear();
        const QPoint p = chart.slicePoint(c.slice);
        ASSERT_EQ(chart.sliceAt(p), c.slice);
        if (c.kind == Kind::Press)
            QTest::mousePress(&chart, c.button, c.mods, p);
        else
            QTest::mouseDClick(&chart, c.button, c.mods, p);
        // Each press is paired with a release so the next case starts with no button held.
        QTest::mouseRelease(&chart, c.button, c.mods, p);

        EXPECT_EQ(order, (std::vector<std::string>{"pressed", "slice"}));
        EXPECT_EQ(seen.slice, c.slice);
        EXPECT_EQ(seen.button, c.button);
        EXPECT_EQ(seen.pos, p);
        EXPECT_EQ(seen.state, c.expected);
        EXPECT_EQ(seen.state.rightAlone(), c.rightAlone);
    }
}

TEST_F(PieEvents, APressOffTheDiscIsOnlyAPress) {
    // The bottom-left corner is off the disc, so a click there must emit only `pressed`.
    const QPoint corner(2, chart.height() - 2);
    ASSERT_EQ(chart.sliceAt(corner), -1);
    QTest::mouseClick(&chart, Qt::RightButton, {}, corner);
    EXPECT_EQ(order, std::vector<std::string>{"pressed"});
    EXPECT_TRUE(seen.state.rightAlone());
}

TEST_F(PieEvents, NoSliceReportedOnceAPressHandlerReplacedTheSlices) {
    // Connected after the fixture's handler, so this runs second and swaps in six new slices. The
    // click must then report no slice, since the slice under the press no longer exists.
    QObject::connect(&chart, &PieChart::pressed, &chart, [this] {
        chart.setSlices({1, 1, 1, 1, 1, 1}, labelsFor(6));
    });
    const QPoint p = chart.slicePoint(2);
    QTest::mouseClick(&chart, Qt::RightButton, {}, p);
    EXPECT_EQ(order, std::vector<std::string>{"pressed"});
}

TEST(PieLarge, HundredThousandSlicesDrawAndResolveExactly) {
    // Every value with i % 10 == 3 is 0; the others are 1 to 7. Slices 50000 and 50001 are made
    // large enough that their points can be hit exactly.
    constexpr int n = 100000;
    std::vector<double> values(n);
    for (int i = 0; i < n; ++i)
        values[static_cast<size_t>(i)] = i % 10 == 3 ? 0.0 : 1.0 + i % 7;
    values[50000] = 2e5; // big enough to click
    values[50001] = 1e5;
    PieChart chart;
    chart.resize(900, 600);
    chart.setSlices(values, labelsFor(n));
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    EXPECT_FALSE(chart.grab().isNull());

    for (const int i : {50000, 50001}) {
        const QPoint p = chart.slicePoint(i);
        EXPECT_EQ(chart.sliceAt(p), i);
    }
    // Every slice with area owns its own angles, however thin.
    const pie::SliceAngles a = anglesOf(values);
    for (int i = 0; i < n; ++i) {
        if (i % 10 == 3) {
            ASSERT_EQ(a.span(i), 0.0) << i;
            continue;
        }
        // Both the middle and the start of every slice with area must resolve to that slice,
        // however thin it is.
        ASSERT_EQ(a.indexAt(a.middle(i)), i);
        ASSERT_EQ(a.indexAt(a.start(i)), i);
    }
}

} // namespace

// The platform variable must be set before `QApplication` is constructed, and gtest strips its own
// flags from `argv` first.
int main(int argc, char** argv) {
    // Widget tests never need a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
