#include "ui/TreemapTab.h"

#include "browse/ChildrenModel.h"

#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

namespace tarnwick {

TreemapTab::TreemapTab(Connection& connection, QTableView* grid, QSortFilterProxyModel* view,
                       ChildrenModel* rows, QWidget* parent)
    : QWidget(parent), map_(new TreemapWidget), grid_(grid), view_(view), rows_(rows) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(map_);
    map_->setObjectName(QStringLiteral("Treemap"));
    map_->setConnection(&connection);
    connect(map_, &TreemapWidget::entrySelected, this, &TreemapTab::selectRow);
}

void TreemapTab::selectRow(std::int64_t id) {
    const auto& rows = rows_->rows();
    for (std::size_t record = 0; record < rows.size(); ++record) {
        if (rows[record].id != id) {
            continue;
        }
        const QModelIndex shown =
            view_->mapFromSource(rows_->index(static_cast<int>(record), ChildrenModel::FILENAME));
        if (shown.isValid()) {
            grid_->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
            grid_->scrollTo(shown);
        }
        return;
    }
}

} // namespace tarnwick
