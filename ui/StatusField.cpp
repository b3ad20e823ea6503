#include "ui/StatusField.h"

#include "browse/Formats.h"

#include <QPainter>

namespace tarnwick {

namespace {

// A full path, or a single word such as a name or a number; anything else is read as a
// sentence.
bool isPathOrWord(const QString& text) {
    if (text.startsWith(QLatin1Char('/'))) {
        return true;
    }
    for (QChar c : text) {
        if (c.isSpace()) {
            return false;
        }
    }
    return true;
}

} // namespace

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
    updateToolTip();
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

void StatusField::setElideMode(Qt::TextElideMode mode) {
    elideMode_ = mode;
    updateToolTip();
    update();
}

QRect StatusField::textArea() const {
    return contentsRect().adjusted(3, 0, -3, 0);
}

Qt::TextElideMode StatusField::elideModeFor(const QString& text) const {
    // A cut in the middle keeps a path's start and its last names; in a sentence it would
    // drop what the sentence asks for, so a sentence is cut at its end.
    if (elideMode_ == Qt::ElideMiddle && !isPathOrWord(text)) {
        return Qt::ElideRight;
    }
    return elideMode_;
}

QString StatusField::shownText() const {
    return fontMetrics().elidedText(text_, elideModeFor(text_), textArea().width());
}

void StatusField::updateToolTip() {
    const bool cut = fontMetrics().horizontalAdvance(text_) > textArea().width();
    setToolTip(cut ? plainToolTip(text_) : QString());
}

void StatusField::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    updateToolTip();
}

void StatusField::paintEvent(QPaintEvent* event) {
    lastPaint_.start();
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(textArea(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     shownText());
}

} // namespace tarnwick
