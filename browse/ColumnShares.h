#pragma once

#include <QObject>

#include <vector>

class QTableView;

namespace tarnwick {

// Scales a table's visible columns so that together they fill its width; each column's
// width acts as its share. A column the user resizes keeps its new share. No column gets
// narrower than its header or its set minimum: where the room is too small for that, the
// table scrolls sideways instead of cutting numbers short.
class ColumnShares : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 64;

    ColumnShares(QTableView* view, int columns);

    void setWidth(int column, int width);
    void setMinimum(int column, int width);
    int width(int column) const { return shares_.at(static_cast<size_t>(column)); }
    void apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void userResized(int column, int oldSize, int newSize);

    QTableView* view_;
    QWidget* viewport_ = nullptr;
    int minimumOf(int column) const;

    std::vector<int> shares_;
    std::vector<int> minimums_;
    bool applying_ = false;
};

} // namespace tarnwick
