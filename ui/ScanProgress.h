#pragma once

#include "scan/ScanEstimate.h"
#include "scan/Scanner.h"

#include <QWidget>

#include <chrono>
#include <optional>
#include <string_view>

class QLabel;
class QProgressBar;

namespace tarnwick {

// How far the window's scan is: a bar with the percentage and the time left against the last
// complete scan of the same folder (a bar that only moves when there is none), the entries,
// bytes and rate so far, and the folder being read, elided in its middle and whole in its
// tooltip. Hidden while no scan runs; the status fields keep the counters.
class ScanProgress : public QWidget {
    Q_OBJECT
public:
    explicit ScanProgress(QWidget* parent = nullptr);

    // A scan starts: shown, the clock started, measured against baseline.
    void begin(std::optional<ScanBaseline> baseline);
    // The walk's figures at a yield point; the screen changes at most ten times a second.
    void show(const ScanCounters& counters, std::string_view folder);
    // The scan has ended, however it ended: hidden.
    void end();

    // Read by tests and screenshots.
    QProgressBar* bar() const { return bar_; }
    QLabel* figuresLabel() const { return figures_; }
    QLabel* folderLabel() const { return folder_; }
    bool running() const { return running_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFolder();

    QProgressBar* bar_;
    QLabel* figures_;
    QLabel* folder_;
    QString folderText_;
    std::optional<ScanBaseline> baseline_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDrawn_;
    bool drawn_ = false;
    bool running_ = false;
};

} // namespace tarnwick
