#pragma once

#include <cstdint>

class QSortFilterProxyModel;
class QTableView;

namespace tarnwick {

class ChildrenModel;

// Selection in the grid by record index (the row's place in the shown folder's result),
// whatever order its columns sort it in.
class GridSelection {
public:
    GridSelection(QTableView* grid, QSortFilterProxyModel* view, const ChildrenModel* rows);

    // Selects the row of the record and makes it the current one, scrolled into sight.
    // Nothing for a record the grid does not hold.
    void selectRecord(int record) const;
    // The same for the record of entry id.
    void selectEntry(std::int64_t id) const;
    // The record of the selected row; -1 when none is selected.
    int selectedRecord() const;

private:
    QTableView* grid_;
    QSortFilterProxyModel* view_;
    const ChildrenModel* rows_;
};

// Lets no single cell of the grid draw a focus frame: the grid selects whole rows, and the
// selected row is the only mark the user needs.
void dropCellFocusFrame(QTableView* grid);

} // namespace tarnwick
