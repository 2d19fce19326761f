#include "netlib/sendergate.h"

namespace Mivo {

void SenderGate::enter() {
    std::lock_guard<std::mutex> guard(mutex_);
    ++inside_;
}

// Under the lock to the end: the destroying thread may free the gate as soon as it sees none left.
void SenderGate::leave() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (--inside_ == 0) {
        left_.notify_all();
    }
}

void SenderGate::waitUntilEmpty() {
    std::unique_lock<std::mutex> guard(mutex_);
    left_.wait(guard, [this] { return inside_ == 0; });
}

}  // namespace Mivo
