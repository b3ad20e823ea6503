/*
 * Item delegate that paints a cell as the style does, without its text. It then draws a bar from
 * the middle of the cell whose length and side come from the value under barRole: rightwards in
 * the growth colour for a positive share, leftwards in the shrink colour for a negative one. Last
 * it draws the text right-aligned over the bar, swapped for the model's short form and elided in
 * the middle when the full text is too wide.
 */
#include "browse/ChangeBar.h"

#include "browse/TextRoles.h"
#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnwick {

ChangeBar::ChangeBar(int barRole, QObject* parent)
    : QStyledItemDelegate(parent), barRole_(barRole) {}

void ChangeBar::paint(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    // The margins the style gives a cell's text, which the column's width allows for; where
    // the whole text does not fit, its short form, if the model has one.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
    QString text = opt.text;
    if (opt.fontMetrics.horizontalAdvance(text) > textRect.width()) {
        const QString shortForm = index.data(ShortTextRole).toString();
        text = opt.fontMetrics.elidedText(shortForm.isEmpty() ? text : shortForm, Qt::ElideMiddle,
                                          textRect.width());
    }
    // The text is cleared so the style paints only the background and selection. The text is drawn
    // last, on top of the bar.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // The share is clamped to [−1, 1], where ±1 fills half the inset area. For example, with an
    // area width of 100 and share 0.25, the length is lround(0.25 × 50) = 13.
    const double share = std::clamp(index.data(barRole_).toDouble(), -1.0, 1.0);
    const QRect area = opt.rect.adjusted(3, 3, -3, -3);
    painter->save();
    if (share != 0 && area.width() > 2) {
        const int middle = area.left() + area.width() / 2;
        // The length is at least 1 pixel, so any nonzero share stays visible.
        const int length =
            std::max(1, static_cast<int>(std::lround(std::abs(share) * (area.width() / 2))));
        const QRect bar = share > 0 ? QRect(middle, area.top(), length, area.height())
                                    : QRect(middle - length, area.top(), length, area.height());
        painter->fillRect(bar, share > 0 ? growthColour() : shrinkColour());
    }
    const bool selected = (opt.state & QStyle::State_Selected) != 0;
    // The highlighted-text colour keeps the text readable on a selected row. save and restore keep
    // this pen from reaching later cells.
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, text);
    painter->restore();
}

} // namespace tarnwick
