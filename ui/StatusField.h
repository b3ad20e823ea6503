#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QString>
#include <QTimer>

namespace tarnwick {

// One field of the status bar: a sunken panel with one line of left-aligned text. Its size
// never depends on its text, so that the many updates of a scan repaint the field alone
// instead of laying out the window again; and it repaints at most once per display frame,
// which is as often as a screen can show a change. A text too long for the field is cut
// where the elide mode says (a middle cut only for a path or a single word: a sentence is
// cut at its end), and shows whole, as plain text, in the field's tooltip.
class StatusField : public QFrame {
    Q_OBJECT
public:
    explicit StatusField(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setElideMode(Qt::TextElideMode mode);
    // The text as drawn in the field's present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect textArea() const;
    Qt::TextElideMode elideModeFor(const QString& text) const;
    void updateToolTip();

    static constexpr int kFrameMs = 16;

    QString text_;
    Qt::TextElideMode elideMode_ = Qt::ElideRight;
    QElapsedTimer lastPaint_;
    QTimer repaintLater_;
};

} // namespace tarnwick
