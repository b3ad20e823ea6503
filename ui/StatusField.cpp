#include "ui/StatusField.h"

#include <QPainter>

namespace tarnwick {

StatusField::StatusField(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    repaintLater_.setSingleShot(true);
    connect(&repaintLater_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void StatusField::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    setToolTip(text_.size() > 60 ? text_ : QString());
    if (!lastPaint_.isValid() || lastPaint_.elapsed() >= kFrameMs) {
        update();
    } else if (!repaintLater_.isActive()) {
        repaintLater_.start(kFrameMs - static_cast<int>(lastPaint_.elapsed()));
    }
}

QSize StatusField::sizeHint() const {
    return {100, fontMetrics().height() + 2 * frameWidth() + 2};
}

QSize StatusField::minimumSizeHint() const {
    return {1, sizeHint().height()};
}

void StatusField::paintEvent(QPaintEvent* event) {
    lastPaint_.start();
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(3, 0, -3, 0);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text_, Qt::ElideRight, area.width()));
}

} // namespace tarnwick
