#pragma once

#include <QObject>

#include <array>

class QStatusBar;

namespace tarnwick {

class StatusField;

// Places the status bar's three fields where the window was drawn: field 0 over pixels 0 to
// 100, field 1 over 100 to 200, field 2 from 200 to the bar's end (to the size grip where
// one shows), and keeps the bar 19 pixels high unless its font needs more. The bar's own
// layout would put them 2 pixels in and 6 apart.
class StatusPanels : public QObject {
    Q_OBJECT
public:
    static constexpr int kFieldWidth = 100;
    static constexpr int kBarHeight = 19;

    // The fields become children of bar; the panels are a child of bar too.
    StatusPanels(QStatusBar* bar, std::array<StatusField*, 3> fields);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QStatusBar* bar_;
    std::array<StatusField*, 3> fields_;
};

} // namespace tarnwick
