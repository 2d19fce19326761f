#include <ravoved/foundation/thread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace Mivo {

// Shared by the Thread and its running body, so the body can signal its end even when nobody
// will ever join it; the platform thread itself is detached and releases itself.
struct Thread::Handle {
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;

    void finish() {
        std::lock_guard<std::mutex> guard(mutex);
        finished = true;
        ended.notify_all();
    }

    void wait() {
        std::unique_lock<std::mutex> guard(mutex);
        ended.wait(guard, [this] { return finished; });
    }
};

// The entry function of every platform thread: the body, then the completion signal. The body's
// own share of the handle keeps it alive until the signal has been given, whoever waits.
void Thread::thread_start_hack(Thread* thread, std::shared_ptr<Handle> handle) {
    thread->run();
    handle->finish();
}

Thread::~Thread() {
    if (state_.load() == running) {
        kill();
    }
}

bool Thread::start() {
    int expected = stopped;
    if (!state_.compare_exchange_strong(expected, running)) {
        if (expected == running) {
            return false;
        }
        state_.store(running);  // stop requested: the previous body asked to end
    }
    // Published before the body starts, so that a join() at any moment after start() waits for
    // this body and not for the one before.
    auto handle = std::make_shared<Handle>();
    {
        std::lock_guard<Mutex> guard(handle_mutex_);
        handle_ = handle;
    }
    try {
        std::thread(thread_start_hack, this, std::move(handle)).detach();
    } catch (const std::system_error&) {
        std::lock_guard<Mutex> guard(handle_mutex_);
        handle_.reset();
        state_.store(stopped);
        return false;
    }
    return true;
}

void Thread::stop() {
    int expected = running;
    if (!state_.compare_exchange_strong(expected, stopRequested)) {
        return;
    }
    join();
    state_.store(stopped);
}

// Waits on a share of its own: a start() or the ending body may let go of theirs meanwhile, and
// the handle waited on lives until this wait is over.
void Thread::join() {
    std::shared_ptr<Handle> handle;
    {
        std::lock_guard<Mutex> guard(handle_mutex_);
        handle = handle_;
    }
    if (handle) {
        handle->wait();
    }
}

void Thread::kill() {}

void Thread::yield() {
    std::this_thread::yield();
}

void Thread::sleep(unsigned int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int Thread::run() {
    return 0;
}

}  // namespace Mivo
