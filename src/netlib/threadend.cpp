/*
 * Stops a thread that may be asleep in a wait: request() moves the shared state from running to
 * stopRequested and signals a wake descriptor that the wait can watch, and finish() joins the
 * thread.
 */
#include "netlib/threadend.h"

#include "foundation/threadcontrol.h"
#include "netlib/socketlayer.h"

namespace Mivo {

namespace {

// Without a wake descriptor (none could be made) a stop is only seen by looking at the state,
// this often.
constexpr int lookMilliseconds = 100;

}  // namespace

ThreadEnd::ThreadEnd(Thread& thread, std::atomic<int>& state)
    : thread_(thread), state_(state), wake_(SocketLayer::createWake()) {
    ThreadControl::setStackSize(thread_, stackBytes);
    ThreadControl::setStopWaker(thread_, &ThreadEnd::wakeUp, this);
}

ThreadEnd::~ThreadEnd() {
    // Unhooked before the descriptor is closed, so that a later stop does not signal a dead
    // handle.
    ThreadControl::setStopWaker(thread_, nullptr, nullptr);
    SocketLayer::closeWake(wake_);
}

int ThreadEnd::waitMilliseconds() const {
    // -1 waits without limit, as a signal will end it.
    return wake_ == SocketLayer::noSocket ? lookMilliseconds : -1;
}

void ThreadEnd::signal() {
    SocketLayer::signalWake(wake_);
}

void ThreadEnd::clear() {
    SocketLayer::clearWake(wake_);
}

void ThreadEnd::waitForSignal() {
    SocketLayer::waitForWake(wake_, waitMilliseconds());
}

bool ThreadEnd::request() {
    int expected = Thread::running;
    // Of several callers just one wins; the others, or a thread not running, get false and send no
    // signal.
    if (!state_.compare_exchange_strong(expected, Thread::stopRequested)) {
        return false;
    }
    signal();
    return true;
}

void ThreadEnd::finish(bool requested) {
    thread_.join();
    if (requested) {
        state_ = Thread::stopped;
    }
}

void ThreadEnd::wakeUp(void* end) {
    static_cast<ThreadEnd*>(end)->signal();
}

}  // namespace Mivo
