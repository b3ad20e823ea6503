#pragma once

#include "browse/SizeHistoryChart.h"
#include "compare/ComparisonChoices.h"
#include "ui/ChangesWorker.h"

#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QTableView;
class QTimer;

namespace tarnwick {

class ChangesModel;
class ShownFolder;
class SnapshotList;

// The Changes page: the folder the window shows, compared with the same path in another
// snapshot of the list. Its children side by side (or the largest changes anywhere below),
// the folder's own totals then and now, and its size in every snapshot of the same root.
// The work runs on a worker with connections of its own; the page only shows results.
class ChangesTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kComparingNoticeMs = 200;

    // snapshots is the window's list, whose catalogue holds the snapshots to compare with.
    explicit ChangesTab(SnapshotList* snapshots, QWidget* parent = nullptr);
    ~ChangesTab() override;

    // From now on the page shows what shown holds, as it changes.
    void follow(const ShownFolder* shown);
    // The window shows entry id of openFile; empty openFile: nothing is shown. A choice made
    // above holds until another snapshot is shown.
    void followFolder(const std::string& openFile, std::int64_t id);
    // Compares with file from now on, as choosing it above or clicking its point does.
    void chooseComparison(const std::string& file);
    // Compares sizes on disk where both snapshots record them, as the window's switch says.
    void setOnDisk(bool on);
    bool onDisk() const { return onDisk_; }

    // True while a comparison is under way.
    bool busy() const { return busy_; }
    // The snapshot now compared with (a full path), empty when none.
    const std::string& comparedFile() const { return comparedFile_; }
    // The files of the size chart's points, in the points' order.
    const std::vector<std::string>& sizeHistoryFiles() const { return sizeHistoryFiles_; }

    QComboBox* compareBox = nullptr;
    QCheckBox* subtreeBox = nullptr;
    QLabel* notice = nullptr;
    QLabel* totals = nullptr;
    QLabel* caveats = nullptr; // how the two sides differ in completeness or options
    QTableView* table = nullptr;
    ChangesModel* model = nullptr;
    SizeHistoryChart* sizeHistory = nullptr; // the folder's size in every snapshot of its root

signals:
    // Going down into a folder that exists in the open snapshot.
    void openFolderRequested(std::int64_t id);
    // One step back, as a right press on the grid.
    void backRequested();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<std::string> catalogueFiles() const;
    void fillChoices();
    void catalogueChanged();
    void request();
    void openRow(int row);
    void showView(const ChangesSession::View& view);
    void showSizeHistory(const ChangesWorker::SizeHistory& result);
    void setNotice(const QString& text);
    void markCompared();
    void showCaveats(const std::optional<std::string>& compareFile,
                     const std::string& diskSizeLine = std::string());
    // What the chooser says of file, read again only when the file changed.
    const ChoiceFacts& factsOf(const std::string& file);

    SnapshotList* snapshots_;
    ChangesWorker* worker_ = nullptr;
    QTimer* comparingNotice_ = nullptr;

    std::string openFile_;
    std::int64_t entryId_ = 0;
    std::optional<std::string> choice_; // the user's choice; nothing: the default
    std::string choiceFor_;             // the open file the choice was made for
    std::string comparedFile_;
    bool stale_ = false;           // what is shown no longer matches the window
    bool sizeHistoryStale_ = true; // the chart's points no longer match
    bool busy_ = false;
    bool onDisk_ = false;
    bool choicesStale_ = true; // the chooser waits for the page to be seen
    std::uint64_t generation_ = 0;
    std::vector<std::string> sizeHistoryFiles_;
    std::vector<std::string> catalogue_; // the list's files as last seen
    struct KnownFacts {
        std::int64_t size = -1;
        std::int64_t modified = 0;
        ChoiceFacts facts;
    };
    std::map<std::string, KnownFacts> facts_;
};

} // namespace tarnwick
