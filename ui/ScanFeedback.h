#pragma once

#include "scan/Scanner.h"

#include <QCoreApplication>

#include <functional>
#include <utility>

namespace tarnwick {

// The window's view of its walk: the counters go on screen at each yield point, and the
// window's events are handled there.
class ScanFeedback : public ScanObserver {
public:
    explicit ScanFeedback(std::function<void(const ScanCounters&)> show) : show_(std::move(show)) {}

    void yieldPoint(const ScanCounters& counters) override {
        show_(counters);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    void show(const ScanCounters& counters) { show_(counters); }

private:
    std::function<void(const ScanCounters&)> show_;
};

} // namespace tarnwick
