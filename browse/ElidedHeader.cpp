#include "browse/ElidedHeader.h"

#include <QStyle>
#include <QStyleOptionHeader>

namespace tarnwick {

ElidedHeader::ElidedHeader(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent) {
    setSectionsClickable(true);
    setHighlightSections(true);
}

void ElidedHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, option, this);
    int room = sectionSize(logicalIndex) - 2 * margin;
    if (option->sortIndicator != QStyleOptionHeader::None) {
        room -= height() / 2 + 2 * margin;
    }
    option->text = option->fontMetrics.elidedText(option->text, Qt::ElideRight, room);
}

} // namespace tarnwick
