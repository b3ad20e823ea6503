/*
 * Opens the entry menu from the keyboard for a grid and a treemap, and keeps the menu's snapshot
 * origin in step with the folder shown. follow hooks the shown folder's change signal to
 * readOrigin, which reads the host and root of the snapshot through the shared connection and
 * hands them to the actions. addGrid and addTreemap install this object as their event filter, and
 * eventFilter sends Menu or Shift+F10 through the guard to popupInGrid or popupInTreemap, both
 * ending in popupFor. Trashed entry ids are kept per snapshot file, and showInTrash hears the set
 * of the file shown on each change and each new mark.
 */
#include "ui/EntryMenuKeys.h"

#include "browse/TreemapWidget.h"
#include "store/SnapshotReader.h"
#include "ui/EntryActions.h"
#include "ui/ShownFolder.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QSortFilterProxyModel>
#include <QTableView>

namespace tarnwick {

EntryMenuKeys::EntryMenuKeys(EntryActions* actions, Connection& connection,
                             std::function<void(const std::function<void()>&)> guard,
                             QObject* parent)
    : QObject(parent), actions_(actions), connection_(connection), guard_(std::move(guard)) {}

void EntryMenuKeys::follow(const ShownFolder* shown) {
    connect(shown, &ShownFolder::changed, this,
            [this](const std::string& file, std::int64_t) { readOrigin(file); });
    // Reads the origin at once, so the actions match the folder already shown before its first
    // change.
    readOrigin(shown->file());
}

void EntryMenuKeys::readOrigin(const std::string& file) {
    file_ = file;
    if (showInTrash) {
        // inTrash_[file] creates an empty set for a file not seen before, so showInTrash hears an
        // empty set rather than the previous snapshot's ids.
        showInTrash(inTrash_[file]);
    }
    SnapshotOrigin origin;
    // The origin is read only when the connection's database is this very file; otherwise, or for
    // an empty file, the default origin goes to the actions.
    if (!file.empty() && connection_.connected() && connection_.database() == file) {
        try {
            SnapshotReader reader(connection_);
            SnapshotInfo info = reader.info();
            origin.host = std::move(info.host);
            // The root's own row names the folder the entries' names hang below.
            const std::string& root = reader.root().filename;
            // An absolute root filename is kept; a relative or empty one falls back to the root in
            // the snapshot's info, e.g. "/home" stays, "home" gives info.root.
            origin.root = !root.empty() && root.front() == '/' ? root : info.root;
        } catch (const std::exception&) {
            // A snapshot that cannot say where it lay: every action stays disabled.
        }
    }
    // Reached after a caught throw too, which hands over the origin as far as it was filled.
    actions_->setSnapshot(std::move(origin));
}

void EntryMenuKeys::addGrid(QTableView* grid,
                            std::function<std::optional<std::int64_t>()> currentId) {
    grid_ = grid;
    currentId_ = std::move(currentId);
    grid->installEventFilter(this);
}

void EntryMenuKeys::addTreemap(TreemapWidget* map) {
    map_ = map;
    // The keys reach it once a click has given it the focus.
    map->setFocusPolicy(Qt::StrongFocus);
    map->installEventFilter(this);
}

bool EntryMenuKeys::opensMenu(const QKeyEvent& key) {
    // The keypad flag is masked off so a Menu key reported with it still counts; any other
    // modifier, e.g. Ctrl+Menu, does not open the menu.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
           (key.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

bool EntryMenuKeys::eventFilter(QObject* watched, QEvent* event) {
    // Only events of the registered grid and treemap are handled; before either is added its
    // pointer is null and matches no watched object.
    if (watched != grid_ && watched != map_) {
        return false;
    }
    if (event->type() == QEvent::ContextMenu) {
        // The system's own menu event for the Menu key comes beside the key itself, which
        // opens the menu; the one of a right press is not taken either: it goes back.
        return static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    }
    if (event->type() != QEvent::KeyPress || !opensMenu(*static_cast<QKeyEvent*>(event))) {
        return false;
    }
    // The popup runs inside guard_ so what reading the snapshot throws reaches the guard, not Qt's
    // event loop; the key is taken even when no menu opens.
    guard_([&] { watched == grid_ ? popupInGrid() : popupInTreemap(); });
    return true;
}

void EntryMenuKeys::popupInGrid() {
    // With no currentId callback or no current row, nothing opens.
    const std::optional<std::int64_t> id = currentId_ ? currentId_() : std::nullopt;
    if (!id) {
        return;
    }
    const QModelIndex current = grid_->currentIndex();
    const QRect cell = current.isValid() ? grid_->visualRect(current) : QRect();
    // The menu opens at the bottom-left corner of the current cell, or at the viewport's top-left
    // when there is no such cell.
    const QPoint at = cell.isValid() ? QPoint(cell.left(), cell.bottom()) : QPoint(0, 0);
    popupFor(*id, grid_->viewport()->mapToGlobal(at));
}

void EntryMenuKeys::popupInTreemap() {
    const QPoint pointer = map_->mapFromGlobal(QCursor::pos());
    // Tried in order: the tile under the pointer while the pointer is inside the map, then the
    // selected tile at its own point, then the folder shown at the map's centre; 0 means none at
    // each step.
    std::int64_t id = map_->rect().contains(pointer) ? map_->entryAt(pointer) : 0;
    QPoint at = pointer;
    if (id == 0 && map_->selectedId() != 0) {
        id = map_->selectedId();
        at = map_->pointOf(id);
    }
    if (id == 0) {
        id = map_->folderId();
        at = map_->rect().center();
    }
    if (id != 0) {
        popupFor(id, map_->mapToGlobal(at));
    }
}

void EntryMenuKeys::popupFor(std::int64_t id, QPoint globalPos) {
    // A closed connection, or an id without a row or a path, opens no menu.
    if (!connection_.connected()) {
        return;
    }
    SnapshotReader reader(connection_);
    const std::optional<StoredEntry> entry = reader.byId(id);
    std::optional<std::vector<std::string>> names = reader.pathOf(id);
    if (!entry || !names) {
        return;
    }
    actions_->popup(*names, entry->kind, entry->size, globalPos);
}

} // namespace tarnwick

namespace tarnwick {

void EntryMenuKeys::markTrashed(const std::vector<std::string>& names) {
    // The same check as readOrigin: marks are only taken while the connection holds the snapshot
    // shown.
    if (file_.empty() || !connection_.connected() || connection_.database() != file_) {
        return;
    }
    SnapshotReader reader(connection_);
    if (const std::optional<StoredEntry> entry = reader.find(names)) {
        // Ids are kept per file, so marks made on one snapshot never show on another.
        std::set<std::int64_t>& ids = inTrash_[file_];
        ids.insert(entry->id);
        if (showInTrash) {
            showInTrash(ids);
        }
    }
}

} // namespace tarnwick
