#include "browse/ChildrenModel.h"

#include "browse/Formats.h"
#include "store/Statement.h"

namespace tarnwick {

namespace {

QString fromBytes(const std::string& bytes) {
    // Names are stored byte for byte; bytes that are no UTF-8 show as replacement marks.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

ChildrenModel::ChildrenModel(QObject* parent) : QAbstractTableModel(parent) {}

void ChildrenModel::load(Statement& statement) {
    std::vector<Row> rows;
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
        for (; !statement.eof(); statement.next()) {
            Row& row = rows.emplace_back();
            auto number = [&](int column, Column bit) {
                if (statement.isNull(column)) {
                    row.nulls |= static_cast<std::uint8_t>(1u << bit);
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
            row.fixedName.assign(statement.asTextView(fixedName));
        }
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void ChildrenModel::clear() {
    if (rows_.empty()) {
        return;
    }
    beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    endResetModel();
}

std::optional<std::int64_t> ChildrenModel::idAt(int record) const {
    if (record < 0 || static_cast<size_t>(record) >= rows_.size()) {
        return std::nullopt;
    }
    return rows_[static_cast<size_t>(record)].id;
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
    const bool isNull = (row.nulls >> column) & 1u;
    if (role == Qt::TextAlignmentRole) {
        bool numeric = column != FILENAME && column != FILEDATE;
        return QVariant::fromValue(Qt::AlignVCenter | (numeric ? Qt::AlignRight : Qt::AlignLeft));
    }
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
        return static_cast<qlonglong>(row.id);
    case PARENTID:
        return static_cast<qlonglong>(row.parentId);
    case FILENAME:
        return displayText(fromBytes(row.name));
    case DIRCOUNT:
        return static_cast<qlonglong>(row.dirCount);
    case FILECOUNT:
        return static_cast<qlonglong>(row.fileCount);
    case ERRORCOUNT:
        return static_cast<qlonglong>(row.errorCount);
    case FILESIZE:
        return role == SortRole ? QVariant(row.size) : QVariant(formatGridSize(row.size, locale_));
    case FILEDATE:
        return fromBytes(row.date);
    default:
        return {};
    }
}

QVariant ChildrenModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    static const char* const headers[kColumnCount] = {
        "ID", "PARENTID", "FILENAME", "DirsCount", "Count", "ERRORCOUNT", "Size", "FILEDATE"};
    if (section < 0 || section >= kColumnCount) {
        return {};
    }
    return QString::fromLatin1(headers[section]);
}

} // namespace tarnwick
