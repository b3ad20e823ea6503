#pragma once

#include <QAbstractTableModel>
#include <QLocale>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

class Statement;

// The shown folder's children as the grid's rows, under their record indexes (the order of
// the children statement's result). Rows are flat values, not objects.
class ChildrenModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // DISKSIZE is the space on disk, empty for a snapshot that does not record it.
    enum Column {
        FILEID,
        PARENTID,
        FILENAME,
        DIRCOUNT,
        FILECOUNT,
        ERRORCOUNT,
        FILESIZE,
        FILEDATE,
        DISKSIZE
    };
    static constexpr int kColumnCount = 9;
    // The raw value for sorting: numbers as numbers, texts as texts.
    static constexpr int SortRole = Qt::UserRole + 1;
    // Header role: the widest text a column shows for the rows loaded since the snapshot
    // was opened (empty for the names, which may be cut), so that the grid can give every
    // figure its whole width, and its columns keep their widths from folder to folder.
    // The date and the size also have a short form (ShortTextRole): the date without its
    // seconds, the size in binary units.
    static constexpr int WidestTextRole = Qt::UserRole + 2;

    struct Row {
        std::int64_t id = 0;
        std::int64_t parentId = 0;
        std::int64_t dirCount = 0;
        std::int64_t fileCount = 0;
        std::int64_t errorCount = 0;
        double size = 0;
        double diskSize = 0;
        std::int64_t links = 1;  // above 1 for a hard-linked file
        std::uint16_t nulls = 0; // bit per Column
        std::string name;
        std::string date;
        std::string fixedName;
    };

    explicit ChildrenModel(QObject* parent = nullptr);

    // Reads every row of the open statement, from its current row to its end.
    void load(Statement& statement);
    void clear();
    // Another snapshot is shown: the widest texts start afresh with its rows.
    void newSnapshot();

    const std::vector<Row>& rows() const { return rows_; }
    // FILEID of record index i, or nothing when there is no such record.
    std::optional<std::int64_t> idAt(int record) const;

    void setLocale(const QLocale& locale) { locale_ = locale; }
    // The folders (by FILEID) that a scan staying on one file system left unscanned: their
    // names' tooltips say so.
    void setOtherFileSystems(const std::vector<std::int64_t>& ids) {
        otherFileSystems_ = std::set<std::int64_t>(ids.begin(), ids.end());
    }

    // The entries (by FILEID) moved to the trash since they were scanned: their rows stay,
    // struck through.
    void setInTrash(std::set<std::int64_t> ids);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void measure();

    std::vector<Row> rows_;
    QLocale locale_;
    QString widest_[kColumnCount];
    std::set<std::int64_t> otherFileSystems_;
    std::set<std::int64_t> inTrash_;
    QString widestShort_[kColumnCount];
};

} // namespace tarnwick
