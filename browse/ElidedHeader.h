#pragma once

#include <QHeaderView>

namespace tarnwick {

// A header whose captions, where their section is too narrow, are cut at the end with an
// ellipsis instead of clipped at both sides.
class ElidedHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit ElidedHeader(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
};

} // namespace tarnwick
