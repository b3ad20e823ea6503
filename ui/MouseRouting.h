#pragma once

#include "browse/PieChart.h"

#include <QObject>
#include <QPoint>
#include <QPointF>

#include <vector>

class QMouseEvent;
class QTabWidget;
class QTableView;

namespace tarnwick {

// Sends mouse presses to the window's mouse-down handler from where the window's wiring says:
// the window's own surface, anywhere in the grid view (its rows and the empty area below them,
// its header, its scroll bars) and the page control's own surface (tab strip, frame, the
// margin of the first page). Areas without a handler absorb their presses, so that these
// never reach the window. Each press is reported once, however far it travels.
//
// In the grid a press on no row leaves the selection as it is, and a left double-click
// anywhere in its rows area is reported after the grid has settled its selection: the row
// opened is the selected one, wherever the pointer is.
class MouseRouting : public QObject {
    Q_OBJECT
public:
    // Presses that reach the window itself are reported with the window as sender.
    explicit MouseRouting(QWidget* window);

    void addGrid(QTableView* grid, QObject* sender);
    void addPages(QTabWidget* pages);
    // Presses on the area, and those its children pass up, go nowhere.
    void absorb(QWidget* area);

signals:
    void mouseDown(QObject* sender, Qt::MouseButton button, tarnwick::ShiftState shift, QPoint pos);
    void gridDoubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Kind { Window, GridRows, GridHeader, GridScrollBar, TabStrip, Pages, Quiet };
    struct Area {
        QObject* object;
        Kind kind;
        QObject* sender;
    };

    void add(QObject* object, Kind kind, QObject* sender);
    // Reports the press unless it was reported already on its way up.
    void route(QObject* sender, const QMouseEvent& event);
    // True when the press should not reach the control under it.
    bool keepFromControl(const Area& area, const QMouseEvent& event) const;

    std::vector<Area> areas_;
    QTableView* grid_ = nullptr;
    // The last press reported, told by its time, place and button.
    struct Press {
        quint64 timestamp = 0;
        QPointF global;
        Qt::MouseButton button = Qt::NoButton;
        int type = 0;
        bool operator==(const Press&) const = default;
    } last_;
    // The control under a press that was kept from it does not get its release either.
    QObject* releaseKeptFrom_ = nullptr;
};

} // namespace tarnwick
