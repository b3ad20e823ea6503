#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tarnwick {

// The folders Back returns to. Its bottom entry, once there, is never taken, so going back
// stops at the first entry shown in the window's life.
class History {
public:
    void clear() { PrevID.clear(); }
    // Another snapshot: nothing shown yet, nothing to go back to.
    void startAfresh() {
        PrevID.clear();
        CurrentID = 0;
    }
    void push(std::int64_t id) { PrevID.push_back(id); }
    // The top entry, removed; nothing when fewer than two entries are held.
    std::optional<std::int64_t> pop() {
        if (PrevID.size() < 2) {
            return std::nullopt;
        }
        std::int64_t top = PrevID.back();
        PrevID.pop_back();
        return top;
    }
    const std::vector<std::int64_t>& entries() const { return PrevID; }

    std::vector<std::int64_t> PrevID;
    std::int64_t CurrentID = 0;
};

} // namespace tarnwick
