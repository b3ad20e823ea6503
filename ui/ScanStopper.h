#pragma once

#include "scan/ScanControl.h"
#include "scan/StopToken.h"

#include <QObject>
#include <QString>

class QPushButton;
class QShortcut;
class QWidget;

namespace tarnwick {

// Stops the window's scan. While a scan runs, the Scan button stays enabled and reads
// "Stop scan", and Escape anywhere in the window stops the scan as the button does; after
// it, the button reads as before.
class ScanStopper : public QObject {
    Q_OBJECT
public:
    // Both are the window's; the stopper is a child of window.
    ScanStopper(QPushButton* button, QWidget* window);

    // A scan starts: a fresh token, the button and Escape turned to stopping it.
    void begin();
    // The scan has ended, however it ended.
    void end();
    // Asks the running scan to stop; nothing when none runs.
    void stop();

    bool active() const { return active_; }
    // What the window's scan runs with: no options, this stopper's token.
    const ScanControl& control() const { return control_; }

    // Status field 2 after a stopped scan of the snapshot called name.
    static QString stoppedText(const QString& name);

private:
    QPushButton* button_;
    QShortcut* escape_;
    QString idleText_;
    StopToken token_;
    ScanControl control_;
    bool active_ = false;
};

} // namespace tarnwick
