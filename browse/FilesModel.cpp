/*
 * Presents a search's found files, or their per-type totals, as a sortable table. The shared
 * FoundFiles is never changed; order_ maps each shown row to an index in its rows or types, and
 * applySort rebuilds that mapping whenever the result, the view or the sort changes. Rows whose
 * paths were marked trashed show struck out, with a changed Modified text and tooltip. entry and
 * type hand out the data behind a row for whichever view is active.
 */
#include "browse/FilesModel.h"

#include "browse/Formats.h"
#include "platform/LocalTime.h"
#include "platform/TextFormat.h"

#include <QFont>
#include <QLocale>

#include <algorithm>

namespace tarnwick {

namespace {

QString human(std::int64_t bytes) {
    return QString::fromStdString(humanSize(bytes));
}

} // namespace

FilesModel::FilesModel(QObject* parent) : QAbstractTableModel(parent) {}

void FilesModel::setResult(std::shared_ptr<const FoundFiles> result) {
    // A reset, not a layout change: the row count and the rows themselves change with the result.
    beginResetModel();
    result_ = std::move(result);
    applySort();
    endResetModel();
}

void FilesModel::clear() {
    // A null result leaves order_ empty, so the table shows no rows.
    setResult(nullptr);
}

void FilesModel::setTypes(bool types) {
    // Returning on no change keeps the user's sort; a real switch changes the columns and starts
    // again from size, largest first.
    if (types == types_) {
        return;
    }
    beginResetModel();
    types_ = types;
    sortColumn_ = types ? TypeSize : int(Size);
    sortOrder_ = Qt::DescendingOrder;
    applySort();
    endResetModel();
}

void FilesModel::markTrashed(const std::vector<std::string>& parts) {
    trashed_.insert(parts);
    // Being trashed changes the font, the Modified text and the tooltip of a row, so every cell is
    // reported changed; an empty table emits nothing.
    if (rowCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

const FoundFile* FilesModel::entry(int row) const {
    // Null in the types view, without a result, or for a row outside order_; otherwise the row
    // goes through order_ to its entry.
    if (types_ || !result_ || row < 0 || row >= static_cast<int>(order_.size())) {
        return nullptr;
    }
    return &result_->rows[static_cast<std::size_t>(order_[static_cast<std::size_t>(row)])];
}

const FileTypeTotal* FilesModel::type(int row) const {
    if (!types_ || !result_ || row < 0 || row >= static_cast<int>(order_.size())) {
        return nullptr;
    }
    return &result_->types[static_cast<std::size_t>(order_[static_cast<std::size_t>(row)])];
}

int FilesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int FilesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : (types_ ? TypeColumns : int(FileColumns));
}

QVariant FilesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display captions; the vertical header and other roles get nothing.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    static const char* const kFiles[] = {"Name", "Folder", "Size", "On disk", "Modified"};
    static const char* const kTypes[] = {"Type", "Size", "On disk", "Files"};
    if (types_) {
        return section >= 0 && section < TypeColumns ? QString::fromLatin1(kTypes[section])
                                                     : QVariant();
    }
    return section >= 0 && section < FileColumns ? QString::fromLatin1(kFiles[section])
                                                 : QVariant();
}

QVariant FilesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    // Without disk sizes in the result, the On disk cells stay blank rather than showing zero.
    const bool disk = result_ && result_->hasDiskSize;
    if (types_) {
        const FileTypeTotal* t = type(index.row());
        if (t == nullptr) {
            return {};
        }
        if (role == Qt::DisplayRole) {
            switch (index.column()) {
            case Type:
                return t->type.empty() ? QStringLiteral("(none)") : QString::fromStdString(t->type);
            case TypeSize:
                return human(t->size);
            case TypeOnDisk:
                return disk ? human(t->diskSize) : QString();
            case TypeFiles:
                return QLocale().toString(static_cast<qlonglong>(t->count));
            default:
                return {};
            }
        }
        if (role == Qt::TextAlignmentRole && index.column() != Type) {
            return int(Qt::AlignRight | Qt::AlignVCenter);
        }
        return {};
    }
    const FoundFile* row = entry(index.row());
    if (row == nullptr) {
        return {};
    }
    // Trashed rows are matched by their full path below the root, not by id.
    const bool trashed = trashed_.count(row->parts) > 0;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Name:
            return displayText(row->name);
        case Folder:
            return displayText(row->folder);
        case Size:
            return human(row->size);
        case OnDisk:
            return disk ? human(row->diskSize) : QString();
        case Modified:
            if (trashed) {
                return QStringLiteral("in the trash");
            }
            return row->modified ? QString::fromStdString(localClockText(*row->modified))
                                 : QString();
        default:
            return {};
        }
    case Qt::ToolTipRole:
        if (index.column() == Name || index.column() == Folder) {
            // The tooltip shows the whole path below the searched folder, not shortened by
            // displayText, and plainToolTip keeps names that look like markup literal.
            QString path = row->folder.isEmpty() ? row->name : row->folder + "/" + row->name;
            if (trashed) {
                path += QStringLiteral("\nin the trash");
            }
            return plainToolTip(path);
        }
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == Size || index.column() == OnDisk) {
            return int(Qt::AlignRight | Qt::AlignVCenter);
        }
        return {};
    case Qt::FontRole:
        if (trashed) {
            QFont font;
            font.setStrikeOut(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}

void FilesModel::sort(int column, Qt::SortOrder order) {
    // The rows stay the same and only their order changes, so a layout change is announced rather
    // than a reset.
    emit layoutAboutToBeChanged();
    sortColumn_ = column;
    sortOrder_ = order;
    applySort();
    emit layoutChanged();
}

void FilesModel::applySort() {
    order_.clear();
    if (!result_) {
        return;
    }
    // order_ starts as the identity over the active list, so each row's index is its position in
    // the search's order.
    const std::size_t n = types_ ? result_->types.size() : result_->rows.size();
    for (std::size_t i = 0; i < n; ++i) {
        order_.push_back(static_cast<int>(i));
    }
    // Ties keep the search's order (largest first, then by path).
    auto less = [this](int a, int b) -> bool {
        if (types_) {
            const FileTypeTotal& x = result_->types[static_cast<std::size_t>(a)];
            const FileTypeTotal& y = result_->types[static_cast<std::size_t>(b)];
            switch (sortColumn_) {
            case Type:
                return x.type < y.type;
            case TypeOnDisk:
                return x.diskSize < y.diskSize;
            case TypeFiles:
                return x.count < y.count;
            default:
                return x.size < y.size;
            }
        }
        const FoundFile& x = result_->rows[static_cast<std::size_t>(a)];
        const FoundFile& y = result_->rows[static_cast<std::size_t>(b)];
        switch (sortColumn_) {
        case Name:
            // Names and folders compare without case, so "a.txt" sorts before "B.txt".
            return x.name.compare(y.name, Qt::CaseInsensitive) < 0;
        case Folder:
            return x.folder.compare(y.folder, Qt::CaseInsensitive) < 0;
        case OnDisk:
            return x.diskSize < y.diskSize;
        case Modified:
            // std::optional compares an absent time below any present one: files without a time
            // come first ascending and last descending.
            return x.modified < y.modified;
        // Size, and any column not listed, sorts by logical size.
        default:
            return x.size < y.size;
        }
    };
    if (sortOrder_ == Qt::AscendingOrder) {
        std::stable_sort(order_.begin(), order_.end(), less);
    } else {
        // Descending swaps the arguments instead of reversing an ascending result, so equal rows
        // still keep the search's order.
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) { return less(b, a); });
    }
}

} // namespace tarnwick
