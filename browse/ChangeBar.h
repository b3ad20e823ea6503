#pragma once

#include <QColor>
#include <QStyledItemDelegate>

namespace tarnwick {

// Draws a change as a bar in its cell behind the text: growth to the right of the cell's
// middle, shrinkage to the left, each in its own colour, as long as its share of the
// largest change (the model's bar role).
class ChangeBar : public QStyledItemDelegate {
    Q_OBJECT
public:
    ChangeBar(int barRole, QObject* parent = nullptr);

    static QColor growthColour() { return QColor(241, 76, 20, 95); }
    static QColor shrinkColour() { return QColor(29, 123, 99, 95); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    int barRole_;
};

} // namespace tarnwick
