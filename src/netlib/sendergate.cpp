#include "netlib/sendergate.h"

#include <chrono>
#include <thread>

namespace Mivo {

namespace {

// A send that the destroy has woken leaves within a few system calls.
constexpr auto lookAgainAfter = std::chrono::milliseconds(1);

}  // namespace

void SenderGate::enter() {
    inside_.fetch_add(1, std::memory_order_acq_rel);
}

// Nothing of the gate is touched after the count: the destroying thread may free it as soon as
// it reads none left, which is why that side looks again rather than being notified.
void SenderGate::leave() {
    inside_.fetch_sub(1, std::memory_order_release);
}

void SenderGate::waitUntilEmpty() {
    while (inside_.load(std::memory_order_acquire) != 0) {
        std::this_thread::sleep_for(lookAgainAfter);
    }
}

}  // namespace Mivo
