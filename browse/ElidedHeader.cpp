/*
 * Draws header captions cut at their end to fit their section, and lets a section's tooltip show
 * only while its caption is cut; both use captionRoom, so the drawing and the tooltip test agree
 * on when a caption fits.
 */
#include "browse/ElidedHeader.h"

#include <QHelpEvent>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QToolTip>

namespace tarnwick {

ElidedHeader::ElidedHeader(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent) {
    setSectionsClickable(true);
    setHighlightSections(true);
}

int ElidedHeader::captionRoom(int logicalIndex, const QStyleOptionHeader& option) const {
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, &option, this);
    // The room is the section's width less a margin on each side, and a sort indicator takes half
    // the header's height and two more margins: a 100-pixel section with 4-pixel margins leaves
    // 92, or 72 beside an indicator in a 24-pixel header.
    int room = sectionSize(logicalIndex) - 2 * margin;
    if (option.sortIndicator != QStyleOptionHeader::None) {
        room -= height() / 2 + 2 * margin;
    }
    return room;
}

void ElidedHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    option->text = option->fontMetrics.elidedText(option->text, Qt::ElideRight,
                                                  captionRoom(logicalIndex, *option));
}

bool ElidedHeader::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const int logical = logicalIndexAt(static_cast<QHelpEvent*>(event)->pos());
        if (logical >= 0) {
            QStyleOptionHeader option;
            initStyleOption(&option);
            // The base version keeps the caption whole; the override would already have cut it, so
            // it would always seem to fit.
            QHeaderView::initStyleOptionForIndex(&option, logical);
            if (option.fontMetrics.horizontalAdvance(option.text) <= captionRoom(logical, option)) {
                // The caption shows whole: nothing to add.
                QToolTip::hideText();
                return true;
            }
        }
    }
    return QHeaderView::viewportEvent(event);
}

} // namespace tarnwick
