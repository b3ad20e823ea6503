#pragma once

#include <QObject>

#include <vector>

class QTableView;

namespace tarnwick {

// Scales a table's visible columns so that together they fill its width; each column's
// width acts as its share, and a column the user resizes keeps its new share.
//
// Figures are never cut: no column gets narrower than the widest text that the model names
// for it through the header role widestTextRole, or than its short form (ShortTextRole).
// Where the room is short, the columns give way in this order: the captions are cut
// (their whole text in the header's tooltip) while the elidable columns keep their floor;
// then the columns with a short form take it, the last column first; then the elidable
// columns shrink to their minimum; only where even that does not fit does the table
// scroll sideways. An elidable cell that holds a path is cut at its start, keeping its
// last names; other cells where the view's elide mode says.
class ColumnShares : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 64;

    ColumnShares(QTableView* view, int columns, int widestTextRole);

    void setWidth(int column, int width);
    int width(int column) const { return shares_.at(static_cast<size_t>(column)); }
    // The column's cells may be cut down to minimum pixels. Where the room is short, such a
    // column keeps `comfortable` pixels (its floor) before any other column gives way
    // beyond its caption.
    void setElidable(int column, int minimum, int comfortable);
    // The same in characters of a name, measured in the view's font as it is when laid out.
    void setElidableCharacters(int column, int minimum, int comfortable);
    // The floor of an elidable column in pixels now; 0 for other columns.
    int comfortableWidth(int column) const;
    void apply();
    // Off: where even the least widths do not fit, the columns are squeezed to the view's
    // width (their texts cut) instead of scrolling sideways.
    void setSideScroll(bool on);
    // The width of n characters of a name in the view's font.
    int characters(int n) const;

    // The room the column needs for its caption whole, and for its widest cell whole.
    int captionWidth(int column) const;
    int contentWidth(int column) const;
    // The room for its widest short form; 0 where it has none.
    int shortWidth(int column) const;
    bool isElidable(int column) const;
    // The column is too narrow for its widest text: its cells show their short forms.
    bool showsShortForm(int column) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void userResized(int column, int oldSize, int newSize);
    // Widths for the columns at the given floors: proportional to the shares where the
    // room allows, never below the floor.
    std::vector<int> byShares(const std::vector<int>& active, const std::vector<int>& floors,
                              long available) const;
    int textWidth(const QString& text) const;

    QTableView* view_;
    QWidget* viewport_ = nullptr;
    int widestTextRole_;

    std::vector<int> shares_;
    struct Elidable {
        int minimum = 0; // 0 for a column never cut
        int comfortable = 0;
        bool characters = false; // the two above count characters, not pixels
    };
    // Column i's minimum and floor in pixels.
    Elidable elidableWidths(size_t i) const;
    std::vector<Elidable> elidable_;
    bool applying_ = false;
    bool sideScroll_ = true;
};

} // namespace tarnwick
