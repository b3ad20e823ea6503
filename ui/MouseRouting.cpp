/*
 * Watches each wired area with one event filter. On a press, route emits mouseDown unless the same
 * press was already reported lower down, and keepFromControl then decides whether the control
 * under it gets the press. When a press is swallowed, releaseKeptFrom_ makes the matching release
 * be swallowed as well. addGrid must come before any press on grid rows, because keepFromControl
 * asks grid_ which row lies under the pointer.
 */
#include "ui/MouseRouting.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>

namespace tarnwick {

MouseRouting::MouseRouting(QWidget* window) : QObject(window) {
    add(window, Kind::Window, window);
}

void MouseRouting::add(QObject* object, Kind kind, QObject* sender) {
    // Areas are never removed, and areas_ keeps the raw pointers given here.
    areas_.push_back({object, kind, sender});
    object->installEventFilter(this);
}

void MouseRouting::addGrid(QTableView* grid, QObject* sender) {
    grid_ = grid;
    // Mouse events of an item view arrive at its viewport, not at the view itself.
    add(grid->viewport(), Kind::GridRows, sender);
    add(grid->horizontalHeader()->viewport(), Kind::GridHeader, sender);
    for (QScrollBar* bar : {grid->verticalScrollBar(), grid->horizontalScrollBar()}) {
        // The right button is the window's "go back", not the scroll bar's menu.
        bar->setContextMenuPolicy(Qt::PreventContextMenu);
        add(bar, Kind::GridScrollBar, sender);
    }
}

void MouseRouting::addPages(QTabWidget* pages) {
    add(pages->tabBar(), Kind::TabStrip, pages);
    // Presses on the frame and on the first page's margin travel up to the page control.
    add(pages, Kind::Pages, pages);
}

void MouseRouting::absorb(QWidget* area) {
    add(area, Kind::Quiet, nullptr);
}

void MouseRouting::route(QObject* sender, const QMouseEvent& event) {
    const Press press{event.timestamp(), event.globalPosition(), event.button(),
                      static_cast<int>(event.type())};
    // A press that travels from a child to a watched ancestor keeps its time, place, button and
    // type, so it is reported once. A double-click differs in type from the press before it, so it
    // is reported too.
    if (press == last_) {
        return;
    }
    last_ = press;
    const bool doubleClick = event.type() == QEvent::MouseButtonDblClick;
    emit mouseDown(sender, event.button(), ShiftState::fromMouseEvent(event, doubleClick),
                   event.position().toPoint());
}

bool MouseRouting::keepFromControl(const Area& area, const QMouseEvent& event) const {
    const bool left = event.button() == Qt::LeftButton;
    switch (area.kind) {
    case Kind::GridRows:
        // A press on no row would clear the selection that a double-click opens.
        return !left || !grid_->indexAt(event.position().toPoint()).isValid();
    case Kind::GridHeader:
    case Kind::TabStrip:
        return !left;
    case Kind::GridScrollBar:
        // Left and middle presses still scroll as usual.
        return event.button() == Qt::RightButton;
    case Kind::Window:
    case Kind::Pages:
    case Kind::Quiet:
        return true;
    }
    return true;
}

bool MouseRouting::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    // Moves, wheel turns and other events pass untouched.
    if (!press && type != QEvent::MouseButtonRelease) {
        return false;
    }
    // Compared with the pointers kept when wiring: no call into a control being destroyed.
    const auto area = std::find_if(areas_.begin(), areas_.end(),
                                   [watched](const Area& a) { return a.object == watched; });
    if (area == areas_.end()) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (!press) {
        // Only the release on the object whose press was swallowed is swallowed. Clearing the
        // pointer makes that happen once per press.
        if (releaseKeptFrom_ == watched) {
            releaseKeptFrom_ = nullptr;
            return true;
        }
        return false;
    }
    if (area->kind != Kind::Quiet) {
        route(area->sender, *mouse);
    }
    // A double-click on the empty area is kept from the grid, yet it still emits here, so the row
    // that opens is the one already selected.
    if (area->kind == Kind::GridRows && type == QEvent::MouseButtonDblClick &&
        mouse->button() == Qt::LeftButton) {
        emit gridDoubleClicked();
    }
    // Returning true stops the press at this object, so the control never sees it.
    if (keepFromControl(*area, *mouse)) {
        releaseKeptFrom_ = watched;
        return true;
    }
    return false;
}

} // namespace tarnwick
