#pragma once

#include "browse/FileTypeTotals.h"
#include "store/SnapshotRows.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

// One entry a search listed, ready to show.
struct FoundFile {
    QString name;
    QString folder; // below the searched folder; empty for its own files
    std::int64_t size = 0;
    std::int64_t diskSize = 0;
    std::optional<std::int64_t> modified;
    std::int64_t id = 0;
    std::int64_t folderId = 0;      // the folder that holds it
    std::vector<std::string> parts; // names below the snapshot's root
    EntryKind kind = EntryKind::File;
};
// What a search below the shown folder found.
struct FoundFiles {
    std::vector<FoundFile> rows;
    std::vector<FileTypeTotal> types;
    std::int64_t matched = 0;
    std::int64_t matchedTotal = 0;
    std::int64_t topTotal = 0;
    bool hasDiskSize = false;
    bool onDisk = false;
};

// The Files page's table: the largest files below the shown folder (name, folder, size, on
// disk, modified), or the same files by type (type, size, on disk, files). Sorts itself by
// a typed comparison; a row keeps its entry whatever the order.
class FilesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Folder, Size, OnDisk, Modified, FileColumns };
    // The types view's columns.
    static constexpr int Type = 0, TypeSize = 1, TypeOnDisk = 2, TypeFiles = 3, TypeColumns = 4;

    explicit FilesModel(QObject* parent = nullptr);

    void setResult(std::shared_ptr<const FoundFiles> result);
    void clear();
    // Files, or their types.
    void setTypes(bool types);
    bool types() const { return types_; }
    // Rows of entries at these paths (names below the root) show as in the trash.
    void markTrashed(const std::vector<std::string>& parts);

    // The entry of a row in the files view; null for none.
    const FoundFile* entry(int row) const;
    // The type of a row in the types view ("" for files without one).
    const FileTypeTotal* type(int row) const;
    const FoundFiles* result() const { return result_.get(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void applySort();

    std::shared_ptr<const FoundFiles> result_;
    std::vector<int> order_; // row -> index in the result's rows or types
    bool types_ = false;
    int sortColumn_ = Size;
    Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
    std::set<std::vector<std::string>> trashed_;
};

} // namespace tarnwick
