#pragma once

#include "browse/PieGeometry.h"

#include <QColor>
#include <QMetaType>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class QMouseEvent;
class QPainter;

namespace tarnwick {

// The state of a press: modifier keys, mouse buttons held, and the mark of a double-click's
// second press.
struct ShiftState {
    bool shift = false, alt = false, ctrl = false;
    bool left = false, right = false, middle = false;
    bool doubleClick = false;

    // Exactly the right button: no other button, no modifier, not a double-click.
    bool rightAlone() const;
    static ShiftState fromMouseEvent(const QMouseEvent& event, bool doubleClick);

    friend bool operator==(const ShiftState&, const ShiftState&) = default;
};

// The style's focus frame just inside widget's edge, as controls show the keyboard focus;
// for charts that paint themselves.
void paintFocusFrame(QPainter& painter, const QWidget& widget);

// A tilted 3-D pie of one folder's children, slices in record order, with marks and a legend.
class PieChart : public QWidget {
    Q_OBJECT

public:
    explicit PieChart(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return title_; }

    // Replaces all slices: slice i is values[i], labels[i]. Order is kept, never sorted. A value
    // that is zero, negative or not a number keeps its index but has no area.
    void setSlices(std::vector<double> values, std::vector<QString> labels);
    void clear();

    int sliceCount() const { return static_cast<int>(values_.size()); }
    double sliceValue(int i) const;
    QString sliceLabel(int i) const;
    QColor sliceColor(int i) const; // palette colour i % 12; invalid for a negative index
    static const std::array<QColor, 12>& palette();

    // The slices named in the legend and beside the disc, for the present size.
    std::vector<int> legendSlices() const { return layout().legendSlices; }
    std::vector<int> markedSlices() const;

    // -1 when the point lies on no slice.
    int sliceAt(const QPoint& widgetPos) const;
    // A point inside slice i; (-1, -1) when no pixel of it can be hit.
    QPoint slicePoint(int i) const;

    QSize sizeHint() const override { return {480, 320}; }
    QSize minimumSizeHint() const override { return {120, 90}; }

signals:
    // Every mouse press, any button, emitted before sliceClicked.
    void pressed(tarnwick::ShiftState state, QPoint pos);
    // A press of any button on slice valueIndex.
    void sliceClicked(int valueIndex, Qt::MouseButton button, tarnwick::ShiftState state,
                      QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Everything placed for the current size, font and data; rebuilt when any of them changes.
    struct Layout {
        QRectF titleRect;
        QRectF plot;
        QRectF legend;
        pie::Disc disc;
        double legendRow = 0;
        std::vector<int> legendSlices;
        int legendMore = 0;
        std::vector<pie::Mark> marks;
        std::vector<QString> markTexts;
    };

    void invalidate();
    const Layout& layout() const;
    void buildLayout(Layout& out) const;
    QFont titleFont() const;
    void handlePress(QMouseEvent* event, bool doubleClick);

    void paintChart(QPainter& p) const;
    void paintFaces(QPainter& p, const pie::Disc& d) const;
    void paintDisc(QPainter& p, const Layout& l) const;
    void paintMarks(QPainter& p, const Layout& l) const;
    void paintLegend(QPainter& p, const Layout& l) const;

    QString title_;
    std::vector<double> values_;
    std::vector<QString> labels_;
    pie::SliceAngles angles_;
    std::vector<pie::Wedge> wedges_;
    std::vector<QColor> wedgeColors_;
    std::uint64_t generation_ = 0; // bumps on every data change

    mutable Layout layout_;
    mutable bool layoutValid_ = false;
    QPixmap cache_;
    bool cacheValid_ = false;
};

} // namespace tarnwick

Q_DECLARE_METATYPE(tarnwick::ShiftState)
