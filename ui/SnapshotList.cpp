/*
 * Shows a SnapshotCatalogue as a list whose rows stay index-aligned with it: each add, remove,
 * rename and reread changes both at the same row, then raises catalogueChanged. Selection moves
 * only through selectFromCode(), which blocks signals, so the key and mouse handlers raise
 * userClicked themselves while code selects silently.
 */
#include "ui/SnapshotList.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace tarnwick {

// Single selection and no sorting keep row i equal to catalogue entry i, which pathAt and
// selectedFileName rely on.
SnapshotList::SnapshotList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

namespace {

QString shownName(const std::string& name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

} // namespace

void SnapshotList::showFolder(std::string folder) {
    clear();
    catalogue_ = SnapshotCatalogue(std::move(folder));
    // Emitting from a destructor raises catalogueChanged even when refresh() throws after clear()
    // has already emptied the list.
    struct Changed {
        SnapshotList* list;
        ~Changed() { emit list->catalogueChanged(); }
    } changed{this};
    catalogue_.refresh();
    for (std::size_t i = 0; i < catalogue_.size(); ++i) {
        addItem(shownName(catalogue_.name(i)));
    }
}

void SnapshotList::followFolder() {
    SnapshotCatalogue now(catalogue_.folder());
    try {
        now.refresh();
    } catch (const std::exception&) {
        return; // gone or unreadable for now: what is listed stays
    }
    bool changed = false;
    // Runs backwards so that removing a row does not shift the rows still to be checked.
    for (int row = count() - 1; row >= 0; --row) {
        if (!now.find(catalogue_.name(static_cast<std::size_t>(row))) && !item(row)->isSelected()) {
            delete takeItem(row);
            catalogue_.remove(static_cast<std::size_t>(row));
            changed = true;
        }
    }
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (!catalogue_.find(now.name(i))) {
            // insert() returns the place the catalogue gave the name, and the widget row goes to
            // that same place to stay aligned.
            const std::size_t at = catalogue_.insert(now.name(i));
            insertItem(static_cast<int>(at), shownName(now.name(i)));
            changed = true;
        }
    }
    if (changed) {
        emit catalogueChanged();
    }
}

int SnapshotList::appendSnapshot(std::string name) {
    addItem(shownName(name));
    catalogue_.add(std::move(name));
    emit catalogueChanged();
    return count() - 1;
}

void SnapshotList::removeSnapshot(int row) {
    if (row < 0 || row >= count()) {
        return;
    }
    delete takeItem(row);
    catalogue_.remove(static_cast<std::size_t>(row));
    emit catalogueChanged();
}

void SnapshotList::renameSnapshot(int row, std::string name) {
    if (row < 0 || row >= count()) {
        return;
    }
    // Following the folder may have listed the new file already.
    if (std::optional<std::size_t> listed = catalogue_.find(name);
        listed && static_cast<int>(*listed) != row) {
        // The duplicate row goes; when it lay above the renamed row, that row shifts up: renaming
        // row 5 to a name listed at row 2 leaves it at row 4.
        delete takeItem(static_cast<int>(*listed));
        catalogue_.remove(*listed);
        if (static_cast<int>(*listed) < row) {
            --row;
        }
    }
    item(row)->setText(shownName(name));
    catalogue_.rename(static_cast<std::size_t>(row), std::move(name));
    emit catalogueChanged();
}

std::string SnapshotList::selectedFileName() const {
    std::string result;
    for (int i = 0; i < count(); ++i) {
        if (item(i)->isSelected()) {
            result = catalogue_.name(static_cast<std::size_t>(i));
        }
    }
    return result;
}

std::string SnapshotList::pathAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= catalogue_.size()) {
        return std::string();
    }
    return catalogue_.path(static_cast<std::size_t>(row));
}

void SnapshotList::selectFromCode(int row) {
    // The list's own signals are blocked, so no listener takes this change for a user action.
    QSignalBlocker blocker(this);
    if (row < 0 || row >= count()) {
        clearSelection();
        setCurrentRow(-1);
    } else {
        setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    }
    viewport()->update();
}

void SnapshotList::keyPressEvent(QKeyEvent* event) {
    // Raised for every key before any handling, including keys the list then ignores.
    emit keyDown(event->key(), event->modifiers());
    switch (event->key()) {
    case Qt::Key_Delete:
        return;
    case Qt::Key_Backspace:
        typeToFind(QString(), true);
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // userClicked follows only a real move: Up on the first row changes nothing and raises
        // nothing.
        int before = currentRow();
        QListWidget::keyPressEvent(event);
        if (currentRow() != before) {
            // The entry moved to is the one selected, whatever the modifier keys.
            selectFromCode(currentRow());
            emit userClicked();
        }
        return;
    }
    default:
        break;
    }
    const QString text = event->text();
    // Shift still counts as typing, so capitals extend the prefix.
    if (!text.isEmpty() && text.at(0).isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        typeToFind(text, false);
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        QListWidget::keyPressEvent(event);
        return;
    }
    // No other key selects anything here (Ctrl+Space would clear the selection).
    event->ignore();
}

void SnapshotList::typeToFind(const QString& text, bool backspace) {
    // Without an earlier keystroke, or after a gap of kTypeToFindMs or more, the prefix starts
    // afresh: "a" then "b" 200 ms later searches "ab", while 600 ms later it searches "b".
    if (!lastTyped_.isValid() || lastTyped_.elapsed() >= kTypeToFindMs) {
        prefix_.clear();
    }
    lastTyped_.start();
    if (backspace) {
        prefix_.chop(1);
    } else {
        prefix_ += text;
    }
    int found = -1;
    if (prefix_.isEmpty()) {
        found = count() > 0 ? 0 : -1;
    } else {
        for (int i = 0; i < count(); ++i) {
            if (item(i)->text().startsWith(prefix_, Qt::CaseInsensitive)) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            // With no match, the selection stays where it was, but the prefix keeps the unmatched
            // character.
            return;
        }
    }
    selectFromCode(found);
    emit userClicked();
}

void SnapshotList::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    QListWidgetItem* entry = itemAt(event->position().toPoint());
    // Ctrl on the selected entry would deselect it, so the press is dropped and cannot leave
    // nothing selected.
    if (entry == nullptr || ((event->modifiers() & Qt::ControlModifier) && entry->isSelected())) {
        return;
    }
    selectFromCode(row(entry));
    emit userClicked();
}

void SnapshotList::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first press selected and opened the entry; the second changes nothing.
    event->accept();
}

// Moves are swallowed so that a drag never changes the selection.
void SnapshotList::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void SnapshotList::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

} // namespace tarnwick
