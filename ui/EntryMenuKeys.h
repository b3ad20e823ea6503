#pragma once

#include <QObject>
#include <QPoint>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QKeyEvent;
class QTableView;

namespace tarnwick {

class Connection;
class EntryActions;
class ShownFolder;
class TreemapWidget;

// Opens the entry menu from the keyboard, with the Menu key or Shift+F10: in the grid for
// its current row, in the treemap for the tile under the pointer, else the one selected,
// else the folder shown. A right press in either is not taken: it goes back. Entries are
// read through the window's connection, which holds the snapshot shown.
class EntryMenuKeys : public QObject {
    Q_OBJECT
public:
    // guard runs the popping up: what it throws (a damaged snapshot) is shown to the user.
    EntryMenuKeys(EntryActions* actions, Connection& connection,
                  std::function<void(const std::function<void()>&)> guard,
                  QObject* parent = nullptr);

    // Keeps the menu's snapshot the one shown: its machine and folder are read on each change.
    void follow(const ShownFolder* shown);
    // currentId: the entry of the grid's current row, if any.
    void addGrid(QTableView* grid, std::function<std::optional<std::int64_t>()> currentId);
    void addTreemap(TreemapWidget* map);
    // Shows the menu for entry id of the snapshot shown; nothing for an id without a row.
    void popupFor(std::int64_t id, QPoint globalPos);

    static bool opensMenu(const QKeyEvent& key);

    // Remembers that the entry at names below the shown snapshot's root went to the trash;
    // showInTrash hears of the shown snapshot's entries in the trash at every change.
    void markTrashed(const std::vector<std::string>& names);
    std::function<void(const std::set<std::int64_t>& ids)> showInTrash;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readOrigin(const std::string& file);
    void popupInGrid();
    void popupInTreemap();

    EntryActions* actions_;
    Connection& connection_;
    std::function<void(const std::function<void()>&)> guard_;
    QTableView* grid_ = nullptr;
    std::function<std::optional<std::int64_t>()> currentId_;
    TreemapWidget* map_ = nullptr;
    std::string file_; // the snapshot shown
    std::map<std::string, std::set<std::int64_t>> inTrash_;
};

} // namespace tarnwick
