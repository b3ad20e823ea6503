#pragma once

#include "compare/SnapshotCatalogue.h"

#include <QElapsedTimer>
#include <QListWidget>

#include <string>

namespace tarnwick {

// The snapshot list: the catalogue's entries, one line each, in its order; single selection,
// unsorted, with type-to-find. Every selection the
// user makes (a left press on an entry, arrow keys, typing) raises userClicked; selecting
// from code does not. Nothing else changes the selection: not the other mouse buttons, not
// a drag, and not a press that would leave no entry selected (on no entry, or Ctrl on the
// selected one).
class SnapshotList : public QListWidget {
    Q_OBJECT
public:
    // Characters typed less than this apart build one prefix.
    static constexpr int kTypeToFindMs = 500;

    explicit SnapshotList(QWidget* parent = nullptr);

    // Selects row (or nothing for -1) without raising userClicked.
    void selectFromCode(int row);
    const QString& typedPrefix() const { return prefix_; }

    // What the list shows. Its entries change only through the calls below, each of which
    // raises catalogueChanged.
    const SnapshotCatalogue& catalogue() const { return catalogue_; }
    // Empties the list and shows the snapshots of folder (ending in "/"), as it lists them.
    // Throws SystemError when the folder cannot be listed; the list stays empty then.
    void showFolder(std::string folder);
    // Reads the folder again and brings the entries in step: a snapshot that appeared goes
    // to its place in the order, one that vanished leaves, except the selected one (a click
    // on it says the file is missing). The selection stays on the same entry and no
    // userClicked is raised. A folder that cannot be read changes nothing.
    void followFolder();
    // A snapshot made since: its entry at the end. Returns its row.
    int appendSnapshot(std::string name);
    void removeSnapshot(int row);
    // The entry at row now names the file name (its rows were saved under another name).
    void renameSnapshot(int row, std::string name);
    // The file behind the selected entry (the last selected one), or empty text.
    std::string selectedFileName() const;
    // The full path behind the entry at row; empty text for no such row.
    std::string pathAt(int row) const;

signals:
    void userClicked();
    // The entries changed: added, removed, renamed, or the folder read again.
    void catalogueChanged();
    void keyDown(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void typeToFind(const QString& text, bool backspace);

    SnapshotCatalogue catalogue_;
    QString prefix_;
    QElapsedTimer lastTyped_;
};

} // namespace tarnwick
