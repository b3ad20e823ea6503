#include "ui/SnapshotList.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace tarnwick {

SnapshotList::SnapshotList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void SnapshotList::selectFromCode(int row) {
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

void SnapshotList::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void SnapshotList::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

} // namespace tarnwick
