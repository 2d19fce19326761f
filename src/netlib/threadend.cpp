#include "netlib/threadend.h"

#include "netlib/socketlayer.h"

namespace Mivo {

namespace {

// Without a hook in Thread for its stop(), a stop through it alone gives no signal: the wait
// then looks at the state this often.
constexpr int quietWaitMilliseconds = 500;

}  // namespace

ThreadEnd::ThreadEnd(Thread& thread, std::atomic<int>& state)
    : thread_(thread), state_(state), wake_(SocketLayer::createWake()) {}

ThreadEnd::~ThreadEnd() {
    SocketLayer::closeWake(wake_);
}

int ThreadEnd::waitMilliseconds() const {
    return quietWaitMilliseconds;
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
