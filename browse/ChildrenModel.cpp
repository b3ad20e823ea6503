/*
 * Reads the shown folder's children from a statement into flat Row values and serves them as a
 * nine-column table. The table answers display, sort, short-text, tooltip, font and alignment
 * roles. load reads every remaining row, marking null columns in a per-row bit mask, then swaps
 * the rows inside a model reset and calls measure. measure only widens the per-column widest and
 * short texts that headerData serves for column sizing, so widths persist from folder to folder
 * until newSnapshot clears them. The trash and other-file-system id sets change a row's font and
 * its name's tooltip; measure formats sizes with the locale set at the time it runs.
 */
#include "browse/ChildrenModel.h"

#include "browse/Formats.h"
#include "browse/Saturate.h"
#include "browse/TextRoles.h"
#include "platform/TextFormat.h"
#include "store/Statement.h"

#include <QFont>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace tarnwick {

namespace {

// "2024-05-01 13:45:12" without its seconds; other texts have no short form.
QString dateWithoutSeconds(const QString& date) {
    // Only a 19-character text with colons at 13 and 16 is cut: "2024-05-01 13:45:12" becomes
    // "2024-05-01 13:45". An empty result makes the delegate keep the full text.
    if (date.size() == 19 && date[16] == QLatin1Char(':') && date[13] == QLatin1Char(':')) {
        return date.left(16);
    }
    return {};
}

QString binarySize(double size) {
    if (!std::isfinite(size)) {
        return {};
    }
    // The size is rounded to whole bytes and passed through saturated<std::int64_t> before
    // humanSize formats it.
    return QString::fromStdString(humanSize(saturated<std::int64_t>(std::round(size))));
}

// The number of characters binarySize(size) has, worked out without making the text.
int binaryLengthOf(double size) {
    const double magnitude = std::fabs(std::round(size));
    // A sign is counted only when the size rounds to a negative whole number; -0.4 rounds to 0 and
    // shows no minus.
    const int sign = size <= -0.5 ? 1 : 0;
    auto digits = [](double v) { return v >= 1000 ? 4 : v >= 100 ? 3 : v >= 10 ? 2 : 1; };
    if (magnitude < 1024) {
        return sign + digits(magnitude) + 2; // "512 B"
    }
    // One division gives KiB. Each further division moves up a unit while the value, rounded to
    // one decimal, would reach 1024.0. Example: 1,572,864 bytes gives 1536, then 1.5, so one digit
    // plus ".5 " and a three-letter unit make 7.
    double value = magnitude / 1024.0;
    for (int unit = 0; unit < 5 && value * 10.0 + 0.5 >= 1024.0 * 10.0; ++unit) {
        value /= 1024.0;
    }
    // Adding 0.05 counts a value such as 999.96, which shows as 1000.0, as four digits.
    return sign + digits(value + 0.05) + 6; // "1.5 GiB"
}

// The index of an optional column (its name in any letter case, as SQL reads it), or
// nothing: snapshots made before it lack it.
std::optional<int> columnIfAny(const Statement& statement, std::string_view name) {
    // Lower-cases ASCII letters only. std::equal with both ranges also requires equal lengths, and
    // the first matching column wins.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (int i = 0; i < statement.columnCount(); ++i) {
        const std::string column = statement.columnName(i);
        if (std::equal(column.begin(), column.end(), name.begin(), name.end(),
                       [&](char a, char b) { return lower(a) == lower(b); })) {
            return i;
        }
    }
    return std::nullopt;
}

// Counts show as plain decimal numbers, without grouping; they sort as numbers.
QVariant plainNumber(std::int64_t value, int role) {
    // Counts sort as 64-bit integers; every other role gets ungrouped decimal text.
    if (role == ChildrenModel::SortRole) {
        return static_cast<qlonglong>(value);
    }
    return QString::number(value);
}

} // namespace

ChildrenModel::ChildrenModel(QObject* parent) : QAbstractTableModel(parent) {}

void ChildrenModel::load(Statement& statement) {
    std::vector<Row> rows;
    // A closed statement or one already at its end gives an empty list, but the reset still
    // happens and the widest texts from earlier loads stay.
    if (statement.isOpen() && !statement.eof()) {
        const int id = statement.columnIndex("FILEID");
        const int parentId = statement.columnIndex("PARENTID");
        const int name = statement.columnIndex("FILENAME");
        const int dirCount = statement.columnIndex("DIRCOUNT");
        const int fileCount = statement.columnIndex("FILECOUNT");
        const int errorCount = statement.columnIndex("ERRORCOUNT");
        const int size = statement.columnIndex("FILESIZE");
        const int date = statement.columnIndex("FILEDATE");
        const int fixedName = statement.columnIndex("FIXEDNAME");
        const std::optional<int> diskSize = columnIfAny(statement, "DISKSIZE");
        const std::optional<int> links = columnIfAny(statement, "LINKS");
        for (; !statement.eof(); statement.next()) {
            Row& row = rows.emplace_back();
            // The value is stored even for a null; the bit makes data() show the cell empty, while
            // SortRole still returns the stored value.
            auto number = [&](int column, Column bit) {
                if (statement.isNull(column)) {
                    row.nulls |= static_cast<std::uint16_t>(1u << bit);
                }
                return statement.asInt64(column);
            };
            row.id = number(id, FILEID);
            row.parentId = number(parentId, PARENTID);
            row.dirCount = number(dirCount, DIRCOUNT);
            row.fileCount = number(fileCount, FILECOUNT);
            row.errorCount = number(errorCount, ERRORCOUNT);
            if (statement.isNull(size)) {
                row.nulls |= 1u << FILESIZE;
            }
            row.size = statement.asFloat(size);
            if (statement.isNull(name)) {
                row.nulls |= 1u << FILENAME;
            }
            row.name.assign(statement.asTextView(name));
            if (statement.isNull(date)) {
                row.nulls |= 1u << FILEDATE;
            }
            row.date.assign(statement.asTextView(date));
            // The fixed name has no column or null bit of its own; it is only kept in the row.
            row.fixedName.assign(statement.asTextView(fixedName));
            // Without a DISKSIZE column every row's disk size is marked null, so the column shows
            // empty and diskSize stays 0.
            if (!diskSize || statement.isNull(*diskSize)) {
                row.nulls |= 1u << DISKSIZE;
            } else {
                row.diskSize = statement.asFloat(*diskSize);
            }
            // links stays at 1 when the column is absent or null, so such rows get no hard-link
            // note in their tooltip.
            if (links && !statement.isNull(*links)) {
                row.links = statement.asInt64(*links);
            }
        }
    }
    // The rows are read before the reset begins, so views never see a half-read list.
    beginResetModel();
    rows_ = std::move(rows);
    measure();
    endResetModel();
}

void ChildrenModel::measure() {
    // Digits are as wide as each other, so the text with the most characters is the widest:
    // that of the largest or of the most negative value. The widest of earlier folders stay.
    auto longer = [](QString a, QString b) { return a.size() >= b.size() ? a : b; };
    const Column counts[] = {DIRCOUNT, FILECOUNT, ERRORCOUNT};
    for (Column column : counts) {
        std::int64_t low = 0, high = 0;
        // A pointer to member picks the field, so one loop serves all three count columns.
        const std::int64_t Row::*field = column == DIRCOUNT    ? &Row::dirCount
                                         : column == FILECOUNT ? &Row::fileCount
                                                               : &Row::errorCount;
        bool any = false;
        for (const Row& row : rows_) {
            if (((row.nulls >> column) & 1u) == 0) {
                low = any ? std::min(low, row.*field) : row.*field;
                high = any ? std::max(high, row.*field) : row.*field;
                any = true;
            }
        }
        // A column whose values are all null keeps its earlier widest text.
        if (any) {
            widest_[column] =
                longer(widest_[column], longer(QString::number(high), QString::number(low)));
        }
    }
    for (Column column : {FILESIZE, DISKSIZE}) {
        const double Row::*field = column == FILESIZE ? &Row::size : &Row::diskSize;
        // low and high start at 0, so 0 always lies in the measured range, unlike the counts,
        // which start at their first value.
        double low = 0, high = 0;
        bool anySize = false;
        // The longest size in binary units, found from the digits each would show.
        int binaryLength = -1;
        QString widestBinary;
        for (const Row& row : rows_) {
            const double size = row.*field;
            if (((row.nulls >> column) & 1u) == 0 && std::isfinite(size)) {
                low = std::min(low, size);
                high = std::max(high, size);
                anySize = true;
                // Lengths are compared without building text; a text is made only when a longer
                // one appears, so the first of equally long sizes is kept.
                const int length = binaryLengthOf(size);
                if (length > binaryLength) {
                    binaryLength = length;
                    widestBinary = binarySize(size);
                }
            }
        }
        if (anySize) {
            widest_[column] = longer(widest_[column], longer(formatGridSize(high, locale_),
                                                             formatGridSize(low, locale_)));
            widestShort_[column] = longer(widestShort_[column], widestBinary);
        }
    }
    // Only a date longer than the widest so far replaces it, so earlier folders' widths stay. The
    // short form is empty for a date that is not in the 19-character form.
    qsizetype date = widest_[FILEDATE].size();
    for (const Row& row : rows_) {
        if (row.date.size() > static_cast<size_t>(date)) {
            date = static_cast<qsizetype>(row.date.size());
            widest_[FILEDATE] = fromBytes(row.date);
            widestShort_[FILEDATE] = dateWithoutSeconds(widest_[FILEDATE]);
        }
    }
}

// Clearing first lets the widths come from the current rows alone; the reset makes views reread
// the header.
void ChildrenModel::newSnapshot() {
    for (QString& text : widest_) {
        text.clear();
    }
    for (QString& text : widestShort_) {
        text.clear();
    }
    beginResetModel();
    measure();
    endResetModel();
}

void ChildrenModel::clear() {
    // Nothing to clear means no reset, so views keep their state.
    if (rows_.empty()) {
        return;
    }
    beginResetModel();
    rows_.clear();
    // shrink_to_fit frees the storage of a large folder. measure with no rows leaves the widest
    // texts as they were.
    rows_.shrink_to_fit();
    measure();
    endResetModel();
}

std::optional<std::int64_t> ChildrenModel::idAt(int record) const {
    if (record < 0 || static_cast<size_t>(record) >= rows_.size()) {
        return std::nullopt;
    }
    return rows_[static_cast<size_t>(record)].id;
}

void ChildrenModel::setInTrash(std::set<std::int64_t> ids) {
    inTrash_ = std::move(ids);
    if (!rows_.empty()) {
        // The whole table is reported changed, but only for the font and tooltip roles. With no
        // rows nothing is emitted, and the new set is used when rows next load.
        emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1),
                         {Qt::FontRole, Qt::ToolTipRole});
    }
}

int ChildrenModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ChildrenModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ChildrenModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<size_t>(index.row()) >= rows_.size()) {
        return {};
    }
    const Row& row = rows_[static_cast<size_t>(index.row())];
    const int column = index.column();
    // Column numbers double as bit positions in the null mask.
    const bool isNull = (row.nulls >> column) & 1u;
    if (role == Qt::FontRole) {
        // Rows not in the trash get no font, so the view uses its own.
        if (inTrash_.count(row.id) == 0) {
            return {};
        }
        QFont font;
        font.setStrikeOut(true);
        return font;
    }
    if (role == Qt::TextAlignmentRole) {
        bool numeric = column != FILENAME && column != FILEDATE;
        return QVariant::fromValue(Qt::AlignVCenter | (numeric ? Qt::AlignRight : Qt::AlignLeft));
    }
    if (role == ShortTextRole) {
        // A null cell has no short form; only the date and the two size columns have one.
        if (isNull) {
            return {};
        }
        if (column == FILEDATE) {
            return dateWithoutSeconds(fromBytes(row.date));
        }
        return column == FILESIZE   ? QVariant(binarySize(row.size))
               : column == DISKSIZE ? QVariant(binarySize(row.diskSize))
                                    : QVariant();
    }
    // Tooltips are answered for the name column only; every other role stops here.
    if (role != Qt::DisplayRole && role != SortRole && role != Qt::ToolTipRole) {
        return {};
    }
    if (role == Qt::ToolTipRole && column != FILENAME) {
        return {};
    }
    if (isNull && role == Qt::DisplayRole) {
        return QString();
    }
    switch (column) {
    case FILEID:
        // Ids are returned as numbers even for display, so the view formats them itself.
        return static_cast<qlonglong>(row.id);
    case PARENTID:
        return static_cast<qlonglong>(row.parentId);
    case FILENAME:
        if (role == Qt::ToolTipRole) {
            QString tip = plainToolTip(displayText(fromBytes(row.name), 1024));
            if (otherFileSystems_.count(row.id) != 0) {
                tip += QStringLiteral("\n(other file system, not scanned)");
            }
            if (row.links > 1) {
                tip += QStringLiteral("\n%1 links; counted once").arg(row.links);
            }
            if (inTrash_.count(row.id) != 0) {
                tip += QStringLiteral("\n(in the trash)");
            }
            return tip;
        }
        return displayText(fromBytes(row.name));
    case DIRCOUNT:
        return plainNumber(row.dirCount, role);
    case FILECOUNT:
        return plainNumber(row.fileCount, role);
    case ERRORCOUNT:
        return plainNumber(row.errorCount, role);
    case FILESIZE:
        // SortRole gives the raw double, so sizes sort by value rather than by their formatted
        // text.
        return role == SortRole ? QVariant(row.size) : QVariant(formatGridSize(row.size, locale_));
    case FILEDATE:
        return fromBytes(row.date);
    case DISKSIZE:
        return role == SortRole ? QVariant(row.diskSize)
                                : QVariant(formatGridSize(row.diskSize, locale_));
    default:
        return {};
    }
}

QVariant ChildrenModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const bool ours = role == Qt::DisplayRole || role == Qt::ToolTipRole ||
                      role == WidestTextRole || role == ShortTextRole;
    if (orientation != Qt::Horizontal || !ours) {
        // Vertical headers and other roles go to the base class.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    static const char* const headers[kColumnCount] = {"ID",        "PARENTID", "FILENAME",
                                                      "DirsCount", "Count",    "ERRORCOUNT",
                                                      "Size",      "FILEDATE", "On disk"};
    // A section out of range gives an empty value rather than indexing past the arrays.
    if (section < 0 || section >= kColumnCount) {
        return {};
    }
    if (role == WidestTextRole) {
        return widest_[section];
    }
    if (role == ShortTextRole) {
        return widestShort_[section];
    }
    // The tooltip names a column whose caption is cut for want of room (the header shows it
    // only then).
    return QString::fromLatin1(headers[section]);
}

} // namespace tarnwick
