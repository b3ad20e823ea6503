#pragma once

#include <exception>
#include <functional>
#include <utility>

namespace tarnwick {

// Thrown when the one who asked for a piece of work no longer wants it.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Asks long work to stop; asked on the working thread, so the function must be safe to call
// there while another thread decides (an atomic flag). A default one never stops.
class Cancellation {
public:
    Cancellation() = default;
    explicit Cancellation(std::function<bool()> stop) : stop_(std::move(stop)) {}
    bool requested() const { return stop_ && stop_(); }
    void throwIfRequested() const {
        if (requested()) {
            throw Cancelled();
        }
    }

private:
    std::function<bool()> stop_;
};

} // namespace tarnwick
