/*
 * Presents a list of ChildChange entries as a seven-column table and sorts it in place. setRows
 * swaps in the rows inside a model reset, records the largest magnitude for the bar role and calls
 * measure. measure fills the per-column widest and short texts that headerData serves under
 * WidestTextRole and ShortTextRole. sort reorders the rows through an index permutation, so
 * persistent indexes such as the selection can follow their rows. shareChangesColumns puts an
 * eliding header and a ColumnShares on a table that already shows this model; the name column
 * starts four default widths wide and elides between 6 and 16 characters.
 */
#include "browse/ChangesModel.h"

#include "browse/ColumnShares.h"
#include "browse/ElidedHeader.h"
#include "browse/Formats.h"
#include "browse/TextRoles.h"
#include "platform/TextFormat.h"

#include <QApplication>
#include <QLocale>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

// The change against the old size, in percent; infinite for what was not there or empty.
double percent(const ChildChange& c) {
    // An entry missing from the new snapshot counts as -100, whatever its old size, so it sorts
    // below every shrinkage that leaves something.
    if (!c.inNew) {
        return -100.0;
    }
    // Without an old size there is no base. Growth from nothing becomes infinity, so it sorts
    // above every finite percentage, and nothing to nothing stays 0. Example: with a change() of
    // +100 on an oldSize of 200, the last line gives 50.
    if (!c.inOld || c.oldSize <= 0) {
        return c.newSize > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return static_cast<double>(c.change()) * 100.0 / static_cast<double>(c.oldSize);
}

// Presence is tested before the number, so "new" and "gone" replace the infinite and -100 values.
// The display uses one decimal and the short role none: +12.345 reads "+12.3 %" and "+12 %".
QString percentText(const ChildChange& c, int decimals = 1) {
    if (!c.inOld) {
        return QStringLiteral("new");
    }
    if (!c.inNew) {
        return QStringLiteral("gone");
    }
    const double p = percent(c);
    if (std::isinf(p)) {
        return QStringLiteral("from 0");
    }
    // An exact zero is written without decimals.
    if (p == 0) {
        return QStringLiteral("0 %");
    }
    // A negative value brings its own minus from the number; only a positive one gets a "+".
    return QStringLiteral("%1%2 %").arg(p > 0 ? "+" : "").arg(p, 0, 'f', decimals);
}

// "297.9 KiB" as "298 KiB": the short form of a size in binary units.
QString roundedSize(const std::string& text) {
    const QString whole = QString::fromStdString(text);
    const qsizetype space = whole.indexOf(QLatin1Char(' '));
    bool ok = false;
    const double value = whole.left(space).toDouble(&ok);
    // Text without a space, with an unreadable number or with a whole number such as "512 B" is
    // returned as it is. Example: "297.9 KiB" has its space at 5, so "297.9" rounds to 298 and "
    // KiB" is appended again.
    if (space < 0 || !ok || !whole.left(space).contains(QLatin1Char('.'))) {
        return whole;
    }
    // QString::number drops a leading "+", so growth gets it back; a negative value keeps its
    // minus.
    const QString sign =
        value > 0 && whole.startsWith(QLatin1Char('+')) ? QStringLiteral("+") : QString();
    return sign + QString::number(std::round(value), 'f', 0) + whole.mid(space);
}

std::int64_t filesChange(const ChildChange& c) {
    return c.newFiles - c.oldFiles;
}

// Grouped by the current locale; only a count above 0 gets a "+", so no change reads "0".
QString signedCount(std::int64_t n) {
    const QString text = QLocale().toString(static_cast<qlonglong>(n));
    return n > 0 ? QStringLiteral("+") + text : text;
}

QString exactBytes(std::int64_t bytes) {
    return QLocale().toString(static_cast<qlonglong>(bytes)) + QStringLiteral(" bytes");
}

} // namespace

ChangesModel::ChangesModel(QObject* parent) : QAbstractTableModel(parent) {}

// largest_ stays 0 for an empty list or one with no change at all, and the bar role then gives 0
// rather than dividing by it. measure runs inside the reset, so views that reread the header on
// modelReset find widths that match the new rows.
void ChangesModel::setRows(std::vector<ChildChange> rows, bool openIsNew) {
    beginResetModel();
    rows_ = std::move(rows);
    openIsNew_ = openIsNew;
    largest_ = 0;
    for (const ChildChange& row : rows_) {
        largest_ = std::max(largest_, static_cast<double>(row.magnitude()));
    }
    measure();
    endResetModel();
}

// Both arrays start empty on every call, and keepLonger compares character counts only.
void ChangesModel::measure() {
    for (QString& text : widest_) {
        text.clear();
    }
    for (QString& text : widestShort_) {
        text.clear();
    }
    auto keepLonger = [](QString& kept, const QString& text) {
        if (text.size() > kept.size()) {
            kept = text;
        }
    };
    // The texts of every row where they are few; of a long list, the first rows (the
    // largest changes) and the widest that a size in binary units can be.
    constexpr std::size_t kMeasured = 5000;
    // The fixed texts are only starting points: a longer text from the first rows still replaces
    // them. The percent and files columns of a long list are measured from the first rows alone.
    if (rows_.size() > kMeasured) {
        for (int column : {OldSize, NewSize, Change}) {
            const QString sign = column == Change ? QStringLiteral("+") : QString();
            widest_[column] = sign + QStringLiteral("1023.9 MiB");
            widestShort_[column] = sign + QStringLiteral("1024 MiB");
        }
    }
    // Columns from OldSize on are measured, so the name column's widest text stays empty.
    // ShortTextRole gives nothing for Files and Status, so their short texts stay empty too.
    for (std::size_t i = 0; i < std::min(rows_.size(), kMeasured); ++i) {
        const QModelIndex row = index(static_cast<int>(i), 0);
        for (int column = OldSize; column < kColumnCount; ++column) {
            const QModelIndex cell = row.siblingAtColumn(column);
            keepLonger(widest_[column], data(cell, Qt::DisplayRole).toString());
            keepLonger(widestShort_[column], data(cell, ShortTextRole).toString());
        }
    }
}

// Also resets largest_ to 0 and empties the measured widths.
void ChangesModel::clear() {
    setRows({}, true);
}

// Gives 0 for a row out of range and for an entry absent from the open side.
std::int64_t ChangesModel::openId(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
        return 0;
    }
    const ChildChange& c = rows_[static_cast<std::size_t>(row)];
    return openIsNew_ ? (c.inNew ? c.newId : 0) : (c.inOld ? c.oldId : 0);
}

int ChangesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ChangesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ChangesModel::data(const QModelIndex& index, int role) const {
    // An invalid index or a row past the end gives an empty value for every role.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const ChildChange& c = rows_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    if (role == Qt::DisplayRole) {
        switch (column) {
        case Name:
            return displayText(fromBytes(c.name));
        case OldSize:
            return c.inOld ? QString::fromStdString(humanSize(c.oldSize)) : QStringLiteral("—");
        case NewSize:
            return c.inNew ? QString::fromStdString(humanSize(c.newSize)) : QStringLiteral("—");
        case Change:
            return QString::fromStdString(humanDelta(c.change()));
        case ChangePercent:
            return percentText(c);
        case FilesChange:
            return signedCount(filesChange(c));
        case Status:
            return QString::fromLatin1(statusName(c.status));
        }
    } else if (role == ShortTextRole) {
        switch (column) {
        case OldSize:
            return c.inOld ? roundedSize(humanSize(c.oldSize)) : QStringLiteral("—");
        case NewSize:
            return c.inNew ? roundedSize(humanSize(c.newSize)) : QStringLiteral("—");
        case Change:
            return roundedSize(humanDelta(c.change()));
        case ChangePercent:
            return percentText(c, 0);
        default:
            return {};
        }
    } else if (role == Qt::ToolTipRole) {
        switch (column) {
        case Name:
            return plainToolTip(displayText(fromBytes(c.name), 1024));
        case OldSize:
            return c.inOld ? exactBytes(c.oldSize) : QStringLiteral("not in the old snapshot");
        case NewSize:
            return c.inNew ? exactBytes(c.newSize) : QStringLiteral("not in the new snapshot");
        case Change:
            // Growth gets a "+" before the exact byte count; shrinkage shows its own minus.
            return (c.change() > 0 ? QStringLiteral("+") : QString()) + exactBytes(c.change());
        default:
            return {};
        }
    } else if (role == Qt::TextAlignmentRole) {
        if (column == Name || column == Status) {
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        }
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    } else if (role == Qt::DecorationRole && column == Name) {
        // The folder or file icon comes from the application style, so it follows the platform
        // theme.
        return QApplication::style()->standardIcon(
            c.kind == EntryKind::Folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    } else if (role == BarRole && column == Change) {
        // Example: a change of -50 with largest_ at 200 gives -0.25, a bar a quarter of the
        // half-cell long.
        return largest_ > 0 ? static_cast<double>(c.change()) / largest_ : 0.0;
    }
    return {};
}

QVariant ChangesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The width roles are answered before the caption roles; a section out of range falls through
    // to the second test and gets an empty value.
    if (orientation == Qt::Horizontal && (role == WidestTextRole || role == ShortTextRole) &&
        section >= 0 && section < kColumnCount) {
        return role == WidestTextRole ? widest_[section] : widestShort_[section];
    }
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) {
        return {};
    }
    switch (section) {
    case Name:
        return QStringLiteral("Name");
    case OldSize:
        return QStringLiteral("Old size");
    case NewSize:
        return QStringLiteral("New size");
    case Change:
        return QStringLiteral("Change");
    case ChangePercent:
        return QStringLiteral("Change %");
    case FilesChange:
        return QStringLiteral("Files");
    case Status:
        return QStringLiteral("Status");
    }
    return {};
}

void ChangesModel::sort(int column, Qt::SortOrder order) {
    auto less = [column](const ChildChange& a, const ChildChange& b) {
        switch (column) {
        case Name:
            return a.name < b.name;
        case OldSize:
            // An entry absent from a side counts as -1, so it sorts below every present size,
            // including 0.
            return (a.inOld ? a.oldSize : -1) < (b.inOld ? b.oldSize : -1);
        case NewSize:
            return (a.inNew ? a.newSize : -1) < (b.inNew ? b.newSize : -1);
        case Change:
            // The magnitude: the largest growth and the largest shrinkage come together.
            return a.magnitude() < b.magnitude();
        case ChangePercent:
            return percent(a) < percent(b);
        case FilesChange:
            return filesChange(a) < filesChange(b);
        case Status:
            return a.status < b.status;
        }
        return false;
    };
    // Qt requires this signal before the rows move and layoutChanged after, with persistent
    // indexes updated in between.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // byRow holds old row numbers in their new order. Descending swaps the arguments rather than
    // reversing the result, so the stable sort keeps tied rows in their present order in both
    // directions.
    std::vector<int> byRow(rows_.size());
    for (std::size_t i = 0; i < byRow.size(); ++i) {
        byRow[i] = static_cast<int>(i);
    }
    std::stable_sort(byRow.begin(), byRow.end(), [&](int a, int b) {
        const ChildChange& x = rows_[static_cast<std::size_t>(a)];
        const ChildChange& y = rows_[static_cast<std::size_t>(b)];
        return order == Qt::AscendingOrder ? less(x, y) : less(y, x);
    });
    std::vector<ChildChange> sorted;
    sorted.reserve(rows_.size());
    // newRow is the inverse permutation: newRow[old] = new, looked up below for each persistent
    // index.
    std::vector<int> newRow(rows_.size());
    for (std::size_t i = 0; i < byRow.size(); ++i) {
        newRow[static_cast<std::size_t>(byRow[i])] = static_cast<int>(i);
        sorted.push_back(std::move(rows_[static_cast<std::size_t>(byRow[i])]));
    }
    rows_ = std::move(sorted);
    // The selection follows its rows.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    // Each persistent index keeps its column and moves from its old row to that row's new
    // position.
    for (const QModelIndex& index : before) {
        after.push_back(this->index(newRow[static_cast<std::size_t>(index.row())], index.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void shareChangesColumns(QTableView* table) {
    // The header is replaced first because ColumnShares connects to the view's header in its
    // constructor. It connects to modelReset only if the table already has a model, so the model
    // must be set before this call.
    table->setHorizontalHeader(new ElidedHeader(Qt::Horizontal, table));
    auto* shares =
        new ColumnShares(table, ChangesModel::kColumnCount, ChangesModel::WidestTextRole);
    shares->setWidth(ChangesModel::Name, 4 * ColumnShares::kDefaultWidth);
    shares->setElidableCharacters(ChangesModel::Name, 6, 16);
    // Turns the horizontal scrollbar off; when even the least widths do not fit, every column then
    // gives up the same share of its width.
    shares->setSideScroll(false);
}

} // namespace tarnwick
