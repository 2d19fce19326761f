#pragma once

#include <atomic>

#include <ravoved/foundation/export.h>

namespace Mivo {

/// The library's lock: a binary semaphore. Not recursive: a holder must not lock it again.
/// Any thread may unlock it; a ThreadSanitizer build checks it as a lock. Works with
/// std::lock_guard for scoped locking.
class MIVO_API Mutex {
public:
    constexpr Mutex() = default;  ///< an unlocked mutex; usable from static initialisation
    virtual ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();    ///< waits without a time limit until the lock is free, then takes it
    void unlock();  ///< frees the lock, from any thread

private:
    std::atomic<int> semaphore_{1};  ///< 1 free, 0 taken, top bit: a sleeper (more under TSan)
};

}  // namespace Mivo
