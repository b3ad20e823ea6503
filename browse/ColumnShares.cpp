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
    view_->viewport()->installEventFilter(this);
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
    long total = 0;
    for (size_t c = 0; c < shares_.size(); ++c) {
        if (!view_->isColumnHidden(static_cast<int>(c))) {
            total += shares_[c];
        }
    }
    const int available = view_->viewport()->width();
    if (total <= 0 || available <= 0) {
        return;
    }
    applying_ = true;
    int used = 0;
    int lastVisible = -1;
    for (size_t c = 0; c < shares_.size(); ++c) {
        if (view_->isColumnHidden(static_cast<int>(c))) {
            continue;
        }
        lastVisible = static_cast<int>(c);
        int size = static_cast<int>(static_cast<long>(shares_[c]) * available / total);
        size = std::max(size, minimumOf(lastVisible));
        header->resizeSection(lastVisible, size);
        used += size;
    }
    if (lastVisible >= 0 && used < available) {
        // Rounding leftovers go to the last column so that the row ends at the edge.
        header->resizeSection(lastVisible, header->sectionSize(lastVisible) + available - used);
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
    if (watched == view_->viewport() && event->type() == QEvent::Resize) {
        apply();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarnwick
