#pragma once

#include "browse/TreemapWidget.h"

#include <QWidget>

#include <cstdint>

class QSortFilterProxyModel;
class QTableView;

namespace tarnwick {

class ChildrenModel;
class Connection;

// The Treemap page: the map fills it, and a click on a tile selects the grid's row of the
// shown folder's child that holds the tile, where the grid has it.
class TreemapTab : public QWidget {
    Q_OBJECT
public:
    TreemapTab(Connection& connection, QTableView* grid, QSortFilterProxyModel* view,
               ChildrenModel* rows, QWidget* parent = nullptr);

    TreemapWidget* map() const { return map_; }

private:
    void selectRow(std::int64_t id);

    TreemapWidget* map_;
    QTableView* grid_;
    QSortFilterProxyModel* view_;
    ChildrenModel* rows_;
};

} // namespace tarnwick
