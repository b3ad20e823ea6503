#pragma once

#include <QElapsedTimer>
#include <QListWidget>

namespace tarnwick {

// The snapshot list: single selection, unsorted, with type-to-find. Every selection the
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

signals:
    void userClicked();
    void keyDown(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void typeToFind(const QString& text, bool backspace);

    QString prefix_;
    QElapsedTimer lastTyped_;
};

} // namespace tarnwick
