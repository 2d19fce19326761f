#include <ravoved/foundation/mutex.h>

namespace Mivo {

void Mutex::lock() {
    for (;;) {
        int free = 1;
        if (semaphore_.compare_exchange_weak(free, 0, std::memory_order_acquire)) {
            return;
        }
        semaphore_.wait(0, std::memory_order_relaxed);
    }
}

void Mutex::unlock() {
    semaphore_.store(1, std::memory_order_release);
    semaphore_.notify_one();
}

}  // namespace Mivo
