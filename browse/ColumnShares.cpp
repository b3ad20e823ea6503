#include "browse/ColumnShares.h"

#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <numeric>

namespace tarnwick {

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
    connect(header, &QHeaderView::sectionResized, this, &ColumnShares::userResized);
    // The sorted column's caption needs room for the arrow.
    connect(header, &QHeaderView::sortIndicatorChanged, this, &ColumnShares::apply);
    if (QAbstractItemModel* model = view_->model()) {
        // New rows bring new widest figures.
        connect(model, &QAbstractItemModel::modelReset, this, &ColumnShares::apply);
    }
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

int ColumnShares::contentWidth(int column) const {
    QAbstractItemModel* model = view_->model();
    if (model == nullptr) {
        return 0;
    }
    const QString widest = model->headerData(column, Qt::Horizontal, widestTextRole_).toString();
    if (widest.isEmpty()) {
        return 0;
    }
    // The cell's text margins on both sides, the grid line and a pixel to spare.
    const int margin = view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_);
    return view_->fontMetrics().horizontalAdvance(widest) + 2 * (margin + 1) + 2;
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
    std::vector<int> floors(shares_.size(), 0);
    std::vector<int> comfortable(shares_.size(), 0);
    std::vector<int> wholes(shares_.size(), 0);
    long floorSum = 0;
    long comfortableSum = 0;
    long wholeSum = 0;
    for (int c : active) {
        const size_t i = static_cast<size_t>(c);
        const int caption = captionWidth(c);
        floors[i] =
            std::max({elidable_[i].minimum, contentWidth(c), std::min(caption, leastCaption)});
        comfortable[i] = std::max(floors[i], elidable_[i].comfortable);
        wholes[i] = std::max(comfortable[i], caption);
        floorSum += floors[i];
        comfortableSum += comfortable[i];
        wholeSum += wholes[i];
    }

    // Shares out `spare` pixels over the columns, each in proportion to what it lacks from
    // `from` to `to`; the rounding goes to the first elidable column, or the last.
    auto share = [&](std::vector<int>& sizes, const std::vector<int>& from,
                     const std::vector<int>& to, long spare, long lacking) {
        long given = 0;
        for (int c : active) {
            const size_t i = static_cast<size_t>(c);
            const int more = static_cast<int>(spare * (to[i] - from[i]) / lacking);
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
    if (wholeSum <= available) {
        sizes = byShares(active, wholes, available);
    } else if (comfortableSum <= available) {
        // Every figure whole, the names at ease; the captions share what is left.
        sizes = comfortable;
        share(sizes, comfortable, wholes, available - comfortableSum, wholeSum - comfortableSum);
    } else if (floorSum <= available) {
        // Every figure whole; the names share what is left and the captions are cut.
        sizes = floors;
        share(sizes, floors, comfortable, available - floorSum, comfortableSum - floorSum);
    } else {
        sizes = floors;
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
