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

// The entry function of every platform thread: the body, then the completion signal.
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
    auto handle = std::make_shared<Handle>();
    try {
        std::thread(thread_start_hack, this, handle).detach();
    } catch (const std::system_error&) {
        state_.store(stopped);
        return false;
    }
    handle_ = std::move(handle);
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

void Thread::join() {
    if (handle_) {
        handle_->wait();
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
