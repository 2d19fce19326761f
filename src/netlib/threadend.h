#pragma once

#include <atomic>
#include <cstddef>

#include <ravoved/foundation/thread.h>

namespace Mivo {

/// How a connection's thread ends, for both connection classes: the thread waits on its socket
/// and on a wake descriptor of its own, and every stop request signals that descriptor (through
/// stop(), or through Thread::stop() on the connection), so the wait needs no time limit. The
/// thread gets a stack of stackBytes, so thousands of connections reserve little.
class ThreadEnd {
public:
    /// The deepest path of a connection's thread (the log with a sink attached, a game's hook)
    /// takes a small part of this, also under the sanitizers.
    static constexpr std::size_t stackBytes = 256 * 1024;

    ThreadEnd(Thread& thread, std::atomic<int>& state);
    ~ThreadEnd();
    ThreadEnd(const ThreadEnd&) = delete;
    ThreadEnd& operator=(const ThreadEnd&) = delete;

    int wake() const { return wake_; }  ///< the descriptor to wait on beside the socket
    int waitMilliseconds() const;       ///< how long a wait may last: -1, without a limit
    void signal();                      ///< wakes the thread: a first receiver, a stop
    void clear();                       ///< takes back every signal given so far
    void waitForSignal();               ///< the wait without a socket: for a first receiver
    /// Asks a running body to stop and wakes it; false if it was not running.
    bool request();
    /// Waits for the body, also one that is ending on its own, so nothing runs on a destroyed
    /// object afterwards; the thread is stopped again if this side requested the end.
    void finish(bool requested);

private:
    static void wakeUp(void* end);

    Thread& thread_;
    std::atomic<int>& state_;
    int wake_;
};

}  // namespace Mivo
