#pragma once

#include "compare/FolderChanges.h"

#include <QAbstractTableModel>

class QTableView;

#include <cstdint>
#include <vector>

namespace tarnwick {

// The rows of the Changes table: one entry compared between the two snapshots each. Sorts
// itself (no proxy): a folder of 100,000 children sorts by a typed comparison, not by
// variants.
class ChangesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, OldSize, NewSize, Change, ChangePercent, FilesChange, Status };
    static constexpr int kColumnCount = 7;
    // The change as a share of the largest change of the table, from -1 to 1.
    static constexpr int BarRole = Qt::UserRole + 2;
    // Header role: the widest text a column shows for the rows now (empty for the names).
    // Sizes and percentages also have a short form without decimals (ShortTextRole).
    static constexpr int WidestTextRole = Qt::UserRole + 3;

    explicit ChangesModel(QObject* parent = nullptr);

    // Rows in their first order (largest change first). openIsNew tells which side is the
    // open snapshot, whose ids going down uses.
    void setRows(std::vector<ChildChange> rows, bool openIsNew);
    void clear();

    const std::vector<ChildChange>& rows() const { return rows_; }
    // The entry's id in the open snapshot, or 0 when it is not there.
    std::int64_t openId(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void measure();

    std::vector<ChildChange> rows_;
    QString widest_[kColumnCount];
    QString widestShort_[kColumnCount];
    bool openIsNew_ = true;
    double largest_ = 0;
};

// Lets table's columns (a ChangesModel's) share its width as the grid's do: figures whole,
// the captions and then the names give way before the table scrolls sideways.
void shareChangesColumns(QTableView* table);

} // namespace tarnwick
