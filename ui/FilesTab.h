#pragma once

#include "store/SnapshotRows.h"
#include "ui/FilesWorker.h"

#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTableView;
class QTimer;

namespace tarnwick {

class FilesModel;
class ShownFolder;

// The Files page: the largest files (up to kRows) below the folder the window shows, with a
// name filter, a minimum size and a "not modified since" date, or the same files by type.
// Searches run on a worker; typing waits for a pause and drops the search under way, so
// the window never waits for one.
class FilesTab : public QWidget {
    Q_OBJECT
public:
    static constexpr std::size_t kRows = 1000;
    static constexpr int kTypingPauseMs = 150;
    static constexpr int kReadingNoticeMs = 200;

    using MenuHandler = std::function<void(const std::vector<std::string>& relativePath,
                                           EntryKind kind, std::int64_t size, QPoint globalPos)>;

    explicit FilesTab(QWidget* parent = nullptr);
    ~FilesTab() override;

    // From now on the page shows what shown holds, as it changes.
    void follow(const ShownFolder* shown);
    void followFolder(const std::string& file, std::int64_t id);
    // Ranks and shows sizes on disk instead of the files' own sizes (where the snapshot
    // records them).
    void setOnDisk(bool onDisk);
    // Called for the current row by a right press, the Menu key or Shift+F10.
    void setMenuHandler(MenuHandler handler);
    // The entry at relativePath (names below the root) is shown struck through, "in the trash".
    void markTrashed(const std::vector<std::string>& relativePath);

    // True while a search is under way or waits for typing to pause.
    bool busy() const;

    QLineEdit* nameFilter = nullptr;
    QLineEdit* minSize = nullptr;
    QCheckBox* olderBox = nullptr;
    QDateEdit* olderDate = nullptr;
    QComboBox* viewBox = nullptr; // files, or types
    QLabel* summary = nullptr;
    QTableView* table = nullptr;
    FilesModel* model = nullptr;

signals:
    // Show folderId's children with fileId's row selected.
    void fileShowRequested(std::int64_t folderId, std::int64_t fileId);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A search with the filters as they stand, after a pause in typing.
    void filtersChanged();
    void request();
    void showResult(const FoundFiles& result);
    void setSummary(const QString& text, bool error = false);
    // The On disk column only where the snapshot records sizes on disk.
    // The column of the size the list is ranked by (sizes on disk or the files' own).
    int sizeColumn(bool onDisk) const;
    void followRanking(bool onDisk);
    void showDiskColumn();
    void setColumnWidths();
    void activate(int row);
    void openMenu(int row, QPoint globalPos);

    FilesWorker* worker_ = nullptr;
    QTimer* typing_ = nullptr;
    QTimer* readingNotice_ = nullptr;
    MenuHandler menuHandler_;
    std::string file_;
    std::int64_t id_ = 0;
    bool onDisk_ = false;
    bool stale_ = false;
    bool running_ = false;
    std::uint64_t generation_ = 0;
};

} // namespace tarnwick
