#pragma once

#include <QObject>

#include <vector>

class QTableView;

namespace tarnwick {

// Scales a table's visible columns so that together they fill its width; each column's
// width acts as its share, and a column the user resizes keeps its new share.
//
// Figures are never cut: no column gets narrower than the widest text that the model names
// for it through the header role widestTextRole. Where the room is short, the captions give
// way first (cut, their whole text in the header's tooltip; the elidable columns keep a
// comfortable width before the captions get any), then the elidable columns shrink to their
// minimum; only where even that does not fit does the table scroll sideways.
class ColumnShares : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 64;

    ColumnShares(QTableView* view, int columns, int widestTextRole);

    void setWidth(int column, int width);
    int width(int column) const { return shares_.at(static_cast<size_t>(column)); }
    // The column's cells may be cut (in the middle) down to minimum pixels. Where the room is
    // short, such a column is widened up to `comfortable` before any caption is.
    void setElidable(int column, int minimum, int comfortable);
    void apply();

    // The room the column needs for its caption whole, and for its widest cell whole.
    int captionWidth(int column) const;
    int contentWidth(int column) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void userResized(int column, int oldSize, int newSize);
    // Widths for the columns at the given floors: proportional to the shares where the
    // room allows, never below the floor.
    std::vector<int> byShares(const std::vector<int>& active, const std::vector<int>& floors,
                              long available) const;

    QTableView* view_;
    QWidget* viewport_ = nullptr;
    int widestTextRole_;

    std::vector<int> shares_;
    struct Elidable {
        int minimum = 0; // 0 for a column never cut
        int comfortable = 0;
    };
    std::vector<Elidable> elidable_;
    bool applying_ = false;
};

} // namespace tarnwick
