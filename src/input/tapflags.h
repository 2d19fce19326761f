#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace Mivo {

// One flag per key or button: set when it goes down, cleared when the game asks. A press and
// release between two questions still counts once, and holding counts once.
template <std::size_t Count>
class TapFlags {
public:
    void mark(int index) {
        if (contains(index)) {
            flags_[static_cast<std::size_t>(index)].store(true);
        }
    }

    // Whether it went down since the last take, and forgets it.
    bool take(int index) {
        return contains(index) && flags_[static_cast<std::size_t>(index)].exchange(false);
    }

    void clear() {
        for (std::atomic<bool>& flag : flags_) {
            flag.store(false);
        }
    }

private:
    static bool contains(int index) {
        return index >= 0 && static_cast<std::size_t>(index) < Count;
    }

    std::array<std::atomic<bool>, Count> flags_{};
};

}  // namespace Mivo
