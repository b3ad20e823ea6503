#pragma once

#include <QObject>

#include <vector>

class QTableView;

namespace tarnwick {

// Scales a table's visible columns so that together they fill its width; each column's
// width acts as its share. A column the user resizes keeps its new share.
class ColumnShares : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 64;

    ColumnShares(QTableView* view, int columns);

    void setWidth(int column, int width);
    int width(int column) const { return shares_.at(static_cast<size_t>(column)); }
    void apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void userResized(int column, int oldSize, int newSize);

    QTableView* view_;
    std::vector<int> shares_;
    bool applying_ = false;
};

} // namespace tarnwick
