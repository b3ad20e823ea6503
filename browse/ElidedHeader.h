#pragma once

#include <QHeaderView>

namespace tarnwick {

// A header whose captions, where their section is too narrow, are cut at the end with an
// ellipsis instead of clipped at both sides; the model's tooltip for a section shows only
// while its caption is cut.
class ElidedHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit ElidedHeader(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
    bool viewportEvent(QEvent* event) override;

private:
    // The width the caption has in its section.
    int captionRoom(int logicalIndex, const QStyleOptionHeader& option) const;
};

} // namespace tarnwick
