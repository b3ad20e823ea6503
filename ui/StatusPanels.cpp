/*
 * Places the three status fields at fixed pixel positions in place of the bar's layout, and places
 * them again whenever the bar resizes, shows or requests layout. The bar's height is fixed once to
 * the tallest field, at least kBarHeight.
 */
#include "ui/StatusPanels.h"

#include "ui/StatusField.h"

#include <QEvent>
#include <QSizeGrip>
#include <QStatusBar>

#include <algorithm>

namespace tarnwick {

StatusPanels::StatusPanels(QStatusBar* bar, std::array<StatusField*, 3> fields)
    : QObject(bar), bar_(bar), fields_(fields) {
    int height = kBarHeight;
    for (StatusField* field : fields_) {
        field->setParent(bar_);
        field->show();
        height = std::max(height, field->sizeHint().height());
    }
    bar_->setFixedHeight(height);
    bar_->installEventFilter(this);
    place();
}

bool StatusPanels::eventFilter(QObject* watched, QEvent* event) {
    if (watched == bar_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                            event->type() == QEvent::LayoutRequest)) {
        place();
    }
    return QObject::eventFilter(watched, event);
}

void StatusPanels::place() {
    const int height = bar_->height();
    int end = bar_->width();
    if (const QSizeGrip* grip = bar_->findChild<QSizeGrip*>();
        grip != nullptr && grip->isVisibleTo(bar_)) {
        // With a 500-pixel bar and a 16-pixel grip, field 2 runs from 200 to 484.
        end -= grip->sizeHint().width();
    }
    fields_[0]->setGeometry(0, 0, kFieldWidth, height);
    fields_[1]->setGeometry(kFieldWidth, 0, kFieldWidth, height);
    // A bar narrower than 200 pixels gives field 2 zero width, never a negative one.
    fields_[2]->setGeometry(2 * kFieldWidth, 0, std::max(0, end - 2 * kFieldWidth), height);
}

} // namespace tarnwick
