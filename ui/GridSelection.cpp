/*
 * Keeps grid selection in record indexes, meaning rows of the ChildrenModel, while the table shows
 * them through a sorting proxy. selectEntry finds the record of an id and hands it to
 * selectRecord, which maps it into the proxy's order. selectedRecord maps the proxy row back. The
 * file also gives a grid a style that draws no focus frame.
 */
#include "ui/GridSelection.h"

#include "browse/ChildrenModel.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QProxyStyle>
#include <QSortFilterProxyModel>
#include <QStyleFactory>
#include <QTableView>

namespace tarnwick {

namespace {

// The application's style, less the frame around the current cell.
class NoCellFocusStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // Only the focus rectangle is skipped; every other primitive is drawn by the wrapped
        // style.
        if (element == PE_FrameFocusRect) {
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

} // namespace

GridSelection::GridSelection(QTableView* grid, QSortFilterProxyModel* view,
                             const ChildrenModel* rows)
    : grid_(grid), view_(view), rows_(rows) {}

void GridSelection::selectRecord(int record) const {
    // The bounds come from the source model, so a record from a folder since reloaded or emptied
    // does nothing.
    if (record < 0 || record >= rows_->rowCount()) {
        return;
    }
    // Sorting moves rows but not records: for example, record 3 may show as row 0 after a sort by
    // size.
    const QModelIndex shown = view_->mapFromSource(rows_->index(record, ChildrenModel::FILENAME));
    if (!shown.isValid()) {
        return;
    }
    grid_->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
    grid_->scrollTo(shown);
}

void GridSelection::selectEntry(std::int64_t id) const {
    const auto& rows = rows_->rows();
    // A linear scan where the first match wins; an id not held selects nothing.
    for (std::size_t record = 0; record < rows.size(); ++record) {
        if (rows[record].id == id) {
            selectRecord(static_cast<int>(record));
            return;
        }
    }
}

int GridSelection::selectedRecord() const {
    const QModelIndexList selected = grid_->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        return -1;
    }
    // The grid allows a single selection, so the first selected row is the only one.
    return view_->mapToSource(selected.first()).row();
}

void dropCellFocusFrame(QTableView* grid) {
    // The proxy draws with a style of the application's kind; it owns that one.
    auto* style = new NoCellFocusStyle(QStyleFactory::create(QApplication::style()->name()));
    // Parenting to the grid ties the style's lifetime to it, since setStyle does not take
    // ownership.
    style->setParent(grid);
    grid->setStyle(style);
}

} // namespace tarnwick
