#pragma once

#include "scan/Scanner.h"

#include <QCoreApplication>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick {

// The window's view of its walk: the counters and the folder being read go on screen at each
// yield point, and the window's events are handled there.
class ScanFeedback : public ScanObserver {
public:
    using Show = std::function<void(const ScanCounters&, std::string_view folder)>;
    explicit ScanFeedback(Show show) : show_(std::move(show)) {}

    void yieldPoint(const ScanCounters& counters) override {
        show_(counters, folder_);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    void folderEntered(std::string_view path) override { folder_.assign(path); }
    void show(const ScanCounters& counters) { show_(counters, folder_); }

private:
    Show show_;
    std::string folder_;
};

} // namespace tarnwick
