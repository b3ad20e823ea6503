#include "browse/ColumnShares.h"

#include "browse/TextRoles.h"

#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>
#include <numeric>

namespace tarnwick {

namespace {

// Draws the cells' short forms in a column too narrow for its widest text, and cuts a path
// in an elidable column at its start, which every row of a folder shares.
class FittingDelegate : public QStyledItemDelegate {
public:
    FittingDelegate(const ColumnShares& shares, QObject* parent)
        : QStyledItemDelegate(parent), shares_(shares) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!option->features.testFlag(QStyleOptionViewItem::HasDisplay)) {
            return;
        }
        if (shares_.isElidable(index.column())) {
            if (option->text.contains(QLatin1Char('/'))) {
                option->textElideMode = Qt::ElideLeft;
            }
            return;
        }
        // A column narrowed to its short forms shows them in every row, so that its cells
        // read alike.
        if (shares_.showsShortForm(index.column())) {
            const QString shortForm = index.data(ShortTextRole).toString();
            if (!shortForm.isEmpty()) {
                option->text = shortForm;
            }
        }
    }

private:
    const ColumnShares& shares_;
};

} // namespace

ColumnShares::ColumnShares(QTableView* view, int columns, int widestTextRole)
    : QObject(view), view_(view), widestTextRole_(widestTextRole),
      shares_(static_cast<size_t>(columns), kDefaultWidth),
      elidable_(static_cast<size_t>(columns)) {
    QHeaderView* header = view_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setTextElideMode(Qt::ElideRight);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport_ = view_->viewport();
    viewport_->installEventFilter(this);
    view_->setItemDelegate(new FittingDelegate(*this, this));
    connect(header, &QHeaderView::sectionResized, this, &ColumnShares::userResized);
    // The sorted column's caption needs room for the arrow.
    connect(header, &QHeaderView::sortIndicatorChanged, this, &ColumnShares::apply);
    if (QAbstractItemModel* model = view_->model()) {
        // New rows bring new widest figures.
        connect(model, &QAbstractItemModel::modelReset, this, &ColumnShares::apply);
    }
}

void ColumnShares::setSideScroll(bool on) {
    sideScroll_ = on;
    view_->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    apply();
}

int ColumnShares::characters(int n) const {
    // Names are mostly lower-case letters; the font's average width counts capitals and
    // wide signs in, and so gives fewer characters than asked for.
    static const QString sample = QStringLiteral("abcdefghijklmnopqrstuvwxyz._-/0123456789");
    return n * view_->fontMetrics().horizontalAdvance(sample) / static_cast<int>(sample.size());
}

void ColumnShares::setWidth(int column, int width) {
    shares_.at(static_cast<size_t>(column)) = std::max(1, width);
    apply();
}

void ColumnShares::setElidable(int column, int minimum, int comfortable) {
    minimum = std::max(1, minimum);
    elidable_.at(static_cast<size_t>(column)) = {minimum, std::max(minimum, comfortable)};
    apply();
}

int ColumnShares::captionWidth(int column) const {
    QHeaderView* header = view_->horizontalHeader();
    QAbstractItemModel* model = view_->model();
    if (model == nullptr) {
        return 0;
    }
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QString caption = model->headerData(column, Qt::Horizontal).toString();
    int width = header->fontMetrics().horizontalAdvance(caption) + 2 * margin + 4;
    if (header->isSortIndicatorShown() && header->sortIndicatorSection() == column) {
        width += header->height() / 2 + 2 * margin;
    }
    return width;
}

void ColumnShares::setElidableCharacters(int column, int minimum, int comfortable) {
    minimum = std::max(1, minimum);
    elidable_.at(static_cast<size_t>(column)) = {minimum, std::max(minimum, comfortable), true};
    apply();
}

ColumnShares::Elidable ColumnShares::elidableWidths(size_t i) const {
    const Elidable& e = elidable_.at(i);
    return e.characters ? Elidable{characters(e.minimum), characters(e.comfortable), false} : e;
}

int ColumnShares::comfortableWidth(int column) const {
    return column >= 0 && static_cast<size_t>(column) < elidable_.size()
               ? elidableWidths(static_cast<size_t>(column)).comfortable
               : 0;
}

bool ColumnShares::isElidable(int column) const {
    return column >= 0 && static_cast<size_t>(column) < elidable_.size() &&
           elidable_[static_cast<size_t>(column)].minimum > 0;
}

int ColumnShares::textWidth(const QString& text) const {
    if (text.isEmpty()) {
        return 0;
    }
    // The cell's text margins on both sides, the grid line and a pixel to spare.
    const int margin = view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_);
    return view_->fontMetrics().horizontalAdvance(text) + 2 * (margin + 1) + 2;
}

int ColumnShares::contentWidth(int column) const {
    QAbstractItemModel* model = view_->model();
    if (model == nullptr) {
        return 0;
    }
    return textWidth(model->headerData(column, Qt::Horizontal, widestTextRole_).toString());
}

bool ColumnShares::showsShortForm(int column) const {
    const int shortForm = shortWidth(column);
    return shortForm > 0 && view_->columnWidth(column) < contentWidth(column);
}

int ColumnShares::shortWidth(int column) const {
    QAbstractItemModel* model = view_->model();
    if (model == nullptr) {
        return 0;
    }
    return textWidth(model->headerData(column, Qt::Horizontal, ShortTextRole).toString());
}

std::vector<int> ColumnShares::byShares(const std::vector<int>& columns,
                                        const std::vector<int>& floors, long available) const {
    // Columns that their share would make narrower than their floor take the floor; the
    // others share what is left, in proportion.
    std::vector<int> sizes(shares_.size(), 0);
    std::vector<int> active = columns;
    long remaining = available;
    for (bool fixedOne = true; fixedOne && !active.empty();) {
        fixedOne = false;
        long total = 0;
        for (int c : active) {
            total += shares_[static_cast<size_t>(c)];
        }
        for (auto it = active.begin(); it != active.end();) {
            const long share = shares_[static_cast<size_t>(*it)];
            const int floor = floors[static_cast<size_t>(*it)];
            if (remaining <= 0 || share * remaining / total < floor) {
                sizes[static_cast<size_t>(*it)] = floor;
                remaining -= floor;
                it = active.erase(it);
                fixedOne = true;
            } else {
                ++it;
            }
        }
    }
    if (!active.empty()) {
        long total = 0;
        for (int c : active) {
            total += shares_[static_cast<size_t>(c)];
        }
        long used = 0;
        for (int c : active) {
            int size = static_cast<int>(shares_[static_cast<size_t>(c)] * remaining / total);
            sizes[static_cast<size_t>(c)] = size;
            used += size;
        }
        // Rounding leftovers go to the last column so that the row ends at the edge.
        sizes[static_cast<size_t>(active.back())] += static_cast<int>(remaining - used);
    }
    return sizes;
}

void ColumnShares::apply() {
    const long available = view_->viewport()->width();
    std::vector<int> active;
    for (size_t c = 0; c < shares_.size(); ++c) {
        if (!view_->isColumnHidden(static_cast<int>(c))) {
            active.push_back(static_cast<int>(c));
        }
    }
    if (active.empty() || available <= 0) {
        return;
    }
    // A caption cut to its first letter and an ellipsis is the least any column shows.
    const QFontMetrics headerMetrics = view_->horizontalHeader()->fontMetrics();
    const int leastCaption = headerMetrics.horizontalAdvance(QStringLiteral("W\u2026")) + 8;
    // The widths of each column as it gives way: captions whole; captions cut (names at
    // their floor, figures whole); short forms; names at their minimum.
    const size_t count = shares_.size();
    std::vector<int> wholes(count, 0), floors(count, 0), shorts(count, 0), least(count, 0);
    // The columns with a short form, the last first.
    std::vector<int> shortening;
    for (int c : active) {
        const size_t i = static_cast<size_t>(c);
        const Elidable elidable = elidableWidths(i);
        const int caption = captionWidth(c);
        const int content = contentWidth(c);
        const int shortForm = shortWidth(c);
        const int captionLeast = std::min(caption, leastCaption);
        floors[i] = std::max({elidable.comfortable, content, captionLeast});
        wholes[i] = std::max(floors[i], caption);
        shorts[i] = shortForm > 0 && shortForm < content
                        ? std::max({elidable.comfortable, shortForm, captionLeast})
                        : floors[i];
        least[i] = std::max(
            {elidable.minimum, shorts[i] == floors[i] ? content : shortForm, captionLeast});
        if (shorts[i] < floors[i]) {
            shortening.push_back(c);
        }
    }
    std::reverse(shortening.begin(), shortening.end());
    auto sum = [&](const std::vector<int>& widths) {
        long total = 0;
        for (int c : active) {
            total += widths[static_cast<size_t>(c)];
        }
        return total;
    };

    // Shares out `spare` pixels over the columns, each in proportion to what it lacks from
    // `from` to `to`; the rounding goes to the first elidable column, or the last.
    auto share = [&](std::vector<int>& sizes, const std::vector<int>& from,
                     const std::vector<int>& to, long spare) {
        const long lacking = sum(to) - sum(from);
        long given = 0;
        for (int c : active) {
            const size_t i = static_cast<size_t>(c);
            const int more =
                lacking > 0 ? static_cast<int>(spare * (to[i] - from[i]) / lacking) : 0;
            sizes[i] += more;
            given += more;
        }
        auto rest = std::find_if(active.begin(), active.end(), [&](int c) {
            return elidable_[static_cast<size_t>(c)].minimum > 0;
        });
        sizes[static_cast<size_t>(rest != active.end() ? *rest : active.back())] +=
            static_cast<int>(spare - given);
    };
    std::vector<int> sizes;
    if (sum(wholes) <= available) {
        sizes = byShares(active, wholes, available);
    } else if (sum(floors) <= available) {
        // Every figure whole, the names at their floor; the captions share what is left.
        sizes = floors;
        share(sizes, floors, wholes, available - sum(floors));
    } else {
        // The short forms, one column after another, until the names keep their floor.
        std::vector<int> widths = floors;
        bool fits = false;
        for (size_t k = 0; k < shortening.size() && !fits; ++k) {
            widths[static_cast<size_t>(shortening[k])] = shorts[static_cast<size_t>(shortening[k])];
            fits = sum(widths) <= available;
        }
        if (fits) {
            // What is left goes to the names: the column that took its short form keeps it.
            sizes = widths;
            share(sizes, widths, widths, available - sum(widths));
        } else if (sum(least) <= available) {
            // Every figure whole in its short form; the names share what is left.
            sizes = least;
            share(sizes, least, widths, available - sum(least));
        } else {
            sizes = least;
            if (!sideScroll_) {
                // Every column gives up the same share of its width.
                const long total = sum(least);
                long taken = 0;
                for (int c : active) {
                    const size_t i = static_cast<size_t>(c);
                    const int cut = static_cast<int>((total - available) * least[i] / total);
                    sizes[i] = std::max(1, sizes[i] - cut);
                    taken += cut;
                }
                const size_t last = static_cast<size_t>(active.back());
                sizes[last] =
                    std::max(1, sizes[last] - static_cast<int>(total - available - taken));
            }
        }
    }

    QHeaderView* header = view_->horizontalHeader();
    applying_ = true;
    for (int c : active) {
        header->resizeSection(c, sizes[static_cast<size_t>(c)]);
    }
    applying_ = false;
}

void ColumnShares::userResized(int column, int, int newSize) {
    if (applying_) {
        return;
    }
    // Shares become the widths as they stand, then the resized column takes its new one.
    QHeaderView* header = view_->horizontalHeader();
    for (size_t c = 0; c < shares_.size(); ++c) {
        if (!view_->isColumnHidden(static_cast<int>(c))) {
            shares_[c] = std::max(1, header->sectionSize(static_cast<int>(c)));
        }
    }
    shares_.at(static_cast<size_t>(column)) = std::max(1, newSize);
    apply();
}

bool ColumnShares::eventFilter(QObject* watched, QEvent* event) {
    // Compared by the stored pointer: the view may be part-way through its destruction.
    if (watched == viewport_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)) {
        apply();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarnwick
