#include "browse/ColumnShares.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

namespace tarnwick {

ColumnShares::ColumnShares(QTableView* view, int columns)
    : QObject(view), view_(view), shares_(static_cast<size_t>(columns), kDefaultWidth),
      minimums_(static_cast<size_t>(columns), 0) {
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view_->horizontalHeader()->setStretchLastSection(false);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport_ = view_->viewport();
    viewport_->installEventFilter(this);
    connect(view_->horizontalHeader(), &QHeaderView::sectionResized, this,
            &ColumnShares::userResized);
}

void ColumnShares::setWidth(int column, int width) {
    shares_.at(static_cast<size_t>(column)) = std::max(1, width);
    apply();
}

void ColumnShares::setMinimum(int column, int width) {
    minimums_.at(static_cast<size_t>(column)) = width;
    apply();
}

int ColumnShares::minimumOf(int column) const {
    QHeaderView* header = view_->horizontalHeader();
    int fromHeader = 0;
    if (QAbstractItemModel* model = view_->model()) {
        const QString text = model->headerData(column, Qt::Horizontal).toString();
        // Room for the text, the padding and a sort arrow.
        fromHeader = header->fontMetrics().horizontalAdvance(text) + 28;
    }
    return std::max(minimums_[static_cast<size_t>(column)], fromHeader);
}

void ColumnShares::apply() {
    QHeaderView* header = view_->horizontalHeader();
    const int available = view_->viewport()->width();
    std::vector<int> active;
    for (size_t c = 0; c < shares_.size(); ++c) {
        if (!view_->isColumnHidden(static_cast<int>(c))) {
            active.push_back(static_cast<int>(c));
        }
    }
    if (active.empty() || available <= 0) {
        return;
    }
    // Columns that their share would make too narrow take their minimum; the others share
    // what is left, in proportion.
    std::vector<int> sizes(shares_.size(), 0);
    long remaining = available;
    for (bool fixedOne = true; fixedOne && !active.empty();) {
        fixedOne = false;
        long total = 0;
        for (int c : active) {
            total += shares_[static_cast<size_t>(c)];
        }
        for (auto it = active.begin(); it != active.end();) {
            const long share = shares_[static_cast<size_t>(*it)];
            const int minimum = minimumOf(*it);
            if (remaining <= 0 || share * remaining / total < minimum) {
                sizes[static_cast<size_t>(*it)] = minimum;
                remaining -= minimum;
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
    applying_ = true;
    for (size_t c = 0; c < shares_.size(); ++c) {
        if (!view_->isColumnHidden(static_cast<int>(c))) {
            header->resizeSection(static_cast<int>(c), sizes[c]);
        }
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
    if (event->type() == QEvent::Resize && watched == viewport_) {
        apply();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarnwick
