#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include <ravoved/foundation/export.h>
#include <ravoved/foundation/mutex.h>

namespace Mivo {

/// Base class of the library's background threads: derive, override run(), and loop while
/// state_ is running. A body may set state_ to stopRequested itself and return when its work
/// is done; such a thread needs no stop(), and its object may then be destroyed at once, even
/// by the body itself as its last act.
class MIVO_API Thread {
public:
    static constexpr int stopped = 0;        ///< no body runs
    static constexpr int running = 1;        ///< the body runs and should go on
    static constexpr int stopRequested = 2;  ///< the body should return soon

    Thread() = default;  ///< a stopped thread
    virtual ~Thread();   ///< does not stop the body: derived classes stop() before their data goes
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool start();  ///< runs run() on a new thread; false if already running or refused
    void stop();   ///< while running: requests the stop, waits for the body to end, then stopped
    void join();   ///< waits until the body of the last start() has returned
    void kill();   ///< does nothing

    static void yield();                 ///< gives up the rest of the time slice
    static void sleep(unsigned int ms);  ///< suspends the calling thread for ms milliseconds

    virtual int run();  ///< the thread body; returns 0 and does nothing here

protected:
    struct Handle;                     ///< the platform thread of one started body
    std::shared_ptr<Handle> handle_;   ///< the body of the last start() until it is joined
    std::atomic<int> state_{stopped};  ///< stopped, running or stopRequested

private:
    friend struct ThreadControlAccess;  // the library's own hooks, in foundation/threadcontrol.h

    void joinBody(const std::shared_ptr<Handle>& body);
    void releaseBody(bool mayWait);
    void replaceHandle(std::shared_ptr<Handle> handle);

    Mutex join_mutex_;    ///< held by whoever joins or replaces handle_: one join per body
    Mutex handle_mutex_;  ///< guards handle_ and the settings below for a moment; never waits
    std::size_t stack_size_ = 0;                   ///< 0: the platform's default
    void (*stop_waker_)(void* context) = nullptr;  ///< called by stop() before it waits
    void* stop_waker_context_ = nullptr;
};

}  // namespace Mivo
