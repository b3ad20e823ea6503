#pragma once

#include <atomic>

namespace tarnwick {

// Asks a running scan to stop. Any thread, and a signal handler, may ask; the walk and the
// readers look at it between entries and so stop within moments, whatever they are reading.
class StopToken {
public:
    virtual ~StopToken() = default;

    // Async-signal-safe: one lock-free store.
    void requestStop() noexcept { flag_.store(true, std::memory_order_relaxed); }
    void reset() noexcept { flag_.store(false, std::memory_order_relaxed); }
    virtual bool stopRequested() const { return flag_.load(std::memory_order_relaxed); }

    // The bare flag, for the lowest layer that may not know this class.
    const std::atomic<bool>* flag() const { return &flag_; }

private:
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::atomic<bool> flag_{false};
};

} // namespace tarnwick
